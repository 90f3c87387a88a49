/*
 * Gives the runtime tests ways to wait for, hold back and record what tasks do on other threads.
 * Conditions are polled against a deadline, failures are gathered under a mutex, and a gate or a
 * held worker blocks on a shared future until a one-time release. The watchdog runs a body on its
 * own thread and ends the process when progress reports stop coming.
 */
#include "support.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quenbar::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (!done()) {
    // Checked after the condition, so even a zero budget gets one try.
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool finishes(const runtime::JoinHandle& handle, std::chrono::milliseconds budget) {
  return eventually([&] { return handle.is_finished(); }, budget);
}

runtime::FailureHandler FailureLog::handler() {
  // Keeps a pointer to this log, which must therefore outlive every task that was given the
  // handler.
  return [this](std::exception_ptr error) {
    std::lock_guard guard(mutex_);
    errors_.push_back(error);
  };
}

std::size_t FailureLog::count() const {
  std::lock_guard guard(mutex_);
  return errors_.size();
}

std::vector<std::string> FailureLog::messages() const {
  std::lock_guard guard(mutex_);
  std::vector<std::string> texts;
  for (const auto& error : errors_) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      texts.emplace_back(e.what());
    } catch (...) {
      texts.emplace_back("(not a std::exception)");
    }
  }
  return texts;
}

void Gate::open() {
  // Setting a promise twice throws, so repeated calls are absorbed here.
  std::call_once(opened_, [this] { promise_.set_value(); });
}

runtime::Task<void> Gate::wait(runtime::Runtime& runtime) const {
  // Named, not a temporary: g++ 12 destroys a lambda temporary inside co_await twice.
  auto wait_for_open = [future = future_] { future.wait(); };
  co_await runtime.blocking(std::move(wait_for_open));
}

WorkerHold::WorkerHold(runtime::Runtime& runtime) {
  std::promise<void> held;
  auto worker_held = held.get_future();
  runtime.spawn([](std::promise<void>& busy, std::shared_future<void> go) -> runtime::Task<void> {
    busy.set_value();
    go.wait();  // blocks the worker on purpose
    co_return;
  }(held, release_.get_future().share()));
  // Returns only once a worker is taken, so with a single worker nothing spawned later can start
  // before release().
  worker_held.wait();
}

void WorkerHold::release() {
  std::call_once(released_, [this] { release_.set_value(); });
}

void run_with_watchdog(std::chrono::seconds stall_budget,
                       const std::function<void(const std::function<void()>& progressed)>& body) {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t progress = 0;
  bool done = false;
  std::thread worker([&] {
    body([&] {
      std::lock_guard guard(mutex);
      ++progress;
      changed.notify_all();
    });
    std::lock_guard guard(mutex);
    done = true;
    changed.notify_all();
  });
  std::unique_lock guard(mutex);
  while (!done) {
    const std::uint64_t seen = progress;
    // Each report restarts the budget: with 60 s, a body that reports every 50 s runs on, however
    // long it takes in total.
    if (!changed.wait_for(guard, stall_budget, [&] { return done || progress != seen; })) {
      std::fprintf(stderr, "watchdog: no progress for %lld s after %llu steps, the run hangs\n",
                   static_cast<long long>(stall_budget.count()),
                   static_cast<unsigned long long>(progress));
      std::fflush(stderr);
      std::abort();
    }
  }
  guard.unlock();
  worker.join();
}

}  // namespace quenbar::testing
