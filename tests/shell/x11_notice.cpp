/*
 * Opens a short-lived display connection of its own, fills in one ConfigureNotify and sends it to
 * the given window.
 */
#include "x11_notice.hpp"

#include <X11/Xlib.h>

namespace quenbar::shell::testing {

bool send_configure_notice(unsigned long xid, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  XEvent event{};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.display = display;
  event.xconfigure.event = xid;
  event.xconfigure.window = xid;
  event.xconfigure.x = x;
  event.xconfigure.y = y;
  event.xconfigure.width = width;
  event.xconfigure.height = height;
  event.xconfigure.above = 0;
  event.xconfigure.override_redirect = False;
  const bool sent = XSendEvent(display, xid, False, StructureNotifyMask, &event) != 0;
  // XSendEvent may only buffer the request; this round trip makes the server process it before the
  // connection goes away.
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace quenbar::shell::testing
