#include "lib/responder.hpp"

#include "platform/base/json_value_text.hpp"

namespace quenbar::app {

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Responder::Responder(std::string command, std::unique_ptr<shell::CommandReply> reply)
    : command_(std::move(command)), reply_(std::move(reply)) {}

Responder::~Responder() {
  if (reply_ != nullptr)
    reject_plain("command " + platform::json_quoted(command_) + " ended without an answer");
}

void Responder::resolve(const nlohmann::ordered_json& value) {
  resolve_text(to_json_text(value));
}

void Responder::resolve_text(std::string value_json) {
  if (auto reply = std::move(reply_))
    reply->resolve(std::move(value_json));
}

void Responder::reject(api::AppError error) {
  reject_text(to_json_text(api::app_error_serialize(std::move(error))));
}

void Responder::reject_text(std::string error_json) {
  if (auto reply = std::move(reply_))
    reply->reject(std::move(error_json));
}

void Responder::reject_plain(std::string_view text) {
  reject_text(platform::json_quoted(text));
}

}  // namespace quenbar::app
