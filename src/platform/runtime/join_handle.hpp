#pragma once

// The handle of a spawned task. abort() may be called from any thread: the task stops at its next
// suspension point (a sleep, an HTTP wait, a body chunk, a lock wait, a join wait, the end of a
// blocking call) by unwinding, and runs none of its remaining steps. Dropping the handle leaves the
// task running. A handle may outlive the runtime once its task has ended (every task has ended
// when Runtime::shutdown returns).

#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/runtime/task.hpp"
#include "platform/runtime/waiter.hpp"

namespace quenbar::runtime {

namespace detail {

// Shared by the handle, the running task and the runtime's list of live tasks. The cancellation
// signal is touched only on the task's strand, because Asio's signals are not thread-safe.
struct TaskState {
  struct Joiner {
    std::uint64_t id;
    std::unique_ptr<Waiter> waiter;
  };

  explicit TaskState(asio::strand<Executor> s) : strand(std::move(s)) {}

  // Marks the task ended, resumes its joiners and lets go of the strand, so that a handle kept
  // after the runtime is gone holds nothing of the runtime's.
  void finish();

  // Takes a joiner out of the queue when the joining task is aborted; a joiner that was already
  // resumed is left alone.
  void cancel_join(std::uint64_t id) noexcept;

  asio::cancellation_signal signal;
  std::atomic<bool> abort_requested{false};

  // Guards everything below. abort() posts to the strand while holding it, so no post can come
  // after finish() has run (and shutdown, which waits for finish(), has freed the io_context).
  std::mutex mutex;
  std::condition_variable finished_changed;
  std::optional<asio::strand<Executor>> strand;  // empty once finished
  bool finished = false;
  std::uint64_t next_joiner_id = 0;
  std::vector<Joiner> joiners;
};

}  // namespace detail

class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  // Asks the task to stop at its next suspension point. Safe from any thread, any number of
  // times, also after the task ended; a handle without a task ignores it.
  void abort() const;

  // True once the task's coroutine has fully ended (normally, by abort or by a failure). By then
  // a failure has already been given to the failure handler.
  bool is_finished() const;

  // Waits until the task's coroutine has fully ended. Never fails for the task's own outcome; an
  // abort of the joining task stops the wait.
  Task<void> join() const;

  // Blocks the calling thread until the task has ended. Never call it on a runtime thread.
  void wait_blocking() const;

  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

}  // namespace quenbar::runtime
