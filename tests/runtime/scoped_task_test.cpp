// Scoped child tasks: the child is aborted whenever its parent's scope ends (a return, a failure,
// an abort, joined or not), it may end first, its failures reach its own failure handler, and a
// released child runs on.

#include "platform/runtime/scoped_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using runtime::JoinHandle;
using runtime::ManualClock;
using runtime::Runtime;
using runtime::ScopedTask;
using runtime::Task;

// What a parent and its child share with the test. Declared before the runtime, so it outlives
// every task.
struct Family {
  // Only the child sleeps on this clock. A parent that sleeps uses the default one, so
  // pending_sleeps() counts the child's wait alone.
  ManualClock clock;
  FailureLog parent_failures;
  FailureLog child_failures;
  // Can be set only once, so each Family serves one parent. The handle taken from it lets a test
  // watch the child after the ScopedTask is gone.
  std::promise<JoinHandle> child_handle;  // handed out by the parent
  std::atomic<bool> child_started{false};
  std::atomic<int> child_steps_after{0};
  // Stays 0 when an abort, a return or a throw cuts the parent short, and becomes 1 when its body
  // runs to the last line.
  std::atomic<int> parent_steps_after{0};
};

// Sleeps until the clock is moved by a day, which no test does unless it says so.
Task<void> sleeping_child(Family& f) {
  f.child_started = true;
  co_await runtime::sleep(24h, f.clock);
  ++f.child_steps_after;
}

// The first two ends need an abort from the test, while the last two come about by themselves.
enum class ParentEnd { aborted_while_joining, aborted_while_sleeping, returns, throws };

struct ParentCase {
  const char* name;
  ParentEnd end;
};

// The child is a local of this coroutine's frame, so every way out of the body destroys it. Both
// `rt` and `f` are held by reference and must outlive the frame.
Task<void> parent(Runtime& rt, Family& f, ParentEnd end) {
  ScopedTask child = runtime::spawn_scoped(rt, sleeping_child(f), f.child_failures.handler());
  // Must come before the switch: a parent that returned or threw without setting it would leave
  // the test blocked in get() forever.
  f.child_handle.set_value(child.handle());
  switch (end) {
    case ParentEnd::aborted_while_joining:
      co_await child.join();
      break;
    case ParentEnd::aborted_while_sleeping:
      // Runs on the default clock, so it does not add to the pending sleeps the test waits for.
      // The abort ends it.
      co_await runtime::sleep(24h);
      break;
    case ParentEnd::returns:
      co_return;
    case ParentEnd::throws:
      throw std::runtime_error("Elternaufgabe gescheitert");
  }
  ++f.parent_steps_after;
}

const ParentCase parent_cases[] = {
    {"aborted_while_joining", ParentEnd::aborted_while_joining},
    {"aborted_while_sleeping", ParentEnd::aborted_while_sleeping},
    {"returns_without_joining", ParentEnd::returns},
    {"throws_without_joining", ParentEnd::throws},
};

class ScopeEnd : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ScopeEnd, AbortsTheChild) {
  Family family;
  Runtime rt({.worker_threads = 4});
  const ParentEnd end = GetParam().end;
  JoinHandle parent_task = rt.spawn(parent(rt, family, end), family.parent_failures.handler());
  // Blocks until the parent has spawned its child. From here on the test has a handle of its own.
  const JoinHandle child = family.child_handle.get_future().get();
  if (end == ParentEnd::aborted_while_joining || end == ParentEnd::aborted_while_sleeping) {
    // Makes sure the abort meets a child that is already asleep. The other two cases skip this,
    // because their parent may end before the child has run a single step.
    ASSERT_TRUE(family.clock.wait_for_pending_sleeps(1));
    EXPECT_FALSE(parent_task.is_finished());
    parent_task.abort();
  }

  ASSERT_TRUE(finishes(parent_task));
  // Polled separately, so the test does not demand that the child has already ended when the
  // parent reports its own end.
  ASSERT_TRUE(finishes(child));
  EXPECT_EQ(family.parent_steps_after.load(), 0);
  EXPECT_EQ(family.child_steps_after.load(), 0);
  // The clock was never advanced, so a count of zero means the aborted sleep was taken off it
  // rather than run out.
  EXPECT_EQ(family.clock.pending_sleeps(), 0u);
  EXPECT_EQ(family.child_failures.count(), 0u);
  // Being aborted is not a failure for either task, so only the throwing parent leaves a message.
  const std::vector<std::string> parent_failures =
      end == ParentEnd::throws ? std::vector<std::string>{"Elternaufgabe gescheitert"}
                               : std::vector<std::string>{};
  EXPECT_EQ(family.parent_failures.messages(), parent_failures);
}

