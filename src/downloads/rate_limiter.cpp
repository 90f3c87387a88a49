/*
 * Keeps a byte balance that refills with elapsed time and may go negative; each caller subtracts
 * its chunk and sleeps as long as the remaining debt takes to refill. Setting the rate also sets
 * the read-ahead bound, so both follow the same cap.
 */
#include "downloads/rate_limiter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/runtime/sleep.hpp"

namespace quenbar::downloads {
namespace {

// A wait below 2^-31 s is no wait.
constexpr double kShortestWaitSeconds = 1.0 / 2147483648.0;

// A clock that has not advanced counts as no time, so a refill can never take tokens away.
double seconds_between(runtime::TimePoint from, runtime::TimePoint to) {
  if (to <= from)
    return 0.0;
  const auto elapsed = to - from;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace

std::uint64_t rate_from_kbps(std::uint64_t bandwidth_kbps) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Tested by division before multiplying, since the product itself would already have wrapped.
  return bandwidth_kbps > kMax / 1024 ? kMax : bandwidth_kbps * 1024;
}

std::size_t throttle_slice(std::uint64_t rate) noexcept {
  if (rate == 0)
    return std::numeric_limits<std::size_t>::max();
  // At 102400 bytes per second a slice is 5120 bytes; at 10240 the twentieth would be 512, so the
  // lower bound of 4096 applies.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 20, 4096, 65536));
}

RateLimiter::RateLimiter(std::uint64_t bandwidth_kbps, const runtime::Clock& clock)
    : clock_(clock),
      bucket_(RateBucket{0.0, clock.now()}),
      rate_(0),
      read_ahead_(std::make_shared<std::atomic<std::size_t>>(0)) {
  set_rate(rate_from_kbps(bandwidth_kbps));
}

void RateLimiter::set_rate(std::uint64_t bytes_per_second) noexcept {
  rate_.store(bytes_per_second, std::memory_order_relaxed);
  // Rate 0 is handled apart because throttle_slice(0) is the largest size, whereas the bound uses
  // 0 for "no cap".
  read_ahead_->store(bytes_per_second == 0 ? 0 : throttle_slice(bytes_per_second),
                     std::memory_order_relaxed);
}

runtime::Task<void> RateLimiter::throttle(std::uint64_t len) {
  // Read once, so that refill, ceiling and wait all use the same rate even if set_rate runs
  // meanwhile.
  const std::uint64_t r = rate_.load(std::memory_order_relaxed);
  if (r == 0)
    co_return;
  const double rate = static_cast<double>(r);
  runtime::Duration wait{};
  {
    auto bucket = co_await bucket_.lock();
    const runtime::TimePoint now = clock_.now();
    const double elapsed = seconds_between(bucket->last_refill, now);
    // Idle time earns at most one second's worth of data, which limits the burst after a pause.
    bucket->tokens = std::min(bucket->tokens + elapsed * rate, rate);
    bucket->last_refill = now;
    // The whole cost is booked at once, so later callers queue behind it: at 102400 bytes per
    // second and an empty bucket, a first 5120 bytes wait 50 ms, and another 5120 right after wait
    // 100 ms.
    bucket->tokens -= static_cast<double>(len);
    if (bucket->tokens < 0.0) {
      const double seconds = -bucket->tokens / rate;
      if (seconds >= kShortestWaitSeconds) {
        // Rounded to the nearest nanosecond, ties to even (the default rounding mode).
        const double nanos = std::nearbyint(seconds * 1e9);
        constexpr double kLongest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
        wait = std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(nanos, kLongest)));
      }
    }
  }
  if (wait != runtime::Duration::zero())
    co_await runtime::sleep(wait, clock_);
}

// Gives the balance as last booked, without crediting the time since then.
runtime::Task<double> RateLimiter::tokens() {
  auto bucket = co_await bucket_.lock();
  co_return bucket->tokens;
}

}  // namespace quenbar::downloads
