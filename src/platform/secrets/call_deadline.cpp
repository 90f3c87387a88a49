/*
 * One timer thread per object cancels the shared GCancellable at the deadline; allow() and the
 * destructor change the state under the mutex, then wake it.
 */
#include "platform/secrets/call_deadline.hpp"

namespace quenbar::secrets {

// timer_ is declared last, so its thread starts after the fields it reads are initialised.
CallDeadline::CallDeadline(std::chrono::milliseconds bound)
    : bound_(bound),
      cancellable_(g_cancellable_new()),
      allowance_(bound),
      deadline_(std::chrono::steady_clock::now() + bound),
      timer_([this] { run_timer(); }) {}

CallDeadline::~CallDeadline() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_one();
  timer_.join();
}

void CallDeadline::allow(std::chrono::milliseconds allowance) {
  {
    std::lock_guard lock(mutex_);
    allowance_ = allowance;
    deadline_ = std::chrono::steady_clock::now() + allowance;
  }
  changed_.notify_one();
}

bool CallDeadline::expired() const noexcept {
  return g_cancellable_is_cancelled(cancellable_.get()) != FALSE;
}

std::chrono::milliseconds CallDeadline::allowance() const {
  std::lock_guard lock(mutex_);
  return allowance_;
}

void CallDeadline::run_timer() {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    // A changed deadline wakes the wait, which then starts again with the new one.
    const auto deadline = deadline_;
    // A timeout counts only if the deadline is unchanged: allow() may move it before the wait has
    // the lock back.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !finished_ &&
        deadline_ == deadline) {
      // Cancelling runs connected callbacks synchronously, so the mutex is released first.
      lock.unlock();
      g_cancellable_cancel(cancellable_.get());
      return;
    }
  }
}

}  // namespace quenbar::secrets
