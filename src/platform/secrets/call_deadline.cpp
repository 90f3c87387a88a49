#include "platform/secrets/call_deadline.hpp"

namespace quenbar::secrets {

CallDeadline::CallDeadline(std::chrono::milliseconds bound)
    : bound_(bound), cancellable_(g_cancellable_new()), timer_([this] { run_timer(); }) {}

CallDeadline::~CallDeadline() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_one();
  timer_.join();
}

bool CallDeadline::expired() const noexcept {
  return g_cancellable_is_cancelled(cancellable_.get()) != FALSE;
}

void CallDeadline::run_timer() {
  std::unique_lock lock(mutex_);
  if (finished_changed_.wait_for(lock, bound_, [this] { return finished_; })) {
    return;
  }
  lock.unlock();
  g_cancellable_cancel(cancellable_.get());
}

}  // namespace quenbar::secrets
