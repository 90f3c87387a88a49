/*
 * Writes the same five values as JSON in two key orders, with the names and value kinds that
 * settings_decode accepts.
 */
#include "settings/settings_json.hpp"

namespace quenbar::settings {

namespace {

// A template because the two forms are different JSON types. Both branches build a Json so that
// the conditional has one type; an empty folder text stays "" and only a missing one becomes null.
template <class Json>
Json custom_dir_json(const Settings& settings) {
  return settings.custom_dir ? Json(*settings.custom_dir) : Json(nullptr);
}

}  // namespace

nlohmann::ordered_json settings_to_reply_json(const Settings& settings) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["targetMode"] = target_mode_name(settings.target_mode);
  reply["customDir"] = custom_dir_json<nlohmann::ordered_json>(settings);
  reply["onConflict"] = on_conflict_name(settings.on_conflict);
  reply["parallel"] = settings.parallel;
  reply["bandwidthKbps"] = settings.bandwidth_kbps;
  return reply;
}

nlohmann::json settings_to_stored_json(const Settings& settings) {
  // nlohmann::json keeps object keys sorted by name.
  nlohmann::json stored = nlohmann::json::object();
  stored["bandwidthKbps"] = settings.bandwidth_kbps;
  stored["customDir"] = custom_dir_json<nlohmann::json>(settings);
  stored["onConflict"] = on_conflict_name(settings.on_conflict);
  stored["parallel"] = settings.parallel;
  stored["targetMode"] = target_mode_name(settings.target_mode);
  return stored;
}

}  // namespace quenbar::settings
