#pragma once

// Decoding a Settings record from a JSON value that has already been read whole (the stored
// value, or the "settings" argument of a command); a key that the JSON text repeats holds its
// last value. The same rules serve both inputs; only the reaction to a failure differs.
//
// - Object form: the keys "targetMode", "customDir", "onConflict", "parallel", "bandwidthKbps",
//   matched exactly; other keys are ignored; a missing key takes its default.
// - Array form: up to five elements in that order; missing trailing elements take their
//   defaults; six or more fail.
// - Any other JSON type fails.
// - The two enumerators: their JSON name as a string, or an object with exactly that one key
//   whose value is null ({"ask": null}).
// - "customDir": null or a string, taken as it is (the empty text included).
// - "parallel": an integer without fraction or exponent from 0 to 255; "bandwidthKbps" likewise
//   from 0 to 18446744073709551615. A number written with a fraction or exponent (2.0, 2e0),
//   and one too large for 64 bits, is read as floating-point and fails.
//
// A failure is one plain English text for the whole record (the reason, the key, the allowed
// values); no field of a failing record is used.

#include <nlohmann/json.hpp>
#include <string>

#include "platform/expected.hpp"
#include "settings/settings.hpp"

namespace quenbar::settings {

// Not normalised; callers apply settings_normalize.
Expected<Settings, std::string> settings_decode(const nlohmann::json& value);

}  // namespace quenbar::settings
