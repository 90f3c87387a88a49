/*
 * Builds batch ids by mixing clock, process id and a per-process call counter into one 64-bit
 * number and writing it in base 36.
 */
#include "uploads/batch_id.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace quenbar::uploads {

std::string batch_id_from(std::uint64_t unix_nanoseconds, std::uint32_t process_id,
                          std::uint64_t counter) {
  // Unsigned arithmetic wraps modulo 2^64, as the id wants.
  std::uint64_t x = unix_nanoseconds ^ (static_cast<std::uint64_t>(process_id) << 40) ^
                    (counter * 0x9E3779B97F4A7C15ULL);
  std::string id = "u";
  // Twelve digits hold values below 36^12, about 4.7e18, so the top part of a larger x is dropped.
  // Inputs 37, 0, 0 give "u110000000000".
  for (int digit = 0; digit < 12; ++digit) {
    id += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
    x /= 36;
  }
  return id;
}

std::string new_batch_id() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::uint64_t t = nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0;
  // fetch_add returns the old value, so two calls in the same nanosecond still mix in different
  // counters.
  return batch_id_from(t, static_cast<std::uint32_t>(::getpid()),
                       counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace quenbar::uploads
