#pragma once

// The download side's shared state: the list of DownloadItems under one blocking mutex, the pump
// that starts queued items up to the parallel limit, the list operations behind the commands,
// and the shared RateLimiter.
//
// Locking: the queue mutex is held only for short sections that never wait (no co_await, no
// sleep, no network); the pump spawns workers while holding it, and the enqueue's creation step
// queries the local file system under it. No other lock of the program is taken while it is held.
//
// One writer per part file: a worker holds a lease on its item's local path (by its comparison
// key) from its start until its coroutine has fully ended, a blocking write that outlives an
// abort included. The pump leaves a queued item waiting while its path is leased, and the
// release of a lease that held an item back runs a pump step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/api_client.hpp"
#include "downloads/background_flush.hpp"
#include "downloads/download_item.hpp"
#include "downloads/rate_limiter.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/event_sink.hpp"
#include "settings/settings.hpp"

namespace quenbar::downloads {

class DownloadManager;

// A worker's claim on a local path; releasing it (on destruction) may run a pump step.
class PathLease {
 public:
  PathLease(std::shared_ptr<DownloadManager> manager, std::string key)
      : manager_(std::move(manager)), key_(std::move(key)) {}
  PathLease(PathLease&& other) noexcept = default;
  PathLease& operator=(PathLease&&) = delete;
  ~PathLease();

 private:
  std::shared_ptr<DownloadManager> manager_;
  std::string key_;
};

// Only ever touched with the manager's queue mutex held.
struct DownloadQueue {
  struct Lease {
    std::uint64_t owner = 0;                           // the id of the item whose worker holds it
    bool held_back = false;                            // a queued item waited for it
    std::optional<std::filesystem::path> delete_part;  // a cancel asked to delete this part file
  };

  std::vector<DownloadItem> items;  // insertion order, which is increasing id order
  std::uint64_t next_id = 1;        // never reused
  std::size_t parallel = 2;
  bool changed = false;
  settings::OnConflict on_conflict = settings::OnConflict::Rename;

  // How many active items have each local path key: the conflict rule's lookups. The key views
  // the key text of a file that the entry keeps alive.
  struct ActivePath {
    std::size_t count = 0;
    std::shared_ptr<const DownloadFile> keeper;
  };
  std::unordered_map<std::string_view, ActivePath> active_paths;
  std::unordered_map<std::string, Lease> leases;
  // Leases released by tasks that were dropped unstarted inside the pump's own locked section.
  std::vector<std::string> deferred_releases;
  // Raised by every pause-all (logout), so an enqueue that collected across a logout adds
  // nothing.
  std::uint64_t session_epoch = 0;

  // The first item with the id, found by its place: ids grow along the list.
  DownloadItem* find(std::uint64_t id);
  bool path_is_active(std::string_view key) const;
  // Changes an item's state and keeps active_paths in step.
  void set_state(DownloadItem& item, DownloadState state);
  void set_file(DownloadItem& item, std::shared_ptr<const DownloadFile> file);
  void append(DownloadItem item);
  // Copies of every item without its task handle, in list order.
  std::vector<DownloadItem> copies() const;
};

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  DownloadManager(std::shared_ptr<shell::EventSink> app, std::shared_ptr<api::ApiClient> api,
                  runtime::Runtime& runtime, const runtime::Clock& clock,
                  const settings::Settings& settings);

  shell::EventSink& app() const noexcept { return *app_; }
  api::ApiClient& api() const noexcept { return *api_; }
  runtime::Runtime& runtime() const noexcept { return runtime_; }
  const runtime::Clock& clock() const noexcept { return clock_; }
  RateLimiter& limiter() noexcept { return limiter_; }
  const std::shared_ptr<PartFlushes>& part_flushes() const noexcept { return part_flushes_; }

  // Gives up the lease of the key: deletes the part file a cancel asked for (while still
  // holding the lease, and only when no active item has the path any more), then runs a pump
  // step when a queued item waited for the path. Never call it with the queue locked.
  void release_lease(const std::string& key) noexcept;

  // Runs f with the queue under the mutex. f must not wait.
  template <class F>
  decltype(auto) with_queue(F&& f) {
    std::lock_guard guard(mutex_);
    const LockedMark mark(this);
    return std::forward<F>(f)(queue_);
  }

 private:
  friend class PathLease;

  // Marks the queue mutex as held by this thread, so that a lease released inside the pump's
  // own section (a worker dropped unstarted by a runtime that shuts down) is deferred instead
  // of locking the mutex a second time.
  struct LockedMark {
    explicit LockedMark(const DownloadManager* manager);
    ~LockedMark();
    const DownloadManager* previous;
  };
  bool locked_by_this_thread() const noexcept;

  std::shared_ptr<shell::EventSink> app_;
  std::shared_ptr<api::ApiClient> api_;
  runtime::Runtime& runtime_;
  const runtime::Clock& clock_;
  std::mutex mutex_;
  DownloadQueue queue_;
  RateLimiter limiter_;
  const std::shared_ptr<PartFlushes> part_flushes_ = std::make_shared<PartFlushes>();
};

std::shared_ptr<DownloadManager> download_manager_new(std::shared_ptr<shell::EventSink> app,
                                                      std::shared_ptr<api::ApiClient> api,
                                                      runtime::Runtime& runtime,
                                                      const runtime::Clock& clock,
                                                      const settings::Settings& settings);

// The one way to change a single item: under the lock, the first item with the id (if any) is
// given to change; the list is marked changed in every case.
void downloads_update_item(DownloadManager& manager, std::uint64_t id,
                           const std::function<void(DownloadItem&, DownloadQueue&)>& change);

void download_pause(DownloadManager& manager, std::uint64_t id);
void download_resume(DownloadManager& manager, std::uint64_t id);
// Cancels an active item and deletes its ".part" file (after its worker has ended, and only when
// no other active item has the same path); the reply is null.
void cancel_download_command(DownloadManager& manager, std::uint64_t id);
void downloads_clear_finished(DownloadManager& manager);
void downloads_apply_settings(DownloadManager& manager, std::uint8_t parallel,
                              settings::OnConflict on_conflict, std::uint64_t bandwidth_kbps);
// Logout: aborts every worker, pauses queued and running items, starts nothing.
void downloads_pause_all(DownloadManager& manager);
// Starts queued items, oldest first, up to the parallel limit.
void downloads_pump(DownloadManager& manager);
// Copies of every item without its task handle, in list order.
std::vector<DownloadItem> downloads_snapshot(DownloadManager& manager);

// Starts the task that publishes "queue-changed" every 500 ms while an item runs, and once
// after any other change. It runs until the runtime shuts down.
void downloads_start_emitter(const std::shared_ptr<DownloadManager>& manager);

}  // namespace quenbar::downloads
