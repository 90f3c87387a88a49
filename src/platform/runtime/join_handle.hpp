#pragma once

// The handle of a spawned task. abort() may be called from any thread: the task stops at its next
// suspension point (a sleep, an HTTP wait, a body chunk, a lock wait, the end of a blocking call)
// by unwinding, and runs none of its remaining steps. Dropping the handle leaves the task running.

#include <asio/strand.hpp>
#include <asio/cancellation_signal.hpp>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/task.hpp"
#include "platform/runtime/waiter.hpp"

namespace quenbar::runtime {

namespace detail {

// Shared by the handle and the running task. The cancellation signal is touched only on the
// task's strand, because Asio's signals are not thread-safe.
struct TaskState {
  explicit TaskState(asio::strand<Executor> s) : strand(std::move(s)) {}

  void finish();

  asio::strand<Executor> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> abort_requested{false};

  std::mutex mutex;  // guards finished and joiners
  std::condition_variable finished_changed;
  bool finished = false;
  std::vector<std::unique_ptr<Waiter>> joiners;
};

}  // namespace detail

class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  // Asks the task to stop at its next suspension point. Safe from any thread, any number of
  // times, also after the task ended; a handle without a task ignores it.
  void abort() const;

  // True once the task's coroutine has fully ended (normally, by abort or by a failure).
  bool is_finished() const;

  // Waits until the task's coroutine has fully ended. Never fails for the task's own outcome.
  Task<void> join() const;

  // Blocks the calling thread until the task has ended. Never call it on a runtime thread.
  void wait_blocking() const;

  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

}  // namespace quenbar::runtime
