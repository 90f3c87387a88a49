#pragma once

// A suspended coroutine that waits for a signal of ours: a lock being granted, a task ending.
// Waiter erases the type of the Asio completion handler so that one queue can hold the waiters of
// any coroutine. Completing it posts the handler to the waiting coroutine's own executor, so the
// coroutine never resumes inside the caller of complete().

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <memory>
#include <system_error>
#include <utility>

namespace quenbar::runtime::detail {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the waiting coroutine with the given outcome. Called at most once.
  virtual void complete(std::error_code outcome) = 0;
};

template <class Handler, class DefaultExecutor>
class HandlerWaiter final : public Waiter {
 public:
  HandlerWaiter(Handler handler, const DefaultExecutor& fallback)
      : work_(asio::get_associated_executor(handler, fallback)), handler_(std::move(handler)) {}

  void complete(std::error_code outcome) override {
    auto executor = work_.get_executor();
    asio::post(executor, [handler = std::move(handler_), outcome]() mutable {
      // The wait is over: the queue's cancel handler, which refers to the queue, must not stay
      // on the task's slot, where an abort before the task's next wait would still reach it.
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(outcome);
    });
    work_.reset();
  }

 private:
  asio::executor_work_guard<asio::associated_executor_t<Handler, DefaultExecutor>> work_;
  Handler handler_;
};

template <class Handler, class DefaultExecutor>
std::unique_ptr<Waiter> make_waiter(Handler&& handler, const DefaultExecutor& fallback) {
  return std::make_unique<HandlerWaiter<std::decay_t<Handler>, DefaultExecutor>>(
      std::forward<Handler>(handler), fallback);
}

}  // namespace quenbar::runtime::detail
