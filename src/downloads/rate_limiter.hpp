#pragma once

// The one bandwidth cap of the downloads: a token bucket shared by every download worker, so
// that their sum stays at the user's limit. Each worker awaits throttle() with the length of a
// received chunk before it writes the chunk.
//
// The bucket lies under a FIFO mutex held only for its arithmetic; the sleep that pays off a
// debt happens after the mutex is released, so the other workers compute their own waits
// meanwhile and pass in the order in which they asked. The rate is an atomic value read without
// the mutex, so a new rate applies from each worker's next chunk.
//
// With a cap, a worker passes its data through the limiter in slices (throttle_slice), and the
// HTTP client reads each capped download only one slice ahead (read_ahead_bound), so the server
// is held back in step with the limiter instead of filling large buffers ahead of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/fair_lock.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::downloads {

// bandwidth_kbps × 1024 bytes per second. A product beyond 64 bits (2^54 KiB/s and more) is
// the largest rate there is, which in effect is no limit, instead of wrapping to a small one.
std::uint64_t rate_from_kbps(std::uint64_t bandwidth_kbps) noexcept;

// The largest piece of data that passes the limiter at once at this rate (bytes per second):
// about 50 ms at the rate, 4 to 64 KiB, so a body chunk of a megabyte never becomes a
// ten-second debt and a jumpy progress bar. Unlimited (0): no slicing.
std::size_t throttle_slice(std::uint64_t rate) noexcept;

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
  void set_rate(std::uint64_t bytes_per_second) noexcept;
  std::uint64_t rate() const noexcept { return rate_.load(std::memory_order_relaxed); }

  // How far a download's body may be read ahead of its worker: one slice at the current rate,
  // 0 (the HTTP client's default) without a cap. It follows every set_rate, also for the
  // downloads that are running.
  std::shared_ptr<const std::atomic<std::size_t>> read_ahead_bound() const noexcept {
    return read_ahead_;
  }

  // The bucket's allowance now; for tests.
  runtime::Task<double> tokens();

 private:
  const runtime::Clock& clock_;
  runtime::FifoMutex<RateBucket> bucket_;
  std::atomic<std::uint64_t> rate_;
  std::shared_ptr<std::atomic<std::size_t>> read_ahead_;
};

}  // namespace quenbar::downloads
