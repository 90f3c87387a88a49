#pragma once

// One entry of the download list and its JSON form, the element of the "queue" reply and of the
// "queue-changed" event.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/join_handle.hpp"

namespace quenbar::downloads {

// The numeric order matters: the states up to Paused are the active ones.
enum class DownloadState : std::uint8_t {
  Queued,
  Running,
  Paused,
  Done,
  Skipped,
  Error,
  Canceled,
};

// "queued", "running", ...
std::string_view download_state_name(DownloadState state) noexcept;

// Active items are the ones cancel acts on, clear-finished keeps, and whose local path counts as
// taken when new files are queued.
constexpr bool is_active(DownloadState state) noexcept {
  return state <= DownloadState::Paused;
}

// What never changes while an item lives, except the local path when finishing has to pick a
// free name: shared between the list and its snapshots, so that copying the list of 100,000
// items for the page costs no string copies.
// The texts derived from the paths are kept only where they differ from the path itself, which
// is rare: a list of 100,000 items stays small.
class DownloadFile {
 public:
  DownloadFile(std::string remote_path, const std::filesystem::path& local_path);

  // "/"-separated.
  const std::string& remote_path() const noexcept { return remote_path_; }
  // The last segment of the server path, as the server spells it.
  std::string_view name() const noexcept {
    return std::string_view(remote_path_).substr(name_offset_, name_length_);
  }
  // Native bytes; the download writes this path + ".part".
  std::filesystem::path local_path() const { return local_path_; }
  // The local path with invalid UTF-8 replaced, for the page.
  std::string_view local_path_text() const noexcept {
    return local_text_.empty() ? std::string_view(local_path_) : local_text_;
  }
  // The comparison key of the local path.
  std::string_view local_key() const noexcept {
    return local_key_.empty() ? std::string_view(local_path_) : local_key_;
  }

 private:
  std::string remote_path_;
  std::string local_path_;
  std::string local_text_;
  std::string local_key_;
  std::uint32_t name_offset_ = 0;
  std::uint32_t name_length_ = 0;
};

struct DownloadItem {
  std::uint64_t id = 0;
  std::shared_ptr<const DownloadFile> file;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t speed = 0;
  DownloadState state = DownloadState::Queued;
  std::optional<std::string> error;
  // Finishing may replace an existing file at the local path only when the item was queued
  // under the rule "replace"; otherwise it takes the next free numbered name.
  bool may_replace = false;
  // Present while a worker was started for the item and not yet stopped or finished. Dropping
  // it leaves the worker running; only abort() stops it.
  runtime::JoinHandle task;
};

// The compact JSON array of the items with the nine keys "id", "name", "remotePath",
// "localPath", "total", "done", "speed", "state", "error" in this order.
std::string queue_items_to_json(const std::vector<DownloadItem>& items);

}  // namespace quenbar::downloads
