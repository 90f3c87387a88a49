// RwLock and FifoMutex: sharing, exclusion, arrival order, and waiters that are aborted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/fair_lock.hpp"
#include "platform/runtime/runtime.hpp"
#include "support.hpp"

namespace quenbar::testing {
namespace {

using runtime::FifoMutex;
using runtime::JoinHandle;
using runtime::Runtime;
using runtime::RwLock;
using runtime::Task;

TEST(RwLock, ReadersShareAndAWriterExcludesEveryone) {
  Runtime rt({.worker_threads = 4});
  RwLock<int> lock(1);
  auto first = rt.block_on(lock.read());
  auto second = rt.block_on(lock.read());  // would never return if readers excluded each other
  EXPECT_EQ(*first + *second, 2);
  EXPECT_FALSE(lock.try_write());

  // A writer waits until the last reader has gone.
  JoinHandle writer = rt.spawn([](RwLock<int>& l) -> Task<void> {
    auto guard = co_await l.write();
    *guard = 2;
  }(lock));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  first.unlock();
  EXPECT_EQ(lock.waiting(), 1u);
  second.unlock();
  ASSERT_TRUE(finishes(writer));

  auto held = rt.block_on(lock.write());
  EXPECT_EQ(*held, 2);
  EXPECT_FALSE(lock.try_read());
  EXPECT_FALSE(lock.try_write());
  held.unlock();
  EXPECT_TRUE(lock.try_read());
}

// Waiters that record when they are granted and hold the lock until the test lets them go, so
// that the test can check each group of holders before the next one is let in.
class GrantOrder : public ::testing::Test {
 protected:
  struct Waiter {
    std::string name;
    bool exclusive;
  };

  void spawn_in_order(RwLock<int>& lock, const std::vector<Waiter>& waiters) {
    for (const auto& w : waiters) {
      const std::size_t before = lock.waiting();
      handles_.push_back(rt_.spawn(hold(lock, w, gates_[w.name])));
      ASSERT_TRUE(eventually([&] { return lock.waiting() == before + 1; })) << w.name;
    }
  }

  std::set<std::string> granted() const {
    std::lock_guard guard(mutex_);
    return {granted_.begin(), granted_.end()};
  }
  bool granted_exactly(const std::set<std::string>& names) const {
    return eventually([&] { return granted() == names; });
  }
  void release(const std::set<std::string>& names) {
    for (const auto& name : names)
      gates_[name].open();
    for (const auto& name : names)
      ASSERT_TRUE(eventually([&] { return !holding(name); }));
  }

  Runtime rt_{{.worker_threads = 4, .blocking_threads = 8}};
  std::map<std::string, Gate> gates_;

 private:
  Task<void> hold(RwLock<int>& lock, Waiter w, Gate& gate) {
    if (w.exclusive) {
      auto guard = co_await lock.write();
      co_await record_and_wait(w.name, gate);
    } else {
      auto guard = co_await lock.read();
      co_await record_and_wait(w.name, gate);
    }
    std::lock_guard guard(mutex_);
    released_.insert(w.name);
  }
  Task<void> record_and_wait(const std::string& name, Gate& gate) {
    {
      std::lock_guard guard(mutex_);
      granted_.push_back(name);
    }
    co_await gate.wait(rt_);
  }
  bool holding(const std::string& name) const {
    std::lock_guard guard(mutex_);
    return std::count(granted_.begin(), granted_.end(), name) == 1 && !released_.count(name);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> granted_;
  std::set<std::string> released_;
  std::vector<JoinHandle> handles_;
};

TEST_F(GrantOrder, WaitersAreServedInArrivalOrderInGroups) {
  RwLock<int> lock;
  auto held = rt_.block_on(lock.write());
  spawn_in_order(
      lock,
      {{"R1", false}, {"R2", false}, {"W1", true}, {"R3", false}, {"W2", true}, {"R4", false}});
  held.unlock();

  // Consecutive readers go in together; every writer goes alone; nobody passes a waiter.
  ASSERT_TRUE(granted_exactly({"R1", "R2"}));
  EXPECT_EQ(lock.waiting(), 4u);
  release({"R1", "R2"});
  ASSERT_TRUE(granted_exactly({"R1", "R2", "W1"}));
  release({"W1"});
  ASSERT_TRUE(granted_exactly({"R1", "R2", "W1", "R3"}));
  // R4 could share with R3, but W2 waits before it.
  EXPECT_EQ(lock.waiting(), 2u);
  EXPECT_FALSE(lock.try_read());
  release({"R3"});
  ASSERT_TRUE(granted_exactly({"R1", "R2", "W1", "R3", "W2"}));
  release({"W2"});
  ASSERT_TRUE(granted_exactly({"R1", "R2", "W1", "R3", "W2", "R4"}));
  release({"R4"});
  EXPECT_TRUE(lock.try_write());
}

TEST_F(GrantOrder, WaitingWriterHoldsBackLaterReaders) {
  RwLock<int> lock;
  auto reading = rt_.block_on(lock.read());
  spawn_in_order(lock, {{"W", true}, {"R", false}});
  // The lock is only read-held, yet R has to queue behind W.
  EXPECT_EQ(lock.waiting(), 2u);
  EXPECT_FALSE(lock.try_read());
  reading.unlock();
  ASSERT_TRUE(granted_exactly({"W"}));
  release({"W"});
  ASSERT_TRUE(granted_exactly({"W", "R"}));
  release({"R"});
}

// An aborted waiter leaves the queue, and whoever it held back is granted at once.
struct LeaveCase {
  const char* name;
  bool test_holds_write;
  std::vector<bool> waiters_exclusive;  // in arrival order
  std::size_t aborted;                  // index of the waiter to abort
  std::vector<std::size_t> granted_while_held;
  std::vector<std::size_t> granted_after_release;  // in grant order
};

class AbortedWaiter : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(AbortedWaiter, LeavesTheQueueAndTheNextIsGranted) {
  const LeaveCase& c = GetParam();
  Runtime rt({.worker_threads = 4});
  RwLock<int> lock;
  std::mutex mutex;
  std::vector<std::size_t> order;
  std::optional<RwLock<int>::WriteGuard> write_held;
  std::optional<RwLock<int>::ReadGuard> read_held;
  if (c.test_holds_write) {
    write_held.emplace(rt.block_on(lock.write()));
  } else {
    read_held.emplace(rt.block_on(lock.read()));
  }

