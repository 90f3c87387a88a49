#pragma once

// The monotonic clock, passed in wherever time is measured (token age, rate limiter, progress
// windows), so that tests can drive it and check exact numbers instead of sleeping.

#include <atomic>
#include <chrono>

namespace quenbar::runtime {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The real monotonic clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  // The process' clock. It is never destroyed: worker threads read it until the process has
  // ended, also while exit() runs the destructors of static objects.
  static SteadyClock& instance() {
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
  }
};

// A clock that moves only when told to; safe to read and move from several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now_(start) {}
  TimePoint now() const override { return now_.load(); }
  void advance(Duration step) {
    TimePoint current = now_.load();
    while (!now_.compare_exchange_weak(current, current + step)) {
    }
  }
  void set(TimePoint value) { now_.store(value); }

 private:
  std::atomic<TimePoint> now_;
};

}  // namespace quenbar::runtime
