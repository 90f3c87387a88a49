#pragma once

// Sends X11 events to a window from a display connection of the test's own, so that GDK receives
// them as it receives the window manager's. Kept apart because Xlib's macros (Status, None) break
// C++ code that includes them.

namespace quenbar::shell::testing {

// A synthetic ConfigureNotify, as a window manager sends to tell a client its window's place and
// size; false when the display cannot be opened.
bool send_configure_notice(unsigned long xid, int x, int y, int width, int height);

}  // namespace quenbar::shell::testing
