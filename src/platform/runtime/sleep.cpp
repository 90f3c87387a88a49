#include "platform/runtime/sleep.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quenbar::runtime {

Task<void> sleep(Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
  // A timer that had already fired when the abort came resumes without an error; the abort still
  // stops the task here.
  co_await throw_if_aborted();
}

Interval::Interval(Executor executor, Duration period)
    : timer_(executor), period_(period), next_(std::chrono::steady_clock::now()) {}

Task<void> Interval::tick() {
  timer_.expires_at(next_);
  co_await timer_.async_wait(asio::use_awaitable);
  co_await throw_if_aborted();
  next_ += period_;
}

}  // namespace quenbar::runtime
