#pragma once

// Strict reading of the server's records and of the saved login: a record member given twice, a
// wrong type or anything but whitespace after the JSON value is a decoding failure. nlohmann's
// parser already refuses trailing text; what it does not do is notice a repeated key (it keeps
// the last one), so the parse below watches the keys of the record objects.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quenbar::api {

// Parses text as one JSON value. Fails (nothing) on a syntax error, trailing text, or a key of
// `record_keys` given twice within one object whose keys lie at nesting level `record_level`
// (1: members of a top-level object; 2: members of objects inside a top-level array). Other
// repeated keys are ignored, as their members are.
std::optional<nlohmann::json> parse_strict_json(
    std::string_view text, int record_level, std::initializer_list<std::string_view> record_keys);

// An unsigned 64-bit integer as the server writes it: a JSON integer without sign, fraction or
// exponent. Negative numbers, fractions (also 2.0) and numbers beyond 64 bits give nothing.
std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value);

}  // namespace quenbar::api
