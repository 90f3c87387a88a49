// libFuzzer target: the embedded asset table's lookup. The page's URIs can ask for any path: only
// an exact entry path finds a file, and its content is the stored file's; a damaged entry (the
// fuzzer's bytes as its compressed content) is missing, never a crash or an endless loop.

#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/shell/embedded_assets.hpp"

namespace {

using quenbar::shell::EmbeddedAsset;
using quenbar::shell::EmbeddedAssetTable;

void require(bool condition) {
  if (!condition)
    std::abort();
}

constexpr std::string_view kScript = "console.log('Quenbar');\n";

const std::vector<std::uint8_t>& compressed_script() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(kScript.size()));
    std::size_t size = out.size();
    require(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                  BROTLI_DEFAULT_MODE, kScript.size(),
                                  reinterpret_cast<const std::uint8_t*>(kScript.data()), &size,
                                  out.data()) == BROTLI_TRUE);
    out.resize(size);
    return out;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::array<EmbeddedAsset, 2> entries = {
      EmbeddedAsset{"/assets/index.js", compressed_script()},
      EmbeddedAsset{"/damaged.css", std::span<const std::uint8_t>(data, size)},
  };
  const EmbeddedAssetTable table(entries);

  const auto found = table.read(path);
  if (path == "/assets/index.js") {
    require(found && std::string_view(reinterpret_cast<const char*>(found->data()),
                                      found->size()) == kScript);
  } else if (path != "/damaged.css") {
    require(!found);
  }
  // The fuzzer's bytes as a stored file: they decompress or count as missing.
  (void)table.read("/damaged.css");
  return 0;
}