INSTANTIATE_TEST_SUITE_P(EachEnd, ScopeEnd, ::testing::ValuesIn(parent_cases),
                         case_name<::testing::TestParamInfo<ParentCase>>);

TEST(ScopedTask, ChildThatEndsFirstIsJoinedAndTheParentGoesOn) {
  Family family;
  Runtime rt({.worker_threads = 4});
  std::atomic<int> child_steps{0};
  std::atomic<bool> finished_at_join{false};
  // The lambda captures nothing and gets everything as arguments: the coroutine frame keeps its
  // parameters, while the closure object is gone once this statement ends.
  JoinHandle parent_task = rt.spawn(
      [](Runtime& r, Family& f, std::atomic<int>& steps, std::atomic<bool>& seen) -> Task<void> {
        ScopedTask child = runtime::spawn_scoped(
            r,
            [](std::atomic<int>& n) -> Task<void> {
              ++n;
              co_await runtime::sleep(0ms);
              ++n;
            }(steps),
            f.child_failures.handler());
        co_await child.join();
        // Read straight after the join, to show that the child already counts as finished when
        // join() returns.
        seen = child.is_finished();
        // One more wait after the join shows that the child's end did not abort the parent.
        co_await runtime::sleep(0ms);
        ++f.parent_steps_after;
      }(rt, family, child_steps, finished_at_join),
      family.parent_failures.handler());
  ASSERT_TRUE(finishes(parent_task));
  EXPECT_EQ(child_steps.load(), 2);
  EXPECT_TRUE(finished_at_join.load());
  EXPECT_EQ(family.parent_steps_after.load(), 1);
  EXPECT_EQ(family.child_failures.count() + family.parent_failures.count(), 0u);
}

// The upload worker's shape: the parent waits for its request while a child ticks every 500 ms
// beside it; the ticks keep coming during the wait, and the child goes with the parent's scope.
// The child owns its counter (a shared_ptr), as a child that may outlive the parent's frame must.
TEST(ScopedTask, ChildTicksWhileTheParentWaitsAndEndsWithTheScope) {
  Family family;
  // The gate is waited for on a blocking thread, which leaves the workers free to run the ticks.
  Runtime rt({.worker_threads = 2, .blocking_threads = 2});
  Gate request_done;
  auto ticks = std::make_shared<std::atomic<int>>(0);
  JoinHandle parent_task = rt.spawn(
      [](Runtime& r, Family& f, Gate& request,
         std::shared_ptr<std::atomic<int>> count) -> Task<void> {
        ScopedTask progress = runtime::spawn_scoped(
            r,
            [](Runtime& rr, const ManualClock& clock,
               std::shared_ptr<std::atomic<int>> n) -> Task<void> {
              runtime::Interval interval(rr.executor(), 500ms, clock);
              // The loop has no exit of its own, so only the abort at the end of the parent's
              // scope stops it.
              for (;;) {
                co_await interval.tick();
                ++*n;
              }
            }(r, f.clock, count),
            f.child_failures.handler());
        f.child_handle.set_value(progress.handle());
        co_await request.wait(r);
        ++f.parent_steps_after;
      }(rt, family, request_done, ticks),
      family.parent_failures.handler());
  const JoinHandle child = family.child_handle.get_future().get();

  // A pending sleep means the first tick, which needs no advance, has been counted and the child
  // now waits for the second. The count of 1 is therefore stable when read.
  ASSERT_TRUE(family.clock.wait_for_pending_sleeps(1));
  EXPECT_EQ(ticks->load(), 1);
  // Moves the clock by 500 ms three times, giving 2, 3 and 4 ticks. Waiting for the next sleep
  // before going round again ensures that each advance finds the child asleep.
  for (int expected = 2; expected <= 4; ++expected) {
    family.clock.advance(500ms);
    ASSERT_TRUE(eventually([&] { return ticks->load() == expected; }));
    ASSERT_TRUE(family.clock.wait_for_pending_sleeps(1));
  }
  EXPECT_FALSE(parent_task.is_finished());

  // Lets the parent run to its end, which aborts the child. The clock stands still from here, so
  // the count must stay at 4.
  request_done.open();
  ASSERT_TRUE(finishes(parent_task));
  ASSERT_TRUE(finishes(child));
  EXPECT_EQ(family.parent_steps_after.load(), 1);
  EXPECT_EQ(ticks->load(), 4);
  EXPECT_EQ(family.clock.pending_sleeps(), 0u);
  EXPECT_EQ(family.child_failures.count() + family.parent_failures.count(), 0u);
}

