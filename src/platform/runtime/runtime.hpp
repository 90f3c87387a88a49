#pragma once

// The program's asynchronous runtime: one io_context run by a fixed set of worker threads, and a
// separate pool of threads for blocking file-system calls, so that a slow disk never stalls the
// workers that drive the network.
//
// The runtime keeps a list of its live tasks so that shutdown can abort them and wait for their
// unwinding while the workers still run. Every guard, waiter and timer of a task is then released
// on a live runtime, and nothing is left that would touch the io_context after it is gone.

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/runtime/join_handle.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::runtime {

// Called with whatever escapes a spawned task other than its abort unwinding.
using FailureHandler = std::function<void(std::exception_ptr)>;

// The default failure handler: one line on standard error. Escaping exceptions are bugs; the
// program's own failures travel as values and are handled inside the tasks.
void report_task_failure(std::exception_ptr error) noexcept;

class Runtime {
 public:
  struct Options {
    unsigned worker_threads = 0;  // 0: one per hardware thread, at least two
    unsigned blocking_threads = 8;
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() noexcept { return io_.get_executor(); }
  asio::io_context& io_context() noexcept { return io_; }

  // Starts the task on a strand of its own. Whatever escapes it (but its abort) goes to
  // on_failure before the handle reports the task finished; nothing is swallowed (a failure
  // handler that throws is reported by report_task_failure). A task spawned while the runtime
  // shuts down runs none of its steps.
  JoinHandle spawn(Task<void> task, FailureHandler on_failure = report_task_failure);

  // Runs f on the blocking pool and resumes the calling coroutine on its own executor with f's
  // result (an exception of f is rethrown in the coroutine). The call itself cannot be
  // interrupted: a task aborted meanwhile stops as soon as f has returned, before its next step.
  // g++ 12 destroys a lambda that is a temporary inside a co_await expression twice, so a lambda
  // that captures anything by value other than plain data is named first and moved in:
  // `auto read = [path] {...}; co_await runtime.blocking(std::move(read));`. Capturing by
  // reference, `co_await runtime.blocking([&] {...})`, is safe, since the caller's frame waits.
  template <class F>
  auto blocking(F f) -> Task<std::invoke_result_t<F&>>;

  // Runs f on the blocking pool outside any task, for work that hands its outcome over by itself
  // (the HTTP client reading a request body ahead): one hop between threads instead of the two of
  // a task's blocking call. f must not throw. Shutdown stops the pool once the tasks have ended:
  // it waits for a call under way; one not yet started never runs and is destroyed with the pool.
  template <class F>
  void run_blocking(F f) {
    asio::post(blocking_pool_, std::move(f));
  }

  // Runs the task to its end from a thread outside the runtime and gives its result (rethrows
  // what escaped it). For tests and for callers that are not tasks themselves. Throws the abort
  // unwinding when the runtime shuts down before the task ends, and std::logic_error on a worker
  // thread, where the wait could never end.
  template <class T>
  T block_on(Task<T> task);

  // True when called on one of the worker threads.
  bool on_worker_thread() const noexcept;

  // Runs f, which resumes a waiting task from a thread outside the runtime (the HTTP client's
  // thread posting a completion). asio's post still touches the scheduler after the task may
  // already have resumed and ended, and whatever f holds of the task's executor is released
  // after that too; so shutdown waits until every hand-over is over before it frees anything.
  // Call it only while the task to resume still waits, so the runtime is still running.
  template <class F>
  void hand_over(F&& f);

  // Aborts every live task and waits until all of them have ended (a task inside a blocking call
  // ends when the call returns), then stops the workers and the blocking pool and joins their
  // threads. Safe to call more than once. Throws std::logic_error on a worker thread; never call
  // it from a blocking call either.
  void shutdown();

 private:
  enum class Phase { running, draining, stopped };

  void task_ended(const detail::TaskState* state) noexcept;
  void hand_over_ended() noexcept;

  asio::io_context io_;
  asio::executor_work_guard<Executor> work_;
  asio::thread_pool blocking_pool_;
  std::vector<std::thread> workers_;

  std::mutex shutdown_mutex_;  // held for a whole shutdown, so a second caller waits for the first
  std::mutex tasks_mutex_;     // guards phase_ and live_tasks_, for a few instructions at a time
  std::condition_variable tasks_changed_;
  Phase phase_ = Phase::running;
  std::unordered_map<const detail::TaskState*, std::weak_ptr<detail::TaskState>> live_tasks_;

  std::mutex hand_overs_mutex_;  // guards hand_overs_
  std::condition_variable hand_overs_changed_;
  std::size_t hand_overs_ = 0;
};

template <class F>
void Runtime::hand_over(F&& f) {
  {
    std::lock_guard guard(hand_overs_mutex_);
    ++hand_overs_;
  }
  try {
    std::forward<F>(f)();
  } catch (...) {
    hand_over_ended();
    throw;
  }
  hand_over_ended();
}

template <class F>
auto Runtime::blocking(F f) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Outcome = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;
  auto pool = blocking_pool_.get_executor();
  Outcome outcome{};
  // An exception of f travels back as the exception_ptr and is rethrown by co_await. The
  // initiation is a named object: g++ 12 destroys a temporary one twice inside a coroutine.
  auto initiation = [pool, &f, &outcome](auto handler) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool,
               [&f, &outcome, handler = std::move(handler), work = std::move(work)]() mutable {
                 std::exception_ptr error;
                 try {
                   if constexpr (std::is_void_v<R>) {
                     f();
                   } else {
                     outcome.emplace(f());
                   }
                 } catch (...) {
                   error = std::current_exception();
                 }
                 auto executor = work.get_executor();
                 asio::post(executor, [handler = std::move(handler), error]() mutable {
                   std::move(handler)(error);
                 });
                 work.reset();
               });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      std::move(initiation), asio::use_awaitable);
  co_await throw_if_aborted();
  if constexpr (!std::is_void_v<R>) {
    co_return std::move(*outcome);
  }
}

template <class T>
T Runtime::block_on(Task<T> task) {
  if (on_worker_thread())
    throw std::logic_error("Runtime::block_on called on a worker thread");
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  // The task's own exception travels in the outcome, so that a broken promise can only mean
  // that the task was dropped unstarted by a shutdown.
  struct Outcome {
    std::optional<Value> value;
    std::exception_ptr error;
  };
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  auto wrapper = [](Task<T> inner, std::promise<Outcome> result) -> Task<void> {
    Outcome outcome;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(inner);
        outcome.value.emplace();
      } else {
        outcome.value.emplace(co_await std::move(inner));
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    result.set_value(std::move(outcome));
  };
  spawn(wrapper(std::move(task), std::move(promise)));
  Outcome outcome = [&future] {
    try {
      return future.get();
    } catch (const std::future_error&) {
      throw std::system_error(asio::error::operation_aborted);
    }
  }();
  if (outcome.error)
    std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome.value);
  }
}

}  // namespace quenbar::runtime
