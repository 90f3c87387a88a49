#pragma once

// The two JSON forms of a Settings record. Both write "customDir" as null when there is none,
// the enumerators as their JSON names and both numbers as integers.

#include <nlohmann/json.hpp>

#include "settings/settings.hpp"

namespace quenbar::settings {

// The reply form towards the page: keys in declaration order ("targetMode", "customDir",
// "onConflict", "parallel", "bandwidthKbps"); dump() it for the compact text.
nlohmann::ordered_json settings_to_reply_json(const Settings& settings);

// The stored form under the key "settings": keys sorted by name ("bandwidthKbps", "customDir",
// "onConflict", "parallel", "targetMode").
nlohmann::json settings_to_stored_json(const Settings& settings);

}  // namespace quenbar::settings
