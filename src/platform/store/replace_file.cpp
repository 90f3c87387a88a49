#include "platform/store/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/base/os_error.hpp"
#include "platform/base/sync_folder.hpp"
#include "platform/base/unique_fd.hpp"

namespace quenbar::store {

namespace {

// Removes the temporary file unless the rename took it.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty())
      ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void release() noexcept { path_.clear(); }

 private:
  std::filesystem::path path_;
};

Unexpected<std::string> os_failure(int error_number) {
  return unexpected(platform::os_error_text(error_number));
}

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  const auto name = "." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
  return path.parent_path() / name;
}

Status<std::string> write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return os_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok{};
}

// The file a write to `given` lands on: `given` itself, or the end of its chain of symbolic
// links, also when the last one dangles (as open(2) would create it there).
Expected<std::filesystem::path, std::string> write_target(const std::filesystem::path& given) {
  std::filesystem::path path = given;
  // The kernel's own bound for a chain of links.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode))
      return path;
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    if (error)
      return os_failure(error.value());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return os_failure(ELOOP);
}

// Writes the bytes over the open file's content and flushes them: the way of an older program
// that wrote in place, taken only where a fresh file beside it cannot be made.
Status<std::string> write_in_place(int fd, std::string_view bytes) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return os_failure(errno);
  if (auto written = write_bytes(fd, bytes); !written)
    return written;
  if (::fsync(fd) != 0)
    return os_failure(errno);
  return Ok{};
}

}  // namespace

Status<std::string> replace_file(const std::filesystem::path& given, std::string_view bytes) {
  auto target = write_target(given);
  if (!target)
    return unexpected(std::move(target).error());
  const std::filesystem::path& path = *target;
  const auto folder = path.parent_path();
  // Only the named file's own folders are made; a link's target folder must exist, as for open.
  if (path == given && !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return os_failure(ec.value());
  }

  // An existing file is replaced only where it could be written: a file of mode 0444 or 0000
  // (for a user other than root) is refused with the system's text, and keeps its content.
  // O_NONBLOCK keeps a FIFO in that place from blocking the check.
  struct stat old_file {};
  const bool existed = ::stat(path.c_str(), &old_file) == 0;
  platform::UniqueFd old_fd;
  if (existed) {
    old_fd = platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!old_fd.valid())
      return os_failure(errno);
  }
  // A folder that lets the file be written but not replaced (no write right, or sticky and
  // owned by another user).
  const auto cannot_replace = [&](int error_number) {
    return existed && (error_number == EACCES || error_number == EPERM);
  };

  // A stray temporary file of a crashed earlier run may hold a name; take the next one.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_path_for(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      if (cannot_replace(errno))
        return write_in_place(old_fd.get(), bytes);
      return os_failure(errno);
    }
  }
  platform::UniqueFd file(fd);
  if (!file.valid())
    return os_failure(EEXIST);
  TempFileGuard guard(temp);

  if (existed && ::fchmod(file.get(), old_file.st_mode & 07777) != 0)
    return os_failure(errno);
  if (auto written = write_bytes(file.get(), bytes); !written)
    return written;
  if (::fsync(file.get()) != 0)
    return os_failure(errno);
  if (file.close() != 0)
    return os_failure(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    if (cannot_replace(error_number))
      return write_in_place(old_fd.get(), bytes);
    return os_failure(error_number);
  }
  guard.release();

  // The rename is durable only once the folder is synced. The new content is in place already,
  // so a folder that cannot be synced (some file systems refuse) is no failure of the write.
  platform::sync_folder(folder);
  return Ok{};
}

}  // namespace quenbar::store
