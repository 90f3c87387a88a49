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

}  // namespace

Status<std::string> replace_file(const std::filesystem::path& given, std::string_view bytes) {
  // A file that is a symbolic link is replaced at the link's target, so the link stays; an
  // existing file keeps its permissions.
  struct stat entry {};
  std::filesystem::path path = given;
  if (::lstat(given.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    std::error_code link_error;
    path = std::filesystem::weakly_canonical(given, link_error);
    if (link_error)
      return os_failure(link_error.value());
  }
  struct stat old_file {};
  const bool existed = ::stat(path.c_str(), &old_file) == 0;
  const auto folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return os_failure(ec.value());
  }

  // A stray temporary file of a crashed earlier run may hold a name; take the next one.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_path_for(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return os_failure(errno);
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
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return os_failure(errno);
  guard.release();

  // The rename is durable only once the folder is synced. The new content is in place already,
  // so a folder that cannot be synced (some file systems refuse) is no failure of the write.
  platform::sync_folder(folder);
  return Ok{};
}

}  // namespace quenbar::store
