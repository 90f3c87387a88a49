/*
 * Maps remote paths to places below a served folder and describes a folder as JSON. Both resolvers
 * first break the path up with split_remote_path, answer 403 if that refuses it, and report the
 * outcome through the status in Resolved. A lookup follows symbolic links and then compares the
 * real location with the root, while an upload walks down folder by folder and accepts no link.
 * The listing checks no containment itself, so its folder has to be resolved beforehand.
 */
#include "support/archive_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

namespace quenbar::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFolderBit = 2147483648U;  // bit 31
constexpr std::uint64_t kLinkBit = 134217728U;     // bit 27
constexpr std::uint64_t kFolderPermissions = 0755;
constexpr std::uint64_t kFilePermissions = 0644;
constexpr std::uint64_t kLinkPermissions = 0777;

// Compares whole path parts, not text, so a root /srv/data does not contain /srv/data2. A
// candidate equal to the root counts as inside, which lets the remote path "/" resolve. Both paths
// must already be canonical, because links are not looked at here.
bool is_inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool split_remote_path(std::string_view remote, std::vector<std::string>& parts) {
  parts.clear();
  if (remote.empty() || remote.front() != '/' || remote.find('\0') != std::string_view::npos) {
    return false;
  }
  // For "/a//b", "a" spans 1 to 2, the empty part at 3 is skipped and "b" ends at 5. A lone "/"
  // succeeds with no parts.
  std::size_t start = 1;
  while (start <= remote.size()) {
    std::size_t end = remote.find('/', start);
    if (end == std::string_view::npos) {
      end = remote.size();
    }
    const std::string_view part = remote.substr(start, end - start);
    if (part == "." || part == "..") {
      return false;
    }
    if (!part.empty()) {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

Resolved resolve_existing(const fs::path& root, std::string_view remote) {
  std::vector<std::string> parts;
  if (!split_remote_path(remote, parts)) {
    return {403, {}};
  }
  fs::path joined = root;
  for (const auto& part : parts) {
    joined /= part;
  }
  std::error_code ec;
  // Resolving links before the containment test is what exposes a link that leads out of the root.
  // Every error becomes 404, a dangling link included.
  fs::path real = fs::canonical(joined, ec);
  if (ec) {
    return {404, {}};
  }
  if (!is_inside(root, real)) {
    return {403, {}};
  }
  return {0, real};
}

Resolved resolve_upload_target(const fs::path& root, std::string_view remote, bool mkdir_parents) {
  std::vector<std::string> parts;
  if (!split_remote_path(remote, parts) || parts.size() < 2 || parts.front() != "Upload") {
    return {403, {}};
  }
  fs::path current = root;
  // Stops before the last part, which is the target itself and is never created here.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    current /= parts[i];
    struct stat st {};
    // lstat examines the entry itself; stat would report a linked folder as an ordinary one.
    if (::lstat(current.c_str(), &st) != 0) {
      if (!mkdir_parents || ::mkdir(current.c_str(), 0755) != 0) {
        return {mkdir_parents ? 403 : 404, {}};
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {  // a link or a file where a folder should be
      return {403, {}};
    }
  }
  current /= parts.back();
  struct stat st {};
  if (::lstat(current.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return {403, {}};
  }
  return {0, current};
}

std::string rfc3339_utc(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(text, n);
}

std::string listing_json(const fs::path& folder) {
  struct Entry {
    std::string name;
    std::uint64_t size;
    std::uint64_t mode;
    std::int64_t mtime;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // A folder that cannot be opened yields no items, so the result is "[]".
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    struct stat own {};
    if (::lstat(item.path().c_str(), &own) != 0) {
      continue;
    }
    Entry entry{item.path().filename().string(), 0, 0, own.st_mtim.tv_sec};
    if (S_ISLNK(own.st_mode)) {
      struct stat target {};
      // The size and kind come from the link's target, but the time stays the link's own. A
      // dangling link is listed with size 0.
      const bool resolves = ::stat(item.path().c_str(), &target) == 0;
      if (resolves && S_ISDIR(target.st_mode)) {
        entry.mode = kFolderBit | kLinkBit | kLinkPermissions;
      } else {
        entry.mode = kLinkBit | kLinkPermissions;
        entry.size = resolves ? static_cast<std::uint64_t>(target.st_size) : 0;
      }
    } else if (S_ISDIR(own.st_mode)) {
      entry.mode = kFolderBit | kFolderPermissions;
    } else if (S_ISREG(own.st_mode)) {
      entry.mode = kFilePermissions;
      entry.size = static_cast<std::uint64_t>(own.st_size);
    } else {
      continue;  // sockets, pipes and devices are not archive content
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  nlohmann::json array = nlohmann::json::array();
  for (const auto& entry : entries) {
    array.push_back({{"name", entry.name},
                     {"size", entry.size},
                     {"mode", entry.mode},
                     {"last_modified", rfc3339_utc(entry.mtime)}});
  }
  // File names need not be valid UTF-8; with the default error handler dump would throw on such a
  // name.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenbar::testing
