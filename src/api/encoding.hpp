#pragma once

// Text encodings of the server protocol.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenbar::api {

// Base64 with the standard alphabet and "=" padding (RFC 4648), as HTTP Basic authorization uses.
std::string base64_encode(std::string_view bytes);

// application/x-www-form-urlencoded as the WHATWG URL standard serialises it: A-Z, a-z, 0-9 and
// "*-._" stay, a space becomes "+", every other byte becomes "%" and two upper-case hex digits.
std::string form_urlencode(std::string_view text);

// "k1=v1&k2=v2" with both sides form-encoded, pairs in the given order.
std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quenbar::api
