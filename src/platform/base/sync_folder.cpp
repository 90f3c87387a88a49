/*
 * Opens the folder read-only just to fsync its descriptor, which UniqueFd closes on return; a
 * failed open skips the sync.
 */
#include "platform/base/sync_folder.hpp"

#include <fcntl.h>

#include "platform/base/unique_fd.hpp"

namespace quenbar::platform {

void sync_folder(const std::filesystem::path& folder) noexcept {
  const UniqueFd dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid())
    ::fsync(dir.get());
}

}  // namespace quenbar::platform
