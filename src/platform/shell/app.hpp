#pragma once

// The webview application shell: the window "main" of the packaged context with its WebKit
// webview, the page served on quenbar://localhost/ from the embedded asset table, the IPC bridge
// between the page and the native side, and the shell's plugins (events, window operations, the
// open dialog, the key-value store).
//
// Start-up builds the shell in this order: a Builder, the plugins, the setup hook and the
// command handler, the packaged context (built elsewhere, on a thread of its own), then
// Builder::build and App::run on the main thread:
//
//   shell::Builder builder;
//   builder.store_plugin();
//   builder.dialog_plugin();
//   builder.setup(app_setup);
//   builder.command_handler([](shell::App& app) { return make_dispatcher(app); });
//   auto app = std::move(builder).build(std::move(context));   // error: the shell's message
//   int code = (*app)->run();
//
// This header is free of GTK and WebKit. Every GTK and WebKit call of the shell runs on the main
// thread (the one that called build and run); the methods below say which of them may be called
// from other threads.

#include <functional>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/command_handler.hpp"
#include "platform/shell/event_sink.hpp"
#include "platform/shell/managed_state.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::shell {

class App;

// Called once on the main thread inside the event loop's ready handling, after the window
// "main" was created and before any command can arrive. A failure ends the process with the
// shell's fatal message (the text on standard error, then abort).
using SetupHook = std::function<Status<std::string>(App&)>;

// Makes the handler of the program's own commands. Called once, by build, with the new App, so
// the handler can keep a reference to it (its state registry, runtime and event sink).
using CommandHandlerFactory = std::function<std::unique_ptr<CommandHandler>(App&)>;

class Builder {
 public:
  Builder();  // the shell's defaults: no plugins, no setup hook, no command handler
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // The key-value store plugin with its default options: stores are JSON files in the per-user
  // data folder of the context's identifier, opened on demand (App::store), written pretty with
  // a two-space indent, and written once more when the event loop ends.
  Builder& store_plugin();
  // The open dialog: the shell command "plugin:dialog|open".
  Builder& dialog_plugin();
  Builder& setup(SetupHook hook);
  // Without a handler, every command that is not a shell command is rejected as unknown.
  Builder& command_handler(CommandHandlerFactory make);

  // Builds the shell on the calling thread, which becomes its main thread: starts the windowing
  // layer (fails without a display), the runtime, the webview layer and the plugins. The window
  // itself is created by App::run. Fails with a text that says what could not be started.
  Expected<std::unique_ptr<App>, std::string> build(AppContext context) &&;

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  // Stops the runtime (its tasks are aborted and joined) before the windows and the store go.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the main thread: creates the configured windows, calls the setup
  // hook, then serves the page until the last window has been closed (or exit was called). Then
  // writes every store opened during the run once more and returns the exit code (0 after a
  // normal close). Call it once.
  int run();

  // Ends the event loop with `code`: closes every window. Callable from any thread.
  void exit(int code) noexcept;

  // The context the shell was built from. Callable from any thread.
  const AppContext& context() const noexcept;

  // The shell's one multi-thread asynchronous runtime, running from build until the App is
  // destroyed.
  runtime::Runtime& runtime() noexcept;

  // Emits to every webview. The sink may be kept, copied to any thread and used after the App
  // is gone (events are then dropped).
  std::shared_ptr<EventSink> events() const noexcept;

  // The key-value store service (with store_plugin() only; null without it).
  store::StoreService* store() noexcept;

  // The managed-state registry. Callable from any thread.
  ManagedState& state() noexcept;

  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenbar::shell
