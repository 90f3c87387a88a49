#include "downloads/background_flush.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenbar::downloads {

std::shared_ptr<BackgroundFlush> BackgroundFlush::open(const std::filesystem::path& path,
                                                       const PartFile& part) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat ours {
  }, theirs{};
  if (!fd.valid() || ::fstat(fd.get(), &ours) != 0 || ::fstat(part.descriptor(), &theirs) != 0 ||
      ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino)
    return nullptr;
  return std::make_shared<BackgroundFlush>(std::move(fd));
}

void BackgroundFlush::start(runtime::Runtime& runtime) {
  if (running_.exchange(true))
    return;
  runtime.run_blocking([self = shared_from_this()]() noexcept {
    ::fdatasync(self->fd_.get());
    self->running_ = false;
  });
}

}  // namespace quenbar::downloads
