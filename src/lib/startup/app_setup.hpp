#pragma once

#include <string>

#include "platform/expected.hpp"
#include "platform/shell/app.hpp"

namespace quenbar::app {

// The shell's setup hook, run once on the main thread when the event loop is ready and the
// window exists: builds the AppState (app_state_setup.hpp) from the application's store,
// runtime and event sink and registers it in the managed-state registry. Always succeeds; a
// failure of the HTTP client ends the process before it returns.
Status<std::string> app_setup(shell::App& app);

}  // namespace quenbar::app
