// libFuzzer target: the embedded asset table's lookup and the Content-Type it serves with. The
// page's URIs can ask for any path: only an exact entry path finds a file, and its content is the
// stored file's; a damaged entry (the fuzzer's bytes as its compressed content) is missing, never
// a crash or an endless loop. The type follows the text after the path's last dot alone, exactly
// as written, and is one of the six constant types.

#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};
constexpr TypeByExtension kTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
};
constexpr std::string_view kOtherType = "application/octet-stream";

std::string_view expected_type(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    return kOtherType;
  }
  for (const auto& row : kTypes) {
    if (path.substr(dot + 1) == row.extension) {
      return row.type;
    }
  }
  return kOtherType;
}

// What serve() answers must be what read() finds, with the path's type.
void check_served(const EmbeddedAssetTable& table, std::string_view path) {
  const auto read = table.read(path);
  const auto served = table.serve(path);
  require(read.has_value() == served.has_value());
  if (served) {
    require(served->body == *read);
    require(served->content_type == std::string_view(quenbar::shell::asset_content_type(path)));
  }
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
  check_served(table, path);
  check_served(table, "/damaged.css");

  const char* type = quenbar::shell::asset_content_type(path);
  require(type != nullptr && type == expected_type(path));
  require(std::strpbrk(type, "\r\n") == nullptr);
  return 0;
}
