#pragma once

// The file operations of a download, each a plain blocking call that the worker runs on the
// runtime's blocking pool. Failures come back as Io errors with the system's text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "api/app_error.hpp"
#include "platform/base/unique_fd.hpp"

namespace quenbar::downloads {

// The partial file of a download, open for reading and writing. It holds an exclusive advisory lock
// (flock) for as long as it is open, so that a second running copy of the program cannot
// write the same file.
class PartFile {
 public:
  // Opens (creating with mode 0666 less the umask) and locks the file, then empties it unless
  // `append`. The file is emptied only once the lock is held.
  static api::Result<PartFile> open(const std::filesystem::path& path, bool append);

  // Writes all of `data` at the end of the file.
  api::Result<Ok> write(std::string_view data);
  // Reads `length` bytes from `offset`; fewer only when the file ends first.
  api::Result<std::string> read_at(std::uint64_t offset, std::size_t length) const;
  // Empties the file.
  api::Result<Ok> truncate();
  // Flushes the file's data to the disk.
  api::Result<Ok> sync();
  int descriptor() const noexcept { return fd_.get(); }

 private:
  explicit PartFile(int fd) : fd_(fd) {}
  platform::UniqueFd fd_;
};

// The file's size; none when its metadata cannot be read for any reason.
std::optional<std::uint64_t> size_of_file(const std::filesystem::path& path) noexcept;

// Whether a status query of the path succeeds (following links; any kind of object).
bool path_exists(const std::filesystem::path& path) noexcept;

// Creates the folder and its missing parents; an existing folder and an empty path succeed.
// True when the folder itself was made now (so it holds nothing yet).
api::Result<bool> create_folders(const std::filesystem::path& folder);

enum class MoveResult { moved, target_exists };

// Renames `from` to `to` without ever replacing what is at `to` (renameat2 RENAME_NOREPLACE, or a
// hard link and an unlink where the file system has no such rename).
api::Result<MoveResult> move_without_replacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

// Renames `from` over `to` in one step: `to` is either the old file or the new one, never gone.
api::Result<Ok> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quenbar::downloads
