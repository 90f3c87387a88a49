#pragma once

// Checks of header names and values before a request is handed to libcurl, which would send
// whatever bytes it is given: a value holding CR or LF could otherwise add header lines of its
// own to the request (a bearer token from the server, say).

#include <string_view>

namespace quenbar::http::detail {

// A field name is a non-empty token: letters, digits and !#$%&'*+-.^_`|~.
bool is_valid_header_name(std::string_view name) noexcept;

// A field value may hold any byte but the control characters 0x00-0x1F (tab excepted) and 0x7F.
bool is_valid_header_value(std::string_view value) noexcept;

}  // namespace quenbar::http::detail
