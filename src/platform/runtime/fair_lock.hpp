#pragma once

// Coroutine-aware locks that serve their waiters strictly in arrival order. A waiter suspends, it
// never blocks a thread; a waiting task that is aborted leaves the queue at once.
//
// RwLock<T>: any number of readers together, or one writer. A waiting writer holds back every
// reader that arrives after it, so a renewal of the session token is never starved.
// FifoMutex<T>: one holder at a time, waiters in arrival order (the rate limiter's bucket).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/task.hpp"
#include "platform/runtime/waiter.hpp"

namespace quenbar::runtime {

namespace detail {

// The queue behind both locks. Its own std::mutex guards only the bookkeeping below, for a few
// instructions at a time; it is never held while a coroutine runs.
class FairLockCore {
 public:
  FairLockCore() = default;
  FairLockCore(const FairLockCore&) = delete;
  FairLockCore& operator=(const FairLockCore&) = delete;
  ~FairLockCore();

  Task<void> acquire(bool exclusive);
  void release(bool exclusive) noexcept;

  // Takes the lock without waiting when that is possible now; for tests and fast paths.
  bool try_acquire(bool exclusive);

  // The number of tasks waiting in the queue; for tests and diagnostics.
  std::size_t waiting() const;

 private:
  struct Entry {
    std::uint64_t id;
    bool exclusive;
    std::unique_ptr<Waiter> waiter;
  };

  bool can_take(bool exclusive) const noexcept;
  void take(bool exclusive) noexcept;
  void grant_waiting() noexcept;  // with mutex_ held
  void cancel(std::uint64_t id) noexcept;

  mutable std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::uint64_t next_id_ = 0;
  std::deque<Entry> queue_;
};

}  // namespace detail

template <class T>
class RwLock {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() { unlock(); }
    const T& operator*() const noexcept { return lock_->value_; }
    const T* operator->() const noexcept { return &lock_->value_; }
    void unlock() noexcept {
      if (lock_)
        std::exchange(lock_, nullptr)->core_.release(false);
    }

   private:
    friend class RwLock;
    explicit ReadGuard(RwLock* lock) : lock_(lock) {}
    RwLock* lock_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() { unlock(); }
    T& operator*() const noexcept { return lock_->value_; }
    T* operator->() const noexcept { return &lock_->value_; }
    void unlock() noexcept {
      if (lock_)
        std::exchange(lock_, nullptr)->core_.release(true);
    }

   private:
    friend class RwLock;
    explicit WriteGuard(RwLock* lock) : lock_(lock) {}
    RwLock* lock_;
  };

  RwLock() = default;
  explicit RwLock(T value) : value_(std::move(value)) {}

  Task<ReadGuard> read() {
    co_await core_.acquire(false);
    co_return ReadGuard(this);
  }
  Task<WriteGuard> write() {
    co_await core_.acquire(true);
    co_return WriteGuard(this);
  }

  // Take the lock only if that is possible without waiting and without passing a waiting task.
  std::optional<ReadGuard> try_read() {
    if (!core_.try_acquire(false))
      return std::nullopt;
    return ReadGuard(this);
  }
  std::optional<WriteGuard> try_write() {
    if (!core_.try_acquire(true))
      return std::nullopt;
    return WriteGuard(this);
  }

  // The number of tasks waiting for the lock; for tests and diagnostics.
  std::size_t waiting() const { return core_.waiting(); }

 private:
  detail::FairLockCore core_;
  T value_{};
};

template <class T>
class FifoMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { unlock(); }
    T& operator*() const noexcept { return lock_->value_; }
    T* operator->() const noexcept { return &lock_->value_; }
    void unlock() noexcept {
      if (lock_)
        std::exchange(lock_, nullptr)->core_.release(true);
    }

   private:
    friend class FifoMutex;
    explicit Guard(FifoMutex* lock) : lock_(lock) {}
    FifoMutex* lock_;
  };

  FifoMutex() = default;
  explicit FifoMutex(T value) : value_(std::move(value)) {}

  Task<Guard> lock() {
    co_await core_.acquire(true);
    co_return Guard(this);
  }

  // Takes the mutex only if it is free and nobody waits for it.
  std::optional<Guard> try_lock() {
    if (!core_.try_acquire(true))
      return std::nullopt;
    return Guard(this);
  }

  // The number of tasks waiting for the mutex; for tests and diagnostics.
  std::size_t waiting() const { return core_.waiting(); }

 private:
  detail::FairLockCore core_;
  T value_{};
};

}  // namespace quenbar::runtime
