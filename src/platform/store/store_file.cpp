#include "platform/store/store_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/store/unique_fd.hpp"

namespace quenbar::store {

namespace {

// The whole file, or nothing when it cannot be opened or read to its end (a folder, say).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return std::nullopt;
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0)
      return text;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

nlohmann::json read_store_file(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text)
    return nlohmann::json::object();

  bool too_deep = false;
  const auto watch_depth = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > static_cast<int>(kMaxNestingDepth))
      too_deep = true;
    // Once too deep, nothing more of the file is kept, so the value never grows deep.
    return !too_deep;
  };
  auto entries = nlohmann::json::parse(*text, watch_depth, /*allow_exceptions=*/false);
  if (too_deep || entries.is_discarded() || !entries.is_object())
    return nlohmann::json::object();
  return entries;
}

std::string format_store(const nlohmann::json& entries) {
  return entries.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenbar::store
