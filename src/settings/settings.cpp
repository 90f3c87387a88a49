/*
 * Gives the enumerators their JSON names and brings a record into its valid ranges; the decoder
 * and both JSON writers use the same two name functions, so a name changed here changes for
 * reading and writing alike.
 */
#include "settings/settings.hpp"

namespace quenbar::settings {

std::string_view target_mode_name(TargetMode mode) noexcept {
  switch (mode) {
    case TargetMode::Downloads:
      return "downloads";
    case TargetMode::Desktop:
      return "desktop";
    case TargetMode::Custom:
      return "custom";
    case TargetMode::Ask:
      return "ask";
  }
  // Reached only by a number that matches no enumerator; the name of the default mode stands in.
  return "downloads";
}

std::string_view on_conflict_name(OnConflict rule) noexcept {
  switch (rule) {
    case OnConflict::Skip:
      return "skip";
    case OnConflict::Replace:
      return "replace";
    case OnConflict::Rename:
      return "rename";
  }
  return "rename";
}

Settings settings_normalize(Settings settings) {
  if (settings.parallel == 0) {
    settings.parallel = 1;
  } else if (settings.parallel > 5) {
    settings.parallel = 5;
  }
  if (settings.target_mode == TargetMode::Custom &&
      (!settings.custom_dir || settings.custom_dir->empty())) {
    settings.target_mode = TargetMode::Downloads;
  }
  return settings;
}

}  // namespace quenbar::settings
