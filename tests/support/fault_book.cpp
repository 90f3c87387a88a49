/*
 * Hands out queued faults in the order added and blocks callers until a time passes, stalls are
 * released or stop() is called. The generation stamped by add() travels through take() to stall(),
 * so a release also covers faults still queued. Once stop() has run, both waits return false at
 * once.
 */
#include "support/fault_book.hpp"

namespace quenbar::testing {

void FaultBook::add(Endpoint endpoint, Fault fault, Repeat repeat) {
  std::lock_guard lock(mutex_);
  // A zero would wrap around at the decrement in take(); an empty count differs from 0 and passes.
  if (repeat.count() == 0U) {
    return;
  }
  entries_.push_back(Entry{endpoint, std::move(fault), repeat.count(), generation_});
}

void FaultBook::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::optional<TakenFault> FaultBook::take(Endpoint endpoint,
                                          const std::optional<std::string>& path) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->endpoint != endpoint && it->endpoint != Endpoint::Any) {
      continue;
    }
    if (it->fault.only_path && it->fault.only_path != path) {
      continue;
    }
    TakenFault taken{it->fault, it->generation};
    // With a count of 2, the first take leaves 1 and the second erases the entry.
    if (it->remaining && --*it->remaining == 0) {
      entries_.erase(it);
    }
    return taken;
  }
  return std::nullopt;
}

bool FaultBook::stall(const TakenFault& taken, std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  auto released = [&] { return stopping_ || generation_ > taken.generation; };
  if (duration == Fault::kUntilReleased) {
    changed_.wait(lock, released);
  } else {
    changed_.wait_for(lock, duration, released);
  }
  return !stopping_;
}

bool FaultBook::sleep_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // release_stalls() wakes this wait too, but the predicate ignores the generation, so pacing
  // continues.
  changed_.wait_until(lock, deadline, [&] { return stopping_; });
  return !stopping_;
}

void FaultBook::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

void FaultBook::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool FaultBook::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace quenbar::testing
