/*
 * Stores received requests under a mutex and answers lookups on them. Tickets keep counting across
 * clear, so a body size that arrives late cannot land on a newer request.
 */
#include "support/request_log.hpp"

#include <algorithm>
#include <cctype>

namespace quenbar::testing {

namespace {
// Header names compare without regard to case; passing both end iterators makes names of different
// length unequal.
bool same_name(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(const std::string& key) const {
  for (const auto& [k, v] : query) {
    // Keys must match exactly, and the first of several equal keys wins.
    if (k == key) {
      return v;
    }
  }
  return std::nullopt;
}

std::uint64_t RequestLog::add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(request));
  return first_ticket_ + entries_.size() - 1;
}

void RequestLog::set_body_size(std::uint64_t ticket, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  // The first test must come first, since the subtraction would wrap for a cleared ticket.
  if (ticket >= first_ticket_ && ticket - first_ticket_ < entries_.size()) {
    entries_[ticket - first_ticket_].body_size = size;
  }
}

std::vector<RecordedRequest> RequestLog::copy() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  // Must precede the clear: after three entries, the next ticket is 3, not 0.
  first_ticket_ += entries_.size();
  entries_.clear();
}

std::size_t RequestLog::count(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  if (endpoint == Endpoint::Any) {
    return entries_.size();
  }
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const auto& e) { return e.endpoint == endpoint; }));
}

}  // namespace quenbar::testing
