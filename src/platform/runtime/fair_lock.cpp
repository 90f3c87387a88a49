#include "platform/runtime/fair_lock.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/system_executor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>

namespace quenbar::runtime::detail {

FairLockCore::~FairLockCore() {
  // A lock outlives every task that waits on it; should one still wait, it is resumed with the
  // abort unwinding rather than left suspended for ever.
  std::deque<Entry> left;
  {
    std::lock_guard guard(mutex_);
    left.swap(queue_);
  }
  for (auto& entry : left)
    entry.waiter->complete(asio::error::operation_aborted);
}

bool FairLockCore::can_take(bool exclusive) const noexcept {
  return exclusive ? (!writer_ && readers_ == 0) : !writer_;
}

void FairLockCore::take(bool exclusive) noexcept {
  if (exclusive) {
    writer_ = true;
  } else {
    ++readers_;
  }
}

bool FairLockCore::try_acquire(bool exclusive) {
  std::lock_guard guard(mutex_);
  // Arrival order: nobody may pass a task that is already waiting.
  if (!queue_.empty() || !can_take(exclusive))
    return false;
  take(exclusive);
  return true;
}

Task<void> FairLockCore::acquire(bool exclusive) {
  if (try_acquire(exclusive))
    co_return;
  // Completes with operation_aborted, thrown here, when the waiting task is aborted.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [this, exclusive](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock guard(mutex_);
        const std::uint64_t id = next_id_++;
        // The lock may have become free between the first try and now.
        if (queue_.empty() && can_take(exclusive)) {
          take(exclusive);
          guard.unlock();
          make_waiter(std::move(handler), asio::system_executor())->complete({});
          return;
        }
        queue_.push_back(
            Entry{id, exclusive, make_waiter(std::move(handler), asio::system_executor())});
        guard.unlock();
        if (slot.is_connected()) {
          slot.assign([this, id](asio::cancellation_type) { cancel(id); });
        }
      },
      asio::use_awaitable);
  // A grant that was already on its way when the task was aborted: the abort came first on this
  // task's strand, so the task stops here and hands the lock on instead of running another step.
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) {
    release(exclusive);
    throw std::system_error(asio::error::operation_aborted);
  }
}

std::size_t FairLockCore::waiting() const {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

void FairLockCore::release(bool exclusive) noexcept {
  std::lock_guard guard(mutex_);
  if (exclusive) {
    writer_ = false;
  } else {
    --readers_;
  }
  grant_waiting();
}

void FairLockCore::grant_waiting() noexcept {
  while (!queue_.empty() && can_take(queue_.front().exclusive)) {
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    take(entry.exclusive);
    entry.waiter->complete({});
    if (entry.exclusive)
      break;
  }
}

void FairLockCore::cancel(std::uint64_t id) noexcept {
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard guard(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->id == id) {
        waiter = std::move(it->waiter);
        queue_.erase(it);
        // A reader queued behind a writer that just left may now go ahead.
        grant_waiting();
        break;
      }
    }
  }
  if (waiter)
    waiter->complete(asio::error::operation_aborted);
}

}  // namespace quenbar::runtime::detail
