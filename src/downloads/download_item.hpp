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
struct DownloadFile {
  DownloadFile(std::string remote_path, std::filesystem::path local_path);

  std::string name;                  // last segment of the server path, as the server spells it
  std::string remote_path;           // "/"-separated
  std::filesystem::path local_path;  // native bytes; the download writes local_path + ".part"
  std::string local_path_text;       // local_path with invalid UTF-8 replaced, for the page
  std::string local_key;             // the comparison key of local_path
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
