#include "lib/command_args.hpp"

#include <limits>

#include "platform/base/json_value_text.hpp"

namespace quenbar::app {

using platform::describe_json_value;
using platform::json_quoted;

CommandArguments::CommandArguments(std::string command, shell::CommandArgs args)
    : command_(std::move(command)), args_(std::move(args)) {}

Rejection CommandArguments::invalid(std::string_view key, std::string_view reason) const {
  std::string text =
      "invalid argument " + json_quoted(key) + " of command " + json_quoted(command_);
  text += ": ";
  text += reason;
  return text;
}

Rejection CommandArguments::missing(std::string_view key) const {
  return invalid(
      key, "command " + json_quoted(command_) + " misses the required key " + json_quoted(key));
}

Argument<const nlohmann::json*> CommandArguments::find(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&args_);
  if (json == nullptr) {
    return unexpected(
        invalid(key, "expected a JSON value for the key, but the call carried a bytes payload"));
  }
  if (!json->is_object())
    return static_cast<const nlohmann::json*>(nullptr);
  const auto found = json->find(key);
  if (found == json->end())
    return static_cast<const nlohmann::json*>(nullptr);
  return &*found;
}

Argument<const nlohmann::json*> CommandArguments::value(std::string_view key) const {
  auto found = find(key);
  if (found && *found == nullptr)
    return unexpected(missing(key));
  return found;
}

Argument<std::string> CommandArguments::string(std::string_view key) const {
  auto found = value(key);
  if (!found)
    return unexpected(std::move(found).error());
  if (!(*found)->is_string())
    return unexpected(
        invalid(key, "invalid type: expected a string, found " + describe_json_value(**found)));
  return (*found)->get<std::string>();
}

Argument<bool> CommandArguments::boolean(std::string_view key) const {
  auto found = value(key);
  if (!found)
    return unexpected(std::move(found).error());
  if (!(*found)->is_boolean())
    return unexpected(
        invalid(key, "invalid type: expected a boolean, found " + describe_json_value(**found)));
  return (*found)->get<bool>();
}

Argument<std::uint64_t> CommandArguments::id(std::string_view key) const {
  auto found = value(key);
  if (!found)
    return unexpected(std::move(found).error());
  auto number = platform::decode_json_unsigned(**found, std::numeric_limits<std::uint64_t>::max());
  if (!number)
    return unexpected(invalid(key, number.error().category + ": " + number.error().detail));
  return *number;
}

Argument<std::optional<std::string>> CommandArguments::optional_string(std::string_view key) const {
  auto found = find(key);
  if (!found)
    return unexpected(std::move(found).error());
  if (*found == nullptr || (*found)->is_null())
    return std::optional<std::string>();
  if (!(*found)->is_string())
    return unexpected(invalid(
        key, "invalid type: expected a string or null, found " + describe_json_value(**found)));
  return std::optional<std::string>((*found)->get<std::string>());
}

Argument<std::vector<std::string>> CommandArguments::string_list(std::string_view key) const {
  auto found = value(key);
  if (!found)
    return unexpected(std::move(found).error());
  const nlohmann::json& list = **found;
  if (!list.is_array())
    return unexpected(invalid(
        key, "invalid type: expected an array of strings, found " + describe_json_value(list)));
  std::vector<std::string> strings;
  strings.reserve(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (!list[index].is_string()) {
      return unexpected(invalid(key, "invalid type of element " + std::to_string(index) +
                                         ": expected a string, found " +
                                         describe_json_value(list[index])));
    }
    strings.push_back(list[index].get<std::string>());
  }
  return strings;
}

}  // namespace quenbar::app
