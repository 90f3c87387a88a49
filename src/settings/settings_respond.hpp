#pragma once

// The answer of "get_settings" and "save_settings" to the page.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/expected.hpp"
#include "settings/settings.hpp"

namespace quenbar::settings {

// The JSON text that resolves the pending request: the compact reply form of the record
// ({"targetMode","customDir","onConflict","parallel","bandwidthKbps"} in this order); or, for an
// error object the caller serialised already (app_error_serialize), the JSON text that rejects
// it. It never fails: the command dispatcher hands either text to the request as it is.
Expected<std::string, std::string> settings_respond(
    const Expected<Settings, nlohmann::ordered_json>& result);

}  // namespace quenbar::settings
