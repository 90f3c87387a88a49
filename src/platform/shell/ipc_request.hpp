#pragma once

// One request of the page, as the injected script sends it: the JSON text of
// {"key": <invoke key>, "cmd": <command name>, "args": <JSON value>} or, for a byte payload,
// {"key", "cmd", "bytes": [<0..255>, ...]}. The page is outside input: the text is checked for
// its size and nesting depth before it is parsed, so a huge or deeply nested value cannot stall
// or crash the main thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/shell/command_handler.hpp"

namespace quenbar::shell {

inline constexpr std::size_t kMaxRequestBytes = 64u << 20;
inline constexpr std::size_t kMaxRequestDepth = 128;

struct IpcRequest {
  std::string key;
  std::string command;
  CommandArgs args;
};

// Fails with a plain text saying what is wrong with the request.
Expected<IpcRequest, std::string> parse_ipc_request(std::string_view text);

}  // namespace quenbar::shell
