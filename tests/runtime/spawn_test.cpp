// Spawning tasks: join handles, dropped handles, aborts before the start and after the end, and
// what reaches the failure handler.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <system_error>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::JoinHandle;
using runtime::Runtime;
using runtime::Task;

TEST(Spawn, HandleReportsTheEndAndJoinWaitsForIt) {
  Runtime rt({.worker_threads = 4});
  Gate gate;
  std::atomic<int> steps{0};
  JoinHandle worker = rt.spawn([](Gate& g, Runtime& r, std::atomic<int>& n) -> Task<void> {
    ++n;
    co_await g.wait(r);
    ++n;
  }(gate, rt, steps));
  ASSERT_TRUE(eventually([&] { return steps.load() == 1; }));
  EXPECT_FALSE(worker.is_finished());

  // A second task joins the first; both the joiner and the test thread see the end.
  std::atomic<bool> joined{false};
  JoinHandle joiner = rt.spawn([](JoinHandle h, std::atomic<bool>& j) -> Task<void> {
    co_await h.join();
    j = true;
  }(worker, joined));
  gate.open();
  worker.wait_blocking();
  EXPECT_EQ(steps.load(), 2);
  ASSERT_TRUE(finishes(joiner));
  EXPECT_TRUE(joined.load());

  // Joining a task that has already ended returns at once.
  rt.block_on(worker.join());
  EXPECT_TRUE(worker.is_finished());
}

TEST(Spawn, EmptyHandleIsHarmless) {
  JoinHandle none;
  EXPECT_FALSE(none);
  none.abort();
  EXPECT_TRUE(none.is_finished());
  none.wait_blocking();
  Runtime rt({.worker_threads = 2});
  rt.block_on(none.join());
}

TEST(Spawn, DroppingTheHandleLeavesTheTaskRunning) {
  Runtime rt({.worker_threads = 2});
  Gate gate;
  std::promise<void> last_step;
  auto ran = last_step.get_future();
  {
    JoinHandle dropped = rt.spawn([](Gate& g, Runtime& r, std::promise<void>& p) -> Task<void> {
      co_await g.wait(r);
      co_await runtime::sleep(1ms);
      p.set_value();
    }(gate, rt, last_step));
  }
  gate.open();
  EXPECT_EQ(ran.wait_for(generous_wait), std::future_status::ready);
}

// One worker, kept busy by the test, so the task cannot start before the abort.
TEST(Spawn, AbortBeforeTheStartRunsNothing) {
  Runtime rt({.worker_threads = 1});
  FailureLog failures;
  WorkerHold hold(rt);

  std::atomic<bool> started{false};
  JoinHandle never = rt.spawn(
      [](std::atomic<bool>& s) -> Task<void> {
        s = true;
        co_return;
      }(started),
      failures.handler());
  never.abort();
  hold.release();
  ASSERT_TRUE(finishes(never));
  EXPECT_FALSE(started.load());
  EXPECT_EQ(failures.count(), 0u);
}

TEST(Spawn, AbortAfterTheEndIsHarmless) {
  Runtime rt({.worker_threads = 2});
  FailureLog failures;
  std::atomic<int> steps{0};
  JoinHandle done = rt.spawn(
      [](std::atomic<int>& n) -> Task<void> {
        ++n;
        co_return;
      }(steps),
      failures.handler());
  done.wait_blocking();
  done.abort();
  done.abort();
  rt.block_on(done.join());
  EXPECT_TRUE(done.is_finished());
  EXPECT_EQ(steps.load(), 1);
  EXPECT_EQ(failures.count(), 0u);
  // The runtime goes on serving other tasks.
  EXPECT_EQ(rt.block_on([]() -> Task<int> { co_return 7; }()), 7);
}

TEST(FailureHandler, ReceivesWhatEscapesBeforeTheHandleReportsTheEnd) {
  Runtime rt({.worker_threads = 2});
  FailureLog failures;
  JoinHandle failing = rt.spawn(
      []() -> Task<void> {
        co_await runtime::sleep(0ms);
        throw std::runtime_error("kaputt");
      }(),
      failures.handler());
  failing.wait_blocking();
  EXPECT_EQ(failures.messages(), std::vector<std::string>{"kaputt"});
}

TEST(FailureHandler, AbortUnwindingIsNotAFailureButALookAlikeIs) {
  Runtime rt({.worker_threads = 2});
  FailureLog failures;
  JoinHandle aborted =
      rt.spawn([]() -> Task<void> { co_await runtime::sleep(1h); }(), failures.handler());
  aborted.abort();
  aborted.wait_blocking();
  EXPECT_EQ(failures.count(), 0u);

  // The same error thrown by a task that nobody aborted is a bug and is reported.
  JoinHandle look_alike = rt.spawn(
      []() -> Task<void> {
        co_await runtime::sleep(0ms);
        throw std::system_error(asio::error::operation_aborted);
      }(),
      failures.handler());
  look_alike.wait_blocking();
  EXPECT_EQ(failures.count(), 1u);
}

TEST(FailureHandler, ThrowingHandlerDoesNotTakeDownTheWorker) {
  Runtime rt({.worker_threads = 1});
  JoinHandle failing = rt.spawn(
      []() -> Task<void> {
        co_await runtime::sleep(0ms);
        throw std::runtime_error("erster");
      }(),
      [](std::exception_ptr) { throw std::logic_error("zweiter"); });
  failing.wait_blocking();
  EXPECT_EQ(rt.block_on([]() -> Task<int> { co_return 3; }()), 3);
}

}  // namespace
}  // namespace quenbar::testing
