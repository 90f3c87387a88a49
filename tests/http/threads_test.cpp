// Transfers spread over the HTTP threads: parallel transfers placed on different threads, each
// arriving intact while the consumer pauses and resumes them in turn, aborts reaching every
// thread, and connections reused (or their TLS sessions resumed) whichever thread a request runs
// on.

#include <gtest/gtest.h>

#include <set>

#include "http_fixture.hpp"
#include "platform/http/curl_pools.hpp"
#include "platform/http/io_thread.hpp"

namespace quenbar::testing {
namespace {

// The body served for "/<n>": a few MiB whose bytes and length depend on n, so a chunk that
// reached the wrong transfer, or was lost or doubled, shows.
std::string body_of(int n) {
  std::string body((3u << 20) + static_cast<std::size_t>(n) * 1009u, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>((i * 31u + static_cast<std::size_t>(n) * 7u + i / 4093u) & 0xffu);
  return body;
}

Script serve_numbered_bodies() {
  return serve_each([](const ReceivedRequest& request) {
    return reply("200 OK", body_of(std::stoi(request.target().substr(1))));
  });
}

TEST_F(HttpClientTest, TransfersStartedTogetherAreSpreadOverTheThreads) {
  auto pools = http::detail::CurlPools::create(runtime_);
  ASSERT_TRUE(pools) << pools.error();
  const std::size_t threads = http::detail::http_thread_count();
  ASSERT_EQ(pools->pools().size(), threads);
  std::vector<std::shared_ptr<http::detail::CurlPool>> placed;
  for (std::size_t i = 0; i < threads; ++i)
    placed.push_back(pools->place());
  EXPECT_EQ(std::set(placed.begin(), placed.end()).size(), threads);
  // The next one shares a thread, and a thread whose transfer is done is the first to get one.
  placed.push_back(pools->place());
  placed.back()->transfer_done();
  placed[threads / 2]->transfer_done();
  EXPECT_EQ(pools->place(), placed[threads / 2]);
  for (std::size_t i = 0; i < threads; ++i)
    placed[i]->transfer_done();
}

TEST_F(HttpClientTest, ParallelTransfersPausedAndResumedInTurnArriveIntact) {
  // Three transfers per thread; one task reads a chunk of each in turn, so every transfer fills
  // its read-ahead, is paused on its thread and resumed when its turn comes, again and again, and
  // is handed chunks of memory back to fill.
  ScriptedServer server(certificate(), serve_numbered_bodies());
  const int count = static_cast<int>(3 * http::detail::http_thread_count());
  auto bodies = runtime_.block_on([&]() -> runtime::Task<std::vector<Outcome>> {
    std::vector<http::Response> responses;
    std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      auto response = co_await client().send(get(server.url("/" + std::to_string(n))));
      if (!response) {
        outcomes[static_cast<std::size_t>(n)].failure = response.error();
        co_return outcomes;
      }
      outcomes[static_cast<std::size_t>(n)].status = response->status();
      responses.push_back(std::move(*response));
    }
    for (std::vector<bool> ended(responses.size());
         std::find(ended.begin(), ended.end(), false) != ended.end();) {
      for (std::size_t n = 0; n < responses.size(); ++n) {
        if (ended[n])
          continue;
        auto chunk = co_await responses[n].next_chunk();
        if (!chunk) {
          outcomes[n].failure = chunk.error();
          ended[n] = true;
        } else if (!*chunk) {
          ended[n] = true;
        } else {
          outcomes[n].body += **chunk;
          // Every other chunk's memory goes back, possibly to another transfer than its own,
          // and must come back holding only new bytes.
          if ((outcomes[n].body.size() / 7) % 2 == 0)
            responses[(n + 1) % responses.size()].recycle(std::move(**chunk));
        }
      }
    }
    co_return outcomes;
  }());
  for (int n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    const Outcome& outcome = bodies[static_cast<std::size_t>(n)];
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_TRUE(outcome.body == body_of(n)) << "body of " << outcome.body.size() << " bytes";
  }
}

TEST_F(HttpClientTest, AbortsReachTransfersOnEveryThread) {
  // Two stalled transfers per thread, each task waiting for more body data; every abort must
  // end its wait and close its connection, whichever thread holds it.
  const int count = static_cast<int>(2 * http::detail::http_thread_count());
  std::atomic<int> stalled{0};
  std::atomic<int> closed{0};
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome");
    ++stalled;
    if (connection.closed_within(20s))
      ++closed;
  });
  std::atomic<int> waiting{0};
  std::atomic<int> returned{0};
  std::vector<runtime::JoinHandle> tasks;
  for (int n = 0; n < count; ++n) {
    tasks.push_back(runtime_.spawn([](http::Client& c, std::string url, std::atomic<int>& waits,
                                      std::atomic<int>& after) -> runtime::Task<void> {
      auto response = co_await c.send(get(std::move(url)));
      if (!response)
        co_return;
      auto first = co_await response->next_chunk();
      if (!first || !*first)
        co_return;
      ++waits;
      auto more = co_await response->next_chunk();
      ++after;  // must never run: the abort unwinds the task
    }(client(), server.url("/" + std::to_string(n)), waiting, returned)));
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((waiting.load() < count || stalled.load() < count) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(waiting.load(), count);
  for (auto& task : tasks)
    task.abort();
  for (const auto& task : tasks)
    EXPECT_TRUE(ends_within(task, 10s));
  EXPECT_EQ(returned.load(), 0);
  while (closed.load() < count && std::chrono::steady_clock::now() < deadline + 10s)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(closed.load(), count);
}

runtime::Task<void> fetch_body(http::Client& client, std::string url, std::string& body) {
  http::Request request;
  request.url = std::move(url);
  auto response = co_await client.send(std::move(request));
  if (!response) {
    body = "failed";
    co_return;
  }
  auto whole = co_await response->read_all();
  body = whole ? *whole : "failed";
}

TEST_F(HttpClientTest, ConnectionsAreReusedWhateverThreadARequestRunsOn) {
  // "/one/..." is answered at once; "/batch/R/..." only once all five requests of batch R have
  // arrived, so the five run side by side and each needs a connection of its own.
  std::mutex mutex;
  std::condition_variable arrived_changed;
  int arrived = 0;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    while (auto request = connection.read_request()) {
      const std::string target = request->target();
      if (target.starts_with("/batch/")) {
        const int round = std::stoi(target.substr(7));
        std::unique_lock guard(mutex);
        ++arrived;
        arrived_changed.notify_all();
        if (!arrived_changed.wait_for(guard, 20s, [&] { return arrived >= 5 * (round + 1); }))
          return;
      }
      if (!connection.write(reply("200 OK", target)))
        return;
    }
  });
  // Requests one after another: one connection.
  for (int n = 0; n < 6; ++n) {
    auto outcome = fetch(get(server.url("/one/" + std::to_string(n))));
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.body, "/one/" + std::to_string(n));
  }
  EXPECT_EQ(server.connections(), 1);

  // Batches of five parallel requests: the first opens four connections beside the idle one,
  // the later ones find an idle connection on every thread they are placed on.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> bodies(5);
    std::vector<runtime::JoinHandle> tasks;
    for (int n = 0; n < 5; ++n) {
      tasks.push_back(runtime_.spawn(fetch_body(
          client(), server.url("/batch/" + std::to_string(round) + "/" + std::to_string(n)),
          bodies[static_cast<std::size_t>(n)])));
    }
    for (const auto& task : tasks)
      ASSERT_TRUE(ends_within(task, 30s));
    for (int n = 0; n < 5; ++n)
      EXPECT_EQ(bodies[static_cast<std::size_t>(n)],
                "/batch/" + std::to_string(round) + "/" + std::to_string(n));
    EXPECT_EQ(server.connections(), 5);
  }
  // The new connections resume TLS sessions of earlier ones (every request has an easy handle of
  // its own, so only the shared session cache can give them one). How many of the four do
  // depends on which tickets have arrived when each handshake starts.
  EXPECT_GT(server.resumed_connections(), 0);
}

}  // namespace
}  // namespace quenbar::testing
