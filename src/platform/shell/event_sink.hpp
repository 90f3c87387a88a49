#pragma once

// The one way events leave the program's core: the transfer lists publish "queue-changed" and
// "uploads-changed" through it. The shell implements it by emitting to every webview; tests
// record what they are given. Kept free of GTK and WebKit, so the core can include it.

#include <string>
#include <string_view>

namespace quenbar::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event with `payload_json`, a complete JSON text, to every webview. Callable from
  // any thread; never blocks for long and never throws.
  virtual void emit(std::string_view event, std::string payload_json) noexcept = 0;
};

}  // namespace quenbar::shell
