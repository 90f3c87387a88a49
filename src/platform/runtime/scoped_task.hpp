#pragma once

// A child task tied to the scope of the task that started it, for work that runs beside the
// parent only while the parent is there (the upload worker's request raced against its progress
// interval, so that neither starves the other).
//
// The guarantee, precisely:
// - Leaving the scope (the ScopedTask is destroyed) aborts the child, whether the parent returns,
//   fails or is itself aborted, and whether or not it joined the child first. A released child is
//   no longer tied and runs on like any spawned task.
// - The abort does not wait: the child stops at its next suspension point, which may come after
//   the parent's frame is gone. Until then the child may still be in the middle of a step on
//   another worker (or inside a blocking call, until the call returns), and it runs its unwinding
//   after that. The child must therefore own what it uses, by value or by shared_ptr, or use only
//   objects that outlive every task (the runtime, a clock, a list that lives for the program);
//   it must never refer to the parent's locals or to the ScopedTask itself.
// - join() waits for the child's end, like JoinHandle::join: it never fails for the child's own
//   outcome (what escapes the child goes to its failure handler, before join() returns). An abort
//   of the parent stops the wait at once with the abort unwinding; the unwinding then destroys the
//   ScopedTask, which aborts the child as above (the parent does not wait for it).
// - Runtime::shutdown aborts and waits for every task, children included, so no child outlives
//   the runtime.

#include <utility>

#include "platform/runtime/join_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::runtime {

class ScopedTask {
 public:
  ScopedTask() = default;
  explicit ScopedTask(JoinHandle handle) noexcept : handle_(std::move(handle)) {}
  ScopedTask(ScopedTask&& other) noexcept : handle_(other.release()) {}
  // Aborts the child held so far, then takes over the other one.
  ScopedTask& operator=(ScopedTask&& other) noexcept;
  ScopedTask(const ScopedTask&) = delete;
  ScopedTask& operator=(const ScopedTask&) = delete;
  ~ScopedTask() { handle_.abort(); }

  // Waits for the child's end; see above. Returns at once without a child.
  Task<void> join() const { return handle_.join(); }

  // Gives up the tie: the child is no longer aborted with the scope and runs on, its handle
  // goes to the caller, and this ScopedTask is left without a child.
  JoinHandle release() noexcept { return std::exchange(handle_, JoinHandle()); }

  void abort() const { handle_.abort(); }
  bool is_finished() const { return handle_.is_finished(); }
  const JoinHandle& handle() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

 private:
  JoinHandle handle_;
};

// Spawns the task as a child tied to the caller's scope (Runtime::spawn with the same failure
// handling).
ScopedTask spawn_scoped(Runtime& runtime, Task<void> task,
                        FailureHandler on_failure = report_task_failure);

}  // namespace quenbar::runtime
