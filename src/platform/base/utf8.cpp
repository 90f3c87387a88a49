#include "platform/base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace quenbar::platform {
namespace {

struct Sequence {
  bool valid;
  std::size_t length;  // the valid sequence, or the maximal subpart to replace (at least 1)
};

// Reads the sequence that starts at bytes[i].
Sequence sequence_at(std::string_view bytes, std::size_t i) noexcept {
  const auto byte_at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte_at(i);
  if (lead < 0x80U)
    return {true, 1};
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
    return {false, 1};
  }
  if (i + 1 >= bytes.size() || byte_at(i + 1) < second_min || byte_at(i + 1) > second_max)
    return {false, 1};
  for (std::size_t k = 2; k < length; ++k) {
    if (i + k >= bytes.size() || (byte_at(i + k) & 0xC0U) != 0x80U)
      return {false, k};
  }
  return {true, length};
}

}  // namespace

bool is_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    if (!sequence.valid)
      return false;
    i += sequence.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_utf8(bytes))
    return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.valid) {
      text.append(bytes.substr(i, sequence.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    i += sequence.length;
  }
  return text;
}

}  // namespace quenbar::platform
