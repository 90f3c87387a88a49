/*
 * Drives the upload queue: the pump turns a queued entry into a running task, while cancel, clear
 * and logout change or remove entries. An entry's state decides what may happen to it, and its
 * task handle is what lets a running upload be stopped. Changes are made inside with_list; the
 * list is then copied with a number, serialised outside the lock and passed to publish, which
 * drops outdated copies.
 */
#include "uploads/upload_manager.hpp"

#include <algorithm>

#include "platform/base/json_text.hpp"
#include "uploads/upload_rules.hpp"
#include "uploads/upload_worker.hpp"

namespace quenbar::uploads {

namespace {

std::vector<UploadItem> copy_items(const UploadList& list) {
  std::vector<UploadItem> items;
  items.reserve(list.entries.size());
  for (const UploadEntry& entry : list.entries)
    items.push_back(entry.item);
  return items;
}

}  // namespace

// The pointer goes into the vector, so it holds only under the list lock and until entries are
// added or erased.
UploadEntry* UploadList::find(std::uint64_t id) noexcept {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [id](const UploadEntry& entry) { return entry.item.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

UploadManager::UploadManager(std::shared_ptr<shell::EventSink> app,
                             std::shared_ptr<api::ApiClient> api, runtime::Runtime& runtime,
                             const runtime::Clock& clock)
    : app_(std::move(app)), api_(std::move(api)), runtime_(runtime), clock_(clock) {}

void UploadManager::publish(std::uint64_t snapshot_number, std::string payload_json) {
  std::lock_guard lock(publish_mutex_);
  // Numbers start at 1, so the first snapshot passes the initial 0. If 6 went out before 5, then 5
  // is dropped here.
  if (snapshot_number <= last_published_)
    return;
  last_published_ = snapshot_number;
  // Emitting under the mutex keeps the check and the sending in one order. The sink must not call
  // publish again on this thread, since the mutex is not recursive.
  app_->emit("uploads-changed", std::move(payload_json));
}

std::shared_ptr<UploadManager> upload_manager_new(std::shared_ptr<shell::EventSink> app,
                                                  std::shared_ptr<api::ApiClient> api,
                                                  runtime::Runtime& runtime,
                                                  const runtime::Clock& clock) {
  // Shared ownership is required: shared_from_this in the pump throws std::bad_weak_ptr for a
  // manager that no shared_ptr owns.
  return std::make_shared<UploadManager>(std::move(app), std::move(api), runtime, clock);
}

std::vector<UploadItem> uploads_snapshot(const UploadManager& manager) {
  return manager.with_list(copy_items);
}

void uploads_changed_emit(UploadManager& manager) {
  std::uint64_t number = 0;
  const std::vector<UploadItem> items = manager.with_list([&number](UploadList& list) {
    // Number and copy are taken in the same locked section, so a higher number never stands for an
    // older list.
    number = ++list.snapshots_published;
    return copy_items(list);
  });
  manager.publish(number, uploads_to_json(items));
}

void uploads_pump(UploadManager& manager) {
  manager.with_list([&manager](UploadList& list) {
    // The check and the switch to Running share one lock, so two pumps at once cannot start two
    // uploads.
    const bool running = std::any_of(list.entries.begin(), list.entries.end(), [](const auto& e) {
      return e.item.state == UploadState::Running;
    });
    if (running)
      return;
    const auto next = std::find_if(list.entries.begin(), list.entries.end(), [](const auto& e) {
      return e.item.state == UploadState::Queued;
    });
    if (next == list.entries.end())
      return;
    next->item.state = UploadState::Running;
    // The worker's first step takes this lock, so it cannot run before the handle is stored.
    next->task = manager.runtime().spawn(upload_worker(manager.shared_from_this(), next->item.id));
  });
  uploads_changed_emit(manager);
}

std::string upload_cancel(UploadManager& manager, std::uint64_t id) {
  manager.with_list([id](UploadList& list) {
    UploadEntry* entry = list.find(id);
    // Leaves only the lambda. A finished item keeps its state and message, and the pump below
    // still runs.
    if (entry == nullptr || !is_active(entry->item.state))
      return;
    // A queued item has no task yet, so there is nothing to abort. The exchange empties the field,
    // so the handle is used once.
    if (entry->task)
      std::exchange(entry->task, std::nullopt)->abort();
    entry->item.state = UploadState::Canceled;
    entry->item.speed = 0;
    entry->item.message = std::string(kUploadCanceledMessage);
  });
  // The canceled item no longer counts as Running, so the next queued one can start.
  uploads_pump(manager);
  return "null";
}

std::string clear_uploads_command(UploadManager& manager) {
  manager.with_list([](UploadList& list) {
    // Erasing moves later entries forward, task handles included, so a running upload is found
    // again by id and not by position.
    std::erase_if(list.entries,
                  [](const UploadEntry& entry) { return !is_active(entry.item.state); });
  });
  uploads_changed_emit(manager);
  return "null";
}

void uploads_cancel_all(UploadManager& manager) {
  manager.with_list([](UploadList& list) {
    for (UploadEntry& entry : list.entries) {
      // Tasks are taken whatever the state, but only active items are rewritten, so a Done or
      // Rejected item keeps its own message. Queued items are canceled as well, which leaves a
      // later pump nothing old to start.
      if (entry.task)
        std::exchange(entry.task, std::nullopt)->abort();
      if (is_active(entry.item.state)) {
        entry.item.state = UploadState::Canceled;
        entry.item.speed = 0;  // nothing moves any more
        entry.item.message = std::string(kUploadLoggedOutMessage);
      }
    }
  });
}

std::string upload_extensions_command() {
  std::string out = "[";
  for (const std::string_view extension : ALLOWED_UPLOAD_EXTENSIONS) {
    if (out.size() > 1)
      out += ',';
    platform::append_json_string(out, extension);
  }
  out += ']';
  return out;
}

}  // namespace quenbar::uploads
