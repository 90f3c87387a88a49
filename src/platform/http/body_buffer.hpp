#pragma once

// The response body read ahead of its consumer: filled on the transfer's strand from curl's write
// callback, and taken by the consumer. It has a lock of its own, so that a consumer that finds
// enough data waiting takes it at once on its own thread, without a round trip through the HTTP
// thread; a consumer that finds little or nothing waits on the strand, which hands the data out
// once curl's current round is over. When it is full the strand pauses the transfer, and whoever
// takes the data next learns that the transfer must be resumed.
//
// A consumer may hand back the memory of a chunk it is done with; the next chunk is then filled
// into it, so a long download does not allocate (and fault in) fresh memory for every chunk.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quenbar::http::detail {

class BodyBuffer {
 public:
  struct Taken {
    std::string data;
    bool was_full = false;  // an append was refused since the last take: resume the transfer
  };

  // --- The strand ---

  // Appends the data unless the buffer already holds `limit` bytes or more; false when refused
  // (the data stays with curl, whose transfer is paused).
  bool append(std::string_view data, std::size_t limit);
  void clear();

  // --- Any thread ---

  // Everything the buffer holds, or nothing when it holds fewer than `at_least` bytes (or none).
  std::optional<Taken> take(std::size_t at_least = 1);
  bool empty() const;
  // Keeps the memory of a spent chunk for the next one (one is kept; its bytes are dropped).
  void recycle(std::string spent);

 private:
  mutable std::mutex mutex_;
  std::string data_;
  std::string spare_;  // empty, with the capacity of a handed-back chunk
  bool full_ = false;
};

}  // namespace quenbar::http::detail
