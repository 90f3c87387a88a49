// Timers on a ManualClock: exact deadlines, the order of wake-ups, intervals that keep to their
// schedule, aborts of sleepers and a clock that goes away with sleepers pending. Nothing here
// waits for real time to pass; the test thread waits only for a sleeper to be queued or a task to
// end.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::Duration;
using runtime::JoinHandle;
using runtime::ManualClock;
using runtime::Runtime;
using runtime::Task;
using runtime::TimePoint;

// Sleeps for the duration on the clock, then records where it resumed.
struct Sleeper {
  std::atomic<bool> woke{false};
  std::atomic<bool> on_worker{false};
  std::atomic<std::thread::id> thread{};
};

Task<void> sleep_then_mark(Runtime& rt, const ManualClock& clock, Duration duration, Sleeper& s) {
  co_await runtime::sleep(duration, clock);
  s.on_worker = rt.on_worker_thread();
  s.thread = std::this_thread::get_id();
  s.woke = true;
}

TEST(ManualClockSleep, EndsExactlyAtItsDeadlineAndResumesOnAWorker) {
  Runtime rt({.worker_threads = 2});
  ManualClock clock;
  const TimePoint start = clock.now();
  Sleeper sleeper;
  FailureLog failures;
  JoinHandle task = rt.spawn(sleep_then_mark(rt, clock, 2s, sleeper), failures.handler());
  ASSERT_TRUE(clock.wait_for_pending_sleeps(1));
  EXPECT_EQ(clock.next_deadline(), start + 2s);

  clock.advance(1999ms);
  // Still queued right after the move, so it cannot have ended.
  EXPECT_EQ(clock.pending_sleeps(), 1u);
  EXPECT_FALSE(task.is_finished());
  EXPECT_FALSE(sleeper.woke.load());

  clock.advance(1ms);
  EXPECT_EQ(clock.pending_sleeps(), 0u);
  EXPECT_EQ(clock.next_deadline(), std::nullopt);
  ASSERT_TRUE(finishes(task));
  EXPECT_TRUE(sleeper.woke.load());
  EXPECT_TRUE(sleeper.on_worker.load());
  EXPECT_NE(sleeper.thread.load(), std::this_thread::get_id());
  EXPECT_EQ(failures.count(), 0u);
}

// Deadlines that are already reached complete without any move of the clock; one at the end of
// the time range never does.
TEST(ManualClockSleep, DueAndEndlessDeadlines) {
  Runtime rt({.worker_threads = 2});
  ManualClock clock;
  for (const Duration due : {Duration::zero(), Duration(-5s), Duration::min()}) {
    Sleeper sleeper;
    JoinHandle task = rt.spawn(sleep_then_mark(rt, clock, due, sleeper));
    ASSERT_TRUE(finishes(task));
    EXPECT_TRUE(sleeper.woke.load());
  }
  Sleeper endless;
  JoinHandle task = rt.spawn(sleep_then_mark(rt, clock, Duration::max(), endless));
  ASSERT_TRUE(clock.wait_for_pending_sleeps(1));
  EXPECT_EQ(clock.next_deadline(), TimePoint::max());
  clock.advance(24h * 365 * 100);
  EXPECT_EQ(clock.pending_sleeps(), 1u);
  task.abort();
  ASSERT_TRUE(finishes(task));
  EXPECT_FALSE(endless.woke.load());
  EXPECT_EQ(clock.pending_sleeps(), 0u);
}

TEST(ManualClockSleep, SetWakesWhatIsDueAndMovingBackWakesNobody) {
  Runtime rt({.worker_threads = 2});
  ManualClock clock;
  const TimePoint start = clock.now();
  Sleeper sleeper;
  JoinHandle task = rt.spawn(sleep_then_mark(rt, clock, 10s, sleeper));
  ASSERT_TRUE(clock.wait_for_pending_sleeps(1));
  clock.set(start - 1h);
  clock.advance(1h + 9s);
  EXPECT_EQ(clock.pending_sleeps(), 1u);
  clock.set(start + 10s);
  ASSERT_TRUE(finishes(task));
  EXPECT_TRUE(sleeper.woke.load());
}

