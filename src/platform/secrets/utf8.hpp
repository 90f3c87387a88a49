#pragma once

#include <string_view>

namespace quenbar::secrets {

// Whether `bytes` is well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. A NUL byte is a character like any other.
bool is_utf8(std::string_view bytes) noexcept;

}  // namespace quenbar::secrets
