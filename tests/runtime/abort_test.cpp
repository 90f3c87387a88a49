// abort() from another thread stops a task at its next suspension point, whatever it waits for,
// and none of its remaining steps run.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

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

// Everything a waiting task can wait for, each one held by the test so that the wait lasts.
struct WaitEnv {
  explicit WaitEnv(Runtime& r) : rt(r) {
    held_for_write.emplace(rt.block_on(write_locked.write()));
    held_for_read.emplace(rt.block_on(read_locked.read()));
    held_fifo.emplace(rt.block_on(fifo.lock()));
    endless = rt.spawn([]() -> Task<void> { co_await runtime::sleep(24h); }());
  }
  ~WaitEnv() { endless.abort(); }

  Runtime& rt;
  runtime::ManualClock clock;
  RwLock<int> write_locked;  // a reader has to wait
  RwLock<int> read_locked;   // a writer has to wait
  FifoMutex<int> fifo;
  std::optional<RwLock<int>::WriteGuard> held_for_write;
  std::optional<RwLock<int>::ReadGuard> held_for_read;
  std::optional<FifoMutex<int>::Guard> held_fifo;
  JoinHandle endless;

  std::atomic<bool> arrived{false};
  std::atomic<int> steps_after{0};
};

struct WaitCase {
  const char* name;
  Task<void> (*wait)(WaitEnv&);
  std::size_t (*queued)(const WaitEnv&);  // tasks queued at the waited-for lock, if any
};

Task<void> wait_sleep(WaitEnv& env) {
  env.arrived = true;
  co_await runtime::sleep(24h);
  ++env.steps_after;
}

Task<void> wait_tick(WaitEnv& env) {
  runtime::Interval interval(env.rt.executor(), 24h);
  co_await interval.tick();  // the first tick is immediate
  env.arrived = true;
  co_await interval.tick();
  ++env.steps_after;
}

Task<void> wait_manual_sleep(WaitEnv& env) {
  env.arrived = true;
  co_await runtime::sleep(2s, env.clock);
  ++env.steps_after;
}

Task<void> wait_manual_tick(WaitEnv& env) {
  runtime::Interval interval(env.rt.executor(), 500ms, env.clock);
  co_await interval.tick();
  env.arrived = true;
  co_await interval.tick();
  ++env.steps_after;
}

Task<void> wait_read(WaitEnv& env) {
  env.arrived = true;
  auto guard = co_await env.write_locked.read();
  ++env.steps_after;
}

Task<void> wait_write(WaitEnv& env) {
  env.arrived = true;
  auto guard = co_await env.read_locked.write();
  ++env.steps_after;
}

Task<void> wait_fifo(WaitEnv& env) {
  env.arrived = true;
  auto guard = co_await env.fifo.lock();
  ++env.steps_after;
}

Task<void> wait_join(WaitEnv& env) {
  env.arrived = true;
  co_await env.endless.join();
  ++env.steps_after;
}

const WaitCase wait_cases[] = {
    {"sleep", wait_sleep, nullptr},
    {"interval_tick", wait_tick, nullptr},
    {"manual_clock_sleep", wait_manual_sleep,
     [](const WaitEnv& e) { return e.clock.pending_sleeps(); }},
    {"manual_clock_tick", wait_manual_tick,
     [](const WaitEnv& e) { return e.clock.pending_sleeps(); }},
    {"rwlock_read", wait_read, [](const WaitEnv& e) { return e.write_locked.waiting(); }},
    {"rwlock_write", wait_write, [](const WaitEnv& e) { return e.read_locked.waiting(); }},
    {"fifo_mutex", wait_fifo, [](const WaitEnv& e) { return e.fifo.waiting(); }},
    {"join", wait_join, nullptr},
};

class AbortAtWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AbortAtWait, StopsThereAndRunsNoFurtherStep) {
  Runtime rt({.worker_threads = 4});
  FailureLog failures;
  WaitEnv env(rt);
  const WaitCase& c = GetParam();
  JoinHandle task = rt.spawn(
      [](WaitEnv& e, Task<void> (*wait)(WaitEnv&)) -> Task<void> {
        co_await wait(e);
        ++e.steps_after;
      }(env, c.wait),
      failures.handler());
  ASSERT_TRUE(eventually([&] { return env.arrived.load(); }));
  if (c.queued) {
    ASSERT_TRUE(eventually([&] { return c.queued(env) == 1; }));
  }

  std::thread([&] { task.abort(); }).join();
  ASSERT_TRUE(finishes(task));
  EXPECT_EQ(env.steps_after.load(), 0);
  EXPECT_EQ(failures.count(), 0u);
  EXPECT_FALSE(env.endless.is_finished());
  if (c.queued) {
    EXPECT_EQ(c.queued(env), 0u);
  }

  // The aborted waiter took nothing with it: once the test lets go, every lock is free.
  env.held_for_write.reset();
  env.held_for_read.reset();
  env.held_fifo.reset();
  EXPECT_TRUE(env.write_locked.try_write());
  EXPECT_TRUE(env.read_locked.try_write());
  EXPECT_TRUE(env.fifo.try_lock());
}

INSTANTIATE_TEST_SUITE_P(EachWait, AbortAtWait, ::testing::ValuesIn(wait_cases),
                         case_name<::testing::TestParamInfo<WaitCase>>);

