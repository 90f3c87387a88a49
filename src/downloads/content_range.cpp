#include "downloads/content_range.hpp"

#include <limits>

namespace quenbar::downloads {
namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> content_range_total(std::optional<std::string_view> header) {
  if (!header)
    return std::nullopt;
  for (const char c : *header) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
      return std::nullopt;
  }
  const std::size_t slash = header->rfind('/');
  std::string_view text = slash == std::string_view::npos ? *header : header->substr(slash + 1);
  if (text.starts_with('+'))
    text.remove_prefix(1);
  return parse_decimal(text);
}

std::optional<std::uint64_t> content_range_first(std::string_view header) {
  constexpr std::string_view kUnit = "bytes ";
  if (!header.starts_with(kUnit))
    return std::nullopt;
  header.remove_prefix(kUnit.size());
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  return parse_decimal(header.substr(0, dash));
}

}  // namespace quenbar::downloads
