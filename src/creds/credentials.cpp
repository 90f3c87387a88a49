#include "creds/credentials.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace quenbar::creds {

namespace {

using nlohmann::json;

std::optional<Credentials> from_object(const json& value) {
  const auto username = value.find("username");
  const auto password = value.find("password");
  if (username == value.end() || password == value.end() || !username->is_string() ||
      !password->is_string()) {
    return std::nullopt;
  }
  return Credentials{username->get<std::string>(), password->get<std::string>()};
}

std::optional<Credentials> from_array(const json& value) {
  if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) {
    return std::nullopt;
  }
  return Credentials{value[0].get<std::string>(), value[1].get<std::string>()};
}

}  // namespace

std::string encode_credentials(const Credentials& credentials) {
  nlohmann::ordered_json value;
  value["username"] = credentials.username;
  value["password"] = credentials.password;
  try {
    return value.dump();
  } catch (const json::exception&) {
    // The library's message quotes the offending byte, which may belong to the password, so only
    // our own text is written.
    std::fputs("Credentials serialisierbar\n", stderr);
    std::abort();
  }
}

std::optional<Credentials> decode_credentials(std::string_view text) {
  // nlohmann keeps the last of repeated keys silently, so the two members of the top-level
  // object are counted while parsing. Repeats of other members, or inside them, are ignored
  // together with those members.
  int usernames = 0;
  int passwords = 0;
  const json::parser_callback_t count_members = [&](int depth, json::parse_event_t event,
                                                    json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      usernames += key == "username" ? 1 : 0;
      passwords += key == "password" ? 1 : 0;
    }
    return true;
  };
  const json value = json::parse(text, count_members, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  if (value.is_object()) {
    if (usernames != 1 || passwords != 1) {
      return std::nullopt;
    }
    return from_object(value);
  }
  if (value.is_array()) {
    return from_array(value);
  }
  return std::nullopt;
}

}  // namespace quenbar::creds
