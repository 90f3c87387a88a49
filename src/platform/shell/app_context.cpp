/*
 * Builds the constant application context and decides whether a window may call a given shell
 * command.
 */
#include "platform/shell/app_context.hpp"

#include <algorithm>

#include "platform/shell/packaged_values.hpp"

namespace quenbar::shell {

bool UiCapability::allows(std::string_view window, std::string_view plugin,
                          std::string_view command) const noexcept {
  // Window, plugin and command are compared exactly, without wildcards, so an empty list refuses
  // everything. Plugin and command must match within one entry: "set_size" listed for "window"
  // grants nothing to another plugin.
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) {
    return false;
  }
  return std::any_of(commands.begin(), commands.end(), [&](const ShellCommandName& name) {
    return name.plugin == plugin && name.command == command;
  });
}

AppContext build_app_context(const EmbeddedAssetTable& assets) {
  return AppContext{
      .config = packaged_app_config(),
      .assets = assets,
      .default_window_icon = {.width = 32, .height = 32, .rgba = default_window_icon_rgba()},
      .package_info = packaged_package_info(),
      .capability = packaged_capability(),
  };
}

}  // namespace quenbar::shell
