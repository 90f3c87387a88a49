#pragma once

// Flushes a part file's data to the disk beside the download's writes, so that the sync before
// the file is moved has little left to do: a whole file's write-back at the end can take about as
// long again as the download itself.
//
// It flushes through a descriptor of its own, opened read-only on the same file: a new open file
// description, which never holds the part file's lock, so a flush that is still under way when
// the download ends or is aborted keeps nobody from opening the part file again. Such a flush
// finishes on the blocking pool by itself. Its outcome is not looked at: the download's own sync
// at the end reports every write-back failure since the part file was opened, whichever
// descriptor saw it first.

#include <atomic>
#include <filesystem>
#include <memory>

#include "downloads/part_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::downloads {

class BackgroundFlush : public std::enable_shared_from_this<BackgroundFlush> {
 public:
  // Opens the file at `path` read-only when it is the part file's own; none when it cannot be
  // opened or the path names another file by now (the download then syncs only at the end). A
  // blocking call.
  static std::shared_ptr<BackgroundFlush> open(const std::filesystem::path& path,
                                               const PartFile& part);

  explicit BackgroundFlush(platform::UniqueFd fd) noexcept : fd_(std::move(fd)) {}

  // Starts flushing what was written so far on the blocking pool, unless a flush runs already
  // (it then takes most of the new data along). Never waits.
  void start(runtime::Runtime& runtime);

 private:
  const platform::UniqueFd fd_;
  std::atomic<bool> running_{false};
};

}  // namespace quenbar::downloads
