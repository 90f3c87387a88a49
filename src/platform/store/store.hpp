#pragma once

// One key-value store: the in-memory contents of one JSON file of named values, shared by
// everyone who opened that file during the run (see StoreService).
//
// Reads and changes touch only memory. A change schedules a write of the whole store for a short
// while (the debounce) after the last change: a later change re-arms the wait, so a burst of
// changes is written once. The write runs as a task on the runtime; its failures are ignored,
// because save() is the way to learn whether a write succeeded.
//
// Locking: one blocking mutex guards the contents and is held for every get, set and file write,
// so a get that comes during a write waits until the file is complete. It is never held across a
// suspension of a task, and no other lock is taken while it is held.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::store {

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Use StoreService::open; entries must be an object.
  Store(runtime::Runtime& runtime, std::filesystem::path path, runtime::Duration debounce,
        nlohmann::json entries);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // A copy of the value under the key, or nothing.
  std::optional<nlohmann::json> get(const std::string& key) const;

  // Sets the key (replacing any value) and schedules the delayed write.
  void set(const std::string& key, nlohmann::json value);

  // Writes the whole store to its file now, creating the folder first. The failure is the
  // system's text, e.g. "Permission denied (os error 13)"; the contents stay in memory either way.
  Status<std::string> save();

 private:
  static runtime::Task<void> write_after_debounce(std::shared_ptr<Store> self,
                                                  std::uint64_t generation);
  Status<std::string> save_locked();

  runtime::Runtime& runtime_;
  const std::filesystem::path path_;
  const runtime::Duration debounce_;

  mutable std::mutex mutex_;
  nlohmann::json entries_;             // guarded by mutex_; always an object
  std::uint64_t generation_ = 0;       // guarded by mutex_; counts the changes
  runtime::JoinHandle pending_write_;  // guarded by mutex_
};

}  // namespace quenbar::store
