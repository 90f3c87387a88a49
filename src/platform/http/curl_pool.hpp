#pragma once

// One HTTP thread's libcurl multi handle (its connections), driven by Asio. libcurl tells us
// which sockets to watch and when to wake it up; each socket is wrapped in a stream_descriptor
// that only waits for readiness (curl keeps owning and closing the fd), and one steady_timer
// stands for curl's time-out.
//
// Every libcurl call of the pool's transfers happens on the pool's strand, on its HTTP thread,
// because libcurl's handles are not thread-safe; the strand is also where each transfer's own
// state lives. A connection stays in the multi handle that opened it, so its sockets, their
// readiness waits and the socket callbacks all stay on that one thread. The pool keeps every
// transfer that is in the multi handle alive, so no curl callback can reach a freed transfer.
//
// The pool also counts, for the placement of new transfers (CurlPools), the transfers placed on
// it that are not yet done and the sockets it holds open; both are read from other threads.

#include <curl/curl.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/expected.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/curl_share.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::http::detail {

class Transfer;

using Strand = asio::strand<runtime::Executor>;

class CurlPool : public std::enable_shared_from_this<CurlPool> {
 public:
  // A pool on HTTP thread `thread` whose transfers use the shared caches.
  static Expected<std::shared_ptr<CurlPool>, std::string> create(runtime::Runtime& runtime,
                                                                 std::size_t thread,
                                                                 std::shared_ptr<CurlShare> share);

  // May run on any thread; by then no transfer is left in the multi handle (each holds the pool).
  ~CurlPool();
  CurlPool(const CurlPool&) = delete;
  CurlPool& operator=(const CurlPool&) = delete;

  const Strand& strand() const noexcept { return strand_; }
  runtime::Runtime& runtime() const noexcept { return *runtime_; }
  CURLSH* share() const noexcept { return share_->handle(); }

  // A transfer placed on the pool counts from its placement until it is done (taken out of the
  // multi handle, or ended without ever entering it). Any thread.
  void transfer_placed() noexcept { placed_.fetch_add(1, std::memory_order_relaxed); }
  void transfer_done() noexcept { placed_.fetch_sub(1, std::memory_order_relaxed); }
  std::size_t placed() const noexcept { return placed_.load(std::memory_order_relaxed); }
  // Connections that are probably idle in the pool's cache: its open sockets beyond one per
  // placed transfer. An estimate (a connection being set up or closed may be counted either
  // way), good for choosing between pools, never for correctness.
  std::size_t idle_connections() const noexcept;

  // On the strand: hands the transfer's easy handle to the multi handle; false when libcurl
  // refused it.
  bool add(std::shared_ptr<Transfer> transfer);
  // On the strand: takes the transfer out of the multi handle (its connection is closed when the
  // exchange had not ended). Never call it from inside a libcurl callback.
  void remove(Transfer& transfer);

  // Installed as every transfer's CURLOPT_CLOSESOCKETFUNCTION with the pool as its data. curl may
  // report a socket as removed only after it has closed it, when its number may already belong
  // to a file or socket opened by another thread; so Asio lets go of the fd here, before the
  // close, and the later removal finds nothing left to do.
  static int on_close_socket(void* pool, curl_socket_t fd);
  // Installed as every transfer's CURLOPT_OPENSOCKETFUNCTION with the pool as its data. Not every
  // socket curl closes passes through on_close_socket; a new socket with the number of one still
  // watched proves the old one gone, so its stale watch is dropped before curl can ask for the
  // new one to be watched.
  static curl_socket_t on_open_socket(void* pool, curlsocktype purpose, curl_sockaddr* address);

 private:
  struct Socket {
    explicit Socket(const Strand& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool read_pending = false;
    bool write_pending = false;
    bool released = false;
  };

  CurlPool(runtime::Runtime& runtime, std::size_t thread, std::shared_ptr<CurlShare> share,
           CurlMulti multi);

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* pool, void* socket);
  static int on_timer(CURLM* multi, long timeout_ms, void* pool);

  void watch(curl_socket_t fd, int what);
  void forget(curl_socket_t fd);
  void wait(const std::shared_ptr<Socket>& socket, curl_socket_t fd, bool for_read);
  void set_timer(long timeout_ms);
  void socket_action(curl_socket_t fd, int events);
  void collect_finished();

  runtime::Runtime* runtime_;
  Strand strand_;
  std::shared_ptr<CurlShare> share_;  // outlives the multi handle, which may still use it
  CurlMulti multi_;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
  std::atomic<std::size_t> placed_{0};
  std::atomic<std::size_t> open_sockets_{0};
};

}  // namespace quenbar::http::detail
