#include "platform/userdirs/user_dirs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/userdirs/home_dir.hpp"

namespace quenbar::userdirs {

namespace {

constexpr std::string_view kHomePrefix = "$HOME/";

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The raw text between the quotes of a quoted value, backslashes still in it; nothing when the
// value is not exactly one quoted text (an unescaped quote inside it, or anything after it).
std::optional<std::string_view> quoted_content(std::string_view value) {
  if (value.size() < 2 || value.front() != '"')
    return std::nullopt;
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;  // the escaped character is part of the content, whatever it is
    } else if (value[i] == '"') {
      if (i + 1 != value.size())
        return std::nullopt;
      return value.substr(1, i - 1);
    }
  }
  return std::nullopt;
}

std::string unescape(std::string_view raw) {
  std::string result;
  result.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size())
      ++i;
    result.push_back(raw[i]);
  }
  return result;
}

std::optional<std::filesystem::path> folder_of_value(std::string_view raw,
                                                     const std::filesystem::path& home) {
  if (raw.starts_with(kHomePrefix)) {
    // Leading slashes after the prefix still mean "inside the home folder", never the root.
    const auto inside = std::filesystem::path(unescape(raw.substr(kHomePrefix.size())));
    const auto relative = inside.relative_path();
    if (relative.empty())
      return std::nullopt;  // the home folder itself
    return home / relative;
  }
  if (raw.starts_with('/'))
    return std::filesystem::path(unescape(raw));
  return std::nullopt;
}

// Closes the descriptor it was given when it ends.
struct FdOwner {
  explicit FdOwner(int descriptor) noexcept : fd(descriptor) {}
  ~FdOwner() {
    if (fd >= 0)
      ::close(fd);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  const int fd;
};

// The whole file; a file that cannot be opened or read to its end (a folder, say) counts as
// empty.
std::string read_whole_file(const std::filesystem::path& path) {
  const FdOwner file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0)
    return {};
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got == 0)
      return text;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return {};
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::filesystem::path config_dir(const std::filesystem::path& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (is_absolute_path_text(config))
    return std::filesystem::path(config);
  return home / ".config";
}

}  // namespace

std::optional<std::filesystem::path> user_dir_from_text(std::string_view text,
                                                        std::string_view name,
                                                        const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);

    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    const auto key = trim_blanks(line.substr(0, equals));
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() != name.size() + 8 ||
        key.substr(4, name.size()) != name) {
      continue;
    }
    const auto raw = quoted_content(trim_blanks(line.substr(equals + 1)));
    if (!raw)
      continue;
    if (auto folder = folder_of_value(*raw, home))
      found = std::move(folder);
  }
  return found;
}

std::optional<std::filesystem::path> user_dir(UserDir which) {
  const auto home = home_dir();
  if (!home)
    return std::nullopt;
  const auto text = read_whole_file(config_dir(*home) / "user-dirs.dirs");
  return user_dir_from_text(text, which == UserDir::Download ? "DOWNLOAD" : "DESKTOP", *home);
}

}  // namespace quenbar::userdirs
