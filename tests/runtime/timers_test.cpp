// sleep and Interval. Time is only ever checked from below (a timer never fires early) or with a
// margin of half a period; the tests count ticks rather than measure them.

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

// The task is kept busy past several deadlines; the missed ticks then complete one after the
// other without waiting, and the next one keeps to the original schedule.
TEST(Interval, MissedTicksCompleteBackToBackThenTheScheduleHolds) {
  constexpr auto period = 250ms;
  constexpr int missed = 4;
  Runtime rt({.worker_threads = 2});
  struct Seen {
    Clock::time_point start;
    std::vector<Clock::time_point> ticks;  // when each tick after the busy spell completed
  };
  Seen seen = rt.block_on([](Runtime& r, std::chrono::milliseconds p, int n) -> Task<Seen> {
    Seen result;
    runtime::Interval interval(r.executor(), p);
    result.start = Clock::now();
    co_await interval.tick();
    // Busy, without suspending, until the n missed deadlines are half a period behind.
    std::this_thread::sleep_until(result.start + n * p + p / 2);
    for (int i = 0; i < n + 1; ++i) {
      co_await interval.tick();
      result.ticks.push_back(Clock::now());
    }
    co_return result;
  }(rt, period, missed));

  ASSERT_EQ(seen.ticks.size(), static_cast<std::size_t>(missed + 1));
  const auto next_deadline = seen.start + (missed + 1) * period;
  int back_to_back = 0;
  for (const auto& at : seen.ticks) {
    if (at < next_deadline)
      ++back_to_back;
  }
  EXPECT_EQ(back_to_back, missed);
  // The tick after them waits for its own deadline, counted from the start, not from the burst.
  EXPECT_GE(seen.ticks.back(), next_deadline);
}

}  // namespace
}  // namespace quenbar::testing
