#pragma once

// The current user's home folder, as every per-user location of the program derives it: the value
// of HOME when that is set and not empty, otherwise the home folder that the system's user
// database gives for the real user id. Read anew at each call, so a changed environment is seen.

#include <filesystem>
#include <optional>

namespace quenbar::userdirs {

// Nothing when HOME is unset or empty and the user database has no (non-empty) entry either.
std::optional<std::filesystem::path> home_dir();

// True for a path text that begins with "/". Only such values of the XDG_* variables count;
// a relative value is ignored as if it were unset.
bool is_absolute_path_text(const char* text) noexcept;

}  // namespace quenbar::userdirs
