#pragma once

// The seam between the shell's IPC bridge and the program's command dispatcher. The shell hands
// every call that is not one of its own plugin commands to the CommandHandler; the handler
// answers through a CommandReply, at once or later from any thread. Kept free of GTK and
// WebKit, so the dispatcher can be driven headless in tests with a fake shell.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenbar::shell {

// The arguments of one call as the page sent them: a JSON value (normally an object; a key given
// twice holds its last value), or a raw byte payload.
using CommandArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// How one call is answered. Exactly one of the two is called, exactly once, from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  // The reply value, as a complete JSON text.
  virtual void resolve(std::string value_json) noexcept = 0;
  // The rejection value, as a complete JSON text: an error object {"code", "message"}, or a
  // JSON string holding a plain text.
  virtual void reject(std::string error_json) noexcept = 0;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Called on the main thread for every call that is not a shell plugin command. Returns false
  // when it does not know the command; the shell then rejects the call with a plain text naming
  // it, and `reply` is dropped unanswered. Otherwise the handler owns `reply` and answers
  // through it.
  virtual bool handle(std::string_view command, CommandArgs args,
                      std::unique_ptr<CommandReply> reply) = 0;
};

}  // namespace quenbar::shell
