#pragma once

// How the shell sets up GTK and WebKit for its one small local page, so that the three processes
// (this one, WebKit's web process and its network process) stay small and start fast. Every
// choice here is one a user cannot see: the page draws forms and lists, plays no media, uses no
// canvas, WebGL, storage or plug-ins, and is served from memory, never from the network.
//
// The largest cost avoided is the GL driver. With the default settings WebKit renders through
// EGL, and GTK asks the GL driver for its visuals when the display opens; on a machine without a
// GPU that driver is Mesa's llvmpipe, which drags in LLVM (20 MiB and more of every process that
// loads it, mostly relocated data and code touched at load). The page paints fine in software,
// so hardware acceleration is off and nothing in this process opens the GL driver. The web
// process still opens an EGL display of its own (WebKit needs one there), so it keeps one copy.

#include <webkit2/webkit2.h>

#include "platform/glib/glib_handles.hpp"

namespace quenbar::shell {

// Sets the environment GTK and WebKit read at start so that this process never loads the GL
// driver (see above). Variables the user has set are left as they are. Call it before GTK is
// initialised and before any other thread runs: it changes the environment.
void prepare_web_engine_environment();

// A web context for the application's page: the cache model of a single local document and the
// web process's memory-pressure limits.
glib::ObjectPtr<WebKitWebContext> new_web_context();

// The settings every webview of the shell shares: software rendering and the engine features the
// page does not use switched off.
glib::ObjectPtr<WebKitSettings> new_web_settings();

}  // namespace quenbar::shell
