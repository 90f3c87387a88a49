#pragma once

// The rule that turns the settings into the folder that downloads go to when the page names
// none itself. It only names a folder: nothing is checked, created or written, and nothing is
// kept between calls (the user folders are read anew each time).

#include <filesystem>
#include <optional>
#include <string_view>

#include "api/app_error.hpp"
#include "settings/settings.hpp"

namespace quenbar::settings {

// The text before the lookup's own text when a user folder cannot be found.
inline constexpr std::string_view kTargetDirNotFound = "Zielordner nicht gefunden: ";

// By "targetMode":
// - Downloads, Desktop: the user's download or desktop folder from the XDG user-directories
//   file, with no fallback; unknown fails with Other "Zielordner nicht gefunden: unknown path".
// - Custom: "customDir" as it is. A record without a usable folder (which settings_normalize
//   never lets through) takes the Downloads rule, as normalisation would, instead of an empty
//   path that would mean the process's working folder.
// - Ask: no folder; the page then asks the user.
// Blocking (reads a small file).
api::Result<std::optional<std::filesystem::path>> target_dir_resolve(const Settings& settings);

}  // namespace quenbar::settings
