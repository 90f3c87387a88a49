#pragma once

// The web interface built into the program: every file of the page, stored brotli-compressed
// (RFC 7932) in a table that the build generates from the web build's output. Nothing here is
// cached: each request decompresses its file whole, so the program keeps only the compressed
// bytes in memory.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quenbar::shell {

struct EmbeddedAsset {
  std::string_view path;                 // absolute, beginning with "/", e.g. "/index.html"
  std::span<const std::uint8_t> brotli;  // the file's bytes, compressed
};

// A file as the asset scheme answers with it: its bytes and its Content-Type.
struct ServedAsset {
  std::vector<std::uint8_t> body;
  const char* content_type;  // a constant text, never null
};

// The Content-Type of a served file, by the extension of its path (compared exactly, so
// "/x.HTML" is not a page): the page's HTML, script, stylesheet and image types, and
// "application/octet-stream" for anything else.
const char* asset_content_type(std::string_view path) noexcept;

// A read-only view of constant data; copying it copies two pointers.
class EmbeddedAssetTable {
 public:
  constexpr explicit EmbeddedAssetTable(std::span<const EmbeddedAsset> entries) noexcept
      : entries_(entries) {}

  std::span<const EmbeddedAsset> entries() const noexcept { return entries_; }

  // The file at `path`, decompressed. The path is compared exactly (case, the leading "/"), and
  // an entry that does not decompress counts as missing.
  std::optional<std::vector<std::uint8_t>> read(std::string_view path) const;

  // What a request for `path` is answered with: the file as read() finds it, with its
  // Content-Type; nothing when read() finds nothing.
  std::optional<ServedAsset> serve(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> entries_;
};

// The three files of the page (index.html, its script and its stylesheet), generated at build
// time from the web interface's build output.
const EmbeddedAssetTable& web_assets() noexcept;

}  // namespace quenbar::shell
