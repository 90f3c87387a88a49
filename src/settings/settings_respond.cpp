#include "settings/settings_respond.hpp"

#include "settings/settings_json.hpp"

namespace quenbar::settings {

Expected<std::string, std::string> settings_respond(
    const Expected<Settings, nlohmann::ordered_json>& result) {
  // "customDir" is a local path, which may hold bytes that are not UTF-8; they become U+FFFD.
  constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
  if (!result)
    return unexpected(result.error().dump(-1, ' ', false, kReplace));
  return settings_to_reply_json(*result).dump(-1, ' ', false, kReplace);
}

}  // namespace quenbar::settings
