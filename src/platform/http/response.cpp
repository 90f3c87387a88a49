#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/http/client.hpp"
#include "platform/http/transfer.hpp"

namespace quenbar::http {

namespace {

using detail::ChunkOutcome;

// Hands the transfer over to the strand for its end; the last reference then goes on the strand.
void release(std::shared_ptr<detail::Transfer>& transfer) {
  if (!transfer)
    return;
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
  // The initiation is a named object: g++ 12 mishandles temporaries with destructors inside a
  // co_await expression.
  auto initiation = [transfer = transfer_](auto handler) {
    const std::uint64_t id = transfer->next_wait_id();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(transfer), id](asio::cancellation_type) {
        if (auto target = weak.lock()) {
          auto strand = target->strand();
          asio::post(strand, [target = std::move(target), id] { target->abandon(id); });
        }
      });
    }
    auto waiter = detail::make_completion<ChunkOutcome>(std::move(handler));
    auto strand = transfer->strand();
    asio::post(strand, [transfer, id, waiter = std::move(waiter)]() mutable {
      transfer->request_chunk(id, std::move(waiter));
    });
  };
  auto outcome = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                               void(std::error_code, ChunkOutcome)>(
      std::move(initiation), asio::use_awaitable);
  co_return outcome;
}

runtime::Task<Expected<std::string, Failure>> Response::read_all() {
  std::string body;
  while (true) {
    auto chunk = co_await next_chunk();
    if (!chunk)
      co_return unexpected(chunk.error());
    if (!*chunk)
      break;
    if (body.empty()) {
      body = std::move(**chunk);
    } else {
      body.append(**chunk);
    }
  }
  co_return body;
}

}  // namespace quenbar::http