  std::vector<JoinHandle> waiters;
  for (std::size_t i = 0; i < c.waiters_exclusive.size(); ++i) {
    waiters.push_back(rt.spawn([](RwLock<int>& l, bool exclusive, std::size_t index, std::mutex& m,
                                  std::vector<std::size_t>& seen) -> Task<void> {
      if (exclusive) {
        auto guard = co_await l.write();
        std::lock_guard record(m);
        seen.push_back(index);
      } else {
        auto guard = co_await l.read();
        std::lock_guard record(m);
        seen.push_back(index);
      }
    }(lock, c.waiters_exclusive[i], i, mutex, order)));
    ASSERT_TRUE(eventually([&] { return lock.waiting() == i + 1; }));
  }
  waiters[c.aborted].abort();
  ASSERT_TRUE(finishes(waiters[c.aborted]));
  const auto seen = [&] {
    std::lock_guard guard(mutex);
    return order;
  };
  ASSERT_TRUE(eventually([&] { return seen().size() == c.granted_while_held.size(); }));
  EXPECT_EQ(seen(), c.granted_while_held);

  write_held.reset();
  read_held.reset();
  for (auto& waiter : waiters)
    ASSERT_TRUE(finishes(waiter));
  auto expected = c.granted_while_held;
  expected.insert(expected.end(), c.granted_after_release.begin(), c.granted_after_release.end());
  EXPECT_EQ(seen(), expected);
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_TRUE(lock.try_write());
}

const LeaveCase leave_cases[] = {
    // Readers hold; a writer waits and a reader queues behind it. Without the writer the reader
    // may share with the holders at once.
    {"writer_before_reader", false, {true, false}, 0, {1}, {}},
    // A writer holds; of two queued writers the first leaves, the second follows the holder.
    {"first_of_two_writers", true, {true, true}, 0, {}, {1}},
    // A writer holds; a reader between two writers leaves, the order of the rest is kept.
    {"reader_between_writers", true, {true, false, true}, 1, {}, {0, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AbortedWaiter, ::testing::ValuesIn(leave_cases),
                         case_name<::testing::TestParamInfo<LeaveCase>>);

TEST(FifoMutex, ManyWaitersAreServedInArrivalOrder) {
  constexpr std::size_t count = 64;
  Runtime rt({.worker_threads = 8});
  FifoMutex<std::vector<std::size_t>> mutex;
  auto held = rt.block_on(mutex.lock());
  std::vector<JoinHandle> waiters;
  for (std::size_t i = 0; i < count; ++i) {
    waiters.push_back(
        rt.spawn([](FifoMutex<std::vector<std::size_t>>& m, std::size_t index) -> Task<void> {
          auto guard = co_await m.lock();
          guard->push_back(index);
        }(mutex, i)));
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == i + 1; }));
  }
  EXPECT_FALSE(mutex.try_lock());
  held.unlock();
  for (auto& waiter : waiters)
    ASSERT_TRUE(finishes(waiter));
  auto guard = rt.block_on(mutex.lock());
  std::vector<std::size_t> expected(count);
  for (std::size_t i = 0; i < count; ++i)
    expected[i] = i;
  EXPECT_EQ(*guard, expected);
}

TEST(FifoMutex, AbortedWaiterLeavesTheQueue) {
  Runtime rt({.worker_threads = 4});
  FifoMutex<std::vector<int>> mutex;
  auto held = rt.block_on(mutex.lock());
  std::vector<JoinHandle> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(rt.spawn([](FifoMutex<std::vector<int>>& m, int index) -> Task<void> {
      auto guard = co_await m.lock();
      guard->push_back(index);
    }(mutex, i)));
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == static_cast<std::size_t>(i) + 1; }));
  }
  waiters[1].abort();
  ASSERT_TRUE(finishes(waiters[1]));
  EXPECT_EQ(mutex.waiting(), 2u);
  held.unlock();
  for (auto& waiter : waiters)
    ASSERT_TRUE(finishes(waiter));
  EXPECT_EQ(*rt.block_on(mutex.lock()), (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace quenbar::testing
