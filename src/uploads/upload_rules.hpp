#pragma once

// What may be uploaded, and how a local name becomes an upload name. Only audio and video files
// go to the server's upload area; programs and scripts are refused even behind a harmless last
// extension ("x.exe.mp3"), and hidden files or folders never leave the machine.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quenbar::uploads {

// Lower-case extensions, compared by exact byte equality. The allowed ones in this order are
// also the reply of "upload_endungen".
inline constexpr std::array<std::string_view, 36> ALLOWED_UPLOAD_EXTENSIONS = {
    "mp3",  "m4a", "m4b",  "aac", "flac", "alac", "ogg", "oga", "opus", "wav", "wma", "aiff",
    "aif",  "ape", "wv",   "mka", "dsf",  "dff",  "mp4", "m4v", "mkv",  "avi", "mov", "wmv",
    "webm", "mpg", "mpeg", "mpe", "ts",   "m2ts", "mts", "vob", "flv",  "3gp", "ogv", "divx"};

inline constexpr std::array<std::string_view, 39> BLOCKED_UPLOAD_EXTENSIONS = {
    "exe",  "com", "bat", "cmd", "scr", "pif", "msi", "msp", "dll", "sys", "cpl", "lnk",  "ps1",
    "psm1", "vbs", "vbe", "js",  "jse", "wsf", "wsh", "hta", "jar", "apk", "sh",  "bash", "py",
    "pl",   "php", "rb",  "elf", "bin", "run", "deb", "rpm", "app", "dmg", "reg", "iso",  "img"};

// The name with every '"', '*', '/', ':', '<', '>', '?', '\', '|' and every control character
// below U+0020 replaced by "_", and trailing dots and spaces removed. May be empty: unlike the
// download side's cleaning, nothing stands in for an empty result.
std::string sanitize_upload_name(std::string_view name);

// Checks a relative upload name ("Album/CD1/01 Intro.mp3", valid UTF-8). Gives nothing when the
// file may be uploaded, else the German reason shown to the user.
std::optional<std::string> check_upload_file(std::string_view relative_name);

// The text lower-cased by the full Unicode mapping, independent of the user's locale (so a
// capital sigma at the end of a word becomes the final sigma, and "I" never becomes a dotless
// i). Ill-formed UTF-8 comes back unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace quenbar::uploads
