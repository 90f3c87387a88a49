#include "creds/credentials.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "api/strict_json.hpp"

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
  // Strict: "username" or "password" given twice, or trailing text, is no saved login.
  const auto value = api::parse_strict_json(text, 1, {"username", "password"});
  if (!value) {
    return std::nullopt;
  }
  if (value->is_object()) {
    return from_object(*value);
  }
  if (value->is_array()) {
    return from_array(*value);
  }
  return std::nullopt;
}

}  // namespace quenbar::creds
