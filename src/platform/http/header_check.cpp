/*
 * Checks header text byte by byte against fixed character sets, independently of the locale.
 */
#include "platform/http/header_check.hpp"

namespace quenbar::http::detail {

namespace {

bool is_token_char(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool is_valid_header_name(std::string_view name) noexcept {
  if (name.empty())
    return false;
  for (char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) noexcept {
  for (char c : value) {
    // Where char is signed, byte 0xE9 would be -23 and fail the control-character test; as
    // unsigned it is 233 and passes. An empty value passes too.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
      return false;
  }
  return true;
}

}  // namespace quenbar::http::detail
