/*
 * Keeps the queue of body pieces and the state of pump and strand under one mutex. Adding a piece
 * raises `held_`, and consumed() lowers it again; take() moves pieces out but leaves the count
 * alone, so pieces the strand still holds count against the limit. Each add answers whether the
 * pump goes on and whether the strand must be woken.
 */
#include "platform/http/body_read_ahead.hpp"

namespace quenbar::http::detail {

BodyReadAhead::Added BodyReadAhead::add(Expected<std::string, std::string> chunk) {
  std::lock_guard guard(mutex_);
  if (stopped_) {
    // Nothing more goes into a stopped transfer.
  } else if (!chunk) {
    failed_ = true;
  } else if (chunk->empty()) {
    ended_ = true;
  } else {
    held_ += chunk->size();
    // Read before the move below, which leaves the chunk's size unspecified.
    const std::size_t size = chunk->size();
    pieces_.push_back(BodyPiece{std::move(*chunk), size});
  }
  return added_locked();
}

std::string BodyReadAhead::buffer() {
  {
    std::lock_guard guard(mutex_);
    if (!spare_buffers_.empty()) {
      std::string spare = std::move(spare_buffers_.back());
      spare_buffers_.pop_back();
      return spare;
    }
  }
  // Zero-filled once; from then on the buffer is only read into.
  return std::string(piece_size_, '\0');
}

BodyReadAhead::Added BodyReadAhead::add_read(std::string buffer,
                                             const Expected<std::size_t, std::string>& read) {
  std::lock_guard guard(mutex_);
  if (stopped_) {
    // Nothing more goes into a stopped transfer.
  } else if (!read) {
    failed_ = true;
  } else if (*read == 0) {
    ended_ = true;
  } else {
    // Counts the whole buffer even after a short read, because consumed() subtracts `bytes.size()`
    // too.
    held_ += buffer.size();
    pieces_.push_back(BodyPiece{std::move(buffer), *read});
    return added_locked();
  }
  if (!stopped_)
    spare_buffers_.push_back(std::move(buffer));
  return added_locked();
}

bool BodyReadAhead::stopped() {
  std::lock_guard guard(mutex_);
  return stopped_;
}

// The caller holds `mutex_`. `pumping_` is cleared under the same lock that decides to stop, so a
// later start_pump() can start a new pump. The waiting mark is cleared as it is reported, so one
// wait gives one wake.
BodyReadAhead::Added BodyReadAhead::added_locked() {
  news_ = true;
  const bool more = !ended_ && !failed_ && !stopped_ && held_ < limit_;
  if (!more)
    pumping_ = false;
  const bool wake = strand_waiting_;
  strand_waiting_ = false;
  return Added{more, wake};
}

bool BodyReadAhead::start_pump() {
  std::lock_guard guard(mutex_);
  // With a limit of 1024 the pump stops at 1024 held bytes or more and starts again at 511 or
  // fewer, not after each consumed piece.
  if (pumping_ || ended_ || failed_ || stopped_ || held_ >= limit_ / 2)
    return false;
  pumping_ = true;
  return true;
}

BodyReadAhead::Taken BodyReadAhead::take(std::deque<BodyPiece>& into) {
  std::lock_guard guard(mutex_);
  for (auto& piece : pieces_)
    into.push_back(std::move(piece));
  pieces_.clear();
  news_ = false;
  return Taken{ended_, failed_};
}

void BodyReadAhead::consumed(BodyPiece piece) {
  std::lock_guard guard(mutex_);
  held_ -= piece.bytes.size();
  // Only the buffers of blocking reads come back; pieces of next_chunk are the source's own.
  if (piece_size_ > 0 && piece.bytes.size() == piece_size_ && !stopped_)
    spare_buffers_.push_back(std::move(piece.bytes));
}

bool BodyReadAhead::wait_for_data() {
  std::lock_guard guard(mutex_);
  // Checked under the same lock that sets the waiting mark, so a piece added after the last take()
  // cannot go unnoticed.
  if (news_)
    return false;
  strand_waiting_ = true;
  return true;
}

void BodyReadAhead::stop() {
  std::lock_guard guard(mutex_);
  stopped_ = true;
  strand_waiting_ = false;
  // Subtracts just the pieces still queued; those already taken are subtracted when they reach
  // consumed().
  for (const auto& piece : pieces_)
    held_ -= piece.bytes.size();
  pieces_.clear();
  spare_buffers_.clear();
}

}  // namespace quenbar::http::detail
