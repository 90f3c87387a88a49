/*
 * Looks files up in the embedded table and decompresses them with brotli on each request. serve
 * builds on read, which finds the entry and runs decompress; a missing path and a damaged entry
 * both come back as nullopt, so callers cannot tell them apart.
 */
#include "platform/shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>
#include <utility>

namespace quenbar::shell {
namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Streams the whole input through one decoder, growing the output as it goes: the stored
// entries carry no length of their own.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> input) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) {
    return std::nullopt;
  }
  // A first guess that doubles when full: 1,000 compressed bytes start with 5,024 bytes of output,
  // then 10,048. The added 1,024 keeps the size above zero for empty input, since doubling zero
  // would never make room.
  std::vector<std::uint8_t> output(input.size() * 4 + 1024);
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::size_t written = 0;
  for (;;) {
    // Worked out anew on each pass, because the resize below may move the buffer and leave an old
    // next_out dangling.
    std::size_t available_out = output.size() - written;
    std::uint8_t* next_out = output.data() + written;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    written = output.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return std::nullopt;  // bytes after the end of the stream
        }
        output.resize(written);
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        output.resize(output.size() * 2);
        break;
      // All input was handed over at the start, so a decoder asking for more can never be
      // satisfied.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut off
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::read(std::string_view path) const {
  // Searches in table order, so the first of two entries with the same path wins, even if it fails
  // to decompress.
  for (const auto& entry : entries_) {
    if (entry.path == path) {
      return decompress(entry.brotli);
    }
  }
  return std::nullopt;
}

std::optional<ServedAsset> EmbeddedAssetTable::serve(std::string_view path) const {
  auto body = read(path);
  if (!body) {
    return std::nullopt;
  }
  return ServedAsset{std::move(*body), asset_content_type(path)};
}

const char* asset_content_type(std::string_view path) noexcept {
  if (path.ends_with(".html")) {
    return "text/html; charset=utf-8";
  }
  if (path.ends_with(".js")) {
    return "text/javascript; charset=utf-8";
  }
  if (path.ends_with(".css")) {
    return "text/css; charset=utf-8";
  }
  if (path.ends_with(".svg")) {
    return "image/svg+xml";
  }
  if (path.ends_with(".png")) {
    return "image/png";
  }
  return "application/octet-stream";
}

}  // namespace quenbar::shell
