#pragma once

// The one bandwidth cap of the downloads: a token bucket shared by every download worker, so
// that their sum stays at the user's limit. Each worker awaits throttle() with the length of a
// received chunk before it writes the chunk.
//
// The bucket lies under a FIFO mutex held only for its arithmetic; the sleep that pays off a
// debt happens after the mutex is released, so the other workers compute their own waits
// meanwhile and pass in the order in which they asked. The rate is an atomic value read without
// the mutex, so a new rate applies from each worker's next chunk.

#include <atomic>
#include <cstdint>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/fair_lock.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::downloads {

// bandwidth_kbps × 1024 bytes per second. A product beyond 64 bits (2^54 KiB/s and more) is
// the largest rate there is, which in effect is no limit, instead of wrapping to a small one.
std::uint64_t rate_from_kbps(std::uint64_t bandwidth_kbps) noexcept;

struct RateBucket {
  double tokens = 0.0;  // bytes; positive: allowance, negative: a debt being slept off
  runtime::TimePoint last_refill;
};

class RateLimiter {
 public:
  RateLimiter(std::uint64_t bandwidth_kbps, const runtime::Clock& clock);

  // Completes when the caller may write a chunk of `len` bytes. Never fails; an abort during its
  // sleep leaves the chunk's cost in the bucket.
  runtime::Task<void> throttle(std::uint64_t len);

  // Bytes per second; 0 means unlimited.
  void set_rate(std::uint64_t bytes_per_second) noexcept {
    rate_.store(bytes_per_second, std::memory_order_relaxed);
  }
  std::uint64_t rate() const noexcept { return rate_.load(std::memory_order_relaxed); }

  // The bucket's allowance now; for tests.
  runtime::Task<double> tokens();

 private:
  const runtime::Clock& clock_;
  runtime::FifoMutex<RateBucket> bucket_;
  std::atomic<std::uint64_t> rate_;
};

}  // namespace quenbar::downloads
