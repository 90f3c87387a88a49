#pragma once

// The request body pulled ahead of curl: the hand-over between the pump that takes pieces from
// the BodySource and the HTTP strand that copies them into curl's buffer. It has a lock of its
// own, so that the strand takes the pieces that have arrived whenever curl asks for data; the
// pump posts to the strand only when curl is waiting for data, instead of once per piece. The
// pump runs while the read-ahead has room and stops when it is full; the strand starts it again
// once curl has sent enough of it.
//
// The pump is a runtime task that awaits the source's next_chunk for each piece, or, for a
// BlockingBodySource, one call on the blocking pool (no task) that reads piece after piece into
// buffers of piece_size bytes. Those buffers come back once curl has taken their piece and are read
// into again, so a body of any length is sent through the same few buffers; the read-ahead counts
// their whole size, which bounds the memory it holds.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quenbar::http::detail {

// One piece of the body: the first `size` bytes of `bytes` (all of them for a piece of
// next_chunk; a read into a reused buffer fills only part of it at the end of the body).
struct BodyPiece {
  std::string bytes;
  std::size_t size = 0;
};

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

  // `piece_size` is the size of the reused buffers of a blocking source's reads; 0 when the
  // pieces come from next_chunk.
  BodyReadAhead(std::size_t limit, std::size_t piece_size)
      : limit_(limit), piece_size_(piece_size) {}

  // --- The pump ---

  // Adds what next_chunk gave: a piece, the end (an empty piece) or a failure.
  Added add(Expected<std::string, std::string> chunk);
  // A buffer of piece_size bytes to read the next piece into: one whose piece curl has taken,
  // or a new one.
  std::string buffer();
  // Adds what a read into `buffer` gave: that many bytes of it, the end (0) or a failure. Once
  // the transfer has stopped, nothing is added and the pump ends.
  Added add_read(std::string buffer, const Expected<std::size_t, std::string>& read);
  // Whether the transfer has stopped: the pump reads nothing more.
  bool stopped();

  // --- The strand ---

  // Marks the pump as running; false when it runs already, has seen the end or a failure, the
  // transfer has stopped, or the read-ahead holds at least half of its limit (then the pump
  // would stop at once).
  bool start_pump();
  // Moves the pieces that have arrived to the end of `into`, and tells whether the source ended
  // or failed.
  Taken take(std::deque<BodyPiece>& into);
  // The strand has handed the piece to curl, or dropped it: it leaves the read-ahead, and its
  // buffer is kept for the next read.
  void consumed(BodyPiece piece);
  // The strand found no data: the next add wakes it. False when data arrived since the last
  // take (take again instead of waiting).
  bool wait_for_data();
  // The transfer has stopped: the pump adds nothing more and stops after the read under way.
  void stop();

 private:
  Added added_locked();

  const std::size_t limit_;
  const std::size_t piece_size_;
  std::mutex mutex_;
  std::deque<BodyPiece> pieces_;
  std::vector<std::string> spare_buffers_;
  std::size_t held_ = 0;  // bytes added and not yet handed to curl (taken ones too)
  bool ended_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  bool news_ = false;  // something was added since the last take
  bool strand_waiting_ = false;
  bool pumping_ = false;
};

}  // namespace quenbar::http::detail
