#pragma once

// Fixtures for the download list: a temporary archive served by the local HTTPS archive server,
// a logged-in ApiClient, a temporary target folder, a recording event sink, and a
// DownloadManager on a ManualClock, so that retry waits and progress windows are driven by the
// test instead of slept through.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.hpp"
#include "downloads/download_manager.hpp"
#include "downloads/enqueue.hpp"
#include "support/recording_sink.hpp"

namespace quenbar::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ at every position, so a shifted or mixed file never compares equal.
inline std::string pattern(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data)
    c = static_cast<char>(random());
  return data;
}

class DownloadsFixture : public ApiFixture {
 protected:
  DownloadsFixture() {
    // Workers held by a stalled server wait far longer than any test: only the time-out tests
    // set a short one.
    http::ServerConfig config = config_for(server_->base_url());
    config.read_timeout = std::chrono::minutes(5);
    api_ = make_client(std::move(config));
    log_in();
    settings_.parallel = 2;
  }
  ~DownloadsFixture() override { runtime_.shutdown(); }

  downloads::DownloadManager& manager() {
    if (!manager_) {
      api_shared_ = std::shared_ptr<api::ApiClient>(&api(), [](api::ApiClient*) {});
      manager_ = downloads::download_manager_new(sink_, api_shared_, runtime_, clock_, settings_);
    }
    return *manager_;
  }
  std::shared_ptr<downloads::DownloadManager> shared_manager() {
    manager();
    return manager_;
  }

  // Puts a file of `size` pattern bytes on the server.
  std::string serve(const std::string& remote_path, std::size_t size, unsigned seed = 1) {
    std::string data = pattern(size, seed);
    write_file(archive_.path() / remote_path.substr(1), data);
    return data;
  }

  api::Result<std::uint64_t> enqueue(std::vector<downloads::EnqueueItem> items,
                                     std::filesystem::path folder = {}) {
    if (folder.empty())
      folder = target_.path();
    return run(downloads::downloads_enqueue(shared_manager(), std::move(items), std::move(folder)));
  }
  std::uint64_t enqueue_file(const std::string& remote_path, std::uint64_t size = 0) {
    auto count = enqueue({downloads::EnqueueItem{remote_path, false, size}});
    EXPECT_TRUE(count) << count.error();
    return manager().with_queue([](downloads::DownloadQueue& queue) { return queue.next_id - 1; });
  }

  std::optional<downloads::DownloadItem> item(std::uint64_t id) {
    for (auto& copy : downloads::downloads_snapshot(manager())) {
      if (copy.id == id)
        return copy;
    }
    return std::nullopt;
  }

  // Waits (in real time, generously) until the condition holds for the list.
  bool wait_for(const std::function<bool(const std::vector<downloads::DownloadItem>&)>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(downloads::downloads_snapshot(manager())))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool wait_state(std::uint64_t id, downloads::DownloadState state) {
    return wait_for([&](const auto& items) {
      for (const auto& copy : items) {
        if (copy.id == id)
          return copy.state == state;
      }
      return false;
    });
  }
  // Waits until no worker holds a lease any more: every coroutine has fully ended.
  bool wait_idle() {
    return wait_for([&](const auto&) {
      return manager().with_queue(
          [](downloads::DownloadQueue& queue) { return queue.leases.empty(); });
    });
  }

  std::filesystem::path local(const std::string& name) const { return target_.path() / name; }

  settings::Settings settings_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  TempFolder target_;
  std::shared_ptr<api::ApiClient> api_shared_;
  std::shared_ptr<downloads::DownloadManager> manager_;
};

}  // namespace quenbar::testing
