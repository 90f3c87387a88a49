#pragma once

// The inside of an App, shared by the shell's sources (and its tests). Everything here is
// touched on the main thread only, but for what is marked otherwise.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib/glib_handles.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/event_hub.hpp"
#include "platform/shell/shell_window.hpp"

namespace quenbar::shell {

struct App::Impl {
  App* app = nullptr;
  const AppContext context;  // read from any thread
  const std::string invoke_key;
  SetupHook setup;
  bool dialog_plugin = false;

  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<store::StoreService> store;                       // with the store plugin only
  ManagedState state;                                               // any thread
  std::shared_ptr<EventHub> events = std::make_shared<EventHub>();  // emit: any thread
  std::unique_ptr<CommandHandler> handler;

  glib::ObjectPtr<WebKitWebContext> web_context;
  glib::ObjectPtr<WebKitSettings> web_settings;       // shared by every webview
  std::vector<std::unique_ptr<ShellWindow>> windows;  // kept until the App goes
  GMainLoop* loop = nullptr;
  bool running = false;
  bool exit_requested = false;
  int exit_code = 0;
  std::uint64_t next_listener_id = 1;  // ids of the page's event listeners
  // Lets jobs posted from other threads see on the main thread whether the App is still there.
  const std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);

  Impl(AppContext app_context, std::string key)
      : context(std::move(app_context)), invoke_key(std::move(key)) {}
  ~Impl();

  // Creates the configured windows, then runs the setup hook.
  void start();
  // A window was closed; the loop ends with the last one.
  void window_closed();
  void quit(int code);
  std::size_t open_windows() const;
};

}  // namespace quenbar::shell
