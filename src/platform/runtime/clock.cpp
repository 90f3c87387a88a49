#include "platform/runtime/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quenbar::runtime {

Task<void> SteadyClock::sleep_until(TimePoint deadline) const {
  co_await throw_if_aborted();
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
  // A timer that had already fired when the abort came resumes without an error; the abort still
  // stops the task here.
  co_await throw_if_aborted();
}

TimePoint deadline_after(TimePoint now, Duration duration) noexcept {
  if (duration > Duration::zero() && now > TimePoint::max() - duration)
    return TimePoint::max();
  if (duration < Duration::zero() && now < TimePoint::min() - duration)
    return TimePoint::min();
  return now + duration;
}

}  // namespace quenbar::runtime
