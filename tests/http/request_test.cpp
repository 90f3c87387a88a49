// What the client puts on the wire and what it makes of a well-formed reply.

#include <gtest/gtest.h>

#include <cstdlib>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

TEST_F(HttpClientTest, GetSendsExactlyTheExpectedRequest) {
  std::optional<ReceivedRequest> seen;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    seen = connection.read_request();
    connection.write(reply("200 OK", "hello", "X-Reply: one\r\nX-Reply: two\r\n"));
  });
  auto outcome = fetch(get(server.url("/api/v2/user/dirs?path=%2FFotos"),
                           {{"Authorization", "Bearer abc"}, {"Range", "bytes=1000-"}}));

  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "hello");
  ASSERT_TRUE(seen);
  // Comparing the whole head also fixes the order, with the client's own headers before the
  // caller's, and rules out any extra header.
  EXPECT_EQ(seen->head,
            "GET /api/v2/user/dirs?path=%2FFotos HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: download-client/0.2.1\r\n"
                "Accept: */*\r\n"
                "Authorization: Bearer abc\r\n"
                "Range: bytes=1000-\r\n"
                "\r\n");
}

TEST_F(HttpClientTest, ResponseHeadIsThatOfTheReply) {
  ScriptedServer server(certificate(), serve_each([](const ReceivedRequest&) {
                          // reply() puts Content-Length first, so the head has four headers:
                          // Content-Length, Content-Range, X-Reply and x-reply.
                          return reply(
                              "206 Partial Content", "0123456789",
                              "Content-Range: bytes 5-14/15\r\nX-Reply: one\r\nx-reply: two\r\n");
                        }));
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(server.url("/file")));
    // ASSERT_TRUE cannot be used here: it expands to a plain return, which a coroutine does not
    // allow. The empty Outcome then fails the body check at the end as well.
    EXPECT_TRUE(response);
    if (!response)
      co_return Outcome{};
    EXPECT_EQ(response->status(), 206);
    EXPECT_EQ(response->content_length(), 10u);
    EXPECT_EQ(response->header("content-range"), "bytes 5-14/15");
    // Lookup ignores case and lets the last header win, while headers() keeps both entries in the
    // order received, so index 2 still holds "one".
    EXPECT_EQ(response->header("X-REPLY"), "two");  // the last one of that name
    EXPECT_EQ(response->header("Missing"), std::nullopt);
    EXPECT_EQ(response->headers().size(), 4u);
    // EXPECT_EQ does not stop the test, so the size is tested again before indexing.
    if (response->headers().size() == 4u) {
      EXPECT_EQ(response->headers()[0].name, "Content-Length");
      EXPECT_EQ(response->headers()[2].value, "one");
    }
    auto body = co_await response->read_all();
    co_return Outcome{std::nullopt, response->status(), body ? *body : "broken"};
  }());
  EXPECT_EQ(outcome.body, "0123456789");
}

TEST_F(HttpClientTest, InterimHeadsAreSkipped) {
  ScriptedServer server(certificate(), [](ServerConnection& connection) {
    if (!connection.read_request())
      return;
    connection.write("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n");
    connection.write(reply("200 OK", "final"));
  });
  auto outcome = runtime_.block_on([&]() -> runtime::Task<Outcome> {
    auto response = co_await client().send(get(server.url("/")));
    if (!response)
      co_return failed(response.error());
    // The interim head must be dropped as a whole, not merged into the final one.
    EXPECT_EQ(response->header("X-Interim"), std::nullopt);
    auto body = co_await response->read_all();
    if (!body)
      co_return failed(body.error());
    co_return Outcome{std::nullopt, response->status(), *body};
  }());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "final");
}

TEST_F(HttpClientTest, ProxyIsTakenFromTheEnvironment) {
  std::atomic<int> requests{0};
  ScriptedServer server(certificate(), serve_each([&](const ReceivedRequest&) {
                          ++requests;
                          return reply("200 OK", "direct");
                        }));
  // No request is running while the environment changes.
  ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(unused_port())).c_str(), 1);
  // client() creates the client during this call, while the variable is set, and the second fetch
  // uses the same client. Both results can only hold if the proxy setting is not fixed when the
  // client is created. Nothing listens on the proxy's port, so using the proxy shows as a Send
  // failure.
  auto through_proxy = fetch(get(server.url("/")));
  ::unsetenv("https_proxy");
  ASSERT_TRUE(through_proxy.failure);
  EXPECT_EQ(through_proxy.failure->kind, http::FailureKind::Send);
  // Rules out a fallback to a direct connection after the proxy has failed.
  EXPECT_EQ(requests.load(), 0);

  auto direct = fetch(get(server.url("/")));
  ASSERT_FALSE(direct.failure);
  EXPECT_EQ(direct.body, "direct");
}

TEST_F(HttpClientTest, UploadSendsHeadAndBodyAtOnceWithoutExpect) {
  std::optional<ReceivedRequest> seen;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    seen = connection.read_request();
    connection.write(reply("201 Created", ""));
  });
  http::Request request;
  request.method = "POST";
  request.url = server.url("/api/v2/user/files/upload?path=%2Fa.bin&mkdir_parents=true");
  request.headers = {{"Content-Type", "application/octet-stream"}};
  // The pieces have 3 + 5 + 2 = 10 bytes, which must agree with body_length below because that is
  // announced as Content-Length. After the last piece PiecewiseBody returns an empty string to
  // mark the end.
  request.body = std::make_shared<PiecewiseBody>(std::vector<std::string>{"abc", "defgh", "ij"});
  request.body_length = 10;
  auto outcome = fetch(std::move(request));

  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.status, 201);
  ASSERT_TRUE(seen);
  // The exact comparison shows that neither Expect nor Transfer-Encoding is sent. The script never
  // answers with 100 Continue, so the client cannot count on one before it sends the body.
  EXPECT_EQ(seen->head,
            "POST /api/v2/user/files/upload?path=%2Fa.bin&mkdir_parents=true HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "User-Agent: download-client/0.2.1\r\n"
                "Accept: */*\r\n"
                "Content-Type: application/octet-stream\r\n"
                "Content-Length: 10\r\n"
                "\r\n");
  // The borders between the pieces leave no trace; only their order matters.
  EXPECT_EQ(seen->body, "abcdefghij");
}

}  // namespace
}  // namespace quenbar::testing
