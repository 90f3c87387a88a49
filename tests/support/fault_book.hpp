#pragma once

// The faults a test has asked for, and the waits they cause. One mutex guards the list and the
// release state; waits happen on a condition variable, so no lock is held while a request stalls.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "support/archive_server.hpp"

namespace quenbar::testing {

// A fault taken for one request, with the release generation it belongs to.
struct TakenFault {
  Fault fault;
  std::uint64_t generation = 0;
};

class FaultBook {
 public:
  void add(Endpoint endpoint, Fault fault, Repeat repeat);
  void clear();
  // The first fault for this endpoint (or for Any), used up by one.
  std::optional<TakenFault> take(Endpoint endpoint, const std::optional<std::string>& path);

  // Waits `duration` (kUntilReleased: without end) unless release_stalls() is called after the
  // fault was added, or the server stops. Returns false when the server is stopping.
  bool stall(const TakenFault& taken, std::chrono::milliseconds duration);
  // Sleeps until `deadline` unless the server stops; returns false when it is stopping.
  bool sleep_until(std::chrono::steady_clock::time_point deadline);

  void release_stalls();
  void stop();
  bool stopping() const;

 private:
  struct Entry {
    Endpoint endpoint;
    Fault fault;
    std::optional<unsigned> remaining;  // nothing: always
    std::uint64_t generation;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;     // guarded by mutex_
  std::uint64_t generation_ = 0;  // guarded by mutex_; counts release_stalls() calls
  bool stopping_ = false;         // guarded by mutex_
};

}  // namespace quenbar::testing
