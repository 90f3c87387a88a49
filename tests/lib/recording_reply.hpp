#pragma once

// A recording stand-in for the shell's side of one call: it keeps the answer the dispatcher
// gives and lets a test wait for it on a condition, and counts how often it was answered.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/command_handler.hpp"
#include "platform/shell/event_sink.hpp"

namespace quenbar::testing {

struct Answer {
  bool resolved = false;   // false: rejected
  std::string json;        // the JSON text as handed over
  std::thread::id thread;  // where it was handed over

  nlohmann::json value() const { return nlohmann::json::parse(json); }
  // The code of an AppError rejection, or "" for anything else.
  std::string code() const {
    const auto parsed = value();
    return !resolved && parsed.is_object() ? parsed.value("code", "") : "";
  }
  // The text of a plain-text rejection, or "" for anything else.
  std::string plain() const {
    const auto parsed = value();
    return !resolved && parsed.is_string() ? parsed.get<std::string>() : "";
  }
};

class AnswerSlot {
 public:
  void put(bool resolved, std::string json) {
    std::lock_guard lock(mutex_);
    ++answers_;
    if (!answer_)
      answer_ = Answer{resolved, std::move(json), std::this_thread::get_id()};
    changed_.notify_all();
  }

  // Waits generously: only a hang may fail here, never a slow machine.
  std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return answer_.has_value(); });
    return answer_;
  }

  std::optional<Answer> peek() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

  int answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
  int answers_ = 0;
};

class RecordingReply final : public shell::CommandReply {
 public:
  explicit RecordingReply(std::shared_ptr<AnswerSlot> slot) : slot_(std::move(slot)) {}
  void resolve(std::string value_json) noexcept override {
    slot_->put(true, std::move(value_json));
  }
  void reject(std::string error_json) noexcept override {
    slot_->put(false, std::move(error_json));
  }

 private:
  std::shared_ptr<AnswerSlot> slot_;
};

// A recording stand-in for the shell's event side.
class RecordingEvents final : public shell::EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void emit(std::string_view event, std::string payload_json) noexcept override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), std::move(payload_json)});
    changed_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits for more than `count` events in all.
  bool wait_beyond(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events_.size() > count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace quenbar::testing
