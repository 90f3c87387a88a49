/*
 * Picks the target folder from the mode, with three outcomes: a folder, an empty optional when the
 * page has to ask, and an error when a user folder is unknown.
 */
#include "settings/target_dir.hpp"

#include <string>

#include "platform/userdirs/user_dirs.hpp"

namespace quenbar::settings {

namespace {

// Turns a folder the lookup does not know into an error, since an empty optional passed on from
// here would read as Ask.
api::Result<std::optional<std::filesystem::path>> user_folder(userdirs::UserDir which) {
  auto folder = userdirs::user_dir(which);
  if (!folder) {
    return unexpected(api::AppError::other(std::string(kTargetDirNotFound) +
                                           std::string(userdirs::kUnknownPath)));
  }
  return std::optional<std::filesystem::path>(std::move(*folder));
}

}  // namespace

api::Result<std::optional<std::filesystem::path>> target_dir_resolve(const Settings& settings) {
  switch (settings.target_mode) {
    case TargetMode::Downloads:
      return user_folder(userdirs::UserDir::Download);
    case TargetMode::Desktop:
      return user_folder(userdirs::UserDir::Desktop);
    case TargetMode::Custom:
      if (!settings.custom_dir || settings.custom_dir->empty()) {
        return user_folder(userdirs::UserDir::Download);
      }
      return std::optional<std::filesystem::path>(*settings.custom_dir);
    case TargetMode::Ask:
      break;
  }
  return std::optional<std::filesystem::path>();
}

}  // namespace quenbar::settings
