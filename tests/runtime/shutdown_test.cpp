// Shutting the runtime down: live tasks are aborted and unwound before the workers stop, so that
// locks, handles and waiters that outlive the runtime hold nothing of it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/runtime/fair_lock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::FifoMutex;
using runtime::JoinHandle;
using runtime::Runtime;
using runtime::RwLock;
using runtime::Task;

// Leaving the inner block destroys the runtime, and that is the shutdown under test. By then one
// task sleeps while holding the write lock, one is queued for a read lock and one was spawned to
// join the first. The checks after the block therefore see only what the destructor left behind.
TEST(Shutdown, AbortsWaitingTasksAndRunsNoFurtherStep) {
  // Declared before the runtime, so they outlive it.
  RwLock<int> lock;
  FailureLog failures;
  std::vector<JoinHandle> handles;
  // Each task raises this after its last co_await, so anything but 0 at the end means that a body
  // ran on instead of being unwound.
  std::atomic<int> steps_after{0};
  {
    Runtime rt({.worker_threads = 2});
    auto held = std::make_shared<std::optional<RwLock<int>::WriteGuard>>();
    // State goes in as parameters because the coroutine keeps those in its frame; captures would
    // belong to the lambda object, which is gone at the end of this statement.
    handles.push_back(rt.spawn(
        [](RwLock<int>& l, std::shared_ptr<std::optional<RwLock<int>::WriteGuard>> keep,
           std::atomic<int>& after) -> Task<void> {
          keep->emplace(co_await l.write());
          co_await runtime::sleep(24h);  // aborted while holding the lock
          ++after;
        }(lock, held, steps_after),
        failures.handler()));
    ASSERT_TRUE(eventually([&] { return !lock.try_read(); }));
    // Leaves the task's own pointer as the last owner of the guard, so the write lock comes free
    // exactly when the task's frame is destroyed.
    held.reset();
    handles.push_back(rt.spawn(
        [](RwLock<int>& l, std::atomic<int>& after) -> Task<void> {
          auto guard = co_await l.read();  // aborted in the queue
          ++after;
        }(lock, steps_after),
        failures.handler()));
    // Without this wait the shutdown could abort the reader before it started, and the removal
    // from the lock's queue would go untested.
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    handles.push_back(rt.spawn(
        [](JoinHandle other, std::atomic<int>& after) -> Task<void> {
          // The first task ends during the shutdown, which is just what this join waits for; even
          // so, the joiner must not get to the next line.
          co_await other.join();
          ++after;
        }(handles.front(), steps_after),
        failures.handler()));
  }
  for (const auto& handle : handles)
    EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(steps_after.load(), 0);
  EXPECT_EQ(failures.count(), 0u);
  EXPECT_EQ(lock.waiting(), 0u);
  // Succeeds only if unwinding the first task gave up its write guard and the aborted reader left
  // no hold behind.
  EXPECT_TRUE(lock.try_write());
  // Handles that outlive the runtime are still safe to use.
  handles.front().abort();
  handles.front().wait_blocking();
}

// Shuts the runtime down on a thread of its own and checks that shutdown returns only after
// `release` is set.
void expect_shutdown_waits_until(Runtime& rt, std::promise<void>& release) {
  std::atomic<bool> shut_down{false};
  std::thread stopper([&] {
    rt.shutdown();
    shut_down = true;
  });
  std::this_thread::sleep_for(50ms);  // only gives shutdown the chance to return too early
  EXPECT_FALSE(shut_down.load());
  release.set_value();
  stopper.join();
  EXPECT_TRUE(shut_down.load());
}

TEST(Shutdown, WaitsForABlockingCallAndRunsNothingAfterIt) {
  auto rt = std::make_unique<Runtime>(Runtime::Options{.worker_threads = 2});
  std::promise<void> in_call;
  std::promise<void> release;
  std::atomic<int> steps_after{0};
  JoinHandle task =
      rt->spawn([](Runtime& r, std::promise<void>& entered, std::shared_future<void> go,
                   std::atomic<int>& after) -> Task<void> {
        co_await r.blocking([&] {
          entered.set_value();
          go.wait();
        });
        ++after;
      }(*rt, in_call, release.get_future().share(), steps_after));
  in_call.get_future().wait();

  expect_shutdown_waits_until(*rt, release);
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(steps_after.load(), 0);
}

TEST(Shutdown, WaitsForAHandOverFromAnotherThread) {
  // A thread outside the runtime resumes the last task and is still inside the hand-over when
  // the task has ended: the runtime must not be freed under it.
  auto rt = std::make_unique<Runtime>(Runtime::Options{.worker_threads = 2});
  std::promise<void> in_hand_over;
  std::promise<void> release;
  std::thread outsider([&] {
    rt->hand_over([&] {
      in_hand_over.set_value();
      release.get_future().wait();
    });
  });
  in_hand_over.get_future().wait();

  expect_shutdown_waits_until(*rt, release);
  outsider.join();
}

