#pragma once

// The response body read ahead of its consumer: filled on the transfer's strand from curl's write
// callback, and taken by the consumer. It has a lock of its own, so that a consumer that finds
// data waiting takes it at once on its own thread, without a round trip through the HTTP thread;
// only a consumer that finds it empty waits on the strand. When it is full the strand pauses the
// transfer, and whoever takes the data next learns that the transfer must be resumed.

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

  // Everything the buffer holds, or nothing when it is empty.
  std::optional<Taken> take();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::string data_;
  bool full_ = false;
};

}  // namespace quenbar::http::detail
