/*
 * Takes the base folder from the environment, else from the home folder, and appends the
 * identifier; no folder is created or checked for existence here.
 */
#include "platform/store/data_dir.hpp"

#include <cstdlib>

#include "platform/userdirs/home_dir.hpp"

namespace quenbar::store {

std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An unset variable arrives as null and fails this test too.
  if (userdirs::is_absolute_path_text(data_home)) {
    return std::filesystem::path(data_home) / app_identifier;
  }
  const auto home = userdirs::home_dir();
  if (!home)
    return std::nullopt;
  return *home / ".local" / "share" / app_identifier;
}

}  // namespace quenbar::store
