#pragma once

// The named arguments of one command call, taken one at a time in the order the command reads
// them. Each getter gives the decoded value or the call's plain-text rejection, an English text
// that names the argument, the command and the reason:
//   invalid argument "id" of command "pause_download": invalid type: expected an integer from 0
//   to 18446744073709551615 without fraction or exponent, found the number 2.5
// The first argument that cannot be taken ends the call with that text; nothing of the command
// runs.
//
// Keys that no getter asks for are ignored. Arguments that are not a JSON object carry no keys.
// A call that carried a bytes payload instead of JSON refuses every named argument.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/shell/command_handler.hpp"

namespace quenbar::app {

// The plain text of a rejected argument.
using Rejection = std::string;

template <class T>
using Argument = Expected<T, Rejection>;

class CommandArguments {
 public:
  CommandArguments(std::string command, shell::CommandArgs args);

  const std::string& command() const noexcept { return command_; }

  // A JSON string.
  Argument<std::string> string(std::string_view key) const;
  // JSON true or false.
  Argument<bool> boolean(std::string_view key) const;
  // A JSON number that is an unsigned 64-bit integer.
  Argument<std::uint64_t> id(std::string_view key) const;
  // A JSON string; null and a missing key give nothing.
  Argument<std::optional<std::string>> optional_string(std::string_view key) const;
  // A JSON array of strings.
  Argument<std::vector<std::string>> string_list(std::string_view key) const;
  // The value under the key as it is, for records that their own decoder reads; the reference
  // stays valid while these arguments live.
  Argument<const nlohmann::json*> value(std::string_view key) const;

  // The rejection for a value under the key that its decoder refused with `reason`.
  Rejection invalid(std::string_view key, std::string_view reason) const;

 private:
  // The value, or nothing when the key is missing; the rejection for a bytes payload.
  Argument<const nlohmann::json*> find(std::string_view key) const;
  Rejection missing(std::string_view key) const;

  std::string command_;
  shell::CommandArgs args_;
};

}  // namespace quenbar::app
