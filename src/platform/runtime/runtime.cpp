#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/error.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <iostream>
#include <stdexcept>

namespace quenbar::runtime {

namespace {

thread_local const Runtime* current_worker_runtime = nullptr;

unsigned worker_count(unsigned requested) {
  if (requested > 0)
    return requested;
  return std::max(2u, std::thread::hardware_concurrency());
}

// The outermost frame of every task: a task aborted before its first step runs nothing. Its
// first step is posted, never run inside spawn(): co_spawn on a fresh strand would otherwise
// start the task at once on a worker thread, inside its caller, which may hold a lock that the
// task's first step takes.
Task<void> run_task(std::shared_ptr<detail::TaskState> state, Task<void> task) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  if (state->abort_requested.load())
    co_return;
  co_await std::move(task);
}

}  // namespace

void report_task_failure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "quenbar-download: Aufgabe mit unerwartetem Fehler beendet: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "quenbar-download: Aufgabe mit unerwartetem Fehler beendet\n";
  }
}

Runtime::Runtime(Options options)
    : work_(asio::make_work_guard(io_)), blocking_pool_(std::max(1u, options.blocking_threads)) {
  const unsigned count = worker_count(options.worker_threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      current_worker_runtime = this;
      // A handler that throws is a bug; it is reported and the worker goes on serving the others.
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          report_task_failure(std::current_exception());
        }
      }
    });
  }
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  // On a worker the wait below would wait for the very task that called it.
  if (on_worker_thread())
    throw std::logic_error("Runtime::shutdown called on a worker thread");
  std::lock_guard once(shutdown_mutex_);
  std::vector<std::shared_ptr<detail::TaskState>> running;
  {
    std::lock_guard guard(tasks_mutex_);
    if (phase_ == Phase::stopped)
      return;
    phase_ = Phase::draining;
    running.reserve(live_tasks_.size());
    for (auto& [key, weak] : live_tasks_) {
      if (auto state = weak.lock())
        running.push_back(std::move(state));
    }
  }
  for (auto& state : running)
    JoinHandle(state).abort();
  running.clear();
  {
    std::unique_lock guard(tasks_mutex_);
    tasks_changed_.wait(guard, [this] { return live_tasks_.empty(); });
    phase_ = Phase::stopped;
  }
  {
    // A thread outside the runtime may still be inside the post that resumed the last task.
    std::unique_lock guard(hand_overs_mutex_);
    hand_overs_changed_.wait(guard, [this] { return hand_overs_ == 0; });
  }
  work_.reset();
  io_.stop();
  for (auto& worker : workers_)
    worker.join();
  blocking_pool_.stop();
  blocking_pool_.join();
}

bool Runtime::on_worker_thread() const noexcept {
  return current_worker_runtime == this;
}

void Runtime::hand_over_ended() noexcept {
  std::lock_guard guard(hand_overs_mutex_);
  // Notified under the lock: shutdown may destroy the runtime as soon as it sees none left.
  if (--hand_overs_ == 0)
    hand_overs_changed_.notify_all();
}

void Runtime::task_ended(const detail::TaskState* state) noexcept {
  std::lock_guard guard(tasks_mutex_);
  live_tasks_.erase(state);
  // Notified under the lock: shutdown may destroy the runtime as soon as it sees the list empty.
  if (live_tasks_.empty())
    tasks_changed_.notify_all();
}

JoinHandle Runtime::spawn(Task<void> task, FailureHandler on_failure) {
  auto strand = asio::make_strand(io_);
  auto state = std::make_shared<detail::TaskState>(strand);
  {
    std::lock_guard guard(tasks_mutex_);
    if (phase_ == Phase::stopped) {
      // The workers are gone: the task is dropped unstarted and its handle reports it ended.
      state->abort_requested.store(true);
      state->finish();
      return JoinHandle(std::move(state));
    }
    if (phase_ == Phase::draining)
      state->abort_requested.store(true);
    live_tasks_.emplace(state.get(), state);
  }
  asio::co_spawn(strand, run_task(state, std::move(task)),
                 asio::bind_cancellation_slot(
                     state->signal.slot(),
                     [this, state, on_failure = std::move(on_failure)](std::exception_ptr error) {
                       // The failure is reported before the task counts as finished, so whoever
                       // joins it sees the report already made.
                       if (error && !(state->abort_requested.load() && is_abort(error))) {
                         try {
                           on_failure(error);
                         } catch (...) {
                           report_task_failure(std::current_exception());
                         }
                       }
                       state->finish();
                       task_ended(state.get());
                     }));
  return JoinHandle(std::move(state));
}

}  // namespace quenbar::runtime
