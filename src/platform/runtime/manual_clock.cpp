#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/waiter.hpp"

namespace quenbar::runtime {

namespace detail {

// The pending sleeps, ordered by deadline and then by arrival. The time is written only with the
// mutex held, so that a sleep compares its deadline and queues itself against one reading and no
// move of the clock can slip in between; it is read without the lock.
struct ManualClockState {
  using Key = std::pair<TimePoint, std::uint64_t>;

  explicit ManualClockState(TimePoint start) : now(start) {}

  // Moves the time to next(now) and wakes every sleeper that is then due. The completions are
  // posted with the mutex held, so that the wake-ups of two moves from two threads are still
  // posted in deadline order; posting only queues the resumption on the sleeper's executor.
  template <class Next>
  void move(Next next) {
    std::lock_guard guard(mutex);
    const TimePoint value = next(now.load());
    now.store(value);
    const auto due_end =
        sleepers.upper_bound(Key{value, std::numeric_limits<std::uint64_t>::max()});
    for (auto it = sleepers.begin(); it != due_end; ++it)
      it->second->complete({});
    sleepers.erase(sleepers.begin(), due_end);
  }

  // The abort of a sleeping task: it leaves the list and resumes with the abort. A sleeper that
  // has already been woken is left alone; it stops at the check after its wait.
  void cancel(Key key) noexcept {
    std::lock_guard guard(mutex);
    const auto it = sleepers.find(key);
    if (it == sleepers.end())
      return;
    it->second->complete(asio::error::operation_aborted);
    sleepers.erase(it);
  }

  std::atomic<TimePoint> now;
  std::mutex mutex;
  std::condition_variable sleepers_changed;  // notified when a sleep is queued
  std::uint64_t next_id = 0;
  std::map<Key, std::unique_ptr<Waiter>> sleepers;
};

}  // namespace detail

ManualClock::ManualClock(TimePoint start)
    : state_(std::make_shared<detail::ManualClockState>(start)) {}

ManualClock::~ManualClock() {
  std::lock_guard guard(state_->mutex);
  for (auto& [key, waiter] : state_->sleepers)
    waiter->complete(asio::error::operation_aborted);
  state_->sleepers.clear();
}

TimePoint ManualClock::now() const {
  return state_->now.load();
}

void ManualClock::advance(Duration step) {
  state_->move([step](TimePoint now) { return deadline_after(now, step); });
}

void ManualClock::set(TimePoint value) {
  state_->move([value](TimePoint) { return value; });
}

Task<void> ManualClock::sleep_until(TimePoint deadline) const {
  co_await throw_if_aborted();
  // A named initiation: g++ 12 destroys a temporary one twice inside a coroutine, which would
  // release the shared state once too often.
  auto initiation = [state = state_, deadline](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = detail::make_waiter(std::move(handler), asio::system_executor());
    std::unique_lock guard(state->mutex);
    if (state->now.load() >= deadline) {
      waiter->complete({});
      return;
    }
    const detail::ManualClockState::Key key{deadline, state->next_id++};
    state->sleepers.emplace(key, std::move(waiter));
    guard.unlock();
    state->sleepers_changed.notify_all();
    // Runs on the sleeping task's strand, as this initiation does, so the abort handler is in
    // place before any wake-up posted meanwhile can run (and clear it).
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(state), key](asio::cancellation_type) {
        if (auto alive = weak.lock())
          alive->cancel(key);
      });
    }
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      std::move(initiation), asio::use_awaitable);
  // Woken by a move of the clock just after the task was aborted: the abort wins.
  co_await throw_if_aborted();
}

std::size_t ManualClock::pending_sleeps() const {
  std::lock_guard guard(state_->mutex);
  return state_->sleepers.size();
}

std::optional<TimePoint> ManualClock::next_deadline() const {
  std::lock_guard guard(state_->mutex);
  if (state_->sleepers.empty())
    return std::nullopt;
  return state_->sleepers.begin()->first.first;
}

bool ManualClock::wait_for_pending_sleeps(std::size_t n,
                                          std::chrono::milliseconds real_timeout) const {
  std::unique_lock guard(state_->mutex);
  return state_->sleepers_changed.wait_for(guard, real_timeout,
                                           [&] { return state_->sleepers.size() >= n; });
}

}  // namespace quenbar::runtime
