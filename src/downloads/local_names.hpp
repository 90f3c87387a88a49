#pragma once

// Local names for server files: the last segment of a server path, the cleaning that turns a
// server name into a safe local file name, the numbered variants of the rule "rename", and the
// key under which two local paths count as the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenbar::downloads {

// The longest local file name the program makes: 255 bytes (the limit of Linux file systems)
// less the ".part" that the partial file appends.
inline constexpr std::size_t kMaxLocalNameBytes = 250;

// The text after the last "/" once every trailing "/" is removed; empty for "/" and "".
std::string remote_base_name(std::string_view path);

// A safe local file name for a server name: never empty, never "." or "..", no "/", no control
// character, no trailing space or dot, no reserved device name, at most kMaxLocalNameBytes
// bytes (a longer name loses the end of its stem at a UTF-8 boundary and keeps its extension).
std::string sanitize_file_name(std::string_view name);

// A file name split for numbering: "archive.tar.gz" is "archive.tar" and ".gz"; a name without a
// dot, with only a leading dot, or "..", has no extension. Invalid UTF-8 becomes U+FFFD.
struct NameSplit {
  std::string stem;
  std::string extension;  // with its dot, or empty
};
NameSplit split_file_name(std::string_view name);

// stem + " (n)" + extension, the stem shortened at a UTF-8 boundary where the whole would exceed
// kMaxLocalNameBytes.
std::string numbered_file_name(const NameSplit& split, std::uint64_t n);

// The comparison key of a local path: paths with equal keys name the same place, component by
// component (a repeated "/", a trailing "/" and a "." component anywhere but at the start make
// no difference). The key keeps the path's bytes; it is not shown.
std::string local_path_key(std::string_view path);

// Cuts `text` to at most `max_bytes`, never inside a UTF-8 sequence.
std::string_view cut_at_utf8_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace quenbar::downloads
