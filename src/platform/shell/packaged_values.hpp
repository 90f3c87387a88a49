#pragma once

// The values of the packaged configuration, generated from config/ by the build.

#include <cstdint>
#include <span>

#include "platform/shell/app_context.hpp"

namespace quenbar::shell {

AppConfig packaged_app_config();
PackageInfo packaged_package_info();
UiCapability packaged_capability();

// The 32 × 32 RGBA default window icon, drawn by the icon tool at build time.
std::span<const std::uint8_t> default_window_icon_rgba() noexcept;

}  // namespace quenbar::shell
