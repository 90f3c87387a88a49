/*
 * Takes the home folder from the environment and asks the user database only when that gives
 * nothing; the path is returned as found, even if relative or missing on disk.
 */
#include "platform/userdirs/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quenbar::userdirs {

namespace {

std::optional<std::filesystem::path> home_from_user_database() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  // The buffer grows until the entry fits; any other failure means there is no entry to use.
  while (true) {
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // From 4096 bytes, eight doublings reach the 1 MiB cap; a further ERANGE then gives nothing.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into buffer, so the text is copied before the buffer is freed.
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return std::filesystem::path(home);
  return home_from_user_database();
}

bool is_absolute_path_text(const char* text) noexcept {
  return text != nullptr && text[0] == '/';
}

}  // namespace quenbar::userdirs
