/*
 * Turns JSON values into wording for error texts and decodes unsigned integers with the same
 * wording. The decoder goes by the type the JSON library stored, not by the numeric value alone,
 * and puts the description of the offending value at the end of its detail.
 */
#include "platform/base/json_value_text.hpp"

namespace quenbar::platform {

std::string json_quoted(std::string_view text) {
  // The default error handler throws on invalid UTF-8; `replace` lets this quote any bytes.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "the number " + value.dump();
    default:
      return "an unsupported value";
  }
}

Expected<std::uint64_t, IntegerFailure> decode_json_unsigned(const nlohmann::json& value,
                                                             std::uint64_t max) {
  const auto expected = "expected an integer from 0 to " + std::to_string(max);
  // This test has to come first, since is_number_integer() is true for unsigned values as well.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= max)
      return number;
  } else if (value.is_number_integer()) {
    // The parser keeps an integer written without sign as unsigned, so a signed one was written
    // with a "-": negative, or "-0", which is refused as well.
  } else if (value.is_number_float()) {
    return unexpected(IntegerFailure{
        "invalid type",
        expected + " without fraction or exponent, found " + describe_json_value(value)});
  } else {
    return unexpected(
        IntegerFailure{"invalid type", expected + ", found " + describe_json_value(value)});
  }
  // Reached by an unsigned value above `max` and by every value stored as signed: 256 with a `max`
  // of 255 gives "expected an integer from 0 to 255, found 256".
  return unexpected(IntegerFailure{"number out of range", expected + ", found " + value.dump()});
}

}  // namespace quenbar::platform
