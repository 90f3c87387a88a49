// Request bodies read by blocking calls: the client reads them on the blocking pool into buffers
// it reuses, so what must hold is that every byte arrives once and in order whatever the reads
// give, that the body is checked against its announced length as any other, and that the reads
// stop and the source is let go when the transfer ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

using http::FailureKind;

constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kWhole = SIZE_MAX;  // a read that fills the whole buffer it is given

// Bytes that differ from their neighbours and from the bytes one buffer further on, so a byte
// sent twice, left out or left over from an earlier read into the same buffer shows.
std::string pattern(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return content;
}

// A body read from memory by blocking calls, each giving at most the next of `read_sizes` bytes
// (in turn), as reads of a file or a pipe may; optionally failing once `fail_at` bytes have been
// read. It notes every way in which it was called against its contract.
class MemoryReads final : public http::BlockingBodySource {
 public:
  MemoryReads(runtime::Runtime& runtime, std::string content,
              std::vector<std::size_t> read_sizes = {kWhole},
              std::optional<std::size_t> fail_at = std::nullopt)
      : runtime_(runtime),
        content_(std::move(content)),
        read_sizes_(std::move(read_sizes)),
        fail_at_(fail_at) {}

  runtime::Task<Expected<std::string, std::string>> next_chunk() override {
    pulled = true;
    co_return unexpected(std::string("pulled through next_chunk"));
  }

  Expected<std::size_t, std::string> read_into(std::span<char> buffer) override {
    if (inside_.exchange(true))
      overlapping = true;
    if (runtime_.on_worker_thread())
      on_worker_thread = true;
    if (done_)
      called_after_the_end = true;
    ++reads;
    Expected<std::size_t, std::string> outcome = std::size_t{0};
    if (fail_at_ && offset_ >= *fail_at_) {
      done_ = true;
      outcome = unexpected(std::string("Input/output error (os error 5)"));
    } else {
      std::size_t n = std::min({buffer.size(), read_sizes_[next_size_++ % read_sizes_.size()],
                                content_.size() - offset_});
      if (fail_at_)
        n = std::min(n, *fail_at_ - offset_);
      std::copy_n(content_.data() + offset_, n, buffer.data());
      offset_ += n;
      done_ = n == 0;
      outcome = n;
    }
    inside_ = false;
    return outcome;
  }

  std::atomic<bool> pulled{false};
  std::atomic<bool> overlapping{false};
  std::atomic<bool> on_worker_thread{false};
  std::atomic<bool> called_after_the_end{false};
  std::atomic<std::size_t> reads{0};

 private:
  runtime::Runtime& runtime_;
  const std::string content_;
  const std::vector<std::size_t> read_sizes_;
  const std::optional<std::size_t> fail_at_;
  std::atomic<bool> inside_{false};
  std::size_t next_size_ = 0;
  std::size_t offset_ = 0;
  bool done_ = false;
};

http::Request upload(std::string url, std::shared_ptr<http::BodySource> body,
                     std::uint64_t length) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  request.body_length = length;
  return request;
}

void expect_kept_to_its_contract(const MemoryReads& body) {
  EXPECT_FALSE(body.pulled);
  EXPECT_FALSE(body.overlapping);
  EXPECT_FALSE(body.on_worker_thread);
  EXPECT_FALSE(body.called_after_the_end);
}

