#pragma once

// Where the program's per-user files live: the folder named after the application identifier in
// the user's data folder. The data folder is XDG_DATA_HOME when that is an absolute path (a
// relative value is ignored), else ".local/share" in the home folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quenbar::store {

// The application identifier whose data folder holds the program's stores.
inline constexpr std::string_view kAppIdentifier = "app.quenbar.client";

// The text of a data folder that cannot be determined.
inline constexpr std::string_view kUnknownPath = "unknown path";

// Nothing when XDG_DATA_HOME is not absolute and no home folder is known. Read anew at each call.
std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier);

}  // namespace quenbar::store
