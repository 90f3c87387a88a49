// sleep and Interval on the steady clock. Time is only ever checked from below (a timer never
// fires early), so a loaded machine cannot fail them; exact timing is tested on a ManualClock.

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::Runtime;
using runtime::Task;
using Clock = std::chrono::steady_clock;

TEST(Sleep, ResumesNoEarlierThanAskedAndAcceptsZeroAndNegative) {
  Runtime rt({.worker_threads = 2});
  const auto start = Clock::now();
  rt.block_on(runtime::sleep(20ms));
  EXPECT_GE(Clock::now() - start, 20ms);
  rt.block_on(runtime::sleep(0ms));
  rt.block_on(runtime::sleep(-5ms));
}

TEST(Sleep, SleepingTaskLeavesItsWorkerFree) {
  Runtime rt({.worker_threads = 1});
  auto sleeper = rt.spawn(runtime::sleep(24h));
  // With the only worker held by the sleeper this would never finish.
  EXPECT_EQ(rt.block_on([]() -> Task<int> {
    co_await runtime::sleep(1ms);
    co_return 5;
  }()),
            5);
  EXPECT_FALSE(sleeper.is_finished());
  sleeper.abort();
  EXPECT_TRUE(finishes(sleeper));
}

TEST(Interval, FirstTickIsImmediate) {
  Runtime rt({.worker_threads = 2});
  auto ticked = rt.spawn([](Runtime& r) -> Task<void> {
    runtime::Interval interval(r.executor(), 24h);
    co_await interval.tick();
  }(rt));
  EXPECT_TRUE(finishes(ticked));
}

// On the steady clock each tick waits for its own deadline, counted from the construction of
// the interval: checked from below only, so a slow machine cannot fail it. That missed ticks
// come back to back and that the schedule holds after them is checked exactly on a ManualClock
// (manual_clock_test.cpp).
TEST(Interval, SteadyTicksComeNoEarlierThanTheirDeadlines) {
  constexpr auto period = 20ms;
  constexpr int ticks = 5;
  Runtime rt({.worker_threads = 2});
  struct Seen {
    Clock::time_point start;
    std::vector<Clock::time_point> ticks;
  };
  const Seen seen = rt.block_on([](Runtime& r, std::chrono::milliseconds p, int n) -> Task<Seen> {
    Seen result;
    result.start = Clock::now();
    runtime::Interval interval(r.executor(), p);
    for (int i = 0; i < n; ++i) {
      co_await interval.tick();
      result.ticks.push_back(Clock::now());
    }
    co_return result;
  }(rt, period, ticks));
  ASSERT_EQ(seen.ticks.size(), static_cast<std::size_t>(ticks));
  for (int i = 0; i < ticks; ++i)
    EXPECT_GE(seen.ticks[static_cast<std::size_t>(i)], seen.start + i * period) << "tick " << i;
}

}  // namespace
}  // namespace quenbar::testing
