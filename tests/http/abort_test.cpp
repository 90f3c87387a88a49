// Aborting a task that waits on the client, and dropping a response mid-body: the wait ends at
// once, and the connection is closed, so the server sees its client go away.

#include <gtest/gtest.h>

#include <future>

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

// An abort that reaches the task while the outcome of its HTTP wait is already queued behind it
// wins: the task stops at that wait and runs none of its next steps. The runtime's only worker is
// held busy while the abort is queued and while the HTTP thread takes in the server's answer
// (which ends with the connection's close, so the server sees the close only after the answer was
// handed to the task); so the abort comes first on the task's strand and the answer right after.
struct QueuedAnswerCase {
  const char* name;
  std::string before;  // sent at once
  std::string after;   // sent once the abort is queued; the connection then closes
  int chunks_before;   // body chunks the task reads before its wait
};

const QueuedAnswerCase queued_answer_cases[] = {
    {"response head", "", reply("200 OK", "body", "Connection: close\r\n"), 0},
    {"body chunk", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nsome", "more",
     1},
};

runtime::Task<void> read_until_aborted(http::Client& client, http::Request request,
                                       int chunks_before, std::atomic<int>& steps, Flag& waiting) {
  auto response = co_await client.send(std::move(request));
  ++steps;
  if (!response)
    co_return;
  for (int i = 0; i < chunks_before; ++i) {
    auto chunk = co_await response->next_chunk();
    if (!chunk || !*chunk)
      co_return;
  }
  steps = 0;
  waiting.set();
  auto chunk = co_await response->next_chunk();
  ++steps;
}

TEST_F(HttpClientTest, AbortQueuedBeforeTheAnswerOfAWaitWins) {
  for (const auto& c : queued_answer_cases) {
    SCOPED_TRACE(c.name);
    Flag requested;
    Flag go;
    Flag closed;
    ScriptedServer server(certificate(), [&](ServerConnection& connection) {
      if (!connection.read_request())
        return;
      connection.write(c.before);
      requested.set();
      if (!go.wait_for(30s))
        return;
      connection.write(c.after);
      if (connection.closed_within(30s))
        closed.set();
    });
    runtime::Runtime single{runtime::Runtime::Options{.worker_threads = 1, .blocking_threads = 1}};
    auto created = http::Client::create(single, config());
    ASSERT_TRUE(created);
    auto client = *created;
    std::atomic<int> steps{0};
    Flag waiting;
    http::Client& target = *client;
    runtime::JoinHandle task;
    if (c.chunks_before == 0) {
      task = single.spawn([](http::Client& with, std::string url, std::atomic<int>& count,
                             Flag& started) -> runtime::Task<void> {
        started.set();
        auto response = co_await with.send(get(std::move(url)));
        ++count;  // must never run
      }(target, server.url("/race"), steps, waiting));
    } else {
      task = single.spawn(
          read_until_aborted(target, get(server.url("/race")), c.chunks_before, steps, waiting));
    }
    ASSERT_TRUE(requested.wait_for(30s));
    ASSERT_TRUE(waiting.wait_for(30s));

    // Hold the only worker, so that the task cannot resume before the answer is queued.
    std::promise<void> release;
    Flag holding;
    auto holder =
        single.spawn([](std::shared_future<void> until, Flag& held) -> runtime::Task<void> {
          held.set();
          until.wait();
          co_return;
        }(release.get_future().share(), holding));
    ASSERT_TRUE(holding.wait_for(30s));
    task.abort();
    go.set();
    const bool answered = closed.wait_for(30s);
    release.set_value();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(ends_within(task, 30s));
    EXPECT_TRUE(ends_within(holder, 30s));
    EXPECT_EQ(steps.load(), 0);
  }
}

}  // namespace
}  // namespace quenbar::testing
