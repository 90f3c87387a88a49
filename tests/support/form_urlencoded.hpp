#pragma once

// Decoding of the texts a client puts into requests: an application/x-www-form-urlencoded query
// (WHATWG URL standard: "+" is a space, "%XX" a byte, pairs split at "&", key and value at the
// first "=") and the Base64 of HTTP Basic credentials.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenbar::testing {

// Pairs in the order given. Malformed percent escapes stay as they are, as the standard says.
std::vector<std::pair<std::string, std::string>> decode_form_urlencoded(std::string_view query);

// Standard alphabet with "=" padding; anything else (wrong length, stray characters) gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quenbar::testing
