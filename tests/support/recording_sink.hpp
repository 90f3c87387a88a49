#pragma once

// An event sink for tests: records every event the transfer lists publish and lets a test wait
// until a condition holds, checked again after each event.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/event_sink.hpp"

namespace quenbar::testing {

class RecordingSink final : public shell::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) noexcept override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    changed_.notify_all();
  }

  struct Event {
    std::string name;
    std::string payload;
  };

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // Waits (generously) until done() holds; checked after every event.
  bool wait_for(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      lock.unlock();
      const bool held = done();
      lock.lock();
      return held;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace quenbar::testing
