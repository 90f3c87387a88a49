#pragma once

// The packaged application context: everything fixed when the program is built that the shell is
// given at start. The values come from config/app.json and config/capabilities/ and are turned
// into constants by the build; build_app_context only assembles them. Nothing in a context
// changes after it was built, so the shell reads it from any thread without locks.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/embedded_assets.hpp"

namespace quenbar::shell {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

// One window the shell creates when its event loop is ready. Sizes are logical pixels.
struct MainWindowConfig {
  std::string label;  // "main"
  std::string url;    // a page of the application's own origin, e.g. "index.html"
  std::string title;
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
};

struct AppConfig {
  std::string product_name;     // the window title and the page title
  std::string executable_name;  // the installed program's file name
  Version version;
  std::string identifier;  // names the per-user data folder and the saved login's service
  std::vector<MainWindowConfig> windows;
  std::string content_security_policy;  // sent with every page served from the asset table
  std::string dev_url;                  // the web interface's development server (unused here)
  std::string frontend_dist;            // the web build's output folder, relative to config/
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;  // also the first part of the HTTP user agent
};

// A raw image, 8-bit RGBA, rows top to bottom, width * height * 4 bytes of constant data.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct ShellCommandName {
  std::string plugin;   // "window"
  std::string command;  // "set_size"
};

// Which of the shell's own commands ("plugin:<plugin>|<command>") the pages of the listed
// windows may call. It is granted to pages of the application's own origin only. The
// program's own commands are not subject to it.
struct UiCapability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<ShellCommandName> commands;

  bool allows(std::string_view window, std::string_view plugin,
              std::string_view command) const noexcept;
};

struct AppContext {
  AppConfig config;
  EmbeddedAssetTable assets;
  WindowIcon default_window_icon;
  PackageInfo package_info;
  UiCapability capability;
};

// Assembles the packaged context around the given asset table (normally web_assets()). Has no
// failure of its own. Start-up runs it on a thread of its own with an 8 MiB stack.
AppContext build_app_context(const EmbeddedAssetTable& assets);

}  // namespace quenbar::shell
