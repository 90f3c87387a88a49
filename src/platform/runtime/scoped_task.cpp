/*
 * Creates scope-tied children and replaces them without waiting for the aborted one to end.
 */
#include "platform/runtime/scoped_task.hpp"

namespace quenbar::runtime {

ScopedTask& ScopedTask::operator=(ScopedTask&& other) noexcept {
  // Without this check a self-move would abort the child it keeps.
  if (this != &other) {
    handle_.abort();
    handle_ = other.release();
  }
  return *this;
}

ScopedTask spawn_scoped(Runtime& runtime, Task<void> task, FailureHandler on_failure) {
  return ScopedTask(runtime.spawn(std::move(task), std::move(on_failure)));
}

}  // namespace quenbar::runtime
