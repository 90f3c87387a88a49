/*
 * Connects libcurl's event interface to Asio. curl calls on_socket and on_timer to say which
 * readiness and which time-out it needs; the resulting waits end in socket_action, which lets curl
 * do its work and then hands finished transfers their result through on_done. What curl does there
 * may call on_socket and on_timer again, which keeps the cycle going. sockets_ and active_ have no
 * lock of their own and rely on the strand, while the two counters are atomic.
 */
#include "platform/http/curl_pool.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <chrono>
#include <system_error>

#include "platform/http/io_thread.hpp"
#include "platform/http/transfer.hpp"

namespace quenbar::http::detail {

Expected<std::shared_ptr<CurlPool>, std::string> CurlPool::create(
    runtime::Runtime& runtime, std::size_t thread, std::shared_ptr<CurlShare> share) {
  CurlMulti multi(curl_multi_init());
  if (!multi)
    return unexpected(std::string("libcurl could not create its connection pool"));
  // curl gets the pool as a raw pointer, so the callbacks are installed only once the object has
  // its final address. The shared_ptr is also what makes weak_from_this work in the waits.
  std::shared_ptr<CurlPool> pool(new CurlPool(runtime, thread, std::move(share), std::move(multi)));
  CURLM* handle = pool->multi_.get();
  if (curl_multi_setopt(handle, CURLMOPT_SOCKETFUNCTION, &CurlPool::on_socket) != CURLM_OK ||
      curl_multi_setopt(handle, CURLMOPT_SOCKETDATA, pool.get()) != CURLM_OK ||
      curl_multi_setopt(handle, CURLMOPT_TIMERFUNCTION, &CurlPool::on_timer) != CURLM_OK ||
      curl_multi_setopt(handle, CURLMOPT_TIMERDATA, pool.get()) != CURLM_OK) {
    return unexpected(std::string("libcurl could not be driven by the runtime"));
  }
  return pool;
}

CurlPool::CurlPool(runtime::Runtime& runtime, std::size_t thread, std::shared_ptr<CurlShare> share,
                   CurlMulti multi)
    : runtime_(&runtime),
      strand_(asio::make_strand(http_io_context(thread))),
      share_(std::move(share)),
      multi_(std::move(multi)),
      timer_(strand_) {}

CurlPool::~CurlPool() {
  // curl closes its cached connections while it is cleaned up; by then Asio must no longer watch
  // those fds, and the callbacks must not reach this half-destroyed object.
  curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, nullptr);
  for (auto& [fd, socket] : sockets_) {
    socket->released = true;
    std::error_code ignored;
    socket->descriptor.cancel(ignored);
    (void)socket->descriptor.release();
  }
  sockets_.clear();
  // Done by hand while the other members still exist: closing cached connections can call
  // on_close_socket, which uses sockets_ and open_sockets_. Left to member destruction, multi_
  // would go after both.
  multi_.reset();
}

bool CurlPool::add(std::shared_ptr<Transfer> transfer) {
  // When curl refuses the handle, active_ stays untouched and the pool keeps no reference to the
  // transfer.
  if (curl_multi_add_handle(multi_.get(), transfer->easy()) != CURLM_OK)
    return false;
  Transfer* key = transfer.get();
  active_.emplace(key, std::move(transfer));
  return true;
}

// Does nothing for a transfer that was never added or that collect_finished has already taken out,
// so a late call does no harm.
void CurlPool::remove(Transfer& transfer) {
  auto it = active_.find(&transfer);
  if (it == active_.end())
    return;
  // Keep the transfer alive until curl has let go of its handle.
  auto keep = std::move(it->second);
  active_.erase(it);
  curl_multi_remove_handle(multi_.get(), transfer.easy());
}

int CurlPool::on_socket(CURL*, curl_socket_t fd, int what, void* pool, void*) {
  auto* self = static_cast<CurlPool*>(pool);
  if (what == CURL_POLL_REMOVE) {
    self->forget(fd);
  } else {
    self->watch(fd, what);
  }
  return 0;
}

// With 5 open sockets and 3 placed transfers the result is 2; with 2 open and 3 placed it is 0,
// where a plain unsigned subtraction would wrap.
std::size_t CurlPool::idle_connections() const noexcept {
  const std::size_t open = open_sockets_.load(std::memory_order_relaxed);
  const std::size_t busy = placed();
  return open > busy ? open - busy : 0;
}

curl_socket_t CurlPool::on_open_socket(void* pool, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<CurlPool*>(pool);
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD) {
    self->forget(fd);
    self->open_sockets_.fetch_add(1, std::memory_order_relaxed);
  }
  return fd;
}