TEST(ManualClockSleep, WaitForPendingSleepsTimesOutWhenNobodySleeps) {
  ManualClock clock;
  EXPECT_TRUE(clock.wait_for_pending_sleeps(0, 0ms));
  EXPECT_FALSE(clock.wait_for_pending_sleeps(1, 1ms));
}

// One worker, so the wake-ups resume in the order they were posted.
TEST(ManualClockSleep, WakesSleepersInDeadlineOrderThenArrivalOrder) {
  Runtime rt({.worker_threads = 1});
  ManualClock clock;
  const TimePoint start = clock.now();
  std::mutex mutex;
  std::vector<std::string> woken;
  struct Case {
    std::string name;
    Duration duration;
  };
  const std::vector<Case> cases = {{"3s", 3s}, {"1s first", 1s}, {"2s", 2s}, {"1s second", 1s}};
  std::vector<JoinHandle> tasks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    tasks.push_back(rt.spawn([](const ManualClock& c, Duration d, std::string name, std::mutex& m,
                                std::vector<std::string>& out) -> Task<void> {
      co_await runtime::sleep(d, c);
      std::lock_guard guard(m);
      out.push_back(name);
    }(clock, cases[i].duration, cases[i].name, mutex, woken)));
    // Queued one by one, so that the arrival order is the order of the table.
    ASSERT_TRUE(clock.wait_for_pending_sleeps(i + 1));
  }
  // A sleep counts as pending while its task is still finishing the step that queued it; a
  // wake-up posted then would run only after that step, behind later ones. A task run to its end
  // on the one worker comes after all of those steps.
  rt.block_on([]() -> Task<void> { co_return; }());

  clock.advance(1500ms);
  EXPECT_EQ(clock.pending_sleeps(), 2u);
  EXPECT_EQ(clock.next_deadline(), start + 2s);
  clock.advance(5s);
  for (const auto& task : tasks)
    ASSERT_TRUE(finishes(task));
  EXPECT_EQ(woken, (std::vector<std::string>{"1s first", "1s second", "2s", "3s"}));
}

// Records the clock's reading at each tick.
Task<void> tick_forever(Runtime& rt, const ManualClock& clock, Duration period, std::mutex& mutex,
                        std::vector<TimePoint>& ticks) {
  runtime::Interval interval(rt.executor(), period, clock);
  for (;;) {
    co_await interval.tick();
    std::lock_guard guard(mutex);
    ticks.push_back(clock.now());
  }
}

TEST(ManualClockInterval, FirstTickAtOnceMissedTicksBackToBackThenTheScheduleHolds) {
  Runtime rt({.worker_threads = 2});
  ManualClock clock;
  const TimePoint start = clock.now();
  std::mutex mutex;
  std::vector<TimePoint> ticks;
  auto tick_count = [&] {
    std::lock_guard guard(mutex);
    return ticks.size();
  };
  JoinHandle task = rt.spawn(tick_forever(rt, clock, 500ms, mutex, ticks));

  // The first tick needs no move of the clock; the second waits for start + 500 ms.
  ASSERT_TRUE(clock.wait_for_pending_sleeps(1));
  EXPECT_EQ(tick_count(), 1u);
  EXPECT_EQ(clock.next_deadline(), start + 500ms);

  // 2.2 s at once: the ticks of 0.5, 1, 1.5 and 2 s come back to back, and the next deadline is
  // still on the original grid (2.5 s), not 500 ms after the burst.
  clock.advance(2200ms);
  ASSERT_TRUE(eventually([&] { return tick_count() == 5 && clock.pending_sleeps() == 1; }));
  EXPECT_EQ(clock.next_deadline(), start + 2500ms);

  clock.advance(299ms);
  EXPECT_EQ(clock.pending_sleeps(), 1u);
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return tick_count() == 6 && clock.pending_sleeps() == 1; }));
  EXPECT_EQ(clock.next_deadline(), start + 3000ms);
  {
    std::lock_guard guard(mutex);
    const std::vector<TimePoint> expected = {start,          start + 2200ms, start + 2200ms,
                                             start + 2200ms, start + 2200ms, start + 2500ms};
    EXPECT_EQ(ticks, expected);
  }
  task.abort();
  ASSERT_TRUE(finishes(task));
  EXPECT_EQ(clock.pending_sleeps(), 0u);
}

