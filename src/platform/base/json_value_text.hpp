#pragma once

// Small pieces for the English texts of JSON input that does not decode (command arguments,
// stored settings): how a value is named in a text, and the one rule for unsigned integers, so
// that every decoder words the same fault the same way.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quenbar::platform {

// The text as a JSON string literal, invalid UTF-8 replaced by U+FFFD: "\"parallel\"".
std::string json_quoted(std::string_view text);

// "null", "a boolean", "a string", "an array", "an object" or "the number 2.5", for the end of a
// text such as "expected a string, found an array".
std::string describe_json_value(const nlohmann::json& value);

// Why a value is not an unsigned integer: `category` ("invalid type" or "number out of range")
// and `detail` ("expected an integer from 0 to 255, found the number 2.5"). Callers put the name
// of the value between the two as they need.
struct IntegerFailure {
  std::string category;
  std::string detail;
};

// An integer written without fraction or exponent from 0 to `max`. A number with a fraction or
// exponent (2.0, 2e0), one too large for 64 bits (which the parser keeps as floating-point),
// a negative one and "-0" are refused.
Expected<std::uint64_t, IntegerFailure> decode_json_unsigned(const nlohmann::json& value,
                                                             std::uint64_t max);

}  // namespace quenbar::platform
