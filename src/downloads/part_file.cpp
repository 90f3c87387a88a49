/*
 * Wraps the system calls behind a partial file's life, from opening and locking it through
 * appending, reading back and flushing to the rename that gives it its final name. A failing
 * call's errno is turned into an Io error, while a name that is already taken comes back as an
 * ordinary result the caller can act on.
 */
#include "downloads/part_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace quenbar::downloads {
namespace {

api::AppError io_error(int error_number) {
  return api::AppError::io(api::os_error_text(error_number));
}

}  // namespace

api::Result<PartFile> PartFile::open(const std::filesystem::path& path, bool append) {
  // No O_TRUNC here: it would wipe the file before the lock below shows whether another program is
  // writing it. Reading is needed as well, because read_at compares the file's end when a download
  // resumes.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (fd < 0)
    return unexpected(io_error(errno));
  PartFile file(fd);
  // LOCK_NB fails at once instead of holding up the pool thread. The lock belongs to this opening
  // of the file, so a second open of the same path within this process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return unexpected(api::AppError::io("Teildatei wird von einem anderen Programm geschrieben"));
    return unexpected(io_error(errno));
  }
  if (!append) {
    if (auto emptied = file.truncate(); !emptied)
      return unexpected(std::move(emptied).error());
    // O_APPEND was not set: writes go to the end through the file offset, which is 0 now.
  }
  return file;
}

api::Result<Ok> PartFile::write(std::string_view data) {
  // One call may take only part of the data: of 65536 bytes it may write 40000, and the next round
  // sends the remaining 25536.
  while (!data.empty()) {
    const ssize_t written = ::write(fd_.get(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return unexpected(io_error(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok{};
}

// pread carries its own position, so reading back never moves the offset at which write()
// continues.
api::Result<std::string> PartFile::read_at(std::uint64_t offset, std::size_t length) const {
  std::string data(length, '\0');
  std::size_t have = 0;
  int failure = 0;
  while (have < length) {
    const ssize_t got =
        ::pread(fd_.get(), data.data() + have, length - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0)
      break;
    have += static_cast<std::size_t>(got);
  }
  if (failure != 0)
    return unexpected(io_error(failure));
  // Cuts off the zero bytes that were never filled: 100 bytes asked for with 60 left in the file
  // give a string of 60.
  data.resize(have);
  return data;
}

api::Result<Ok> PartFile::truncate() {
  if (::ftruncate(fd_.get(), 0) != 0)
    return unexpected(io_error(errno));
  // ftruncate leaves the offset where it was; without this, a write in a file opened without
  // O_APPEND would land past the new end and leave a gap of zeros.
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0)
    return unexpected(io_error(errno));
  return Ok{};
}

api::Result<Ok> PartFile::sync() {
  if (::fsync(fd_.get()) != 0)
    return unexpected(io_error(errno));
  return Ok{};
}

std::optional<std::uint64_t> size_of_file(const std::filesystem::path& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool path_exists(const std::filesystem::path& path) noexcept {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The parent of a bare file name is an empty path, which leaves nothing to create.
api::Result<bool> create_folders(const std::filesystem::path& folder) {
  if (folder.empty())
    return false;
  std::error_code error;
  const bool created = std::filesystem::create_directories(folder, error);
  if (error)
    return unexpected(io_error(error.value()));
  return created;
}

// Tries three ways in turn, moving on only when the file system or kernel lacks the current one;
// other errors are returned. Both paths must lie on one file system, as the part file beside its
// target does.
api::Result<MoveResult> move_without_replacing(const std::filesystem::path& from,
                                               const std::filesystem::path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveResult::moved;
  if (errno == EEXIST)
    return MoveResult::target_exists;
  if (errno != EINVAL && errno != ENOSYS)
    return unexpected(io_error(errno));
  // No such rename on this file system: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST)
      return MoveResult::target_exists;
    if (errno != EPERM && errno != EOPNOTSUPP)
      return unexpected(io_error(errno));
    // Neither such a rename nor hard links: look, then rename.
    struct stat status {};
    // lstat, not stat, so that a dangling link also counts as a taken name.
    if (::lstat(to.c_str(), &status) == 0)
      return MoveResult::target_exists;
    if (::rename(from.c_str(), to.c_str()) != 0)
      return unexpected(io_error(errno));
    return MoveResult::moved;
  }
  ::unlink(from.c_str());
  return MoveResult::moved;
}

api::Result<Ok> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return unexpected(io_error(errno));
  return Ok{};
}

}  // namespace quenbar::downloads
