#pragma once

// The saved login as a value and its stored text. The text is the compact JSON object
// {"username":…,"password":…} in this member order; reading accepts that object (further members
// ignored) or the array [username, password], and nothing looser: each of the two members exactly
// once, both strings, whitespace around the value and nothing after it.

#include <optional>
#include <string>
#include <string_view>

namespace quenbar::creds {

struct Credentials {
  std::string username;
  std::string password;

  friend bool operator==(const Credentials&, const Credentials&) = default;
};

// The stored text. Strings are escaped as JSON requires and otherwise written as UTF-8 as they
// are. Credentials always hold UTF-8 text (they arrive as JSON strings), so this cannot fail; any
// other bytes are a bug of the caller and end the process without showing them.
std::string encode_credentials(const Credentials& credentials);

// The credentials of a stored text, or nothing when the text is not in the accepted form.
std::optional<Credentials> decode_credentials(std::string_view text);

}  // namespace quenbar::creds
