/*
 * Walks the bytes from the front, one character per round: the lead byte fixes the length and the
 * limits of the second byte, and later bytes need only be continuation bytes. The first mismatch
 * ends the scan with false; empty input gives true.
 */
#include "platform/secrets/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace quenbar::secrets {

bool is_utf8(std::string_view bytes) noexcept {
  const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto is_continuation = [&](std::size_t i) {
    return i < bytes.size() && (byte_at(i) & 0xC0U) == 0x80U;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = byte_at(i);
    if (lead < 0x80U) {
      ++i;
      continue;
    }
    // The range allowed for the second byte narrows for the leads that could start an overlong
    // form, a surrogate or a code point above U+10FFFF.
    std::size_t length = 0;
    std::uint8_t second_min = 0x80U;
    std::uint8_t second_max = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
      length = 3;
      if (lead == 0xE0U) {
        // E0 80 80 would spell U+0000 in three bytes; with A0 as the minimum, U+0800 is the
        // smallest result.
        second_min = 0xA0U;
      } else if (lead == 0xEDU) {
        second_max = 0x9FU;
      }
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
      length = 4;
      if (lead == 0xF0U) {
        second_min = 0x90U;
      } else if (lead == 0xF4U) {
        second_max = 0x8FU;
      }
    } else {
      // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF end here.
      return false;
    }
    // The size test comes first, so a lead byte at the very end is rejected without reading past
    // the view.
    if (i + 1 >= bytes.size() || byte_at(i + 1) < second_min || byte_at(i + 1) > second_max) {
      return false;
    }
    for (std::size_t k = 2; k < length; ++k) {
      if (!is_continuation(i + k)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

}  // namespace quenbar::secrets
