#pragma once

// The bound on one Secret Service operation. libsecret's synchronous calls wait for D-Bus without a
// limit of their own (a service whose activation hangs keeps a caller for 25 s per call), so every
// operation passes one GCancellable to all of its calls and a timer thread cancels it once the bound
// has passed. The caller then gets a store failure instead of waiting on.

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
  // Whether the bound passed and the calls were cancelled.
  bool expired() const noexcept;
  std::chrono::milliseconds bound() const noexcept { return bound_; }

 private:
  void run_timer();

  std::chrono::milliseconds bound_;
  ObjectPtr<GCancellable> cancellable_;
  // `finished_` tells the timer thread that the operation is over; guarded by `mutex_`.
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::thread timer_;
};

}  // namespace quenbar::secrets
