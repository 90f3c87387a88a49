#pragma once

// The script the shell injects at document start into the top frame of its own pages: it
// defines the page interface `window.__QUENBAR__` (see web/src/shell.ts) over the script-message
// handler "ipc". The invoke key lives only in the script's closure, so another page (or a frame
// without the script) cannot make a request the shell accepts.

#include <string>
#include <string_view>

namespace quenbar::shell {

// The name of the script-message handler.
inline constexpr char kIpcHandlerName[] = "ipc";

// The script's source with `invoke_key` (hex digits) built in.
std::string page_script(std::string_view invoke_key);

// A fresh random invoke key: 32 bytes from the system's random source, as 64 hex digits.
std::string new_invoke_key();

}  // namespace quenbar::shell
