#pragma once

// Flushes a part file's data to the disk beside the download's writes, so that the sync before
// the file is moved has little left to do: a whole file's write-back at the end can take about as
// long again as the download itself.
//
// It flushes through a descriptor of its own, opened read-only on the same file: a new open file
// description, which never holds the part file's lock, so a flush that is still under way when
// the download ends or is aborted keeps nobody from opening the part file again. Such a flush
// finishes on the blocking pool by itself.
//
// A failed flush is noted in the manager's PartFlushes under the part file's path. The kernel
// tells a write-back failure only to descriptors that were open when it happened and only until
// one of them has been told, so a later try or a resumed download, whose descriptor is newer,
// would never learn of pages that did not reach the disk: it asks PartFlushes instead. (A try
// that opens its part file in the microseconds between a failed flush's return and its note
// misses it.)

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "downloads/part_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::downloads {

// What the background flushes of a manager's downloads share. Thread-safe.
class PartFlushes {
 public:
  // At most this many flushes run at a time, so that flushes to a slow disk never hold more of
  // the blocking pool, which every download's writes need too.
  static constexpr std::size_t kMaxRunning = 2;

  bool try_begin() noexcept;
  void end() noexcept;

  void note_failure(const std::filesystem::path& part, int error_number);
  // The failure noted for the part file, if any.
  std::optional<int> failure(const std::filesystem::path& part) const;
  // The same, forgotten from now on: the part file is started anew.
  std::optional<int> take_failure(const std::filesystem::path& part);

 private:
  std::atomic<std::size_t> running_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, int> failures_;
};

class BackgroundFlush : public std::enable_shared_from_this<BackgroundFlush> {
 public:
  // Opens the file at `path` read-only when it is the part file's own; none when it cannot be
  // opened or the path names another file by now (the download then syncs only at the end). A
  // blocking call.
  static std::shared_ptr<BackgroundFlush> open(const std::filesystem::path& path,
                                               const PartFile& part,
                                               std::shared_ptr<PartFlushes> flushes);

  BackgroundFlush(platform::UniqueFd fd, std::filesystem::path path,
                  std::shared_ptr<PartFlushes> flushes) noexcept
      : fd_(std::move(fd)), path_(std::move(path)), flushes_(std::move(flushes)) {}

  // Starts flushing what was written so far on the blocking pool, unless a flush of this file
  // runs already (it then takes most of the new data along) or as many as may run do. Never
  // waits.
  void start(runtime::Runtime& runtime);

 private:
  const platform::UniqueFd fd_;
  const std::filesystem::path path_;
  const std::shared_ptr<PartFlushes> flushes_;
  std::atomic<bool> running_{false};
};

}  // namespace quenbar::downloads
