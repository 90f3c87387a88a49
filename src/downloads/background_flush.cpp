#include "downloads/background_flush.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quenbar::downloads {

bool PartFlushes::try_begin() noexcept {
  std::size_t running = running_.load();
  do {
    if (running >= kMaxRunning)
      return false;
  } while (!running_.compare_exchange_weak(running, running + 1));
  return true;
}

void PartFlushes::end() noexcept {
  running_.fetch_sub(1);
}

void PartFlushes::note_failure(const std::filesystem::path& part, int error_number) {
  std::lock_guard guard(mutex_);
  failures_.try_emplace(part.native(), error_number);
}

std::optional<int> PartFlushes::failure(const std::filesystem::path& part) const {
  std::lock_guard guard(mutex_);
  const auto found = failures_.find(part.native());
  if (found == failures_.end())
    return std::nullopt;
  return found->second;
}

std::optional<int> PartFlushes::take_failure(const std::filesystem::path& part) {
  std::lock_guard guard(mutex_);
  const auto found = failures_.find(part.native());
  if (found == failures_.end())
    return std::nullopt;
  const int error_number = found->second;
  failures_.erase(found);
  return error_number;
}

std::shared_ptr<BackgroundFlush> BackgroundFlush::open(const std::filesystem::path& path,
                                                       const PartFile& part,
                                                       std::shared_ptr<PartFlushes> flushes) {
  // Without O_NONBLOCK a FIFO put in the part file's place would block the open for good.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat ours {
  }, theirs{};
  if (!fd.valid() || ::fstat(fd.get(), &ours) != 0 || ::fstat(part.descriptor(), &theirs) != 0 ||
      ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino)
    return nullptr;
  return std::make_shared<BackgroundFlush>(std::move(fd), path, std::move(flushes));
}

void BackgroundFlush::start(runtime::Runtime& runtime) {
  if (running_.exchange(true))
    return;
  if (!flushes_->try_begin()) {
    running_ = false;
    return;
  }
  runtime.run_blocking([self = shared_from_this()]() noexcept {
    if (::fdatasync(self->fd_.get()) != 0) {
      const int error_number = errno;
      try {
        self->flushes_->note_failure(self->path_, error_number);
      } catch (...) {
        // Without memory for the note, the sync at the end of this try still reports it.
      }
    }
    self->flushes_->end();
    self->running_ = false;
  });
}

}  // namespace quenbar::downloads
