#pragma once

// Benchmark builds only (CMake option QUENBAR_PAGE_PROBE, which refuses a build without a test
// root certificate, so a product build never has it): runs measuring code in the page's own
// world, where window.__QUENBAR__ lives, for the whole-program benchmark in bench/app.
//
// The probe is off unless the environment names a folder in QUENBAR_PAGE_PROBE_DIR, and that
// folder must be the user's own and closed to everyone else (mode 0700), since whatever is put
// there runs in the page. The benchmark writes the body of an async JavaScript function to
// DIR/request.js (made elsewhere and renamed into place); the probe removes it, runs it as
// WebKit runs the shell's own event deliveries, and writes the function's result as JSON text
// to DIR/reply.json, again by renaming ({"error": TEXT} when it threw). One request runs at a
// time; a request that arrives meanwhile waits for the next one to be picked up.

#include <webkit2/webkit2.h>

namespace quenbar::shell {

// Ties a probe to `view` for the view's life, when the environment asks for one.
void attach_page_probe(WebKitWebView* view);

}  // namespace quenbar::shell
