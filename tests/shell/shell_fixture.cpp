/*
 * Runs the App with a recording command handler and lets a test body drive its page from inside
 * the event loop. run_app's setup step installs the hook that counts the page's centring requests
 * and starts the body from an idle callback after the first load; when the body returns, the loop
 * ends and the hook is removed. The script helpers start an asynchronous call, then turn the loop
 * themselves through wait_until until on_js_done has stored the outcome. app_ is set only around
 * the loop's run, so the script helpers and the window accessors must be called from the body.
 */
#include "shell_fixture.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/shell/shell_window.hpp"

namespace quenbar::shell::testing {
namespace {

// Hands the calls on to the test's recorder, which outlives the App.
class Forwarder final : public CommandHandler {
 public:
  explicit Forwarder(std::shared_ptr<RecordingHandler> target) : target_(std::move(target)) {}
  bool handle(std::string_view command, CommandArgs args,
              std::unique_ptr<CommandReply> reply) override {
    return target_->handle(command, std::move(args), std::move(reply));
  }

 private:
  std::shared_ptr<RecordingHandler> target_;
};

struct JsResult {
  bool done = false;
  bool failed = false;
  nlohmann::json value;
  std::string error;
};

void on_js_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<JsResult*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    out->failed = true;
    out->error = error != nullptr ? error->message : "no result";
    g_clear_error(&error);
  } else {
    if (jsc_value_is_undefined(value)) {
      out->value = nullptr;
    } else {
      char* json = jsc_value_to_json(value, 0);
      // Exceptions are switched off for parsing, since one thrown here would have to pass through
      // the C frames of the main loop; text that is not JSON gives a discarded value instead.
      out->value = json == nullptr ? nlohmann::json() : nlohmann::json::parse(json, nullptr, false);
      g_free(json);
    }
    g_object_unref(value);
  }
  // Set on success and failure alike, because it is the condition js_allow_error waits for.
  out->done = true;
}

}  // namespace

bool RecordingHandler::handle(std::string_view command, CommandArgs args,
                              std::unique_ptr<CommandReply> reply) {
  auto* json = std::get_if<nlohmann::json>(&args);
  {
    // Held for the list alone and released before any reply is given, so an answer that leads to
    // another call finds the mutex free.
    std::lock_guard lock(mutex_);
    calls_.push_back({std::string(command), json != nullptr ? *json : nlohmann::json("bytes")});
  }
  if (command == "echo") {
    reply->resolve(json != nullptr ? json->dump() : "\"bytes\"");
    return true;
  }
  if (command == "has_saved_login") {
    reply->resolve("false");
    return true;
  }
  if (command == "unknown_to_program") {
    return false;
  }
  reply->reject(
      nlohmann::json{{"code", "other"}, {"message", "recorded " + std::string(command)}}.dump());
  return true;
}

std::vector<RecordingHandler::Call> RecordingHandler::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int ShellFixture::run_app(const std::function<void(App&)>& body) {
  Builder builder;
  builder.store_plugin();
  builder.dialog_plugin();
  auto handler = handler_;
  builder.command_handler([handler](App&) -> std::unique_ptr<CommandHandler> {
    return std::make_unique<Forwarder>(handler);
  });
  struct Run {
    ShellFixture* fixture;
    const std::function<void(App&)>* body;
    App* app;
    bool started;
  };
  // Lives on this stack frame while the setup step and the load signal hold pointers to it, which
  // works because run() returns before the frame ends.
  Run run{this, &body, nullptr, false};
  builder.setup([&run, this](App& app) -> Status<std::string> {
    run.app = &app;
    // Counts the page's own window-mode steps, before its first request can arrive.
    const guint signal =
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    // An emission hook fires for the signal on every user content manager, not on one object, and
    // is not tied to the App's lifetime; run_app therefore removes it by its id once the loop has
    // ended.
    centre_hook_ = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
          auto* value = static_cast<JSCValue*>(g_value_get_object(&values[1]));
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            // Searches the request's raw text, so the count depends on the page writing no space
            // after the colon.
            if (std::string_view(text).find("\"cmd\":\"plugin:window|center\"") !=
                std::string_view::npos) {
              ++static_cast<ShellFixture*>(data)->centre_calls_;
            }
            g_free(text);
          }
          // FALSE would remove the hook after the first request.
          return TRUE;
        },
        this, nullptr);
    WebKitWebView* view = app.impl().windows.front()->web_view();
    // The body runs once the page has loaded, from the loop (never inside the signal).
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* r = static_cast<Run*>(data);
                       if (event != WEBKIT_LOAD_FINISHED || r->started) {
                         return;  // the first load only
                       }
                       r->started = true;
                       g_idle_add(
                           [](gpointer inner) -> gboolean {
                             auto* self = static_cast<Run*>(inner);
                             (*self->body)(*self->app);
                             // Also reached after a failed ASSERT in the body, which returns from
                             // the body alone; without this call the loop would go on.
                             self->app->exit(0);
                             return G_SOURCE_REMOVE;
                           },
                           data);
                     }),
                     &run);
    return Ok{};
  });
  auto app = std::move(builder).build(build_app_context(web_assets()));
  if (!app) {
    ADD_FAILURE() << app.error();
    return -1;
  }
  app_ = app->get();
  const int code = (*app)->run();
  if (centre_hook_ != 0) {
    g_signal_remove_emission_hook(
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
        centre_hook_);
    centre_hook_ = 0;
  }
  // Cleared while the local app still owns the object, which is destroyed on return.
  app_ = nullptr;
  return code;
}

void ShellFixture::wait_until(const std::function<bool()>& done, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // A timer in the loop wakes the wait up to look at the condition and the deadline again.
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    // Looked at only while the condition does not hold, so a late success still counts. A timeout
    // records a failure and returns normally, and the caller goes on.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << what;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
}

nlohmann::json ShellFixture::js_allow_error(const std::string& body, const char* world) {
  JsResult result;
  webkit_web_view_call_async_javascript_function(view(), body.c_str(), -1, nullptr, world, nullptr,
                                                 nullptr, on_js_done, &result);
  wait_until([&] { return result.done; }, body.c_str());
  if (result.failed) {
    return nlohmann::json{{"error", result.error}};
  }
  return result.value;
}

nlohmann::json ShellFixture::js(const std::string& body, const char* world) {
  auto result = js_allow_error(body, world);
  // An object whose one key is error counts as a failure even if the script returned it itself;
  // {"error": "x", "code": 1} has two keys and passes.
  if (result.is_object() && result.contains("error") && result.size() == 1) {
    ADD_FAILURE() << "script failed: " << result["error"] << "\n" << body;
    return nullptr;
  }
  return result;
}

void ShellFixture::screenshot(const std::string& name) {
  const std::filesystem::path folder = QUENBAR_TEST_ARTIFACTS;
  std::filesystem::create_directories(folder);
  const std::string command =
      "import -window root '" + (folder / (name + ".png")).string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "screenshot failed: " << command;
  }
}

void ShellFixture::wait_for_page_window_mode() {
  // The count starts at 0 in each test, as googletest makes a new fixture object for every one.
  wait_until([&] { return centre_calls_ >= 1; }, "the page's window mode");
  // Its last step has arrived; one more round trip lets its answer and effect land.
  js("return null;");
}

WebKitWebView* ShellFixture::view() const {
  return shell_window().web_view();
}
GtkWindow* ShellFixture::window() const {
  return shell_window().gtk_window();
}
ShellWindow& ShellFixture::shell_window() const {
  return *app_->impl().windows.front();
}

}  // namespace quenbar::shell::testing
