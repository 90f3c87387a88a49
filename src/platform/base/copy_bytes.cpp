#include "platform/base/copy_bytes.hpp"

#include <cstdint>
#include <cstring>

namespace quenbar::platform {
namespace {

// Target minus source modulo the page size, in bytes, below which `rep movsb` is slow.
constexpr std::uintptr_t kSlowDistance = 64;
// Below the smallest size from which glibc copies with `rep movsb` on any processor.
constexpr std::size_t kSlice = 1024;

bool slow_distance(const char* to, const char* from) noexcept {
  const std::uintptr_t distance =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) & 4095;
  return distance != 0 && distance < kSlowDistance;
}

}  // namespace

void copy_bytes(char* to, const char* from, std::size_t size) noexcept {
  if (size <= kSlice || !slow_distance(to, from)) {
    std::memcpy(to, from, size);
    return;
  }
  for (std::size_t done = 0; done < size; done += kSlice)
    std::memcpy(to + done, from + done, size - done < kSlice ? size - done : kSlice);
}

void append_bytes(std::string& to, std::string_view from) {
  if (from.size() <= kSlice || to.capacity() - to.size() < from.size() ||
      !slow_distance(to.data() + to.size(), from.data())) {
    to.append(from);
    return;
  }
  // Appended slice by slice, the slices would be copied inline, with the slow instruction.
  const std::size_t old_size = to.size();
  to.resize(old_size + from.size());
  copy_bytes(to.data() + old_size, from.data(), from.size());
}

}  // namespace quenbar::platform
