#pragma once

// Readable Settings in test failure messages.

#include <ostream>

#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace quenbar::settings {

inline void PrintTo(const Settings& settings, std::ostream* out) {
  *out << settings_to_reply_json(settings).dump();
}

}  // namespace quenbar::settings
