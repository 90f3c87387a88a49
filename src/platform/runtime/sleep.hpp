#pragma once

// Timers for tasks on the clock seam: a one-off sleep and an interval. Both are suspension points
// at which an aborted task stops, and both run on the clock they are given (the real one unless a
// test passes a ManualClock); that clock must outlive the wait.

#include "platform/runtime/clock.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::runtime {

// Resumes once clock.now() has reached the time of the call plus duration. Zero and negative
// durations still suspend once.
Task<void> sleep(Duration duration, const Clock& clock = SteadyClock::instance());

// Ticks every period on the clock. The first tick completes at once; ticks that were missed
// because the task was busy complete back to back, since each deadline is the previous one plus
// the period and never the time of the tick, so the number of ticks keeps up with the elapsed time
// (the progress emitters rely on this). The ticks resume on the executor of the task that awaits
// them; the executor argument names the task's executor and is not otherwise used.
class Interval {
 public:
  Interval(Executor executor, Duration period, const Clock& clock = SteadyClock::instance());

  Task<void> tick();

  Duration period() const noexcept { return period_; }

 private:
  const Clock* clock_;
  Duration period_;
  TimePoint next_;
};

}  // namespace quenbar::runtime
