// One store per file per service, the delayed write after the last change, and the final write
// of every store.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "store/store_fixture.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;

class StoreServiceTest : public StoreFixture {};

TEST_F(StoreServiceTest, LaterOpensShareTheStoreAndNeverRereadTheFile) {
  write_file(app_dir() / "settings.json", R"({"value": 1})");
  auto first = service_.open("settings.json", 100ms);
  ASSERT_TRUE(first.has_value());

  write_file(app_dir() / "settings.json", R"({"value": 2})");
  auto second = service_.open("settings.json", 100ms);
  auto same_path = service_.open("./sub/../settings.json", 100ms);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(same_path.has_value());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(first->get(), same_path->get());
  EXPECT_EQ((*second)->get("value"), nlohmann::json(1));

  // A change through one handle is seen through the other.
  (*first)->set("value", 3);
  EXPECT_EQ((*second)->get("value"), nlohmann::json(3));

  // Another service is another run: it reads the file afresh.
  store::StoreService next_run(runtime_);
  auto fresh = next_run.open("settings.json", 100ms);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->get(), first->get());
}

TEST_F(StoreServiceTest, ConcurrentFirstOpensGiveOneStore) {
  write_file(app_dir() / "settings.json", R"({"value": 1})");
  std::vector<std::shared_ptr<store::Store>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      auto store = service_.open("settings.json", 100ms);
      if (store)
        seen[i] = *store;
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (const auto& store : seen)
    EXPECT_EQ(store, seen.front());
  ASSERT_NE(seen.front(), nullptr);
}

TEST_F(StoreServiceTest, ChangesAreWrittenOnceAfterTheLastOfThem) {
  // A longer debounce than the product's makes the check independent of scheduling delays: the
  // changes come 50 ms apart and span more than one debounce, so a write armed by the first
  // change (and not re-armed) would already have happened when the last change is made.
  constexpr auto kDebounce = 300ms;
  const auto file = app_dir() / "settings.json";
  auto store = service_.open("settings.json", kDebounce);
  ASSERT_TRUE(store.has_value());
  // A loaded machine may stretch a gap beyond the debounce; a write in such a gap is right, so
  // the check that nothing was written yet only counts when every gap stayed below it.
  auto longest_gap = std::chrono::steady_clock::duration::zero();
  for (int value = 1; value <= 8; ++value) {
    (*store)->set("value", value);
    const auto set_at = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(50ms);
    longest_gap = std::max(longest_gap, std::chrono::steady_clock::now() - set_at);
  }
  if (longest_gap < kDebounce - 50ms) {
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(read_file(file), "{\n  \"value\": 8\n}");

  // Written once: after the write has been taken away nothing writes it again.
  std::filesystem::remove(file);
  std::this_thread::sleep_for(3 * kDebounce);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StoreServiceTest, WriteAllWritesEveryOpenedStoreAndIgnoresFailures) {
  // Stores of two data folders; the first (by path) cannot be written, because its data folder
  // is a regular file. The long debounce keeps the delayed writes out of the way.
  write_file(temp_.path() / "a-blocked", "not a folder");
  env_.set("XDG_DATA_HOME", (temp_.path() / "a-blocked").string());
  auto blocked = service_.open("settings.json", 1h);
  env_.set("XDG_DATA_HOME", (temp_.path() / "b-ok").string());
  auto untouched = service_.open("settings.json", 1h);
  auto changed = service_.open("other.json", 1h);
  ASSERT_TRUE(blocked && untouched && changed);
  (*changed)->set("k", "v");
  (*blocked)->set("k", "v");

  service_.write_all();
  const auto folder = temp_.path() / "b-ok" / "app.quenbar.client";
  EXPECT_EQ(read_file(folder / "settings.json"), "{}");
  EXPECT_EQ(read_file(folder / "other.json"), "{\n  \"k\": \"v\"\n}");
}

TEST_F(StoreServiceTest, ParallelChangesReadsAndWritesStayConsistent) {
  auto store = service_.open("settings.json", 1ms);
  ASSERT_TRUE(store.has_value());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        (*store)->set("thread" + std::to_string(t), i);
        (void)(*store)->get("thread0");
        if (i % 50 == 0)
          (void)(*store)->save();
        (void)service_.open("settings.json", 1ms);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  service_.write_all();
  const auto written = nlohmann::json::parse(read_file(app_dir() / "settings.json"));
  EXPECT_EQ(written, nlohmann::json::parse(
                         R"({"thread0": 199, "thread1": 199, "thread2": 199, "thread3": 199})"));
}

}  // namespace
}  // namespace quenbar::testing
