#include "uploads/folder_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/base/utf8.hpp"
#include "uploads/upload_rules.hpp"

namespace quenbar::uploads {

namespace {

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirClose>;

// The names in a folder except "." and "..", as far as they can be read.
std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  DirHandle dir(::opendir(path.c_str()));
  if (!dir)
    return names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr)
      break;  // the end, or a read error: both end the listing with what was read
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  return names;
}

}  // namespace

void collect_files_recursive(const std::string& path, const std::string& relative_name,
                             std::vector<UploadFile>& out) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return;
  if (S_ISREG(status.st_mode)) {
    out.push_back({path, relative_name});
    return;
  }
  if (!S_ISDIR(status.st_mode))
    return;  // links, devices, pipes and sockets

  std::vector<std::string> names = folder_entries(path);
  // std::string compares as unsigned bytes, which is the raw byte order of the names.
  std::sort(names.begin(), names.end());
  const bool ends_with_slash = !path.empty() && path.back() == '/';
  for (const std::string& name : names) {
    const std::string entry_path = ends_with_slash ? path + name : path + "/" + name;
    collect_files_recursive(
        entry_path, relative_name + "/" + sanitize_upload_name(platform::to_valid_utf8(name)), out);
  }
}

std::string upload_root_name(std::string_view path) {
  // Drop trailing separators and "." components, then look at what is left at the end.
  for (;;) {
    while (!path.empty() && path.back() == '/')
      path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(1);
      continue;
    }
    if (last.empty() || last == "..")
      return {};
    return sanitize_upload_name(platform::to_valid_utf8(last));
  }
}

}  // namespace quenbar::uploads
