#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quenbar::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (!done()) {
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
  worker_held.wait();
}

void WorkerHold::release() {
  std::call_once(released_, [this] { release_.set_value(); });
}

void run_with_watchdog(std::chrono::seconds budget, const std::function<void()>& body) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    body();
    done.set_value();
  });
  if (finished.wait_for(budget) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: no end after %lld s, the run hangs\n",
                 static_cast<long long>(budget.count()));
    std::fflush(stderr);
    std::abort();
  }
  worker.join();
}

}  // namespace quenbar::testing
