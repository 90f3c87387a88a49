#include "platform/shell/app.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shell/app_impl.hpp"
#include "platform/shell/asset_scheme.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/page_script.hpp"
#include "platform/shell/process_memory.hpp"
#include "platform/shell/web_engine.hpp"

namespace quenbar::shell {

struct Builder::Plan {
  bool store_plugin = false;
  bool dialog_plugin = false;
  SetupHook setup;
  CommandHandlerFactory make_handler;
};

Builder::Builder() : plan_(std::make_unique<Plan>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::store_plugin() {
  plan_->store_plugin = true;
  return *this;
}

Builder& Builder::dialog_plugin() {
  plan_->dialog_plugin = true;
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  plan_->setup = std::move(hook);
  return *this;
}

Builder& Builder::command_handler(CommandHandlerFactory make) {
  plan_->make_handler = std::move(make);
  return *this;
}

Expected<std::unique_ptr<App>, std::string> Builder::build(AppContext context) && {
  mark_main_thread();
  limit_malloc_arenas();
  prepare_web_engine_environment();
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return unexpected(std::string("failed to initialise GTK: cannot open the display"));
  }
  auto impl = std::make_unique<App::Impl>(std::move(context), new_invoke_key());
  impl->setup = std::move(plan_->setup);
  impl->dialog_plugin = plan_->dialog_plugin;
  impl->runtime = std::make_unique<runtime::Runtime>(shell_runtime_options());
  if (plan_->store_plugin) {
    impl->store =
        std::make_unique<store::StoreService>(*impl->runtime, impl->context.config.identifier);
  }
  impl->web_context = new_web_context();
  impl->web_settings = new_web_settings();
  register_asset_scheme(impl->web_context.get(), impl->context);

  auto* raw = impl.get();
  auto app = std::make_unique<App>(std::move(impl));
  raw->app = app.get();
  if (plan_->make_handler) {
    raw->handler = plan_->make_handler(*app);
  }
  return app;
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  // Tasks may still answer calls or emit events; they end first, while everything they use is
  // there. What they posted to the main loop afterwards is dropped unrun or finds no page.
  impl_->runtime->shutdown();
  impl_->handler.reset();
  impl_.reset();
}

App::Impl::~Impl() {
  events->close();
  running = false;  // closing the windows below must not try to end a loop
  windows.clear();
  if (loop != nullptr) {
    g_main_loop_unref(loop);
  }
}

void App::Impl::start() {
  for (const auto& config : context.config.windows) {
    windows.push_back(std::make_unique<ShellWindow>(*this, config));
  }
  for (const auto& window : windows) {
    window->open();
  }
  if (setup) {
    auto result = setup(*app);
    if (!result) {
      std::fprintf(stderr, "error while running the application: setup failed: %s\n",
                   result.error().c_str());
      std::abort();
    }
  }
  if (exit_requested || open_windows() == 0) {
    quit(exit_code);
  }
}

std::size_t App::Impl::open_windows() const {
  std::size_t open = 0;
  for (const auto& window : windows) {
    open += window->is_open() ? 1u : 0u;
  }
  return open;
}

void App::Impl::window_closed() {
  if (running && open_windows() == 0) {
    g_main_loop_quit(loop);
  }
}

void App::Impl::quit(int code) {
  exit_code = code;
  exit_requested = true;
  for (const auto& window : windows) {
    window->close();  // the last one ends the loop
  }
  if (running && loop != nullptr) {
    g_main_loop_quit(loop);
  }
}

int App::run() {
  auto& impl = *impl_;
  impl.loop = g_main_loop_new(nullptr, FALSE);
  impl.running = true;
  const MemoryTrimmer trimmer;
  // The windows and the setup hook come from the loop's first turn, so the setup hook runs
  // inside the running loop, before the page can send its first request.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      &impl, nullptr);
  g_main_loop_run(impl.loop);
  impl.running = false;
  if (impl.store) {
    impl.store->write_all();
  }
  return impl.exit_code;
}

void App::exit(int code) noexcept {
  try {
    run_on_main([alive = std::weak_ptr<Impl*>(impl_->alive), code] {
      auto held = alive.lock();
      if (!held) {
        return;  // the App is gone
      }
      Impl* impl = *held;
      if (impl->running) {
        impl->quit(code);
      } else {
        impl->exit_code = code;
        impl->exit_requested = true;
      }
    });
  } catch (...) {
    std::fputs("could not end the event loop\n", stderr);
  }
}

const AppContext& App::context() const noexcept {
  return impl_->context;
}

runtime::Runtime& App::runtime() noexcept {
  return *impl_->runtime;
}

std::shared_ptr<EventSink> App::events() const noexcept {
  return impl_->events;
}

store::StoreService* App::store() noexcept {
  return impl_->store.get();
}

ManagedState& App::state() noexcept {
  return impl_->state;
}

}  // namespace quenbar::shell
