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

// A server may close a kept-alive connection just as the next request arrives on it (its idle
// time is up), before it answers anything; curl sends a request again on a new connection then,
// but a body it cannot rewind only when none of it went out yet. An upload therefore never goes
// out on a kept connection, however much of it such a server would read.
TEST_F(HttpClientTest, UploadGoesOutOnAConnectionOfItsOwn) {
  enum class Reads { Nothing, Head, Everything };
  const std::pair<Reads, const char*> cases[] = {
      {Reads::Nothing, "closed before reading"},
      {Reads::Head, "closed after the head"},
      {Reads::Everything, "closed after the whole request"},
  };
  for (const auto& [reads, name] : cases) {
    SCOPED_TRACE(name);
    std::atomic<int> accepted{0};
    std::optional<ReceivedRequest> stored;
    ScriptedServer server(certificate(), [&, reads = reads](ServerConnection& connection) {
      if (accepted++ == 0) {
        if (connection.read_request())
          connection.write(reply("200 OK", "listing"));
        // The next request on this connection is never answered.
        if (reads == Reads::Nothing)
          connection.read(1);
        else if (reads == Reads::Head)
          connection.read_head();
        else
          connection.read_request();
        return;
      }
      stored = connection.read_request();
      connection.write(reply("201 Created", ""));
    });
    client_.reset();  // no connection kept from the case before
    ASSERT_FALSE(fetch(get(server.url("/list"))).failure);
    const std::string body(300000, 'u');
    auto outcome =
        fetch(upload(server.url("/up"),
                     std::make_shared<PiecewiseBody>(std::vector<std::string>{body}), body.size()));
    ASSERT_FALSE(outcome.failure) << http::failure_text(outcome.failure->kind);
    EXPECT_EQ(outcome.status, 201);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->body == body);
  }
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

// While the body is sent, the read time-out counts from the last byte of it that curl took;
// after the body, until the answer's head. These cases run far longer than their time-out, so an
// upload that only had the time-out from the start would fail them all.
struct UploadTimeoutCase {
  const char* name;
  std::chrono::milliseconds read_timeout;
  std::size_t pieces;  // of 64 KiB each
  std::chrono::milliseconds source_pause;
  Script server;
  bool succeeds;
};

constexpr std::size_t kUploadPiece = 64 * 1024;

// The servers keep their receive buffers small, so that the client can send only little more
// than the server has read (and its TCP keeps a small send buffer too). The slow one takes the
// body at a steady 5 MiB/s for three time-outs: the client's socket has room again each time a
// part of its send buffer has gone out, well within a time-out. The body is longer than what the
// client can send meanwhile, so that sending it lasts past the slow part; the rest is read at
// once and answered. The time-outs of the cases that must succeed leave a busy machine plenty of
// slack.
const UploadTimeoutCase upload_timeout_cases[] = {
    {"a server that reads slowly over several time-outs", 2s, 640, 0ms,
     [](ServerConnection& connection) {
       auto head = connection.read_head();
       if (!head)
         return;
       const std::uint64_t length = std::stoull(head->header("Content-Length").value_or("0"));
       std::uint64_t taken = 0;
       const auto start = std::chrono::steady_clock::now();
       for (int i = 1; i <= 120 && taken < length; ++i) {
         taken += connection.read(4 * kUploadPiece).size();
         std::this_thread::sleep_until(start + i * 50ms);
       }
       taken += connection.read(length - taken).size();
       if (taken == length)
         connection.write(reply("200 OK", "stored"));
     },
     true},
    {"a source that hands a piece within each time-out", 2s, 8, 400ms,
     [](ServerConnection& connection) {
       if (connection.read_request())
         connection.write(reply("200 OK", "stored"));
     },
     true},
    {"a server that stops reading", kShortReadTimeout, 256, 0ms,
     [](ServerConnection& connection) {
       if (!connection.read_head())
         return;
       connection.read(kUploadPiece);
       connection.closed_within(20s);
     },
     false},
    {"a server that reads the whole body and never answers", kShortReadTimeout, 4, 0ms,
     [](ServerConnection& connection) {
       if (connection.read_request())
         connection.closed_within(20s);
     },
     false},
};

TEST_F(HttpClientTest, UploadFailsOnlyWhenTheServerStopsTakingTheBodyOrAnswering) {
  for (const auto& c : upload_timeout_cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(certificate(), c.server);
    server.limit_receive_buffers(64 * 1024);
    auto settings = config();
    settings.read_timeout = c.read_timeout;
    auto timed = make_client(settings);
    std::vector<std::string> pieces(c.pieces, std::string(kUploadPiece, 'u'));
    const auto outcome = fetch_with(
        *timed, upload(server.url("/up"), std::make_shared<PiecewiseBody>(pieces, c.source_pause),
                       c.pieces * kUploadPiece));
    if (c.succeeds) {
      ASSERT_FALSE(outcome.failure) << *outcome.failure;
      EXPECT_EQ(outcome.body, "stored");
    } else {
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
    }
  }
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
