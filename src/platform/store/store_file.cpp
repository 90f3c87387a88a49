#include "platform/store/store_file.hpp"

#include <fstream>
#include <iterator>

namespace quenbar::store {

nlohmann::json read_store_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nlohmann::json::object();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nlohmann::json::object();

  bool too_deep = false;
  const auto watch_depth = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > static_cast<int>(kMaxNestingDepth)) too_deep = true;
    // Once too deep, nothing more of the file is kept, so the value never grows deep.
    return !too_deep;
  };
  auto entries = nlohmann::json::parse(text, watch_depth, /*allow_exceptions=*/false);
  if (too_deep || entries.is_discarded() || !entries.is_object()) return nlohmann::json::object();
  return entries;
}

std::string format_store(const nlohmann::json& entries) {
  return entries.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenbar::store
