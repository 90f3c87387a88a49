#pragma once

// A direct writer for JSON strings, for the large replies and events whose key order is fixed
// (the transfer lists): much faster than building a JSON value first.

#include <string>
#include <string_view>

namespace quenbar::platform {

// Appends `text` as a JSON string literal, quotes included, escaped as nlohmann's compact dump
// escapes it: '"', '\\' and the control characters below U+0020; everything else as it is.
// `text` must be valid UTF-8 (pass local paths through to_valid_utf8 first).
void append_json_string(std::string& out, std::string_view text);

}  // namespace quenbar::platform
