#include "platform/store/store_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/base/unique_fd.hpp"
#include "platform/json_structure_watch.hpp"

namespace quenbar::store {

namespace {

// The whole file, or nothing when it cannot be opened or read to its end (a folder, say).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

// True when the text is JSON nested no deeper than `limit`; stops at the first level too deep.
bool nesting_within(const std::string& text, std::size_t limit) {
  struct DepthWatch final : JsonStructureWatch {
    std::size_t limit = 0;
    std::size_t depth = 0;
    bool start_object(std::size_t) override { return ++depth <= limit; }
    bool start_array(std::size_t) override { return ++depth <= limit; }
    bool end_object() override { return --depth, true; }
    bool end_array() override { return --depth, true; }
  } watch;
  watch.limit = limit;
  return nlohmann::json::sax_parse(text, &watch);
}

}  // namespace

nlohmann::json read_store_file(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text)
    return nlohmann::json::object();

  // The depth is checked in a SAX pass of its own first: nlohmann's callback parser could do it
  // during the DOM parse, but it takes quadratic time on long arrays of objects.
  // nlohmann would skip a UTF-8 byte-order mark; such a file is not the store's JSON.
  if (text->starts_with("\xEF\xBB\xBF") || !nesting_within(*text, kMaxNestingDepth))
    return nlohmann::json::object();
  auto entries = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (entries.is_discarded() || !entries.is_object())
    return nlohmann::json::object();
  return entries;
}

std::string format_store(const nlohmann::json& entries) {
  return entries.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenbar::store
