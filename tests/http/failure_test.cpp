// How broken exchanges fail: each class of failure, its text, and that the text never names the
// URL.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

using http::FailureKind;

// The expected strings are written out in full here, because the tests below compare against
// failure_text itself and would not notice a changed wording.
TEST(FailureText, IsOneOfFourFixedTexts) {
  EXPECT_EQ(http::failure_text(FailureKind::Send), "error sending request");
  EXPECT_EQ(http::failure_text(FailureKind::Decode), "error decoding response body");
  EXPECT_EQ(http::failure_text(FailureKind::Redirect), "error following redirect");
  EXPECT_EQ(http::failure_text(FailureKind::Builder), "builder error");
}

// A scripted reply that goes wrong, and the failure the client must report for it.
struct BrokenReply {
  // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Runs once the request has been read. Returning from it ends the connection, so a script that
  // just returns is a server that hangs up.
  std::function<void(ServerConnection&)> script;
  FailureKind expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const BrokenReply& broken, std::ostream* out) {
  *out << broken.name;
}

// Waits until the client gives up on the connection (it must do so by its read time-out).
void stall(ServerConnection& connection) {
  // The result is ignored on purpose: the expected failure is checked on the client's side. The 20
  // s only limit how long a hanging client can hold the server thread; the impatient client should
  // close after about 300 ms.
  connection.closed_within(20s);
}

// The dividing line is the end of the final response head. Whatever goes wrong before it is a Send
// failure; once the head is complete, trouble with the body is a Decode failure.
const BrokenReply kBrokenReplies[] = {
    {"ClosedBeforeHead", [](ServerConnection&) {}, FailureKind::Send},
    {"ClosedInsideHead", [](ServerConnection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Le"); },
     FailureKind::Send},
    {"GarbageInsteadOfHead", [](ServerConnection& c) { c.write("garbage\r\n\r\n"); },
     FailureKind::Send},
    {"HeadStalls", [](ServerConnection& c) { stall(c); }, FailureKind::Send},
    {"HeadStallsHalfWay",
     [](ServerConnection& c) {
       // The status line is complete but the blank line that ends the head is missing, so this
       // still counts as Send.
       c.write("HTTP/1.1 200 OK\r\n");
       stall(c);
     },
     FailureKind::Send},
    {"InterimHeadOnly",
     [](ServerConnection& c) {
       // An interim 100 reply is a complete head but not the final one. The client must keep
       // waiting for the real head, and running out of time there is Send, not Decode.
       c.write("HTTP/1.1 100 Continue\r\n\r\n");
       stall(c);
     },
     FailureKind::Send},
    {"BodyShorterThanAnnounced",
     [](ServerConnection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"); },
     FailureKind::Decode},
    {"BodyStalls",
     [](ServerConnection& c) {
       // Only 10 of the 100 announced bytes arrive. The partial body must not be passed off as a
       // whole one.
       c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
       stall(c);
     },
     FailureKind::Decode},
    {"HeadWithoutBodyStalls",
     [](ServerConnection& c) {
       // Differs from HeadStalls only in the finished head: send() can already hand over a
       // response, and the time-out strikes while the body is read.
       c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
       stall(c);
     },
     FailureKind::Decode},
    {"ChunkedBodyBreaksOff",
     [](ServerConnection& c) {
       // The 5-byte chunk is whole, but the closing zero-size chunk is missing, so the end of the
       // connection is not a valid end of the body.
       c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
     },
     FailureKind::Decode},
    {"ChunkedBodyMalformed",
     [](ServerConnection& c) {
       // A chunk size is hexadecimal, and "zz" cannot be parsed as one.
       c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n");
     },
     FailureKind::Decode},
};

class BrokenReplyTest : public HttpClientTest, public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(BrokenReplyTest, FailsWithItsClass) {
  const auto& broken = GetParam();
  // The request is read first, so the client has sent it in full before anything breaks. If no
  // request arrives, the script is skipped.
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    if (connection.read_request())
      broken.script(connection);
  });
  // The stalling replies fail by the read time-out.
  auto outcome =
      fetch_with(impatient_client(), get(server.url("/api/v2/user/files?path=%2Fsecret")));
  ASSERT_TRUE(outcome.failure) << "status " << outcome.status;
  EXPECT_EQ(outcome.failure->kind, broken.expected);
  // Comparing the whole streamed text, not a part of it, also proves that the path and the
  // "secret" in the query do not leak into it.
  std::ostringstream text;
  text << *outcome.failure;
  EXPECT_EQ(text.str(), http::failure_text(broken.expected));
}

// The lambda turns the name into the suffix, as in
// Replies/BrokenReplyTest.FailsWithItsClass/HeadStalls.
INSTANTIATE_TEST_SUITE_P(Replies, BrokenReplyTest, ::testing::ValuesIn(kBrokenReplies),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HttpClientTest, ConnectionRefusedFailsToSend) {
  auto outcome = fetch(get("https://127.0.0.1:" + std::to_string(unused_port()) + "/"));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
}

