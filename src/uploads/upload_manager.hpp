#pragma once

// The one upload list of the application. Files are checked and queued by "enqueue_uploads",
// sent one at a time in list order by the upload worker, and every change (but logout's) is
// published at once as "uploads-changed" with the complete list.
//
// Locking: the list lies under one std::mutex, reached only through with_list, held for short
// sections that never wait for another task and never together with another lock of the
// program. Whoever changes the list releases the lock before it pumps or emits (both take it
// again). Snapshots are copied under the lock and serialised after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api_client.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/join_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/event_sink.hpp"
#include "uploads/upload_item.hpp"

namespace quenbar::uploads {

// One list entry with what the page never sees.
struct UploadEntry {
  UploadItem item;
  std::string local_path;  // native bytes
  std::string batch_id;
  // The running upload's task: set by the pump when the item starts, taken (and aborted) by
  // cancel and logout, dropped by the worker's last step.
  std::optional<runtime::JoinHandle> task;
};

struct UploadList {
  std::vector<UploadEntry> entries;       // insertion order; new entries at the end
  std::uint64_t next_id = 1;              // never reset, so ids are never reused
  std::uint64_t snapshots_published = 0;  // numbers the snapshots taken for "uploads-changed"

  // The first entry with this id, or null.
  UploadEntry* find(std::uint64_t id) noexcept;
};

class UploadManager : public std::enable_shared_from_this<UploadManager> {
 public:
  // Use upload_manager_new: the pump hands the worker a shared reference to the manager.
  UploadManager(std::shared_ptr<shell::EventSink> app, std::shared_ptr<api::ApiClient> api,
                runtime::Runtime& runtime, const runtime::Clock& clock);

  // Runs f on the list under its lock. f must not wait, emit, pump or take another lock.
  template <class F>
  decltype(auto) with_list(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(list_);
  }
  template <class F>
  decltype(auto) with_list(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(list_));
  }

  // Sends "uploads-changed" with the snapshot of the given number unless a later snapshot has
  // already gone out. Snapshots are taken under the list lock but sent after it, from several
  // threads; without this an older list could arrive last and stay on the page.
  void publish(std::uint64_t snapshot_number, std::string payload_json);

  shell::EventSink& app() const noexcept { return *app_; }
  api::ApiClient& api() const noexcept { return *api_; }
  runtime::Runtime& runtime() const noexcept { return runtime_; }
  const runtime::Clock& clock() const noexcept { return clock_; }

 private:
  std::shared_ptr<shell::EventSink> app_;
  std::shared_ptr<api::ApiClient> api_;
  runtime::Runtime& runtime_;
  const runtime::Clock& clock_;
  mutable std::mutex mutex_;
  UploadList list_;
  // Held only while one event is handed to the sink, never together with the list lock.
  std::mutex publish_mutex_;
  std::uint64_t last_published_ = 0;  // guarded by publish_mutex_
};

std::shared_ptr<UploadManager> upload_manager_new(std::shared_ptr<shell::EventSink> app,
                                                  std::shared_ptr<api::ApiClient> api,
                                                  runtime::Runtime& runtime,
                                                  const runtime::Clock& clock);

// Copies of all items in list order, taken under the lock.
std::vector<UploadItem> uploads_snapshot(const UploadManager& manager);

// Sends "uploads-changed" with the complete list (see UploadManager::publish).
void uploads_changed_emit(UploadManager& manager);

// Starts the first queued upload unless one is running; always emits "uploads-changed".
void uploads_pump(UploadManager& manager);

// "cancel_upload": an active item becomes Canceled ("Abgebrochen"), its task aborted; then the
// pump runs (and emits) whether or not anything matched. Replies the JSON text null.
std::string upload_cancel(UploadManager& manager, std::uint64_t id);

// "clear_uploads": keeps only the active items, in order; emits; no pump. Replies null.
std::string clear_uploads_command(UploadManager& manager);

// Logout: aborts every task and marks the active items Canceled ("Abgebrochen (abgemeldet)").
// Neither pumps nor emits; the change shows at the next "uploads" call or event.
void uploads_cancel_all(UploadManager& manager);

// "upload_endungen": the JSON text of the allowed extensions, in table order.
std::string upload_extensions_command();

}  // namespace quenbar::uploads
