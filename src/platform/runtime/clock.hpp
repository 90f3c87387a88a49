#pragma once

// The clock seam: every reading of the time and every timed wait of the program (token age, retry
// back-off, rate limiter, progress ticks, time-outs of our own) goes through a Clock that is passed
// in, so that tests drive a ManualClock and check exact numbers instead of sleeping.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/runtime/task.hpp"

namespace quenbar::runtime {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic, safe from any thread.
  virtual TimePoint now() const = 0;

  // Suspends the calling task until now() >= deadline (a deadline already reached still
  // suspends once, so a loop of due waits lets other tasks run). The task resumes on its own
  // executor. This is a suspension point at which an aborted task stops: an abort that comes
  // before the wait, while it lasts or together with its end unwinds the task
  // (asio::error::operation_aborted), and the task runs no further step.
  virtual Task<void> sleep_until(TimePoint deadline) const = 0;
};

// The real monotonic clock; its waits are asio::steady_timer waits.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Task<void> sleep_until(TimePoint deadline) const override;

  // The process' clock. It is never destroyed: worker threads read it until the process has
  // ended, also while exit() runs the destructors of static objects.
  static SteadyClock& instance() {
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
  }
};

namespace detail {
struct ManualClockState;
}

// A clock that moves only when told to (advance, set), for tests. Every member is thread-safe.
//
// Moving the clock completes every pending sleep whose deadline is then reached, earliest deadline
// first (equal deadlines in the order the sleeps began): their completions are posted in that
// order to the sleepers' own executors (their strands), so no sleeper ever resumes inside
// advance() or set(). On a runtime with one worker they also resume in that order, unless a
// sleeper's strand is still busy with the step that began the sleep (a sleep counts as pending
// from the moment it is queued, within that step). Moving the clock back wakes nobody.
//
// An aborted sleeper leaves the pending list at once and unwinds with the abort.
//
// A move of the clock posts to the sleepers' executors, so it must have returned before the
// runtime that runs them is destroyed: move it from a task, from the thread that later shuts the
// runtime down, or from a thread that is joined before that.
//
// The clock must outlive the tasks that sleep on it. Should it be destroyed with sleeps still
// pending, they are resumed with asio::error::operation_aborted rather than left suspended, and
// nothing of theirs refers to the destroyed clock any more; since their tasks were not aborted,
// the unwinding reaches the failure handler as the bug that it is.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1));
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  TimePoint now() const override;
  Task<void> sleep_until(TimePoint deadline) const override;

  void advance(Duration step);
  void set(TimePoint value);

  // For tests: the number of sleeps waiting now and the earliest of their deadlines.
  std::size_t pending_sleeps() const;
  std::optional<TimePoint> next_deadline() const;

  // Blocks the calling thread until at least n sleeps are pending, so that a test can wait until
  // a task sleeps and then move the clock. False when real_timeout passes first. Call it from a
  // thread outside the runtime (a worker blocked here may be the one the sleeper needs).
  bool wait_for_pending_sleeps(
      std::size_t n, std::chrono::milliseconds real_timeout = std::chrono::seconds(60)) const;

 private:
  // Shared with the abort handlers of the sleeps, which hold it weakly: an abort that comes after
  // the clock is gone finds nothing to touch.
  std::shared_ptr<detail::ManualClockState> state_;
};

// now + duration, held at the ends of the time range instead of overflowing (a sleep of
// Duration::max() waits for ever).
TimePoint deadline_after(TimePoint now, Duration duration) noexcept;

}  // namespace quenbar::runtime