TEST_F(HttpClientTest, CertificatesAreVerified) {
  const auto other_ca = TestCa::create();
  struct Case {
    const char* name;
    CertificateAndKey served;
    std::string trusted;
  };
  // Each case spoils one thing and leaves the rest valid. The first and last both mismatch CA and
  // roots, once by changing the served certificate and once by changing the client's roots.
  const Case cases[] = {
      {"signed by an untrusted CA", other_ca.issue({"localhost"}, {"127.0.0.1"}),
       ca().certificate_pem()},
      {"issued for another host", ca().issue({"archiv.example"}, {}), ca().certificate_pem()},
      {"expired", ca().issue({"localhost"}, {"127.0.0.1"}, /*expired=*/true),
       ca().certificate_pem()},
      {"trusted roots of another CA", certificate(), other_ca.certificate_pem()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Atomic because the handler counts on a server thread. Declared before the server, whose
    // destructor joins those threads, so the counter outlives them.
    std::atomic<int> requests{0};
    ScriptedServer server(c.served, serve_each([&](const ReceivedRequest&) {
                            ++requests;
                            return reply("200 OK", "should not be read");
                          }));
    auto settings = config();
    settings.root_certificates_pem = c.trusted;
    auto other_client = make_client(settings);
    ASSERT_TRUE(other_client);
    auto outcome = fetch_with(*other_client, get(server.url("/")));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::Send);
    // The refusal has to come before the request is sent, not merely before the reply is used.
    EXPECT_EQ(requests.load(), 0);
  }
}

TEST_F(HttpClientTest, UnbuildableRequestsFailBeforeAnythingIsSent) {
  ScriptedServer server(certificate(),
                        serve_each([](const ReceivedRequest&) { return reply("200 OK", ""); }));
  // Line breaks, NUL, DEL and ESC in a value, a space in a name, a control character in a URL, and
  // no URL at all. The NUL case passes the length 11 (7 + 1 + 3 bytes), since a plain C string
  // would end at the NUL.
  const std::vector<http::Request> requests = {
      get(server.url("/"), {{"Authorization", "Bearer abc\r\nX-Injected: 1"}}),
      get(server.url("/"), {{"Authorization", "Bearer abc\ndef"}}),
      get(server.url("/"), {{"Authorization", std::string("Bearer \0abc", 11)}}),
      get(server.url("/"), {{"Authorization", "Bearer \x7f"}}),
      get(server.url("/"), {{"Authorization", "Bearer \x1b"}}),
      get(server.url("/"), {{"Bad Name", "value"}}),
      get("https://127.0.0.1:" + std::to_string(server.port()) + "/a b\x01"),
      get("not a url at all"),
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.url);
    auto outcome = fetch(request);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::Builder);
  }
  // Checked once after the loop, so it covers all the requests together.
  EXPECT_EQ(server.connections(), 0);
}

// A plain TCP listener on 127.0.0.1 that accepts nothing by itself: a connection the client
// made stays in its queue, where has_connection() finds it.
class PlainListener {
 public:
  // Non-blocking, so that has_connection() returns at once when the queue is empty instead of
  // waiting for a client.
  PlainListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which lets the kernel choose a free one; getsockname then
    // writes the chosen port back. The && chain stops at the first call that fails.
    const bool ok = fd_ >= 0 &&
                    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd_, 16) == 0 &&
                    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!ok)
      throw std::runtime_error("plain listener failed");
    port_ = ntohs(address.sin_port);
  }
  ~PlainListener() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  PlainListener(const PlainListener&) = delete;
  PlainListener& operator=(const PlainListener&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The kernel completes TCP handshakes for a listening socket without accept, so even a
  // connection the client has already dropped can be found here. Each call takes one connection
  // off the queue.
  bool has_connection() const {
    const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
      return false;
    ::close(accepted);
    return true;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST_F(HttpClientTest, OnlyHttpsIsRequestedSoNoPasswordGoesOutInTheClear) {
  PlainListener listener;
  // The upper-case scheme guards against a case-sensitive check, and the bare address against a
  // client that falls back to plain HTTP when no scheme is given.
  for (const std::string& url :
       {"http://" + listener.address() + "/api/v2/login",
        "HTTP://" + listener.address() + "/api/v2/login", listener.address() + "/api/v2/login"}) {
    SCOPED_TRACE(url);
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::make_shared<PiecewiseBody>(std::vector<std::string>{"password=secret"});
    // The length of "password=secret": 9 + 6 bytes.
    request.body_length = 15;
    auto outcome = fetch(std::move(request));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, FailureKind::Builder);
    EXPECT_EQ(http::failure_text(*outcome.failure), "builder error");
    EXPECT_FALSE(listener.has_connection());
  }
}

// The counterpart of the unbuildable requests: the check on header values must not go so far as to
// refuse tabs or UTF-8 text.
TEST_F(HttpClientTest, HeaderValuesMayHoldTabsAndNonAsciiBytes) {
  std::optional<ReceivedRequest> seen;
  ScriptedServer server(certificate(), [&](ServerConnection& connection) {
    // Stored before the reply is written, so it is filled by the time fetch returns successfully.
    seen = connection.read_request();
    connection.write(reply("200 OK", ""));
  });
  auto outcome = fetch(get(server.url("/"), {{"X-Name", "a\tb \xc3\xbc"}}));
  ASSERT_FALSE(outcome.failure);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("X-Name"), "a\tb \xc3\xbc");
}

}  // namespace
}  // namespace quenbar::testing
