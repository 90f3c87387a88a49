#pragma once

// The bound on one Secret Service operation. libsecret's synchronous calls wait for D-Bus without a
// limit of their own (a service whose activation hangs keeps a caller for 25 s per call), so every
// operation passes one GCancellable to all of its calls and a timer thread cancels it once the time
// allowed has passed. The caller then gets a store failure instead of waiting on.
//
// A step that waits for a person, the keyring's unlock prompt, is given a longer allowance through
// allow(); the operation's own bound applies again once allow() is called with it.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/secrets/glib_handles.hpp"

namespace quenbar::secrets {

class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds bound);
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  // Stops the timer; an operation that finished in time is never cancelled afterwards.
  ~CallDeadline();

  GCancellable* cancellable() const noexcept { return cancellable_.get(); }
  std::chrono::milliseconds bound() const noexcept { return bound_; }

  // The calls from now on get `allowance`, counted from now.
  void allow(std::chrono::milliseconds allowance);
  // Whether the time ran out and the calls were cancelled.
  bool expired() const noexcept;
  // The allowance that ran out (or is running).
  std::chrono::milliseconds allowance() const;

 private:
  void run_timer();

  const std::chrono::milliseconds bound_;
  ObjectPtr<GCancellable> cancellable_;
  // Guards the three fields below, which the timer thread reads.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  std::chrono::milliseconds allowance_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread timer_;
};

}  // namespace quenbar::secrets
