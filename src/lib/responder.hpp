#pragma once

// The answer side of one command call. It hands the shell complete JSON texts: the reply value,
// an AppError object, or a plain-text rejection as a JSON string. Every call is answered exactly
// once: the first answer counts, and a call dropped unanswered (a task that the runtime ended at
// shutdown, or a command that escaped with a bug) is rejected with a plain text, so the page
// never waits for a promise that cannot settle. Movable, not copyable; usable from any thread.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/app_error.hpp"
#include "platform/shell/command_handler.hpp"

namespace quenbar::app {

class Responder {
 public:
  Responder(std::string command, std::unique_ptr<shell::CommandReply> reply);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = delete;
  ~Responder();

  // The reply value; text that came from local paths has invalid UTF-8 replaced by U+FFFD.
  void resolve(const nlohmann::ordered_json& value);
  // A reply that is a complete JSON text already.
  void resolve_text(std::string value_json);
  // A failed command body: the error object {"code", "message"}.
  void reject(api::AppError error);
  // A rejection that is a complete JSON text already.
  void reject_text(std::string error_json);
  // A plain-text rejection, sent as a JSON string.
  void reject_plain(std::string_view text);

  bool answered() const noexcept { return reply_ == nullptr; }

 private:
  std::string command_;
  std::unique_ptr<shell::CommandReply> reply_;
};

// A JSON value as compact text, invalid UTF-8 replaced by U+FFFD.
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace quenbar::app
