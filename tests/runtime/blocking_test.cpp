// The blocking pool and block_on.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::Runtime;
using runtime::Task;

TEST(Blocking, RunsOffTheWorkersAndResumesOnThem) {
  Runtime rt({.worker_threads = 2, .blocking_threads = 2});
  // Each default is the opposite of what the test expects, so a field that was never assigned
  // makes it fail.
  struct Where {
    bool call_on_worker = true;
    bool before_on_worker = false;
    bool after_on_worker = false;
  };
  Where where = rt.block_on([](Runtime& r) -> Task<Where> {
    Where w;
    w.before_on_worker = r.on_worker_thread();
    // The lambda reports the thread it runs on itself, while the lines around it report the thread
    // of the coroutine before and after the wait.
    w.call_on_worker = co_await r.blocking([&r] { return r.on_worker_thread(); });
    w.after_on_worker = r.on_worker_thread();
    co_return w;
  }(rt));
  EXPECT_TRUE(where.before_on_worker);
  EXPECT_FALSE(where.call_on_worker);
  EXPECT_TRUE(where.after_on_worker);
}

TEST(Blocking, ReturnsValuesAndRethrowsInTheTask) {
  Runtime rt({.worker_threads = 2, .blocking_threads = 2});
  EXPECT_EQ(rt.block_on(rt.blocking([] { return std::string("Über uns"); })), "Über uns");
  // A unique_ptr cannot be copied, so this also shows that results are moved all the way from the
  // call to the caller.
  auto owned = rt.block_on(rt.blocking([] { return std::make_unique<int>(42); }));
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, 42);

  // A call without a result takes the void path; its effect must be visible once block_on returns.
  int side_effect = 0;
  rt.block_on(rt.blocking([&] { side_effect = 1; }));
  EXPECT_EQ(side_effect, 1);

  // The exception of the call reaches the awaiting task with its type and text.
  const std::string caught = rt.block_on([](Runtime& r) -> Task<std::string> {
    try {
      co_await r.blocking([]() -> int { throw std::invalid_argument("keine Datei"); });
    } catch (const std::invalid_argument& e) {
      co_return e.what();
    }
    // Reached only if the co_await did not throw, which makes the comparison below fail.
    co_return "nothing";
  }(rt));
  EXPECT_EQ(caught, "keine Datei");
}

TEST(Blocking, SlowCallsDoNotHoldTheWorkers) {
  // With a single worker, a wait that occupied it would keep the next block_on from ever
  // finishing.
  Runtime rt({.worker_threads = 1, .blocking_threads = 2});
  Gate gate;
  auto stuck = rt.spawn(gate.wait(rt));
  // The only worker is free while the call blocks its pool thread.
  EXPECT_EQ(rt.block_on([]() -> Task<int> {
    co_await runtime::sleep(0ms);
    co_return 9;
  }()),
            9);
  // The gate is still shut, so the second task ran to its end while the first was waiting.
  EXPECT_FALSE(stuck.is_finished());
  gate.open();
  EXPECT_TRUE(finishes(stuck));
}

// The tasks sleep before they finish, so the result, the plain return and the exception are each
// delivered after a suspension.
TEST(BlockOn, GivesTheResultOrRethrows) {
  Runtime rt({.worker_threads = 2});
  EXPECT_EQ(rt.block_on([]() -> Task<int> {
    co_await runtime::sleep(1ms);
    co_return 11;
  }()),
            11);
  rt.block_on([]() -> Task<void> { co_await runtime::sleep(0ms); }());
  EXPECT_THROW(rt.block_on([]() -> Task<int> {
    co_await runtime::sleep(0ms);
    throw std::out_of_range("zu groß");
  }()),
               std::out_of_range);
}

// Both would wait for the worker they run on, for ever.
TEST(BlockOn, ItAndShutdownRefuseToWaitOnAWorkerThread) {
  Runtime rt({.worker_threads = 2});
  const int refused = rt.block_on([](Runtime& r) -> Task<int> {
    // Counts the refusals, one for block_on and one for shutdown, so 2 means that both threw
    // logic_error.
    int count = 0;
    try {
      r.block_on([]() -> Task<void> { co_return; }());
    } catch (const std::logic_error&) {
      ++count;
    }
    try {
      r.shutdown();
    } catch (const std::logic_error&) {
      ++count;
    }
    co_return count;
  }(rt));
  EXPECT_EQ(refused, 2);
  // The refused shutdown must leave the runtime working, so a further task still runs and gives
  // its result.
  EXPECT_EQ(rt.block_on([]() -> Task<int> { co_return 4; }()), 4);
}

}  // namespace
}  // namespace quenbar::testing
