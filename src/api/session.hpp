#pragma once

#include <string>

#include "platform/runtime/clock.hpp"

namespace quenbar::api {

// The login of this run. It lives only in memory: empty at start, filled by a successful login,
// its token renewed when it is 900 s old or the server answered 401, emptied by logout.
struct Session {
  std::string username;  // exactly as given at login
  std::string password;  // kept for the silent renewal of the token
  std::string token;
  runtime::TimePoint obtained_at;  // right after the token reply was decoded
};

}  // namespace quenbar::api
