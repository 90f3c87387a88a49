// A stress run: random pauses, resumes, cancels, clears, settings changes, new queueing and
// logouts race five download workers and the upload worker, and after every step the lists must
// hold: never more downloads running than the limit allows, never two workers on one part file,
// no item lost or duplicated, ids unique and increasing, at most one upload running. At the end
// everything is resumed and every finished file must be identical to the server's.
//
// QUENBAR_STRESS_STEPS and QUENBAR_STRESS_SEED set the length and the seed (a short run with a
// fixed seed by default, for CI; a long run by hand).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "downloads_fixture.hpp"
#include "uploads/enqueue_uploads.hpp"
#include "uploads/upload_manager.hpp"

namespace quenbar::testing {
namespace {

using downloads::DownloadState;
using uploads::UploadState;

constexpr std::size_t KiB = 1024;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

class StressTest : public DownloadsFixture {
 protected:
  ~StressTest() override {
    if (uploads_)
      uploads::uploads_cancel_all(*uploads_);
  }

  // The invariants of the lists at one moment; `ceiling` is how many downloads could run at the
  // last check (the limit, or more when it was lowered under items that still run).
  void check(std::size_t& ceiling, const std::set<std::uint64_t>& removed) {
    manager().with_queue([&](downloads::DownloadQueue& queue) {
      std::size_t running = 0;
      std::set<std::string_view> running_keys;
      std::uint64_t previous = 0;
      for (const auto& copy : queue.items) {
        ASSERT_GT(copy.id, previous) << "ids out of order or repeated";
        previous = copy.id;
        ASSERT_LT(copy.id, queue.next_id);
        ASSERT_FALSE(removed.contains(copy.id)) << "a cleared item came back: " << copy.id;
        if (copy.state == DownloadState::Running) {
          ++running;
          ASSERT_TRUE(running_keys.insert(copy.file->local_key()).second)
              << "two running items on one part file: " << copy.file->local_path();
        }
      }
      // A limit raised in this step lets more start at once.
      ASSERT_LE(running, std::max(ceiling, queue.parallel));
      ceiling = std::max(queue.parallel, running);
      std::set<std::uint64_t> owners;
      for (const auto& [key, lease] : queue.leases)
        ASSERT_TRUE(owners.insert(lease.owner).second) << "one item holds two leases";
    });
    std::size_t uploading = 0;
    for (const auto& upload : uploads::uploads_snapshot(*uploads_))
      uploading += upload.state == UploadState::Running ? 1 : 0;
    ASSERT_LE(uploading, 1U);
  }

  std::shared_ptr<uploads::UploadManager> uploads_;
};

TEST_F(StressTest, RandomCommandsRaceTheWorkersAndNothingIsLost) {
  const std::uint64_t steps = from_environment("QUENBAR_STRESS_STEPS", 400);
  const std::uint64_t seed = from_environment("QUENBAR_STRESS_SEED", 20261229);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  const auto pick = [&](std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
  };

  constexpr unsigned kFiles = 24;
  std::map<std::string, std::string> served;
  for (unsigned i = 0; i < kFiles; ++i) {
    const std::string path = "/S/f" + std::to_string(i) + ".bin";
    served[path] = serve(path, (16 + pick(256)) * KiB, i + 1);
  }
  TempFolder local_files;
  std::vector<std::string> upload_paths;
  for (unsigned i = 0; i < 4; ++i) {
    const auto path = local_files.path() / ("u" + std::to_string(i) + ".mp3");
    write_file(path, pattern(64 * KiB, 100 + i));
    upload_paths.push_back(path.native());
  }
  settings_.parallel = 5;
  api_shared_ = std::shared_ptr<api::ApiClient>(&api(), [](api::ApiClient*) {});
  uploads_ = uploads::upload_manager_new(sink_, api_shared_, runtime_, clock_);

  std::size_t ceiling = 5;
  std::set<std::uint64_t> removed;
  std::uint64_t queued = 0;
  const auto enqueue_random = [&] {
    auto file = served.begin();
    std::advance(file, static_cast<long>(pick(served.size())));
    auto count = enqueue({downloads::EnqueueItem{file->first, false, file->second.size()}});
    ASSERT_TRUE(count) << count.error();
    queued += *count;
  };
  for (unsigned i = 0; i < kFiles; ++i)
    enqueue_random();

  for (std::uint64_t step = 0; step < steps; ++step) {
    const auto items = downloads::downloads_snapshot(manager());
    const std::uint64_t id = items.empty() ? 1 : items[pick(items.size())].id;
    switch (pick(12)) {
      case 0:
      case 1:
        downloads::download_pause(manager(), id);
        break;
      case 2:
      case 3:
        downloads::download_resume(manager(), id);
        break;
      case 4:
        downloads::cancel_download_command(manager(), id);
        break;
      case 5: {
        std::set<std::uint64_t> before;
        for (const auto& copy : items)
          before.insert(copy.id);
        downloads::downloads_clear_finished(manager());
        for (const auto& copy : downloads::downloads_snapshot(manager()))
          before.erase(copy.id);
        removed.insert(before.begin(), before.end());
        break;
      }
      case 6:
        downloads::downloads_apply_settings(manager(), static_cast<std::uint8_t>(1 + pick(5)),
                                            settings::OnConflict::Rename,
                                            pick(2) == 0 ? 0 : 1 + pick(100000));
        break;
      case 7:
        enqueue_random();
        break;
      case 8:
        uploads::enqueue_uploads_command(*uploads_, {upload_paths[pick(upload_paths.size())]});
        break;
      case 9: {
        const auto list = uploads::uploads_snapshot(*uploads_);
        if (!list.empty())
          uploads::upload_cancel(*uploads_, list[pick(list.size())].id);
        break;
      }
      case 10:
        if (pick(4) == 0) {  // a logout
          downloads::downloads_pause_all(manager());
          uploads::uploads_cancel_all(*uploads_);
        }
        break;
      default:
        // Moves the test's clock past a retry wait or a rate limit now and then.
        if (clock_.next_deadline())
          clock_.advance(*clock_.next_deadline() - clock_.now());
        break;
    }
    check(ceiling, removed);
    if (HasFatalFailure())
      return;
  }

  // Every item still in the list ends: the paused ones are resumed, the rate is lifted.
  downloads::downloads_apply_settings(manager(), 5, settings::OnConflict::Rename, 0);
  ASSERT_TRUE(wait_for([&](const auto& items) {
    bool active = false;
    for (const auto& copy : items) {
      if (copy.state == DownloadState::Paused)
        downloads::download_resume(manager(), copy.id);
      active = active || copy.state == DownloadState::Queued ||
               copy.state == DownloadState::Running || copy.state == DownloadState::Paused;
    }
    if (active && clock_.next_deadline())
      clock_.advance(*clock_.next_deadline() - clock_.now());
    check(ceiling, removed);
    return !active;
  }));
  const auto items = downloads::downloads_snapshot(manager());
  EXPECT_EQ(items.size() + removed.size(), queued) << "items lost or duplicated";
  std::set<std::string> local_paths;
  for (const auto& copy : items) {
    EXPECT_NE(copy.state, DownloadState::Error) << copy.error.value_or("");
    if (copy.state != DownloadState::Done)
      continue;
    EXPECT_TRUE(local_paths.insert(copy.file->local_path().native()).second);
    EXPECT_EQ(read_file(copy.file->local_path()), served.at(copy.file->remote_path()))
        << copy.file->local_path();
  }
  ASSERT_TRUE(wait_idle());
  uploads::uploads_cancel_all(*uploads_);
}

}  // namespace
}  // namespace quenbar::testing
