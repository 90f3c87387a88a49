#pragma once

// Timers for tasks: a one-off sleep and an interval. Both are suspension points at which an
// aborted task stops.

#include <asio/steady_timer.hpp>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::runtime {

Task<void> sleep(Duration duration);

// Ticks every period. The first tick completes at once; ticks that were missed because the task
// was busy complete back to back, so the number of ticks keeps up with the elapsed time (the
// progress emitters rely on this).
class Interval {
 public:
  Interval(Executor executor, Duration period);

  Task<void> tick();

  Duration period() const noexcept { return period_; }

 private:
  asio::steady_timer timer_;
  Duration period_;
  TimePoint next_;
};

}  // namespace quenbar::runtime