TEST(Shutdown, LaterTasksRunNothingAndBlockOnReportsTheAbort) {
  Runtime rt({.worker_threads = 2});
  rt.shutdown();
  rt.shutdown();
  std::atomic<bool> ran{false};
  JoinHandle late = rt.spawn([](std::atomic<bool>& r) -> Task<void> {
    r = true;
    co_return;
  }(ran));
  // Checked without polling, since a handle from a runtime already shut down must report the end
  // as soon as spawn returns.
  EXPECT_TRUE(late.is_finished());
  late.abort();
  late.wait_blocking();
  EXPECT_FALSE(ran.load());
  try {
    rt.block_on([]() -> Task<int> { co_return 1; }());
    ADD_FAILURE() << "block_on after shutdown returned";
  } catch (const std::system_error&) {
    // The type alone would also let through other system errors, so is_abort has to confirm that
    // this one stands for the abort.
    EXPECT_TRUE(runtime::is_abort(std::current_exception()));
  }
}

// Thousands of runtimes, each started with a mix of tasks that sleep (on the real clock and on a
// manual one), tick, queue at locks, join each other and sit in blocking calls, some aborted at
// once, some after a while, and then shut down with the rest still running. A round that does not
// end (a hang anywhere) trips the watchdog. The rounds stop early when the time budget is spent,
// so a slow machine (a sanitizer build on a busy CI host) runs fewer of them instead of failing.
TEST(ShutdownStress, SpawnAbortAndShutDownThousandsOfTimes) {
  constexpr int max_rounds = 2000;
  constexpr int min_rounds = 100;
  constexpr auto time_budget = std::chrono::seconds(60);
  std::atomic<int> failures_seen{0};
  std::atomic<int> unfinished{0};
  int rounds_run = 0;
  run_with_watchdog(std::chrono::seconds(60), [&](const std::function<void()>& progressed) {
    std::mt19937 random(20261221);
    const auto stop_at = std::chrono::steady_clock::now() + time_budget;
    for (int round = 0;
         round < max_rounds && (round < min_rounds || std::chrono::steady_clock::now() < stop_at);
         ++round, ++rounds_run, progressed()) {
      FifoMutex<int> fifo;  // outlive the runtime
      RwLock<int> rw;
      runtime::ManualClock clock;
      FailureLog failures;
      std::vector<JoinHandle> handles;
      {
        Runtime rt({.worker_threads = 1 + static_cast<unsigned>(round % 3), .blocking_threads = 2});
        const int tasks = 4 + static_cast<int>(random() % 8);
        for (int i = 0; i < tasks; ++i) {
          Task<void> body = [](int kind, Runtime& r, FifoMutex<int>& f, RwLock<int>& l,
                               const runtime::ManualClock& c,
                               JoinHandle other) -> Task<void> {
            switch (kind) {
              case 0:
                co_await runtime::sleep(std::chrono::microseconds(50));
                break;
              case 1: {
                auto guard = co_await f.lock();
                ++*guard;
                co_await runtime::sleep(0ms);
                break;
              }
              case 2: {
                auto guard = co_await l.read();
                co_await runtime::sleep(0ms);
                break;
              }
              case 3: {
                auto guard = co_await l.write();
                co_await runtime::sleep(std::chrono::microseconds(20));
                break;
              }
              case 4:
                co_await other.join();
                break;
              case 5:
                co_await r.blocking([] { std::this_thread::yield(); });
                break;
              case 6:
                co_await runtime::sleep(1ms, c);
                break;
              default: {
                runtime::Interval interval(r.executor(), std::chrono::microseconds(100));
                for (int t = 0; t < 3; ++t)
                  co_await interval.tick();
              }
            }
            co_await runtime::sleep(24h);  // whatever is left at shutdown waits here
          }(static_cast<int>(random() % 8), rt, fifo, rw, clock,
                                                 handles.empty() ? JoinHandle() : handles.back());
          handles.push_back(rt.spawn(std::move(body), failures.handler()));
          switch (random() % 3) {
            case 0:
              handles.back().abort();
              break;
            case 1:
              std::thread([h = handles.back()] { h.abort(); }).detach();
              break;
            default:
              break;
          }
        }
        if (random() % 2 == 0)
          std::this_thread::yield();
        if (random() % 2 == 0)
          clock.advance(1ms);
      }
      for (const auto& handle : handles) {
        if (!handle.is_finished())
          ++unfinished;
      }
      failures_seen += static_cast<int>(failures.count());
      if (fifo.waiting() != 0 || rw.waiting() != 0 || clock.pending_sleeps() != 0 ||
          !fifo.try_lock() || !rw.try_write()) {
        ++unfinished;
      }
    }
  });
  EXPECT_EQ(unfinished.load(), 0);
  EXPECT_EQ(failures_seen.load(), 0);
  RecordProperty("rounds", rounds_run);
}

}  // namespace
}  // namespace quenbar::testing
