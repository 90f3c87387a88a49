/*
 * Plays scripts against real TLS connections on loopback. One acceptor thread takes connections
 * and starts a worker for each, which does the handshake, runs the script and shuts the socket
 * down. Scripts read through pending_, a buffer of decrypted bytes that fill() extends and
 * read_head() and read() consume from the front, so bytes past one request stay for the next call.
 * The sockets and workers are listed under mutex_, and the destructor uses these lists to wake,
 * join and close everything.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

#include "support/openssl_owners.hpp"

namespace quenbar::testing {

namespace {

int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so tests running side by side do not collide. The
  // number is read back with getsockname below.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. The casts
// are needed because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives the 6 characters from position
// 4, "/a?b=1".
std::string ReceivedRequest::target() const {
  const auto first = head.find(' ');
  const auto second = head.find(' ', first + 1);
  return head.substr(first + 1, second - first - 1);
}

// When a header is repeated the last value wins, since found is overwritten. A missing header
// gives nothing, an empty one an empty string.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  std::optional<std::string> found;
  // Skips the request line. The loop relies on the head ending with a blank line: that line has no
  // colon, and stepping over it brings start to the end of the head.
  std::size_t start = head.find("\r\n") + 2;
  while (start < head.size()) {
    const auto end = head.find("\r\n", start);
    const std::string_view line(head.data() + start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && same_name(line.substr(0, colon), name)) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      found = std::string(value);
    }
    start = end + 2;
  }
  return found;
}

// Blocks until some data arrives. A clean close and an error both give false, so callers cannot
// tell them apart.
bool ServerConnection::fill() {
  char buffer[16384];
  const int n = SSL_read(ssl_, buffer, sizeof buffer);
  if (n <= 0)
    return false;
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<ReceivedRequest> ServerConnection::read_head() {
  std::size_t end;
  // Searches the whole buffer again after each read, because the four-byte terminator may be split
  // between two reads.
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill())
      return std::nullopt;
  }
  ReceivedRequest request;
  request.head = pending_.substr(0, end + 4);
  // Body bytes that came along with the head stay in pending_ for read().
  pending_.erase(0, end + 4);
  return request;
}

std::optional<ReceivedRequest> ServerConnection::read_request() {
  auto request = read_head();
  if (!request)
    return std::nullopt;
  // Without a Content-Length, body stays empty and any body bytes remain in pending_; a script
  // expecting a chunked body has to read() it itself.
  if (auto length = request->header("Content-Length")) {
    request->body = read(std::stoull(*length));
  }
  return request;
}

std::string ServerConnection::read(std::size_t n) {
  while (pending_.size() < n) {
    if (!fill())
      break;
  }
  const std::size_t take = std::min(n, pending_.size());
  std::string result = pending_.substr(0, take);
  pending_.erase(0, take);
  return result;
}

bool ServerConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // 16384 bytes is the most one TLS record carries. Writing piece by piece lets another thread
    // watch bytes_written() grow while a long write is held back.
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 16384));
    const int n = SSL_write(ssl_, bytes.data(), piece);
    if (n <= 0)
      return false;
    // Counts everything passed to write(), response heads included.
    written_.fetch_add(static_cast<std::uint64_t>(n));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ServerConnection::closed_within(std::chrono::milliseconds time) {
  // Fixed once, so data that keeps trickling in does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (true) {
    // Bytes OpenSSL has already decrypted are invisible to poll on the socket, so poll is used
    // only when none are left.
    if (SSL_pending(ssl_) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd watch{fd_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) == 0)
        return false;
    }
    // Whatever the client still sends is thrown away, not added to pending_, so a script cannot
    // read it afterwards.
    char buffer[4096];
    if (SSL_read(ssl_, buffer, sizeof buffer) <= 0)
      return true;
  }
}

ScriptedServer::ScriptedServer(const CertificateAndKey& certificate, Script script)
    : script_(std::move(script)) {
  // A client that goes away mid-reply must fail the write, not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  context_.reset(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  ossl::check(context_ != nullptr, "SSL_CTX_new");
  auto cert = ossl::cert_from_pem(certificate.certificate_pem);
  auto key = ossl::key_from_pem(certificate.private_key_pem);
  ossl::check(SSL_CTX_use_certificate(context_.get(), cert.get()) == 1, "use_certificate");
  ossl::check(SSL_CTX_use_PrivateKey(context_.get(), key.get()) == 1, "use_PrivateKey");
  // The listener is open before the constructor returns, so a client may connect at once. The
  // thread starts last because it uses the members set above.
  listener_ = listen_on_loopback(port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
  // Set before the shutdown that wakes accept, so that the acceptor finds it and ends instead of
  // trying again.
  stopping_.store(true);
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended, no further sockets or workers can be added to the lists.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard guard(mutex_);
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
    // Moved out so that the joins happen without the lock: each worker takes mutex_ at the end of
    // serve() and would otherwise deadlock with the destructor. The shutdowns above wake workers
    // blocked on their sockets.
    workers.swap(workers_);
  }
  for (auto& worker : workers)
    worker.join();
  for (int fd : open_fds_)
    ::close(fd);
}

void ScriptedServer::limit_receive_buffers(int bytes) {
  // Accepted sockets inherit the listener's buffer size, before their window is first announced.
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::string ScriptedServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string ScriptedServer::localhost_url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

void ScriptedServer::accept_loop() {
  while (!stopping_.load()) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_.load())
        return;
      continue;
    }
    std::lock_guard guard(mutex_);
    // Looks again under the lock, so a connection accepted while the server is stopping is closed
    // here and gets no worker.
    if (stopping_.load()) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedServer::serve(int fd) {
  // SSL_set_fd does not hand over ownership of the socket, so freeing the SSL object leaves fd
  // open for the destructor to close.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) == 1) {
    // Counted before the script runs, so a test that has received a reply already sees its
    // connection in the count.
    connections_.fetch_add(1);
    if (SSL_session_reused(ssl.get()) == 1)
      resumed_connections_.fetch_add(1);
    ServerConnection connection(ssl.get(), fd);
    script_(connection);
    // Sends the TLS close notice without waiting for the client's, so even a reply cut short by
    // its script ends with an orderly TLS close.
    SSL_shutdown(ssl.get());
  } else {
    failed_handshakes_.fetch_add(1);
    ERR_clear_error();
  }
  std::lock_guard guard(mutex_);
  // Shutting the socket down (not closing it) keeps the fd number from being reused while the
  // destructor may still name it.
  ::shutdown(fd, SHUT_RDWR);
}

// Opens a listener just to learn a free port and closes it again, so that connecting there is
// refused.
std::uint16_t unused_port() {
  std::uint16_t port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace quenbar::testing
