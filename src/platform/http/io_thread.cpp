#include "platform/http/io_thread.hpp"

#include <algorithm>
#include <array>
#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <mutex>
#include <thread>

namespace quenbar::http::detail {

namespace {

// More threads than this bring nothing for the handful of parallel downloads the program runs;
// half the cores leaves the others to the writes, the runtime and the desktop.
constexpr std::size_t kMaxHttpThreads = 4;

class IoThread {
 public:
  IoThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~IoThread() {
    work_.reset();
    // Handlers still queued are not run; join() then keeps io_ alive until run() has returned.
    io_.stop();
    thread_.join();
  }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& io() noexcept { return io_; }

 private:
  asio::io_context io_{1};  // one thread: no locking inside the scheduler
  // Keeps run() from returning while idle, so it must be built before thread_.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

std::size_t http_thread_count() noexcept {
  static const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxHttpThreads);
  return count;
}

// On the heap and never destroyed: the process ends through exit() while tasks on the runtime's
// workers still hand transfers to these threads, and a destroyed io_context would be touched.
asio::io_context& http_io_context(std::size_t index) {
  static std::array<std::atomic<IoThread*>, kMaxHttpThreads> threads{};
  static std::mutex starting;
  IoThread* thread = threads.at(index).load(std::memory_order_acquire);
  if (thread == nullptr) {
    std::lock_guard guard(starting);
    thread = threads[index].load(std::memory_order_relaxed);
    if (thread == nullptr) {
      thread = new IoThread;
      threads[index].store(thread, std::memory_order_release);
    }
  }
  return thread->io();
}

}  // namespace quenbar::http::detail
