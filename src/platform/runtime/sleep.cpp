#include "platform/runtime/sleep.hpp"

namespace quenbar::runtime {

Task<void> sleep(Duration duration, const Clock& clock) {
  co_await clock.sleep_until(deadline_after(clock.now(), duration));
}

Interval::Interval(Executor /*executor*/, Duration period, const Clock& clock)
    : clock_(&clock), period_(period), next_(clock.now()) {}

Task<void> Interval::tick() {
  co_await clock_->sleep_until(next_);
  next_ = deadline_after(next_, period_);
}

}  // namespace quenbar::runtime
