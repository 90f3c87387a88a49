#include "platform/http/body_read_ahead.hpp"

namespace quenbar::http::detail {

BodyReadAhead::Added BodyReadAhead::add(Expected<std::string, std::string> chunk) {
  std::lock_guard guard(mutex_);
  if (!chunk) {
    failed_ = true;
  } else if (chunk->empty()) {
    ended_ = true;
  } else {
    held_ += chunk->size();
    pieces_.push_back(std::move(*chunk));
  }
  news_ = true;
  const bool more = !ended_ && !failed_ && held_ < limit_;
  if (!more)
    pumping_ = false;
  const bool wake = strand_waiting_;
  strand_waiting_ = false;
  return Added{more, wake};
}

bool BodyReadAhead::start_pump() {
  std::lock_guard guard(mutex_);
  if (pumping_ || ended_ || failed_ || held_ >= limit_ / 2)
    return false;
  pumping_ = true;
  return true;
}

BodyReadAhead::Taken BodyReadAhead::take(std::deque<std::string>& into) {
  std::lock_guard guard(mutex_);
  for (auto& piece : pieces_)
    into.push_back(std::move(piece));
  pieces_.clear();
  news_ = false;
  return Taken{ended_, failed_};
}

void BodyReadAhead::consumed(std::size_t bytes) {
  std::lock_guard guard(mutex_);
  held_ -= bytes;
}

bool BodyReadAhead::wait_for_data() {
  std::lock_guard guard(mutex_);
  if (news_)
    return false;
  strand_waiting_ = true;
  return true;
}

}  // namespace quenbar::http::detail
