#pragma once

// The record of every request the archive server received, for tests that check exactly what a
// client sent. Entries are added when a request's head has been read; the body size is filled in
// once the body has been read.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "support/archive_server.hpp"

namespace quenbar::testing {

class RequestLog {
 public:
  // Returns a ticket for set_body_size.
  std::uint64_t add(RecordedRequest request);
  void set_body_size(std::uint64_t ticket, std::uint64_t size);
  std::vector<RecordedRequest> copy() const;
  void clear();
  std::size_t count(Endpoint endpoint) const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> entries_;  // guarded by mutex_
  std::uint64_t first_ticket_ = 0;        // guarded by mutex_; ticket of entries_[0]
};

}  // namespace quenbar::testing
