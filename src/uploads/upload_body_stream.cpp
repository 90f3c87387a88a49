#include "uploads/upload_body_stream.hpp"

#include <unistd.h>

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
  const int fd = reader_.get();
  // The read result, or minus the error number.
  const ssize_t n = co_await runtime_.blocking([&]() -> ssize_t {
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got >= 0 || errno != EINTR)
        return got >= 0 ? got : -errno;
    }
  });
  if (n < 0)
    co_return unexpected(platform::os_error_text(static_cast<int>(-n)));
  if (n == 0) {
    reader_ = platform::UniqueFd();
    co_return std::string();
  }
  chunk.resize(static_cast<std::size_t>(n));
  sent_->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
  co_return chunk;
}

}  // namespace quenbar::uploads
