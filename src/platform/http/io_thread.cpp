#include "platform/http/io_thread.hpp"

#include <asio/executor_work_guard.hpp>
#include <thread>

namespace quenbar::http::detail {

namespace {

class IoThread {
 public:
  IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~IoThread() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& io() noexcept { return io_; }

 private:
  asio::io_context io_{1};  // one thread: no locking inside the scheduler
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

// On the heap and never destroyed: the process ends through exit() while tasks on the runtime's
// workers still hand transfers to this thread, and a destroyed io_context would be touched.
asio::io_context& http_io_context() {
  static IoThread* const thread = new IoThread;
  return thread->io();
}

}  // namespace quenbar::http::detail