// An abort and a move of the clock from two threads at the same moment, many times over: however
// they meet, the task ends without a failure report and leaves no sleep pending. (That an abort
// which reaches the task before its wake-up always wins is fixed by the ordered race in
// abort_test.cpp.)
TEST(ManualClockAbort, RacingAnAdvanceEndsCleanly) {
  constexpr int rounds = 300;
  Runtime rt({.worker_threads = 4});
  ManualClock clock;
  FailureLog failures;
  std::atomic<int> steps_after{0};
  int woken_first = 0;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<bool> slept{false};
    JoinHandle task = rt.spawn(
        [](const ManualClock& c, std::atomic<bool>& done, std::atomic<int>& after) -> Task<void> {
          co_await runtime::sleep(1s, c);
          // Woken before the abort reached the task: it stops at its next wait instead.
          done = true;
          co_await runtime::sleep(24h, c);
          ++after;
        }(clock, slept, steps_after),
        failures.handler());
    ASSERT_TRUE(clock.wait_for_pending_sleeps(1));
    std::atomic<bool> go{false};
    std::thread aborter([&] {
      while (!go.load()) {
      }
      task.abort();
    });
    std::thread mover([&] {
      while (!go.load()) {
      }
      clock.advance(1s);
    });
    go = true;
    aborter.join();
    mover.join();
    ASSERT_TRUE(finishes(task));
    if (slept.load())
      ++woken_first;
    ASSERT_EQ(clock.pending_sleeps(), 0u);
  }
  EXPECT_EQ(steps_after.load(), 0);
  EXPECT_EQ(failures.count(), 0u);
  // Which of the two came first is up to the machine; both outcomes are valid.
  RecordProperty("woken_before_the_abort", woken_first);
}

// The clock goes first, with a sleeper whose abort is still on its way (one worker, held by the
// test, so the abort arrives only after the clock is gone). The abort handler must find nothing
// of the clock to touch; the sleeper ends with the abort.
TEST(ManualClockLifetime, DestroyedWithAnAbortedSleeperLeavesNothingDangling) {
  Runtime rt({.worker_threads = 1});
  FailureLog failures;
  auto clock = std::make_unique<ManualClock>();
  Sleeper sleeper;
  JoinHandle task = rt.spawn(sleep_then_mark(rt, *clock, 1s, sleeper), failures.handler());
  ASSERT_TRUE(clock->wait_for_pending_sleeps(1));

  WorkerHold hold(rt);
  task.abort();
  clock.reset();
  hold.release();

  ASSERT_TRUE(finishes(task));
  EXPECT_FALSE(sleeper.woke.load());
  EXPECT_EQ(failures.count(), 0u);
}

// A clock destroyed under a sleeper that nobody aborted breaks the rule that the clock outlives
// its sleepers: the sleeper is not left suspended, and its unwinding is reported as a failure.
TEST(ManualClockLifetime, DestroyedUnderASleeperResumesItAndReportsIt) {
  Runtime rt({.worker_threads = 2});
  FailureLog failures;
  auto clock = std::make_unique<ManualClock>();
  Sleeper sleeper;
  JoinHandle task = rt.spawn(sleep_then_mark(rt, *clock, 1s, sleeper), failures.handler());
  ASSERT_TRUE(clock->wait_for_pending_sleeps(1));
  clock.reset();
  ASSERT_TRUE(finishes(task));
  EXPECT_FALSE(sleeper.woke.load());
  EXPECT_EQ(failures.count(), 1u);
  task.abort();  // after the end, and after the clock: harmless
}

}  // namespace
}  // namespace quenbar::testing