TEST(AbortInBlockingCall, StopsWhenTheCallReturnsAndRunsNothingAfter) {
  Runtime rt({.worker_threads = 2, .blocking_threads = 2});
  FailureLog failures;
  std::promise<void> in_call;
  std::promise<void> release;
  std::atomic<bool> call_completed{false};
  std::atomic<int> steps_after{0};
  JoinHandle task = rt.spawn(
      [](Runtime& r, std::promise<void>& entered, std::shared_future<void> go,
         std::atomic<bool>& completed, std::atomic<int>& after) -> Task<void> {
        const int value = co_await r.blocking([&] {
          entered.set_value();
          go.wait();
          completed = true;
          return 1;
        });
        after += value;
        co_await runtime::sleep(0ms);
        ++after;
      }(rt, in_call, release.get_future().share(), call_completed, steps_after),
      failures.handler());
  in_call.get_future().wait();
  task.abort();
  // The call cannot be interrupted, so the task is still inside it.
  EXPECT_FALSE(task.is_finished());
  release.set_value();
  ASSERT_TRUE(finishes(task));
  EXPECT_TRUE(call_completed.load());
  EXPECT_EQ(steps_after.load(), 0);
  EXPECT_EQ(failures.count(), 0u);
}

// A wake-up that is already on its way when the abort arrives. On a single worker the holder's
// abort is queued on the waiter's strand just before the wake-up, so the order is fixed; the
// waiter must stop at its wait all the same and must not keep what it was granted.
struct RaceEnv {
  explicit RaceEnv(Runtime& r) : rt(r) {}
  Runtime& rt;
  Gate go;
  runtime::ManualClock clock;
  FifoMutex<int> fifo;
  RwLock<int> rw;
  JoinHandle holder;
  JoinHandle waiter;  // set by the test before it opens the gate
  std::atomic<bool> holding{false};
  std::atomic<bool> arrived{false};
  std::atomic<int> steps_after{0};
};

struct RaceCase {
  const char* name;
  Task<void> (*hold)(RaceEnv&);  // holds what the waiter waits for, then aborts and wakes it
  Task<void> (*wait)(RaceEnv&);
  std::size_t (*queued)(const RaceEnv&);
};

Task<void> hold_fifo(RaceEnv& env) {
  auto guard = co_await env.fifo.lock();
  env.holding = true;
  co_await env.go.wait(env.rt);
  env.waiter.abort();
  guard.unlock();
}

Task<void> hold_rw(RaceEnv& env) {
  auto guard = co_await env.rw.write();
  env.holding = true;
  co_await env.go.wait(env.rt);
  env.waiter.abort();
  guard.unlock();
}

Task<void> end_after_abort(RaceEnv& env) {
  env.holding = true;
  co_await env.go.wait(env.rt);
  env.waiter.abort();
}

Task<void> abort_then_advance(RaceEnv& env) {
  env.holding = true;
  co_await env.go.wait(env.rt);
  env.waiter.abort();
  env.clock.advance(1s);
}

Task<void> race_wait_fifo(RaceEnv& env) {
  env.arrived = true;
  auto guard = co_await env.fifo.lock();
  ++env.steps_after;
}

Task<void> race_wait_read(RaceEnv& env) {
  env.arrived = true;
  auto guard = co_await env.rw.read();
  ++env.steps_after;
}

Task<void> race_wait_manual_sleep(RaceEnv& env) {
  env.arrived = true;
  co_await runtime::sleep(1s, env.clock);
  ++env.steps_after;
}

Task<void> race_wait_join(RaceEnv& env) {
  env.arrived = true;
  co_await env.holder.join();
  ++env.steps_after;
}

const RaceCase race_cases[] = {
    {"fifo_grant", hold_fifo, race_wait_fifo, [](const RaceEnv& e) { return e.fifo.waiting(); }},
    {"rwlock_grant", hold_rw, race_wait_read, [](const RaceEnv& e) { return e.rw.waiting(); }},
    {"join_end", end_after_abort, race_wait_join, nullptr},
    {"manual_clock_wake", abort_then_advance, race_wait_manual_sleep,
     [](const RaceEnv& e) { return e.clock.pending_sleeps(); }},
};

class AbortRacingWakeUp : public ::testing::TestWithParam<RaceCase> {};

TEST_P(AbortRacingWakeUp, AbortQueuedFirstWins) {
  Runtime rt({.worker_threads = 1, .blocking_threads = 2});
  FailureLog failures;
  RaceEnv env(rt);
  const RaceCase& c = GetParam();
  env.holder = rt.spawn(c.hold(env), failures.handler());
  ASSERT_TRUE(eventually([&] { return env.holding.load(); }));
  env.waiter = rt.spawn(
      [](RaceEnv& e, Task<void> (*wait)(RaceEnv&)) -> Task<void> {
        co_await wait(e);
        ++e.steps_after;
      }(env, c.wait),
      failures.handler());
  ASSERT_TRUE(eventually([&] { return env.arrived.load(); }));
  if (c.queued) {
    ASSERT_TRUE(eventually([&] { return c.queued(env) == 1; }));
  }

  env.go.open();
  ASSERT_TRUE(finishes(env.waiter));
  ASSERT_TRUE(finishes(env.holder));
  EXPECT_EQ(env.steps_after.load(), 0);
  EXPECT_EQ(failures.count(), 0u);
  if (c.queued) {
    EXPECT_EQ(c.queued(env), 0u);
  }
  // What the aborted waiter was granted on the way has been handed back.
  EXPECT_TRUE(env.fifo.try_lock());
  EXPECT_TRUE(env.rw.try_write());
}

INSTANTIATE_TEST_SUITE_P(EachWakeUp, AbortRacingWakeUp, ::testing::ValuesIn(race_cases),
                         case_name<::testing::TestParamInfo<RaceCase>>);

}  // namespace
}  // namespace quenbar::testing