TEST_F(HttpClientTest, BlockingBodyArrivesByteIdenticalAcrossPieceBorders) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> read_sizes;
  };
  const Case cases[] = {
      {"empty", 0, {kWhole}},
      {"one byte", 1, {kWhole}},
      {"exactly one piece", kPiece, {kWhole}},
      {"one piece and one byte", kPiece + 1, {kWhole}},
      // More than the read-ahead holds, so every buffer is read into again and again.
      {"many pieces", 9 * 1024 * 1024 + 13, {kWhole}},
      {"short reads of odd sizes", 3 * 1024 * 1024 + 7, {1, 4095, 65537, kPiece - 1, 100003}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = pattern(c.size);
    std::optional<ReceivedRequest> seen;
    ScriptedServer server(certificate(), [&](ServerConnection& connection) {
      seen = connection.read_request();
      connection.write(reply("200 OK", "stored"));
    });
    auto body = std::make_shared<MemoryReads>(runtime_, content, c.read_sizes);
    const auto outcome = fetch(upload(server.url("/up"), body, c.size));
    ASSERT_FALSE(outcome.failure) << *outcome.failure;
    EXPECT_EQ(outcome.body, "stored");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->header("Content-Length"), std::to_string(c.size));
    EXPECT_EQ(seen->body.size(), content.size());
    EXPECT_TRUE(seen->body == content);
    expect_kept_to_its_contract(*body);
  }
}

// A body of another length than announced, or one whose read fails, never goes out as a whole
// request: the server, which answers once the announced body is in, may not see it complete.
TEST_F(HttpClientTest, BlockingBodyOfAnotherLengthOrWithAFailedReadFailsToSend) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t announced;
    std::optional<std::size_t> fail_at;
  };
  const Case cases[] = {
      {"shorter than announced", 100, 200, std::nullopt},
      {"shorter by one piece", 4 * kPiece, 5 * kPiece, std::nullopt},
      {"one byte longer, at a piece border", kPiece + 1, kPiece, std::nullopt},
      {"longer by several pieces", 12 * kPiece, 3 * kPiece, std::nullopt},
      {"announced empty but with content", 1, 0, std::nullopt},
      {"a read fails in the middle", 3 * kPiece, 3 * kPiece, kPiece + 17},
      {"a read fails at the very end", 2 * kPiece, 2 * kPiece, 2 * kPiece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(certificate(), [&](ServerConnection& connection) {
      if (connection.read_request())
        connection.write(reply("200 OK", "stored"));
    });
    auto body = std::make_shared<MemoryReads>(runtime_, pattern(c.size),
                                              std::vector<std::size_t>{kWhole}, c.fail_at);
    const auto outcome = fetch(upload(server.url("/up"), body, c.announced));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
    expect_kept_to_its_contract(*body);
  }
}

TEST_F(HttpClientTest, BlockingBodyIsHeldBackByASlowServerAndLetGoWhenTheUploadIsAborted) {
  constexpr std::size_t kSize = 100 * 1024 * 1024;
  Flag head_read;
  Flag release;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    if (!connection.read_head())
      return;
    head_read.set();
    release.wait_for(60s);
  });
  auto body = std::make_shared<MemoryReads>(runtime_, pattern(kSize));
  auto task = [](http::Client& client, http::Request request) -> runtime::Task<void> {
    const auto response = co_await client.send(std::move(request));
    ADD_FAILURE() << "the upload ended without being aborted, "
                  << (response ? "with a head" : "with a failure");
  };
  runtime::JoinHandle running =
      runtime_.spawn(task(client(), upload(server.url("/up"), body, kSize)));
  ASSERT_TRUE(head_read.wait_for(60s));
  // The server takes nothing more for a while: socket buffers, curl's buffer and the read-ahead
  // hold a few MiB at most of the 100 MiB body.
  const auto watched_until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < watched_until) {
    ASSERT_LT(body->reads.load() * kPiece, 32u << 20);
    std::this_thread::sleep_for(10ms);
  }
  running.abort();
  ASSERT_TRUE(ends_within(running, 60s));
  release.set();
  // The transfer's reads end with it, and nothing keeps the source any more.
  const auto released_by = std::chrono::steady_clock::now() + 60s;
  while (body.use_count() > 1 && std::chrono::steady_clock::now() < released_by)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(body.use_count(), 1);
  expect_kept_to_its_contract(*body);
}

}  // namespace
}  // namespace quenbar::testing
