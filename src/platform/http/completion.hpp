#pragma once

// A suspended coroutine waiting for an outcome of the HTTP strand (a response head, a body
// chunk). The Asio completion handler's type is erased so that a transfer can hold the one wait
// that is pending on it. Completing posts the handler to the waiting coroutine's own executor, so
// the coroutine never resumes on the HTTP strand. Before the handler runs, the coroutine's
// cancellation slot is cleared, so that a later abort of the task can never reach a wait that has
// already ended. The post is a hand-over of the runtime's, and everything the completion held of
// the task's executor is released within it, so the runtime cannot be freed under it.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/system_executor.hpp>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/runtime/runtime.hpp"

namespace quenbar::http::detail {

template <class T>
class Completion {
 public:
  virtual ~Completion() = default;
  // Resumes the waiting coroutine: with the value, or with the error (operation_aborted for the
  // runtime's abort unwinding). Called at most once.
  virtual void complete(std::error_code error, T value) = 0;
};

template <class T, class Handler>
class HandlerCompletion final : public Completion<T> {
 public:
  HandlerCompletion(runtime::Runtime& runtime, Handler handler)
      : runtime_(&runtime),
        work_(asio::get_associated_executor(handler, asio::system_executor())),
        handler_(std::move(handler)) {}

  void complete(std::error_code error, T value) override {
    runtime_->hand_over([&] {
      auto work = std::move(work_);
      auto executor = work.get_executor();
      asio::post(executor,
                 [handler = std::move(handler_), error, value = std::move(value)]() mutable {
                   auto slot = asio::get_associated_cancellation_slot(handler);
                   if (slot.is_connected())
                     slot.clear();
                   std::move(handler)(error, std::move(value));
                 });
      work.reset();
    });
  }

 private:
  runtime::Runtime* runtime_;
  asio::executor_work_guard<asio::associated_executor_t<Handler, asio::system_executor>> work_;
  Handler handler_;
};

template <class T, class Handler>
std::unique_ptr<Completion<T>> make_completion(runtime::Runtime& runtime, Handler&& handler) {
  return std::make_unique<HandlerCompletion<T, std::decay_t<Handler>>>(
      runtime, std::forward<Handler>(handler));
}

}  // namespace quenbar::http::detail
