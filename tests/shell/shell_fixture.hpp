#pragma once

// The real shell with the real embedded page in a WebKit window, for tests that run under Xvfb in
// a private D-Bus session (see run_with_display.sh). Each test builds one App, drives its page
// with scripts evaluated in the page's own world, and ends the event loop when done.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/app_impl.hpp"

namespace quenbar::shell::testing {

// Every call of a program command, answered by a rejection naming it (or by `answer` when set).
class RecordingHandler final : public CommandHandler {
 public:
  struct Call {
    std::string command;
    nlohmann::json args;
  };

  bool handle(std::string_view command, CommandArgs args,
              std::unique_ptr<CommandReply> reply) override;
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Generous bound for anything a test waits for; a loaded machine is slow, not broken.
inline constexpr std::chrono::seconds kWait{60};

class ShellFixture : public ::testing::Test {
 public:
  // Builds the App (store and dialog plugins, the recording handler), runs its loop and calls
  // `body` from inside it once the page has loaded; ends the loop when `body` returns. Returns
  // the loop's exit code.
  int run_app(const std::function<void(App&)>& body);

  // Iterates the main loop until `done` holds; fails the test after kWait.
  void wait_until(const std::function<bool()>& done, const char* what);

  // Runs `body` as an async JavaScript function in the page and gives its result as JSON (null for
  // undefined). A thrown exception fails the test and gives null.
  // With `world`, the script runs in that isolated world, outside the page's policy.
  nlohmann::json js(const std::string& body, const char* world = nullptr);
  // Like js(), but gives the rejection's message as {"error": text} instead of failing.
  nlohmann::json js_allow_error(const std::string& body, const char* world = nullptr);

  // A screenshot of the whole display into the test-artifacts folder.
  void screenshot(const std::string& name);

  // Waits until the page has set its first window mode (the login form's), so that a test's own
  // window operations come after the page's.
  void wait_for_page_window_mode();

  WebKitWebView* view() const;
  GtkWindow* window() const;
  ShellWindow& shell_window() const;

  App* app_ = nullptr;
  gulong centre_hook_ = 0;
  int centre_calls_ = 0;  // the page's "plugin:window|center" requests
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

}  // namespace quenbar::shell::testing
