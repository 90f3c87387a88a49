// A spawned task's first step never runs inside spawn(), also when spawn is called on a worker
// thread: the caller may hold a lock that the task's first step takes.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "platform/runtime/runtime.hpp"

namespace quenbar::testing {
namespace {

using runtime::Runtime;
using runtime::Task;

TEST(SpawnDeferred, TheFirstStepWaitsUntilTheSpawningCallerIsDone) {
  Runtime rt({.worker_threads = 2});
  std::mutex lock;
  std::promise<bool> ran_inside;
  auto child = [](std::mutex& m) -> Task<void> {
    const std::lock_guard guard(m);
    co_return;
  };
  auto parent = [](Runtime& r, std::mutex& m, std::promise<bool>& inside,
                   decltype(child) make_child) -> Task<void> {
    const std::lock_guard guard(m);
    runtime::JoinHandle handle = r.spawn(make_child(m));
    inside.set_value(handle.is_finished());
    co_return;
  };
  rt.block_on(parent(rt, lock, ran_inside, child));
  EXPECT_FALSE(ran_inside.get_future().get());
}

}  // namespace
}  // namespace quenbar::testing
