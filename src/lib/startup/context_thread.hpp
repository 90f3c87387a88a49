#pragma once

#include "platform/shell/app_context.hpp"

namespace quenbar::app {

// The stack of the thread that builds the packaged context: the context's tables are built in
// deeply nested initialisers, which the default stack of a secondary thread may not hold.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs build_app_context(assets) on a thread of its own with an 8 MiB stack and waits for it;
// the calling thread does nothing else meanwhile. A thread that cannot be started is fatal:
// "unable to create thread with 8MiB stack" and the system's reason.
shell::AppContext build_app_context_on_thread(const shell::EmbeddedAssetTable& assets);

}  // namespace quenbar::app
