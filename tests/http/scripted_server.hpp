#pragma once

// A TLS server on 127.0.0.1 that plays a script per connection, byte for byte: the test reads the
// exact request the client sent and writes exactly the reply it wants, including broken ones (a
// reply cut short, a stalled head or body, a connection dropped before the head). Each accepted
// connection runs its script on a thread of its own with blocking OpenSSL calls.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_ca.hpp"

namespace quenbar::testing {

struct ReceivedRequest {
  std::string head;  // request line and header lines, up to and including the blank line
  std::string body;  // as many bytes as Content-Length announced
  // The request line's target ("/path?query").
  std::string target() const;
  std::optional<std::string> header(std::string_view name) const;
};

class ServerConnection {
 public:
  ServerConnection(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}

  // The next request on the connection; nothing when the client closed it.
  std::optional<ReceivedRequest> read_request();
  // Only the head of the next request (its body is left to read()).
  std::optional<ReceivedRequest> read_head();
  // Reads up to n bytes; fewer when the client closed the connection.
  std::string read(std::size_t n);
  // Writes all bytes; false when the client is gone.
  bool write(std::string_view bytes);
  // True when the client closes the connection (or sends nothing more) within the time.
  bool closed_within(std::chrono::milliseconds time);
  // The body bytes written so far by write(), readable from other threads.
  std::uint64_t bytes_written() const { return written_.load(); }

 private:
  bool fill();  // reads more bytes into pending_; false at the end of the stream

  SSL* ssl_;
  int fd_;
  std::string pending_;
  std::atomic<std::uint64_t> written_{0};
};

using Script = std::function<void(ServerConnection&)>;

class ScriptedServer {
 public:
  ScriptedServer(const CertificateAndKey& certificate, Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Shrinks the receive buffer of the connections accepted from now on, so that a script that
  // reads slowly holds the client back after a few KiB instead of megabytes (the client's TCP
  // then also keeps its send buffer small).
  void limit_receive_buffers(int bytes);

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path) const;
  // "https://localhost:<port>" followed by the path: the same server under another host name.
  std::string localhost_url(std::string_view path) const;
  // Connections whose TLS handshake succeeded.
  int connections() const { return connections_.load(); }
  // Connections whose TLS handshake failed (the client refused the certificate).
  int failed_handshakes() const { return failed_handshakes_.load(); }
  // Connections whose TLS handshake resumed a session of an earlier connection.
  int resumed_connections() const { return resumed_connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  std::shared_ptr<SSL_CTX> context_;
  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> failed_handshakes_{0};
  std::atomic<int> resumed_connections_{0};
  std::mutex mutex_;  // guards open_fds_ and workers_
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 on which nobody listens.
std::uint16_t unused_port();

}  // namespace quenbar::testing
