#include "platform/runtime/join_handle.hpp"

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

namespace quenbar::runtime {

void detail::TaskState::finish() {
  std::vector<Joiner> waiting;
  std::optional<asio::strand<Executor>> released;
  {
    std::lock_guard guard(mutex);
    finished = true;
    waiting.swap(joiners);
    released.swap(strand);
  }
  finished_changed.notify_all();
  for (auto& joiner : waiting)
    joiner.waiter->complete({});
}

void detail::TaskState::cancel_join(std::uint64_t id) noexcept {
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard guard(mutex);
    auto it = std::find_if(joiners.begin(), joiners.end(),
                           [id](const Joiner& joiner) { return joiner.id == id; });
    if (it == joiners.end())
      return;
    waiter = std::move(it->waiter);
    joiners.erase(it);
  }
  waiter->complete(asio::error::operation_aborted);
}

void JoinHandle::abort() const {
  if (!state_)
    return;
  state_->abort_requested.store(true);
  std::lock_guard guard(state_->mutex);
  if (state_->finished)
    return;
  asio::post(*state_->strand, [state = state_] {
    bool finished;
    {
      std::lock_guard inner(state->mutex);
      finished = state->finished;
    }
    if (!finished)
      state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool JoinHandle::is_finished() const {
  if (!state_)
    return true;
  std::lock_guard guard(state_->mutex);
  return state_->finished;
}

Task<void> JoinHandle::join() const {
  if (!state_)
    co_return;
  // The frame keeps the state alive until the wait has resumed, which also clears the
  // cancellation slot, so the initiation and the slot's handler get a plain pointer. g++ 12
  // destroys a lambda passed as a temporary straight into async_initiate twice; a shared_ptr
  // captured there would be released once too often.
  const std::shared_ptr<detail::TaskState> keep = state_;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [state = keep.get()](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = detail::make_waiter(std::move(handler), asio::system_executor());
        std::unique_lock guard(state->mutex);
        if (state->finished) {
          guard.unlock();
          waiter->complete({});
          return;
        }
        const std::uint64_t id = state->next_joiner_id++;
        state->joiners.push_back({id, std::move(waiter)});
        guard.unlock();
        // Runs on the joining task's strand, where this initiation runs too, so it cannot come
        // before the joiner is queued.
        if (slot.is_connected()) {
          slot.assign([state, id](asio::cancellation_type) { state->cancel_join(id); });
        }
      },
      asio::use_awaitable);
  // The joined task may have ended just after this task was aborted; the abort wins.
  co_await throw_if_aborted();
}

void JoinHandle::wait_blocking() const {
  if (!state_)
    return;
  std::unique_lock guard(state_->mutex);
  state_->finished_changed.wait(guard, [this] { return state_->finished; });
}

}  // namespace quenbar::runtime
