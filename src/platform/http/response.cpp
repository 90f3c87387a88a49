#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/http/client.hpp"
#include "platform/http/transfer.hpp"
#include "platform/http/transfer_wait.hpp"

namespace quenbar::http {

namespace {

using detail::ChunkOutcome;

// Hands the transfer over to the strand for its end; the last reference then goes on the strand.
void release(std::shared_ptr<detail::Transfer>& transfer) {
  // A moved-from Response holds no transfer and has nothing to end.
  if (!transfer)
    return;
  // Copied first, because the move into the handler empties the pointer.
  auto strand = transfer->strand();
  asio::post(strand, [owned = std::move(transfer)] { owned->drop(); });
}

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(x) == lower(y);
  });
}

}  // namespace

Response::Response(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&& other) noexcept = default;

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The transfer held so far is ended before the new one takes its place; self-assignment must
    // not get here, as it would end the transfer being kept.
    release(transfer_);
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

Response::~Response() {
  release(transfer_);
}

std::uint16_t Response::status() const {
  return transfer_->status();
}
const std::vector<Header>& Response::headers() const {
  return transfer_->headers();
}

std::optional<std::string> Response::header(std::string_view name) const {
  const auto& all = transfer_->headers();
  // Searches from the back, so the last of several headers with the same name wins.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (same_name(it->name, name))
      return it->value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
  return transfer_->content_length();
}

runtime::Task<Expected<std::optional<std::string>, Failure>> Response::next_chunk() {
  // Data that is already there is taken on this thread; only an empty read-ahead is waited for
  // on the HTTP thread. An abort that came before still wins, as at every wait.
  co_await runtime::throw_if_aborted();
  if (auto ready = transfer_->take_ready())
    co_return ChunkOutcome(std::move(ready));
  co_return co_await detail::wait_on<ChunkOutcome>(transfer_, &detail::Transfer::request_chunk);
}

void Response::recycle(std::string spent) {
  transfer_->recycle(std::move(spent));
}

// Gathers chunks until the end of the body; on a failure the part already read is discarded.
runtime::Task<Expected<std::string, Failure>> Response::read_all() {
  std::string body;
  while (true) {
    auto chunk = co_await next_chunk();
    if (!chunk)
      co_return unexpected(chunk.error());
    // A successful result holding an empty optional marks the end of the body.
    if (!*chunk)
      break;
    if (body.empty()) {
      // The first chunk is moved in, so a body of one chunk is not copied.
      body = std::move(**chunk);
    } else {
      body.append(**chunk);
    }
  }
  co_return body;
}

}  // namespace quenbar::http
