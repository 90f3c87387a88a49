// The response body as a stream: chunked bodies, the read time-out per wait for data, and
// backpressure that holds the server back while the consumer does not read.

#include <gtest/gtest.h>

#include <thread>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

TEST_F(HttpClientTest, ChunkedBodyWithTrailerGivesTheDataAlone) {
  ScriptedServer server(certificate(), [](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    connection.write(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n"
        "5\r\nhello\r\n7\r\n, world\r\n0\r\nX-Checksum: abc\r\n\r\n");
  });
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(server.url("/chunked")));
    if (!response)
      co_return failed(response.error());
    EXPECT_EQ(response->content_length(), std::nullopt);
    auto body = co_await response->read_all();
    EXPECT_EQ(response->header("X-Checksum"), std::nullopt);
    if (!body)
      co_return failed(body.error());
    co_return Outcome{std::nullopt, response->status(), *body};
  }());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, "hello, world");
}

TEST_F(HttpClientTest, EachWaitForBodyDataHasItsOwnReadTimeout) {
  // Pieces arrive 200 ms apart, well within the 1 s read time-out each (a busy machine may stretch
  // a pause a lot before it nears a second), but together they take far longer than one.
  ScriptedServer server(certificate(), [](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n");
    for (const char* piece : {"ab", "cd", "ef", "gh", "ij", "kl", "mn", "op"}) {
      std::this_thread::sleep_for(200ms);
      if (!connection.write(piece))
        return;
    }
  });
  auto settings = config();
  settings.read_timeout = 1s;
  auto paced = make_client(settings);
  auto outcome = fetch_with(*paced, get(server.url("/slow")));
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, "abcdefghijklmnop");
}

TEST_F(HttpClientTest, NoReadTimeoutRunsWhileTheConsumerDoesNotAsk) {
  ScriptedServer server(certificate(), [](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    connection.write(reply("200 OK", "all of it"));
    connection.closed_within(20s);
  });
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await impatient_client().send(get(server.url("/file")));
    if (!response)
      co_return failed(response.error());
    // Longer than the read time-out: a consumer busy elsewhere is not the server's fault.
    co_await runtime::sleep(800ms);
    auto body = co_await response->read_all();
    if (!body)
      co_return failed(body.error());
    co_return Outcome{std::nullopt, response->status(), *body};
  }());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, "all of it");
}

TEST_F(HttpClientTest, AConsumerThatDoesNotReadHoldsTheServerBack) {
  constexpr std::size_t kBodySize = 64u << 20;
  const std::string block(1u << 20, 'x');
  std::atomic<ServerConnection*> sender{nullptr};
  Flag done_sending;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    sender = &connection;
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) +
                     "\r\n\r\n");
    for (std::size_t sent = 0; sent < kBodySize; sent += block.size()) {
      if (!connection.write(block))
        break;
    }
    done_sending.set();
    connection.closed_within(20s);
    sender = nullptr;
  });

  std::uint64_t sent_while_not_reading = 0;
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(server.url("/big")));
    if (!response)
      co_return failed(response.error());
    EXPECT_EQ(response->content_length(), kBodySize);
    // Wait until the server's writes have stopped making progress (or a generous bound).
    std::uint64_t last = 0;
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 100; ++rounds) {
      co_await runtime::sleep(100ms);
      const std::uint64_t now = sender.load() ? sender.load()->bytes_written() : kBodySize;
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    sent_while_not_reading = last;
    std::size_t received = 0;
    bool intact = true;
    while (true) {
      auto chunk = co_await response->next_chunk();
      if (!chunk)
        co_return failed(chunk.error());
      if (!*chunk)
        break;
      received += (*chunk)->size();
      intact = intact && (*chunk)->find_first_not_of('x') == std::string::npos;
    }
    EXPECT_TRUE(intact);
    co_return Outcome{std::nullopt, response->status(), std::to_string(received)};
  }());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, std::to_string(kBodySize));
  // Read-ahead plus the kernel's socket buffers; far below the whole body.
  EXPECT_LT(sent_while_not_reading, 16u << 20);
  EXPECT_TRUE(done_sending.wait_for(20s));
}

}  // namespace
}  // namespace quenbar::testing
