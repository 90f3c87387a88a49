#include "platform/http/body_buffer.hpp"

#include <algorithm>
#include <utility>

#include "platform/base/copy_bytes.hpp"

namespace quenbar::http::detail {
namespace {

// The largest piece curl hands to a write callback (CURL_MAX_WRITE_SIZE).
constexpr std::size_t kLargestPiece = 16 * 1024;

}  // namespace

bool BodyBuffer::append(std::string_view data, std::size_t limit) {
  std::lock_guard guard(mutex_);
  if (data_.size() >= limit) {
    full_ = true;
    return false;
  }
  // Room for a whole chunk at once (curl hands over a TLS record at a time), from a handed-back
  // chunk when there is one. Every chunk gets the same room, whatever its first piece, so that
  // any handed-back chunk fits the next one.
  const std::size_t room = limit + std::max(data.size(), kLargestPiece);
  if (data_.capacity() < limit) {
    if (data_.empty() && spare_.capacity() >= room)
      std::swap(data_, spare_);
    else
      data_.reserve(room);
  }
  platform::append_bytes(data_, data);
  return true;
}

void BodyBuffer::clear() {
  std::lock_guard guard(mutex_);
  data_ = std::string();
  spare_ = std::string();
  full_ = false;
}

std::optional<BodyBuffer::Taken> BodyBuffer::take(std::size_t at_least) {
  std::lock_guard guard(mutex_);
  if (data_.empty() || data_.size() < at_least)
    return std::nullopt;
  Taken taken{std::exchange(data_, std::string()), std::exchange(full_, false)};
  return taken;
}

void BodyBuffer::recycle(std::string spent) {
  spent.clear();
  std::lock_guard guard(mutex_);
  if (spent.capacity() > spare_.capacity())
    spare_ = std::move(spent);
}

bool BodyBuffer::empty() const {
  std::lock_guard guard(mutex_);
  return data_.empty();
}

}  // namespace quenbar::http::detail
