// Request bodies pulled from their source, and how their failures and the read time-out count.

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

using http::FailureKind;

http::Request upload(std::string url, std::shared_ptr<http::BodySource> body,
                     std::uint64_t length) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.body = std::move(body);
  request.body_length = length;
  return request;
}

TEST_F(HttpClientTest, LargeUploadArrivesIntact) {
  std::vector<std::string> pieces;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    pieces.emplace_back(100000 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    expected += pieces.back();
  }
  std::optional<ReceivedRequest> seen;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    seen = connection.read_request();
    connection.write(reply("200 OK", "stored"));
  });
  auto outcome =
      fetch(upload(server.url("/up"), std::make_shared<PiecewiseBody>(pieces), expected.size()));
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, "stored");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(seen->header("Expect"), std::nullopt);
  EXPECT_TRUE(seen->body == expected);
}

TEST_F(HttpClientTest, FailingBodySourceFailsToSend) {
  Flag closed;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    // The body breaks off after its first piece when the client closes the connection.
    auto request = connection.read_request();
    if (!request || request->body == "abc")
      closed.set();
  });
  auto outcome = fetch(
      upload(server.url("/up"),
             std::make_shared<PiecewiseBody>(std::vector<std::string>{"abc"}, 0ms, true), 10));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
  // The transfer was aborted, not left to the read time-out.
  EXPECT_TRUE(closed.wait_for(10s));
}

// A source that gives other than the announced Content-Length must fail the exchange: a file that
// grew or shrank after its size was read would otherwise arrive cut off, or padded, as a success.
TEST_F(HttpClientTest, BodyOfAnotherLengthThanAnnouncedFailsToSend) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::uint64_t announced;
  };
  const Case cases[] = {
      {"one piece longer than announced", {"abcdefghij"}, 4},
      {"exactly the length, then one piece more", {"abcd", "e"}, 4},
      {"announced empty but with content", {"x"}, 0},
      {"shorter than announced", {"ab"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> answered{0};
    ScriptedServer server(certificate(), [&](ServerConnection& connection) {
      // A server that answers once the announced body is in, as a real one does.
      if (auto request = connection.read_request()) {
        connection.write(reply("200 OK", "stored"));
        ++answered;
      }
    });
    const auto outcome =
        fetch(upload(server.url("/up"), std::make_shared<PiecewiseBody>(c.pieces), c.announced));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
  }
}

TEST_F(HttpClientTest, BodiesOfExactlyTheAnnouncedLengthAreSent) {
  struct Case {
    std::vector<std::string> pieces;
    std::string body;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"ab", "cd"}, "abcd"},
      {{std::string(70000, 'q')}, std::string(70000, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.size());
    std::optional<ReceivedRequest> seen;
    ScriptedServer server(certificate(), [&](ServerConnection& connection) {
      seen = connection.read_request();
      connection.write(reply("200 OK", "stored"));
    });
    const auto outcome =
        fetch(upload(server.url("/up"), std::make_shared<PiecewiseBody>(c.pieces), c.body.size()));
    ASSERT_FALSE(outcome.failure);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->body == c.body);
  }
}

TEST_F(HttpClientTest, ReadTimeoutIsNotRestartedWhileTheBodyIsSent) {
  // Data keeps flowing (a piece every 50 ms), but sending the body and the reply together take
  // longer than the 300 ms read time-out, counted from handing the request over.
  std::vector<std::string> pieces(12, std::string(1000, 'u'));
  std::atomic<bool> whole_body{false};
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    auto request = connection.read_request();
    whole_body = request && request->body.size() == 12000;
    connection.write(reply("200 OK", "too late"));
  });
  auto outcome =
      fetch_with(impatient_client(),
                 upload(server.url("/up"), std::make_shared<PiecewiseBody>(pieces, 50ms), 12000));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
  EXPECT_FALSE(whole_body.load());
}

TEST_F(HttpClientTest, SlowReaderOfAnUploadHoldsTheSourceBack) {
  // The server reads nothing for a while: the client must not pull the whole body into memory.
  constexpr std::size_t kPieces = 400;
  constexpr std::size_t kPiece = 256 * 1024;
  struct CountingBody final : http::BodySource {
    std::atomic<std::size_t> handed_out{0};
    runtime::Task<Expected<std::string, std::string>> next_chunk() override {
      if (handed_out.load() == kPieces)
        co_return std::string();
      ++handed_out;
      co_return std::string(kPiece, 'z');
    }
  };
  auto body = std::make_shared<CountingBody>();
  std::atomic<std::size_t> handed_out_while_stalled{0};
  std::atomic<std::size_t> received{0};
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    std::this_thread::sleep_for(1s);
    handed_out_while_stalled = body->handed_out.load();
    auto request = connection.read_request();
    if (request)
      received = request->body.size();
    connection.write(reply("204 No Content", ""));
  });
  auto settings = config();
  settings.read_timeout = 30s;
  auto patient = make_client(settings);
  auto outcome = fetch_with(*patient, upload(server.url("/up"), body, kPieces * kPiece));
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.status, 204);
  EXPECT_EQ(received.load(), kPieces * kPiece);
  // Socket buffers and curl's upload buffer hold a few MiB at most; the body is 100 MiB.
  EXPECT_LT(handed_out_while_stalled.load() * kPiece, 32u << 20);
}

}  // namespace
}  // namespace quenbar::testing
