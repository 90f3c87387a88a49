/*
 * Feeds an open file to an upload request chunk by chunk. Both ways of reading end in read_into,
 * which alone reads, counts and closes; next_chunk merely runs it on the blocking pool with a
 * buffer of its own.
 */
#include "uploads/upload_body_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/os_error.hpp"

namespace quenbar::uploads {

UploadBodyStream::UploadBodyStream(runtime::Runtime& runtime, platform::UniqueFd file,
                                   std::shared_ptr<SentCounter> sent)
    : runtime_(runtime), reader_(std::move(file)), sent_(std::move(sent)) {}

runtime::Task<Expected<std::string, std::string>> UploadBodyStream::next_chunk() {
  if (!reader_.valid())
    co_return std::string();
  std::string chunk(kUploadChunkSize, '\0');
  // The lambda holds chunk by reference; that works because the coroutine is suspended, with chunk
  // alive in its frame, until the read has finished.
  auto outcome = co_await runtime_.blocking([&] { return read_into(chunk); });
  if (!outcome)
    co_return unexpected(std::move(outcome).error());
  chunk.resize(*outcome);
  co_return chunk;
}

Expected<std::size_t, std::string> UploadBodyStream::read_into(std::span<char> buffer) {
  if (!reader_.valid())
    return std::size_t{0};
  const std::size_t want = std::min(buffer.size(), kUploadChunkSize);
  ssize_t got = 0;
  do {
    got = ::read(reader_.get(), buffer.data(), want);
  } while (got < 0 && errno == EINTR);
  if (got < 0)
    return unexpected(platform::os_error_text(errno));
  // A read of length zero also returns 0, so an empty buffer would count as the end and close the
  // file.
  if (got == 0) {
    reader_ = platform::UniqueFd();
    return std::size_t{0};
  }
  sent_->fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
  return static_cast<std::size_t>(got);
}

}  // namespace quenbar::uploads
