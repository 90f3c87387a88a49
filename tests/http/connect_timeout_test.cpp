// The connect time-out: a server that takes the TCP connection but never answers the TLS
// handshake fails the exchange after connect_timeout, long before the read time-out.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

// Accepts TCP connections on 127.0.0.1 and keeps them open without a word.
class SilentListener {
 public:
  SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
          return;
        accepted_.push_back(fd);
      }
    });
  }
  ~SilentListener() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (const int fd : accepted_)
      ::close(fd);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;  // touched only by the acceptor until it has ended
  std::thread acceptor_;
};

TEST_F(HttpClientTest, ConnectTimeoutCoversTheTlsHandshake) {
  SilentListener silent;
  auto settings = config();
  settings.connect_timeout = 300ms;
  settings.read_timeout = 30s;
  auto client = make_client(settings);
  ASSERT_TRUE(client);
  const auto started = std::chrono::steady_clock::now();
  const auto outcome =
      fetch_with(*client, get("https://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, http::Failure{http::FailureKind::Send});
  // Only a bound that tells the two time-outs apart, not a measure of speed.
  EXPECT_LT(took, 15s);
}

}  // namespace
}  // namespace quenbar::testing
