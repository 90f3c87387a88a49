// Redirects: the limit, https only, and credentials that never reach another host.

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

using http::FailureKind;

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" is the final reply.
std::string hop_reply(const ReceivedRequest& request) {
  const std::string target = request.target();
  // "/hop/10" gives 10. The target has to end in a number, since std::stoi throws otherwise.
  const int left = std::stoi(target.substr(target.rfind('/') + 1));
  if (left == 0)
    return reply("200 OK", "arrived", "X-Final: yes\r\n");
  // For 10 this sends "Location: /hop/9" and "X-Hop: 10". Redirects carry X-Hop and the last reply
  // X-Final, so a test can tell which head it was given.
  return reply(
      "302 Found", "moved",
      "Location: /hop/" + std::to_string(left - 1) + "\r\nX-Hop: " + std::to_string(left) + "\r\n");
}

TEST_F(HttpClientTest, FollowsTheAllowedNumberOfRedirectsAndNoMore) {
  std::atomic<int> requests{0};
  ScriptedServer server(certificate(), serve_each([&](const ReceivedRequest& request) {
                          ++requests;
                          return hop_reply(request);
                        }));

  // Written out instead of using fetch because an Outcome does not keep the headers.
  auto followed = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(server.url("/hop/10")));
    if (!response)
      co_return failed(response.error());
    // The head is the final reply's alone.
    EXPECT_EQ(response->header("X-Final"), "yes");
    EXPECT_EQ(response->header("X-Hop"), std::nullopt);
    auto body = co_await response->read_all();
    co_return Outcome{std::nullopt, response->status(), body ? *body : "broken"};
  }());
  ASSERT_FALSE(followed.failure);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "arrived");
  // The first request plus the 10 redirects that config() allows: /hop/10 down to /hop/0.
  EXPECT_EQ(requests.load(), 11);

  requests = 0;
  auto too_many = fetch(get(server.url("/hop/11")));
  ASSERT_TRUE(too_many.failure);
  EXPECT_EQ(too_many.failure->kind, FailureKind::Redirect);
  // Again 11, but now /hop/11 down to /hop/1. The reply to /hop/1 is the eleventh redirect, and
  // /hop/0 must not be requested.
  EXPECT_EQ(requests.load(), 11);
}

TEST_F(HttpClientTest, RefusesARedirectToPlainHttp) {
  // A plain listener on another port: it must never see a request.
  ScriptedServer plain_target(certificate(), [](ServerConnection&) {});
  std::atomic<int> requests{0};
  ScriptedServer server(
      certificate(), serve_each([&](const ReceivedRequest&) {
        ++requests;
        return reply("301 Moved Permanently", "",
                     "Location: http://127.0.0.1:" + std::to_string(plain_target.port()) + "/\r\n");
      }));
  auto outcome = fetch(get(server.url("/start")));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::Redirect);
  EXPECT_EQ(requests.load(), 1);
  // The target expects TLS, so a plain HTTP connection would end as a failed handshake and not as
  // a connection. Only the sum of both counters shows that nobody called.
  EXPECT_EQ(plain_target.connections() + plain_target.failed_handshakes(), 0);
}

TEST_F(HttpClientTest, AuthorizationFollowsARedirectOnlyToTheSameHost) {
  // Guards seen and next_location, which the server's handler and the test both use.
  std::mutex mutex;
  std::vector<ReceivedRequest> seen;
  std::string next_location;
  ScriptedServer server(certificate(), serve_each([&](const ReceivedRequest& request) {
                          std::lock_guard guard(mutex);
                          seen.push_back(request);
                          if (request.target() == "/start") {
                            return reply("302 Found", "", "Location: " + next_location + "\r\n");
                          }
                          return reply("200 OK", "done");
                        }));
  struct Case {
    const char* name;
    std::string location;
    bool authorization_kept;
  };
  // The last case reaches the same server on the same port, and the certificate covers both names.
  // Only the host differs, so a lost header can be put down to that alone.
  const Case cases[] = {
      {"same host", server.url("/next"), true},
      {"same host, relative", "/next", true},
      {"other host name", server.localhost_url("/next"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The lock must be released before fetch: the handler takes it too, and would otherwise
      // block until the client's read time-out.
      std::lock_guard guard(mutex);
      seen.clear();
      next_location = c.location;
    }
    auto outcome = fetch(get(server.url("/start"), {{"Authorization", "Bearer secret-token"}}));
    ASSERT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.body, "done");
    std::lock_guard guard(mutex);
    // One request for /start and one for /next. This has to be an ASSERT, as the lines below index
    // both.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(seen[1].target(), "/next");
    if (c.authorization_kept) {
      EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret-token");
    } else {
      EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
      // Searches the whole head, so the token would also be found under another header name.
      EXPECT_EQ(seen[1].head.find("secret-token"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quenbar::testing
