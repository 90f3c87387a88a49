#pragma once

// The desktop's user folders (download folder, desktop folder) as the XDG user-directories file
// "user-dirs.dirs" names them. There is deliberately no fallback of any kind: when the file, the
// home folder or a usable line is missing, the folder is unknown, and the caller decides what
// that means (the download target rule reports it). Nothing is cached: every call reads the file
// anew, so a change that the desktop makes while the program runs is seen at the next call.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quenbar::userdirs {

// The lookup's own text for a folder that cannot be found.
inline constexpr std::string_view kUnknownPath = "unknown path";

enum class UserDir {
  Download,
  Desktop,
};

// The folder, or nothing when it is unknown. Reads "user-dirs.dirs" in the configuration folder:
// XDG_CONFIG_HOME when that is an absolute path, else ".config" in the home folder. Blocking.
std::optional<std::filesystem::path> user_dir(UserDir which);

// The folder that the given file text names for the key XDG_<name>_DIR, relative values resolved
// against home. The rules of a line:
// - lines end at a line feed; one carriage return before it is dropped, so a file saved with
//   Windows line ends reads the same;
// - a line counts only in the form key = "value", blanks and tabs around key and value ignored;
// - the value must be enclosed in double quotes; inside them a backslash is removed and the
//   character after it taken as it is (so \" and \\ can appear);
// - "$HOME/" followed by a path means that path inside the home folder; a value that begins with
//   "/" is absolute; "$HOME/" alone (the home folder itself) and any other value are ignored;
// - when several usable lines name the folder, the last one counts.
// Text that is not valid UTF-8 is compared byte by byte and never matches a key by accident.
std::optional<std::filesystem::path> user_dir_from_text(std::string_view text,
                                                        std::string_view name,
                                                        const std::filesystem::path& home);

}  // namespace quenbar::userdirs
