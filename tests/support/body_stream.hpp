#pragma once

// Streaming of reply bodies from a file or a text to httplib, in large chunks read into one buffer
// per reply, so a 1 GiB file never sits in memory. The short-body, stalled-body and slow-body
// faults are applied here, because they act on the bytes as they are sent.

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "support/fault_book.hpp"

namespace quenbar::testing {

// Owner of one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Where the bytes come from: `length` bytes of `file` from `offset`, or of `text` from its start.
struct BodySource {
  UniqueFd file;
  std::uint64_t offset = 0;
  std::string text;
};

// Sets a reply body of `length` bytes with a Content-Length header. `fault` may be a ShortBody,
// StalledBody or SlowBody fault (others are ignored here).
void stream_body(FaultBook& faults, std::atomic<std::uint64_t>& sent, httplib::Response& res,
                 BodySource source, std::uint64_t length, const std::string& content_type,
                 const TakenFault* fault);

}  // namespace quenbar::testing
