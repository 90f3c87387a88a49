#pragma once

// UTF-8 checks for text that comes from outside the program: local paths, names the server
// sends, secrets read back from the desktop's store. JSON must be valid UTF-8, while a local
// path is any sequence of bytes, so every local path reaches JSON through to_valid_utf8.

#include <filesystem>
#include <string>
#include <string_view>

namespace quenbar::platform {

// Whether `bytes` is well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. A NUL byte is a character like any other.
bool is_utf8(std::string_view bytes) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement for each maximal
// subpart (the practice Unicode recommends, and the one browsers follow). Valid text comes back
// unchanged.
std::string to_valid_utf8(std::string_view bytes);

// The path's bytes as text for JSON: invalid UTF-8 replaced by U+FFFD. Only for showing a path;
// the program keeps working with the native path itself.
inline std::string path_display_text(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

}  // namespace quenbar::platform