int CurlPool::on_close_socket(void* pool, curl_socket_t fd) {
  auto* self = static_cast<CurlPool*>(pool);
  self->forget(fd);
  // A socket closed without passing here was counted once too often; the count never wraps.
  std::size_t open = self->open_sockets_.load(std::memory_order_relaxed);
  // A failed exchange loads the current count into open, so the test against zero is made afresh
  // on each round.
  while (open > 0 &&
         !self->open_sockets_.compare_exchange_weak(open, open - 1, std::memory_order_relaxed)) {
  }
  return ::close(fd);
}

int CurlPool::on_timer(CURLM*, long timeout_ms, void* pool) {
  static_cast<CurlPool*>(pool)->set_timer(timeout_ms);
  return 0;
}

void CurlPool::watch(curl_socket_t fd, int what) {
  auto& socket = sockets_[fd];
  if (!socket) {
    socket = std::make_shared<Socket>(strand_);
    std::error_code error;
    socket->descriptor.assign(fd, error);
    if (error) {
      // Removes the entry made by the lookup above, so that a later call for this fd starts
      // afresh. The reference socket is dangling from here on.
      sockets_.erase(fd);
      return;
    }
  }
  // Replaces the earlier wish instead of adding to it. A wait already pending for a direction no
  // longer wanted is left to run, and its handler ignores the result.
  socket->wanted = what;
  if ((what & CURL_POLL_IN) != 0)
    wait(socket, fd, true);
  if ((what & CURL_POLL_OUT) != 0)
    wait(socket, fd, false);
}

void CurlPool::forget(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end())
    return;
  auto socket = std::move(it->second);
  sockets_.erase(it);
  // Cancelling cannot reach a handler that is already queued with success; this flag, which the
  // handler shares through its own shared_ptr, stops it from reporting an fd that curl has given
  // up.
  socket->released = true;
  // The pending waits complete with operation_aborted; the fd stays open for curl to close.
  std::error_code ignored;
  socket->descriptor.cancel(ignored);
  (void)socket->descriptor.release();
}

// Starts one single-shot readiness wait, at most one per direction. The handler holds the pool
// only weakly, so a quiet connection does not keep the pool alive.
void CurlPool::wait(const std::shared_ptr<Socket>& socket, curl_socket_t fd, bool for_read) {
  bool& pending = for_read ? socket->read_pending : socket->write_pending;
  if (pending)
    return;
  pending = true;
  socket->descriptor.async_wait(
      for_read ? asio::posix::stream_descriptor::wait_read
               : asio::posix::stream_descriptor::wait_write,
      asio::bind_executor(strand_,
                          [weak = weak_from_this(), socket, fd, for_read](std::error_code error) {
                            (for_read ? socket->read_pending : socket->write_pending) = false;
                            // The pending flag is already cleared here, so a watch() that curl
                            // triggers inside socket_action can start the next wait itself.
                            auto self = weak.lock();
                            if (!self || socket->released || error)
                              return;
                            const int bit = for_read ? CURL_POLL_IN : CURL_POLL_OUT;
                            if ((socket->wanted & bit) == 0)
                              return;
                            self->socket_action(fd, for_read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                            // curl may have changed its wish or dropped the socket during the
                            // call, so both are looked at again. If watch() has already started a
                            // new wait, wait() returns at once.
                            if (!socket->released && (socket->wanted & bit) != 0)
                              self->wait(socket, fd, for_read);
                          }));
}

// A negative value means that curl wants no timer. Zero also goes through the timer, because curl
// must not be re-entered from its own callback. Setting a new expiry cancels the previous wait,
// whose handler then ends on the error.
void CurlPool::set_timer(long timeout_ms) {
  if (timeout_ms < 0) {
    timer_.cancel();
    return;
  }
  timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](std::error_code error) {
    if (error)
      return;
    if (auto self = weak.lock())
      self->socket_action(CURL_SOCKET_TIMEOUT, 0);
  }));
}

void CurlPool::socket_action(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), fd, events, &running);
  // Any call into curl may finish transfers, including others than the one on this fd.
  collect_finished();
}

void CurlPool::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE)
      continue;
    // Handle and result are copied out first, because the message is no longer valid once the
    // handle is removed.
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    char* owner = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
    // The private pointer serves only as a key for the lookup and is not dereferenced.
    auto it = active_.find(reinterpret_cast<Transfer*>(owner));
    if (it == active_.end()) {
      curl_multi_remove_handle(multi_.get(), easy);
      continue;
    }
    // The transfer leaves active_ and the multi handle before on_done runs, so a remove() from
    // there finds nothing to do; the local pointer keeps it alive meanwhile.
    auto transfer = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_.get(), easy);
    transfer->on_done(result);
  }
}

}  // namespace quenbar::http::detail
