#pragma once

// Delivers events to the pages: the shell's EventSink. An event leaves as JSON text and the
// injected page script parses it before it calls the page's listeners (a large value handed over
// as text costs milliseconds, as a JavaScript object it would block the main thread).
//
// The list of webviews is touched on the main thread only; emit() may be called from any thread
// and hops there. After close() (the App is gone) events are dropped.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/event_sink.hpp"

namespace quenbar::shell {

class EventHub final : public EventSink, public std::enable_shared_from_this<EventHub> {
 public:
  void emit(std::string_view event, std::string payload_json) noexcept override;

  // Main thread only. `label` is the window's label (the target of "emit_to").
  void add_view(std::string label, WebKitWebView* view);
  void remove_view(WebKitWebView* view);
  void close();

  // Main thread only: to every webview, or to those of the window `label`.
  void deliver(const std::string& event, const std::string& payload_json,
               const std::string* label = nullptr);

 private:
  struct Target {
    std::string label;
    WebKitWebView* view;  // the window owns it; removed before it goes
  };
  std::vector<Target> targets_;
  bool closed_ = false;
};

}  // namespace quenbar::shell
