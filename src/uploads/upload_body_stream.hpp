#pragma once

// The body of one upload request: the open file, read in chunks of at most 256 KiB on the
// runtime's blocking pool. Every chunk handed to the HTTP client is added to a counter that the
// upload worker shares, which is how the worker knows the progress without touching the list
// for every chunk. The HTTP client checks the body against the announced length (a file that
// shrinks or grows while it is sent fails the request instead of being stored cut off).
//
// The stream is a BlockingBodySource: the HTTP client calls read_into on the blocking pool
// itself, several chunks in one call, into buffers it reuses, so a chunk costs one read and no
// copy of its own. next_chunk reads the same way through the runtime, for a caller that pulls.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/base/unique_fd.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::uploads {

inline constexpr std::size_t kUploadChunkSize = 262144;

using SentCounter = std::atomic<std::uint64_t>;

class UploadBodyStream final : public http::BlockingBodySource {
 public:
  UploadBodyStream(runtime::Runtime& runtime, platform::UniqueFd file,
                   std::shared_ptr<SentCounter> sent);

  // A chunk of 1 to 262,144 bytes, the end (an empty chunk; the file is then closed), or the
  // system's text of a read error.
  runtime::Task<Expected<std::string, std::string>> next_chunk() override;
  // Reads a chunk of 1 to min(buffer.size(), 262,144) bytes into `buffer` and counts it; 0 at the
  // end (the file is then closed), or the system's text of a read error. A blocking call.
  Expected<std::size_t, std::string> read_into(std::span<char> buffer) override;

 private:
  runtime::Runtime& runtime_;
  platform::UniqueFd reader_;  // closed once the end is reached
  std::shared_ptr<SentCounter> sent_;
};

}  // namespace quenbar::uploads