// What escapes the child goes to its failure handler, before join() returns; join() itself does
// not fail for it.
TEST(ScopedTask, ChildFailureReachesItsHandlerBeforeTheJoinReturns) {
  Family family;
  Runtime rt({.worker_threads = 4});
  // Starts at neither 0 nor 1, so a parent that never stored a count cannot be mistaken for one
  // that did.
  std::atomic<std::size_t> failures_at_join{99};
  JoinHandle parent_task = rt.spawn(
      [](Runtime& r, Family& f, std::atomic<std::size_t>& seen) -> Task<void> {
        ScopedTask child = runtime::spawn_scoped(
            r,
            []() -> Task<void> {
              co_await runtime::sleep(0ms);
              throw std::runtime_error("Kindaufgabe gescheitert");
            }(),
            f.child_failures.handler());
        co_await child.join();
        // Sampled inside the parent, because a count taken by the test after the end would also
        // include a failure reported too late.
        seen = f.child_failures.count();
        ++f.parent_steps_after;
      }(rt, family, failures_at_join),
      family.parent_failures.handler());
  ASSERT_TRUE(finishes(parent_task));
  EXPECT_EQ(failures_at_join.load(), 1u);
  EXPECT_EQ(family.child_failures.messages(), std::vector<std::string>{"Kindaufgabe gescheitert"});
  EXPECT_EQ(family.parent_steps_after.load(), 1);
  EXPECT_EQ(family.parent_failures.count(), 0u);
}

TEST(ScopedTask, ReleasedChildOutlivesTheParent) {
  Family family;
  Runtime rt({.worker_threads = 4});
  JoinHandle parent_task = rt.spawn(
      [](Runtime& r, Family& f) -> Task<void> {
        ScopedTask child = runtime::spawn_scoped(r, sleeping_child(f), f.child_failures.handler());
        // After release() the ScopedTask is empty and has nothing to abort at the end of the
        // scope. The child refers to the Family, not to this frame, so it can go on.
        f.child_handle.set_value(child.release());
        EXPECT_FALSE(child);
        co_return;
      }(rt, family),
      family.parent_failures.handler());
  const JoinHandle child = family.child_handle.get_future().get();
  ASSERT_TRUE(finishes(parent_task));
  ASSERT_TRUE(family.clock.wait_for_pending_sleeps(1));
  EXPECT_FALSE(child.is_finished());
  // Exactly the length of the child's sleep. The wait above guarantees that the sleep is
  // registered before the clock moves past it.
  family.clock.advance(24h);
  ASSERT_TRUE(finishes(child));
  EXPECT_EQ(family.child_steps_after.load(), 1);
  EXPECT_EQ(family.child_failures.count() + family.parent_failures.count(), 0u);
}

// A ScopedTask given a new child aborts the one it held; the new one is still tied to the scope.
TEST(ScopedTask, AssigningANewChildAbortsTheOldOne) {
  Family family;
  Runtime rt({.worker_threads = 4});
  std::atomic<int> second_steps{0};
  JoinHandle parent_task = rt.spawn(
      [](Runtime& r, Family& f, std::atomic<int>& steps) -> Task<void> {
        ScopedTask child = runtime::spawn_scoped(r, sleeping_child(f), f.child_failures.handler());
        // Taken before the assignment, since afterwards `child` stands for the second task.
        f.child_handle.set_value(child.handle());
        // The right-hand side is evaluated first, so the second child is spawned before the first
        // one is aborted.
        child = runtime::spawn_scoped(
            r,
            [](std::atomic<int>& n) -> Task<void> {
              co_await runtime::sleep(0ms);
              ++n;
            }(steps),
            f.child_failures.handler());
        co_await child.join();
        ++f.parent_steps_after;
      }(rt, family, second_steps),
      family.parent_failures.handler());
  const JoinHandle first = family.child_handle.get_future().get();
  ASSERT_TRUE(finishes(parent_task));
  ASSERT_TRUE(finishes(first));
  EXPECT_EQ(family.child_steps_after.load(), 0);
  // The second child got past its sleep, so the assignment aborted only the first and the join
  // waited for the new one.
  EXPECT_EQ(second_steps.load(), 1);
  EXPECT_EQ(family.parent_steps_after.load(), 1);
  EXPECT_EQ(family.clock.pending_sleeps(), 0u);
}

}  // namespace
}  // namespace quenbar::testing
