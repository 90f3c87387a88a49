#include "platform/runtime/join_handle.hpp"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

namespace quenbar::runtime {

void detail::TaskState::finish() {
  std::vector<std::unique_ptr<Waiter>> waiting;
  {
    std::lock_guard guard(mutex);
    finished = true;
    waiting.swap(joiners);
  }
  finished_changed.notify_all();
  for (auto& waiter : waiting) waiter->complete({});
}

void JoinHandle::abort() const {
  if (!state_) return;
  state_->abort_requested.store(true);
  asio::post(state_->strand, [state = state_] {
    bool finished;
    {
      std::lock_guard guard(state->mutex);
      finished = state->finished;
    }
    if (!finished) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool JoinHandle::is_finished() const {
  if (!state_) return true;
  std::lock_guard guard(state_->mutex);
  return state_->finished;
}

Task<void> JoinHandle::join() const {
  if (!state_) co_return;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [state = state_](auto handler) {
        auto waiter = detail::make_waiter(std::move(handler), asio::system_executor());
        std::unique_lock guard(state->mutex);
        if (state->finished) {
          guard.unlock();
          waiter->complete({});
          return;
        }
        state->joiners.push_back(std::move(waiter));
      },
      asio::use_awaitable);
}

void JoinHandle::wait_blocking() const {
  if (!state_) return;
  std::unique_lock guard(state_->mutex);
  state_->finished_changed.wait(guard, [this] { return state_->finished; });
}

}  // namespace quenbar::runtime
