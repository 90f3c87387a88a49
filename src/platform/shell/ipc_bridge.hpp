#pragma once

// The IPC bridge: every request of a page arrives here, on the main thread, as the JSON text the
// injected script posted to the script-message handler "ipc". A request is refused unless it
// comes from a page of the application's own origin and carries the invoke key. Shell commands
// ("plugin:<plugin>|<command>") are checked against the window's capability and run by the
// shell; every other command goes to the program's CommandHandler. Answers travel back as the
// JSON text of {"ok": value} or {"err": value}.

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/app.hpp"
#include "platform/shell/command_handler.hpp"

namespace quenbar::shell {

class ShellWindow;

// The page's half of one request: answered exactly once, from any thread (the WebKit call is
// made on the main thread). Dropped unanswered, it rejects with `fallback`, so the page's
// promise never hangs.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string fallback);
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  void resolve(std::string_view value_json) noexcept;
  void reject(std::string_view error_json) noexcept;
  void reject_plain(std::string_view text) noexcept;
  void set_fallback(std::string text) { fallback_ = std::move(text); }

 private:
  void send(std::string_view key, std::string_view json) noexcept;
  void answer(std::string envelope) noexcept;

  WebKitScriptMessageReply* const reply_;  // a reference of ours until answered
  JSCContext* const context_;              // likewise
  std::atomic_flag answered_;
  std::string fallback_;  // a plain text; set on the main thread before the request is handed on
};

// A CommandReply over a shared PendingReply.
class IpcReply final : public CommandReply {
 public:
  explicit IpcReply(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
  void resolve(std::string value_json) noexcept override { pending_->resolve(value_json); }
  void reject(std::string error_json) noexcept override { pending_->reject(error_json); }

 private:
  std::shared_ptr<PendingReply> pending_;
};

// `text` as a JSON string literal (invalid UTF-8 replaced), for the shell's rejection texts.
std::string json_quoted(std::string_view text);

// Handles one request of `window`'s page. Main thread.
void receive_ipc_request(App::Impl& app, ShellWindow& window, JSCValue* value,
                         WebKitScriptMessageReply* reply);

}  // namespace quenbar::shell
