#include "platform/http/body_buffer.hpp"

#include <utility>

namespace quenbar::http::detail {

bool BodyBuffer::append(std::string_view data, std::size_t limit) {
  std::lock_guard guard(mutex_);
  if (data_.size() >= limit) {
    full_ = true;
    return false;
  }
  // One allocation per chunk handed out: curl hands over a TLS record at a time.
  if (data_.capacity() < limit)
    data_.reserve(limit + data.size());
  data_.append(data);
  return true;
}

void BodyBuffer::clear() {
  std::lock_guard guard(mutex_);
  data_ = std::string();
  full_ = false;
}

std::optional<BodyBuffer::Taken> BodyBuffer::take() {
  std::lock_guard guard(mutex_);
  if (data_.empty())
    return std::nullopt;
  Taken taken{std::exchange(data_, std::string()), std::exchange(full_, false)};
  return taken;
}

bool BodyBuffer::empty() const {
  std::lock_guard guard(mutex_);
  return data_.empty();
}

}  // namespace quenbar::http::detail
