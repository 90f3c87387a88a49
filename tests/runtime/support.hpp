#pragma once

// Helpers for the runtime's tests: explicit hand-overs between the test thread and tasks, so that
// the tests check order and counts and wait only as long as it takes (with a generous cap).

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace quenbar::testing {

// Long enough for anything to happen on a loaded machine under a sanitizer.
inline constexpr std::chrono::seconds generous_wait{30};

// Names the cases of a parameterised suite after their name field.
template <class Info>
std::string case_name(const Info& param_info) {
  return param_info.param.name;
}

// Polls until done() holds or the budget is spent; tells whether it held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds budget = generous_wait);

// Whether the task ends within the budget.
bool finishes(const runtime::JoinHandle& handle, std::chrono::milliseconds budget = generous_wait);

// Collects whatever reaches a task's failure handler.
class FailureLog {
 public:
  runtime::FailureHandler handler();
  std::size_t count() const;
  // The what() texts of the failures, in the order they arrived.
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::exception_ptr> errors_;
};

// A one-shot signal from the test thread to tasks. A task waits for it in the blocking pool, so
// the wait holds no worker thread and does not rely on the locks under test. Declare gates after
// the runtime: destroying a gate lets its waiters go, and shutdown waits for them.
class Gate {
 public:
  void open();
  runtime::Task<void> wait(runtime::Runtime& runtime) const;

 private:
  std::once_flag opened_;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Keeps one worker thread of the runtime busy from construction until release() or destruction,
// so that on a runtime with one worker whatever is posted meanwhile runs only afterwards, in the
// order it was posted.
class WorkerHold {
 public:
  explicit WorkerHold(runtime::Runtime& runtime);  // returns once the worker is held
  ~WorkerHold() { release(); }
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;
  void release();

 private:
  std::once_flag released_;
  std::promise<void> release_;
};

// Runs body on a thread of its own and watches its progress: body calls progressed() now and
// then (once per round of a stress loop). A body that makes no progress within stall_budget
// hangs: the watchdog says so on stderr, with the number of progress calls so far, and ends the
// process, so the test fails instead of stalling CI. A slow machine only makes the rounds slower,
// which never trips it.
void run_with_watchdog(std::chrono::seconds stall_budget,
                       const std::function<void(const std::function<void()>& progressed)>& body);

}  // namespace quenbar::testing
