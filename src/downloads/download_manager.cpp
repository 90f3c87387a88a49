/*
 * Runs the download list and decides which queued item may start. Pausing, resuming or cancelling
 * changes an item inside with_queue and then calls downloads_pump, which turns Queued items into
 * Running ones, records a lease for the path and spawns the worker. When the worker's PathLease is
 * destroyed, release_lease may delete a part file and pump again, so waiting items move on without
 * polling. active_paths counts the active items of a path, while leases tells whose worker may
 * still write there. The counts stay right only while states and files change through set_state,
 * set_file and append.
 */
#include "downloads/download_manager.hpp"

#include <unistd.h>

#include <algorithm>

#include "downloads/worker.hpp"

namespace quenbar::downloads {
namespace {

// The manager whose queue mutex this thread holds, or null; being per thread, it can be read
// without a lock.
thread_local const DownloadManager* t_locked_manager = nullptr;

std::filesystem::path part_path_of(const DownloadFile& file) {
  std::filesystem::path part = file.local_path();
  part += ".part";
  return part;
}

// Every failure (no such file, no permission) is ignored: the item is canceled either way.
void delete_part_file(const std::filesystem::path& part) noexcept {
  ::unlink(part.c_str());
}

}  // namespace

// ---- DownloadQueue

DownloadItem* DownloadQueue::find(std::uint64_t id) {
  // The binary search needs ids in increasing order. With ids 1, 4, 7 and a search for 5 it stops
  // at 7, so the equality check turns that into null.
  auto it = std::lower_bound(
      items.begin(), items.end(), id,
      [](const DownloadItem& item, std::uint64_t value) { return item.id < value; });
  return it != items.end() && it->id == id ? &*it : nullptr;
}

bool DownloadQueue::path_is_active(std::string_view key) const {
  return active_paths.contains(key);
}

void DownloadQueue::set_state(DownloadItem& item, DownloadState state) {
  const bool was_active = is_active(item.state);
  item.state = state;
  // Only crossing between active and inactive touches the counts.
  if (was_active == is_active(state))
    return;
  const std::string_view key = item.file->local_key();
  if (is_active(state)) {
    ActivePath& entry = active_paths[key];
    // The map key views text owned by the first item's file. With two items on one path the count
    // goes to 2 and the keeper stays the first file, so the view survives even if the first item
    // is removed.
    if (entry.count++ == 0)
      entry.keeper = item.file;
  } else if (auto it = active_paths.find(key);
             it != active_paths.end() && --it->second.count == 0) {
    active_paths.erase(it);
  }
}

// Passing through Done takes the item off the old path's count before the file changes, then
// counts it under the new path.
void DownloadQueue::set_file(DownloadItem& item, std::shared_ptr<const DownloadFile> file) {
  const DownloadState state = item.state;
  set_state(item, DownloadState::Done);
  item.file = std::move(file);
  set_state(item, state);
}

void DownloadQueue::append(DownloadItem item) {
  const DownloadState state = item.state;
  // Starting from Done makes set_state see the item become active; with the state already set it
  // would find no change and count nothing.
  item.state = DownloadState::Done;
  items.push_back(std::move(item));
  set_state(items.back(), state);
}

std::vector<DownloadItem> DownloadQueue::copies() const {
  std::vector<DownloadItem> result;
  result.reserve(items.size());
  for (const DownloadItem& item : items) {
    DownloadItem& copy = result.emplace_back();
    copy.id = item.id;
    // The copy shares the file object with the list; only the pointer is copied.
    copy.file = item.file;
    copy.total = item.total;
    copy.done = item.done;
    copy.speed = item.speed;
    copy.state = item.state;
    copy.error = item.error;
    copy.may_replace = item.may_replace;
  }
  return result;
}

// ---- DownloadManager

DownloadManager::LockedMark::LockedMark(const DownloadManager* manager)
    : previous(std::exchange(t_locked_manager, manager)) {}

DownloadManager::LockedMark::~LockedMark() {
  // In with_queue the mark is destroyed before the guard, so it is gone by the time the mutex is
  // unlocked.
  t_locked_manager = previous;
}

bool DownloadManager::locked_by_this_thread() const noexcept {
  return t_locked_manager == this;
}

DownloadManager::DownloadManager(std::shared_ptr<shell::EventSink> app,
                                 std::shared_ptr<api::ApiClient> api, runtime::Runtime& runtime,
                                 const runtime::Clock& clock, const settings::Settings& settings)
    : app_(std::move(app)),
      api_(std::move(api)),
      runtime_(runtime),
      clock_(clock),
      limiter_(settings.bandwidth_kbps, clock) {
  queue_.on_conflict = settings.on_conflict;
  // 0 becomes 1, since a limit of 0 would let the pump start nothing, and 9 becomes 5.
  queue_.parallel = std::clamp<std::size_t>(settings.parallel, 1, 5);
}

PathLease::~PathLease() {
  // A moved-from lease has a null manager, so passing the lease into the worker releases nothing
  // early.
  if (manager_)
    manager_->release_lease(key_);
}

void DownloadManager::release_lease(const std::string& key) noexcept {
  if (locked_by_this_thread()) {
    // Locking the mutex again on this thread would be undefined behaviour. The queue can be
    // changed here because the thread already holds it.
    queue_.deferred_releases.push_back(key);
    return;
  }
  std::optional<std::filesystem::path> part;
  bool pump = false;
  {
    std::lock_guard guard(mutex_);
    const LockedMark mark(this);
    auto it = queue_.leases.find(key);
    if (it == queue_.leases.end())
      return;
    // If the path was queued again after the cancel, it is active once more and the part file
    // stays.
    if (it->second.delete_part && !queue_.path_is_active(key)) {
      // The lease stays while the file is deleted, so no new worker can open it meanwhile.
      part = std::move(it->second.delete_part);
    } else {
      pump = it->second.held_back;
      queue_.leases.erase(it);
    }
  }
  if (part) {
    delete_part_file(*part);
    std::lock_guard guard(mutex_);
    const LockedMark mark(this);
    // The lock was open during the deletion, so the lease is looked up afresh, and held_back is
    // read now because a pump may have set it meanwhile.
    if (auto it = queue_.leases.find(key); it != queue_.leases.end()) {
      pump = it->second.held_back;
      queue_.leases.erase(it);
    }
  }
  // The pump locks the mutex itself, so it runs after both sections have ended.
  if (pump)
    downloads_pump(*this);
}

std::shared_ptr<DownloadManager> download_manager_new(std::shared_ptr<shell::EventSink> app,
                                                      std::shared_ptr<api::ApiClient> api,
                                                      runtime::Runtime& runtime,
                                                      const runtime::Clock& clock,
                                                      const settings::Settings& settings) {
  return std::make_shared<DownloadManager>(std::move(app), std::move(api), runtime, clock,
                                           settings);
}

// ---- list operations

void downloads_update_item(DownloadManager& manager, std::uint64_t id,
                           const std::function<void(DownloadItem&, DownloadQueue&)>& change) {
  manager.with_queue([&](DownloadQueue& queue) {
    if (DownloadItem* item = queue.find(id))
      change(*item, queue);
    queue.changed = true;
  });
}

void download_pause(DownloadManager& manager, std::uint64_t id) {
  downloads_update_item(manager, id, [](DownloadItem& item, DownloadQueue& queue) {
    if (item.state != DownloadState::Queued && item.state != DownloadState::Running)
      return;
    // Aborting does not free the path: the lease stays until the worker's coroutine is gone.
    std::exchange(item.task, {}).abort();
    queue.set_state(item, DownloadState::Paused);
    item.speed = 0;
  });
  // Only Running items fill slots: with a limit of 2, A and B running and C queued, pausing A lets
  // C start.
  downloads_pump(manager);
}

void download_resume(DownloadManager& manager, std::uint64_t id) {
  downloads_update_item(manager, id, [](DownloadItem& item, DownloadQueue& queue) {
    if (item.state == DownloadState::Paused || item.state == DownloadState::Error)
      queue.set_state(item, DownloadState::Queued);
  });
  // An item resumed while its aborted worker is still ending stays Queued; the pump marks the
  // lease, and its release pumps again.
  downloads_pump(manager);
}

void cancel_download_command(DownloadManager& manager, std::uint64_t id) {
  std::optional<std::string> delete_now;
  downloads_update_item(manager, id, [&](DownloadItem& item, DownloadQueue& queue) {
    if (!is_active(item.state))
      return;
    std::exchange(item.task, {}).abort();
    // This comes before the path check below, so that the item no longer counts itself as active.
    queue.set_state(item, DownloadState::Canceled);
    item.speed = 0;
    const std::string key(item.file->local_key());
    if (auto lease = queue.leases.find(key); lease != queue.leases.end()) {
      // This item's own worker is still ending: it may yet write. The file goes once the
      // worker has ended. A lease of another item means another worker writes the file.
      if (lease->second.owner == item.id)
        lease->second.delete_part = part_path_of(*item.file);
    } else if (!queue.path_is_active(key)) {
      // The file goes under a lease of its own, so that no new worker opens it meanwhile.
      queue.leases.emplace(key, DownloadQueue::Lease{item.id, false, part_path_of(*item.file)});
      // Released after the section ends, because under the lock release_lease would only defer the
      // key and delete nothing.
      delete_now = key;
    }
  });
  if (delete_now)
    manager.release_lease(*delete_now);
  downloads_pump(manager);
}

void downloads_clear_finished(DownloadManager& manager) {
  manager.with_queue([](DownloadQueue& queue) {
    // Erasing keeps the id order that find needs, and inactive items have no count to undo.
    std::erase_if(queue.items, [](const DownloadItem& item) { return !is_active(item.state); });
    queue.changed = true;
  });
}

void downloads_apply_settings(DownloadManager& manager, std::uint8_t parallel,
                              settings::OnConflict on_conflict, std::uint64_t bandwidth_kbps) {
  manager.with_queue([&](DownloadQueue& queue) {
    queue.parallel = std::max<std::size_t>(parallel, 1);
    queue.on_conflict = on_conflict;
  });
  manager.limiter().set_rate(rate_from_kbps(bandwidth_kbps));
  // A raised limit takes effect at once. A lowered one stops no worker: going from 3 to 1 with
  // three running, nothing starts until all three have left Running.
  downloads_pump(manager);
}

void downloads_pause_all(DownloadManager& manager) {
  manager.with_queue([](DownloadQueue& queue) {
    for (DownloadItem& item : queue.items) {
      std::exchange(item.task, {}).abort();
      if (item.state == DownloadState::Queued || item.state == DownloadState::Running) {
        // Pausing in the same section as the abort means that a pump run by a lease released later
        // finds none of these items queued.
        queue.set_state(item, DownloadState::Paused);
        item.speed = 0;
      }
    }
    ++queue.session_epoch;
    queue.changed = true;
  });
}

void downloads_pump(DownloadManager& manager) {
  // The worker and its lease share ownership, so the manager outlives them; it must therefore
  // already be owned by a shared_ptr.
  const std::shared_ptr<DownloadManager> self = manager.shared_from_this();
  manager.with_queue([&](DownloadQueue& queue) {
    std::size_t running = static_cast<std::size_t>(std::count_if(
        queue.items.begin(), queue.items.end(),
        [](const DownloadItem& item) { return item.state == DownloadState::Running; }));
    for (DownloadItem& item : queue.items) {
      if (running >= queue.parallel)
        break;
      if (item.state != DownloadState::Queued)
        continue;
      std::string key(item.file->local_key());
      if (auto lease = queue.leases.find(key); lease != queue.leases.end()) {
        // A blocked item uses no slot, so a later item with another path can start in its place.
        // Without the mark, the release would not pump for it.
        lease->second.held_back = true;
        continue;
      }
      queue.set_state(item, DownloadState::Running);
      item.error.reset();
      // Recorded before the spawn, so that a worker dropped at once finds its lease in place and
      // defers the release.
      queue.leases.emplace(key, DownloadQueue::Lease{item.id, false, std::nullopt});
      item.task =
          manager.runtime().spawn(download_worker(self, item.id, PathLease(self, std::move(key))));
      ++running;
    }
    queue.changed = true;
    // Erased directly, since release_lease would append to this same list while it is being
    // walked.
    for (const std::string& key : queue.deferred_releases)
      queue.leases.erase(key);
    queue.deferred_releases.clear();
  });
}

std::vector<DownloadItem> downloads_snapshot(DownloadManager& manager) {
  return manager.with_queue([](DownloadQueue& queue) { return queue.copies(); });
}

}  // namespace quenbar::downloads
