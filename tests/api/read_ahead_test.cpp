// A file request whose read-ahead is bounded, as a capped download asks for it, against the
// local archive server: the response never holds more than the bound and one piece of the
// connection ahead of its consumer, also when the bound changes while the body is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "api_fixture.hpp"

namespace quenbar::testing {
namespace {

// The most libcurl hands over at once: one TLS record.
constexpr std::size_t kPiece = 16 * 1024;

class BoundedReadAhead : public ApiFixture {
 protected:
  BoundedReadAhead() {
    // Small send buffers, so that what the server counts as sent has nearly all reached the
    // client's side of the connection.
    ArchiveServerOptions options;
    options.root = archive_.path();
    options.username = kUser;
    options.password = kPassword;
    options.send_buffer_bytes = 4096;
    server_ = std::make_unique<ArchiveServer>(options);
    log_in();
  }

  // Waits, up to a generous bound that only catches hangs, until the server has sent `bytes`
  // bytes of body.
  bool server_has_sent(std::uint64_t bytes) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_->body_bytes_sent() < bytes) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(BoundedReadAhead, TheResponseHoldsNoMoreThanTheBoundAheadOfItsConsumer) {
  constexpr std::size_t kSize = 3u << 20;
  std::string data(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i)
    data[i] = static_cast<char>((i * 7919u) >> 5);
  write_file(archive_.path() / "big.bin", data);

  // The bound for each stretch of the body, as a consumer's pace that changes would set it.
  struct Stretch {
    std::uint64_t until;
    std::size_t bound;
  };
  const std::vector<Stretch> stretches = {
      {1u << 20, 16 * 1024}, {2u << 20, 64 * 1024}, {kSize, 4 * 1024}};
  const auto bound_at = [&](std::uint64_t position) {
    for (const Stretch& stretch : stretches) {
      if (position < stretch.until)
        return stretch.bound;
    }
    return stretches.back().bound;
  };

  auto bound = std::make_shared<std::atomic<std::size_t>>(bound_at(0));
  auto response = run(api().request_file("/big.bin", 0, bound));
  ASSERT_TRUE(response) << response.error();
  ASSERT_EQ(response->status(), 200);

  std::string received;
  // What the response may hand over in its next chunk: the bound and the piece that crossed it;
  // right after a change the larger of the old and the new bound, since the response may have
  // filled up to the old one before it saw the change.
  std::size_t allowed = bound->load() + kPiece;
  for (;;) {
    // The server has sent beyond what the response may hold, so a response that held more
    // would have had it to hand.
    const std::uint64_t beyond = received.size() + allowed + kPiece;
    ASSERT_TRUE(server_has_sent(std::min<std::uint64_t>(kSize, beyond)))
        << "at " << received.size();
    auto chunk = run(response->next_chunk());
    ASSERT_TRUE(chunk) << "at " << received.size();
    if (!*chunk)
      break;
    EXPECT_LE((*chunk)->size(), allowed) << "at " << received.size();
    received += **chunk;
    const std::size_t before = bound->load();
    const std::size_t next = bound_at(received.size());
    bound->store(next);
    allowed = std::max(before, next) + kPiece;
  }
  EXPECT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == data);
}

}  // namespace
}  // namespace quenbar::testing
