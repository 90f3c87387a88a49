#pragma once

// An upload manager against the local archive server, logged in, with a recording event sink and
// local files in a folder of the test's own.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/api_fixture.hpp"
#include "support/recording_sink.hpp"
#include "uploads/enqueue_uploads.hpp"
#include "uploads/upload_manager.hpp"
#include "uploads/upload_worker.hpp"

namespace quenbar::testing {

// Polls until done() holds, for conditions that no event announces (what the server has seen or
// stored); the budget is generous.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UploadFixture : public ApiFixture {
 protected:
  void SetUp() override { log_in(); }
  void TearDown() override {
    // Every worker ends before the server and the runtime go.
    uploads::uploads_cancel_all(*manager_);
    runtime_.shutdown();
  }

  std::string local(const std::string& relative, std::string_view content) {
    const auto path = files_.path() / relative;
    write_file(path, content);
    return path.native();
  }

  nlohmann::json enqueue(const std::vector<std::string>& paths) {
    return nlohmann::json::parse(uploads::enqueue_uploads_command(*manager_, paths));
  }

  std::vector<uploads::UploadItem> items() const { return uploads::uploads_snapshot(*manager_); }

  uploads::UploadItem item(std::uint64_t id) const {
    for (const auto& i : items())
      if (i.id == id)
        return i;
    ADD_FAILURE() << "no item " << id;
    return {};
  }

  // Waits until the item has left the active states.
  uploads::UploadItem wait_final(std::uint64_t id) {
    EXPECT_TRUE(sink_->wait_for([&] { return !uploads::is_active(item(id).state); }))
        << "item " << id << " never ended: " << uploads::uploads_to_json(items());
    return item(id);
  }

  uploads::UploadState state(std::uint64_t id) const { return item(id).state; }

  // The running upload's progress ticks run on the test's clock: this waits until its interval
  // sleeps (so every tick due so far has been published) and then moves the clock by `step`,
  // which makes the ticks due by then run, and waits until they have.
  void tick(runtime::Duration step = uploads::kUploadProgressPeriod) {
    ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
    clock_.advance(step);
    ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  }
  // Waits until the running upload's interval sleeps: its first tick has been published.
  void wait_first_tick() { ASSERT_TRUE(clock_.wait_for_pending_sleeps(1)); }

  // The entry's hidden fields, read under the list lock.
  uploads::UploadEntry entry(std::uint64_t id) const {
    return manager_->with_list([id](const uploads::UploadList& list) {
      for (const auto& e : list.entries)
        if (e.item.id == id)
          return e;
      return uploads::UploadEntry{};
    });
  }

  std::filesystem::path stored(std::uint64_t id) const {
    const auto e = entry(id);
    return archive_.path() / "Upload" / e.batch_id / e.item.name;
  }

  TempFolder files_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<uploads::UploadManager> manager_ = uploads::upload_manager_new(
      sink_, std::shared_ptr<api::ApiClient>(&api(), [](api::ApiClient*) {}), runtime_, clock_);
};

}  // namespace quenbar::testing
