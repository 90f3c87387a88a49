#include "platform/runtime/runtime.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/error.hpp>
#include <asio/strand.hpp>
#include <iostream>

namespace quenbar::runtime {

namespace {

thread_local const Runtime* current_worker_runtime = nullptr;

unsigned worker_count(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(2u, std::thread::hardware_concurrency());
}

// The outermost frame of every task: a task aborted before its first step runs nothing.
Task<void> run_task(std::shared_ptr<detail::TaskState> state, Task<void> task) {
  if (state->abort_requested.load()) co_return;
  co_await std::move(task);
}

}  // namespace

void report_task_failure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "quenbar-download: Aufgabe mit unerwartetem Fehler beendet: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "quenbar-download: Aufgabe mit unerwartetem Fehler beendet\n";
  }
}

Runtime::Runtime(Options options)
    : work_(asio::make_work_guard(io_)), blocking_pool_(std::max(1u, options.blocking_threads)) {
  const unsigned count = worker_count(options.worker_threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      current_worker_runtime = this;
      io_.run();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_pool_.stop();
  blocking_pool_.join();
}

bool Runtime::on_worker_thread() const noexcept { return current_worker_runtime == this; }

JoinHandle Runtime::spawn(Task<void> task, FailureHandler on_failure) {
  auto state = std::make_shared<detail::TaskState>(asio::make_strand(io_));
  asio::co_spawn(state->strand, run_task(state, std::move(task)),
                 asio::bind_cancellation_slot(
                     state->signal.slot(),
                     [state, on_failure = std::move(on_failure)](std::exception_ptr error) {
                       state->finish();
                       if (error && !(state->abort_requested.load() && is_abort(error))) {
                         on_failure(error);
                       }
                     }));
  return JoinHandle(std::move(state));
}

}  // namespace quenbar::runtime
