// Aborting a task that waits on the client, and dropping a response mid-body: the wait ends at
// once, and the connection is closed, so the server sees its client go away.

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

// A server that answers with `prefix` and then waits for the client to go away.
struct StallingServer {
  StallingServer(const CertificateAndKey& certificate, std::string prefix)
      : server(certificate, [this, prefix = std::move(prefix)](ServerConnection& connection) {
          if (!connection.read_request())
            return;
          if (!prefix.empty())
            connection.write(prefix);
          stalled.set();
          if (connection.closed_within(20s))
            closed.set();
        }) {}

  Flag stalled;
  Flag closed;
  ScriptedServer server;
};

const std::string kHeadAndSomeBody = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome";

TEST_F(HttpClientTest, AbortWhileWaitingForTheHeadEndsTheWaitAndTheConnection) {
  StallingServer stalling(certificate(), "");
  auto settings = config();
  settings.read_timeout = 60s;  // only the abort may end this wait
  auto patient = make_client(settings);
  std::atomic<bool> returned{false};
  auto task = runtime_.spawn(
      [](http::Client& c, std::string url, std::atomic<bool>& flag) -> runtime::Task<void> {
        auto response = co_await c.send(get(std::move(url)));
        flag = true;  // must never run: the abort unwinds the task
      }(*patient, stalling.server.url("/stall"), returned));

  ASSERT_TRUE(stalling.stalled.wait_for(10s));
  task.abort();
  EXPECT_TRUE(ends_within(task, 5s));
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(stalling.closed.wait_for(10s));
}

TEST_F(HttpClientTest, AbortWhileWaitingForBodyDataEndsTheWaitAndTheConnection) {
  StallingServer stalling(certificate(), kHeadAndSomeBody);
  auto settings = config();
  settings.read_timeout = 60s;
  auto patient = make_client(settings);
  std::atomic<int> chunks{0};
  Flag waiting_for_more;
  auto task = runtime_.spawn([](http::Client& c, std::string url, std::atomic<int>& count,
                                Flag& waiting) -> runtime::Task<void> {
    auto response = co_await c.send(get(std::move(url)));
    if (!response)
      co_return;
    while (true) {
      if (count.load() > 0)
        waiting.set();
      auto chunk = co_await response->next_chunk();
      if (!chunk || !*chunk)
        co_return;
      ++count;
    }
  }(*patient, stalling.server.url("/stall"), chunks, waiting_for_more));

  ASSERT_TRUE(waiting_for_more.wait_for(10s));
  task.abort();
  EXPECT_TRUE(ends_within(task, 5s));
  EXPECT_EQ(chunks.load(), 1);
  EXPECT_TRUE(stalling.closed.wait_for(10s));
}

TEST_F(HttpClientTest, DroppingAResponseMidBodyClosesItsConnection) {
  StallingServer stalling(certificate(), kHeadAndSomeBody);
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(stalling.server.url("/stall")));
    if (!response)
      co_return failed(response.error());
    auto chunk = co_await response->next_chunk();
    if (!chunk)
      co_return failed(chunk.error());
    co_return Outcome{std::nullopt, response->status(), chunk->value_or("")};
  }());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body, "some");
  EXPECT_TRUE(stalling.closed.wait_for(10s));
}

TEST_F(HttpClientTest, ManyAbortsAtVaryingPointsNeitherHangNorBreakTheClient) {
  // Each task starts an exchange with a server that answers a little late and is aborted after a
  // different delay: before the head, while the body streams, or after the end.
  ScriptedServer server(certificate(), serve_each([](const ReceivedRequest&) {
                          std::this_thread::sleep_for(1ms);
                          return reply("200 OK", std::string(100000, 'y'));
                        }));
  for (int round = 0; round < 5; ++round) {
    std::vector<runtime::JoinHandle> tasks;
    for (int i = 0; i < 60; ++i) {
      tasks.push_back(runtime_.spawn([](http::Client& c, std::string url) -> runtime::Task<void> {
        auto response = co_await c.send(get(std::move(url)));
        if (response)
          (void)co_await response->read_all();
      }(client(), server.url("/x"))));
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(50 * ((i + static_cast<std::size_t>(round)) % 11)));
      tasks[i].abort();
    }
    for (const auto& task : tasks)
      EXPECT_TRUE(ends_within(task, 10s));
  }
  // The client still works afterwards.
  auto outcome = fetch(get(server.url("/after")));
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.body.size(), 100000u);
}

}  // namespace
}  // namespace quenbar::testing
