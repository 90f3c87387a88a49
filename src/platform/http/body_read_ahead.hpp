#pragma once

// The request body pulled ahead of curl: the hand-over between the runtime task that pulls
// pieces from the BodySource (the pump) and the HTTP strand that copies them into curl's buffer.
// It has a lock of its own, so that the strand takes the pieces that have arrived whenever curl
// asks for data; the pump posts to the strand only when curl is waiting for data, instead of
// once per piece. The pump runs while the read-ahead has room and stops when it is full; the
// strand starts it again once curl has sent enough of it.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "platform/expected.hpp"

namespace quenbar::http::detail {

class BodyReadAhead {
 public:
  struct Added {
    bool more;  // the pump goes on with the next piece
    bool wake;  // the strand waits for data and must be told
  };
  struct Taken {
    bool ended = false;   // the source told the end of the body
    bool failed = false;  // the source failed
  };

  explicit BodyReadAhead(std::size_t limit) : limit_(limit) {}

  // --- The pump ---

  // Adds what the source gave: a piece, the end (an empty piece) or a failure.
  Added add(Expected<std::string, std::string> chunk);

  // --- The strand ---

  // Marks the pump as running; false when it runs already, has seen the end or a failure, or
  // the read-ahead holds at least half of its limit (then the pump would stop at once).
  bool start_pump();
  // Moves the pieces that have arrived to the end of `into`, and tells whether the source ended
  // or failed.
  Taken take(std::deque<std::string>& into);
  // The strand has handed `bytes` of taken pieces to curl: they leave the read-ahead.
  void consumed(std::size_t bytes);
  // The strand found no data: the next add wakes it. False when data arrived since the last
  // take (take again instead of waiting).
  bool wait_for_data();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::deque<std::string> pieces_;
  std::size_t held_ = 0;  // bytes added and not yet handed to curl (taken ones too)
  bool ended_ = false;
  bool failed_ = false;
  bool news_ = false;  // something was added since the last take
  bool strand_waiting_ = false;
  bool pumping_ = false;
};

}  // namespace quenbar::http::detail
