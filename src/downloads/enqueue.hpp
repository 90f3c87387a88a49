#pragma once

// Queueing for download: the body of the command "enqueue". Picked files and whole folders
// (walked breadth-first, one listing at a time) become DownloadItems with safe local names and
// the conflict rule of the settings applied. Everything is collected first; the list changes
// only in one locked step at the end, so a failure leaves it untouched and two enqueues never
// interleave.
//
// The listings are what a walk must wait for; the local work of a listed folder (its local
// folder made, its files named and prepared as items) runs on the blocking pool while the next
// listing is in flight. The outcome is the same as one step after the other: the same files in
// the same order, the same folders made, and a failure of the local work comes before a failure
// of the listing sent beside it (that listing is then the only request sent for nothing).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "downloads/download_manager.hpp"
#include "downloads/enqueue_item.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::downloads {

// A file found while collecting, before any item exists.
struct RemoteFile {
  std::string remote_path;
  std::filesystem::path local_path;
  std::uint64_t size = 0;
  bool in_new_folder = false;  // its local folder was made by this enqueue
};

// A remote folder still to be listed.
struct PendingFolder {
  std::string remote_path;
  std::filesystem::path local_path;
  std::size_t depth = 0;  // levels below the picked folder
};

// A walk goes at most this many levels below a picked folder: a server whose folders contain
// themselves (a link to a parent) would otherwise be walked until memory gives out.
inline constexpr std::size_t kMaxFolderDepth = 64;
// ... and lists at most this many folders: folders holding two links to themselves double at
// every level without ever reaching the depth bound.
inline constexpr std::size_t kMaxFolders = 100'000;

// "target" given: used as it is. Absent: the folder of the settings (Other "Kein Zielordner
// gewählt." for the mode "ask"). Replies with the number of files collected, skipped ones
// included.
runtime::Task<api::Result<std::uint64_t>> enqueue_command(store::StoreService& app,
                                                          std::shared_ptr<DownloadManager> manager,
                                                          std::vector<EnqueueItem> items,
                                                          std::optional<std::string> target);

runtime::Task<api::Result<std::uint64_t>> downloads_enqueue(
    std::shared_ptr<DownloadManager> manager, std::vector<EnqueueItem> items,
    std::filesystem::path folder);

struct WalkLimits {
  std::size_t depth = kMaxFolderDepth;
  std::size_t folders = kMaxFolders;
};

runtime::Task<api::Result<std::vector<RemoteFile>>> collect_remote_files(
    api::ApiClient& api, runtime::Runtime& runtime, const std::vector<EnqueueItem>& items,
    const std::filesystem::path& folder, WalkLimits limits = {});

// The first numbered variant "stem (n).ext" of the path, n counted from first_n, that does not
// exist and is the local path of no active item; `used_n` gets its n. Call with the queue locked.
std::filesystem::path unique_local_path(const std::filesystem::path& path,
                                        const DownloadQueue& queue, std::uint64_t first_n = 1,
                                        std::uint64_t* used_n = nullptr);

}  // namespace quenbar::downloads
