#pragma once

// Delivers events to the pages: the shell's EventSink. An event leaves as JSON text and the
// injected page script parses it before it calls the page's listeners (a large value handed over
// as text costs milliseconds, as a JavaScript object it would block the main thread).
//
// The list of webviews is touched on the main thread only; emit() may be called from any thread
// and hops there. After close() (the App is gone) events are dropped.
//
// What emit() carries (the transfer lists' "queue-changed" and "uploads-changed") is the whole
// list each time, so a newer one makes an older one worthless. Each webview therefore has at most
// one delivery of such an event on its way; what is emitted meanwhile waits, and a newer payload
// replaces the waiting one. Without that, a page slower than the list's 500 ms ticks (a list of
// 100,000 items is 21 MB of JSON) would leave an ever longer line of payloads in the native
// process until memory ran out. deliver() (the page's own emits and the drag-and-drop events,
// each of which matters) sends at once.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/event_sink.hpp"

namespace quenbar::shell {

// Runs `body` as an async function in the page's world of `view` with `arguments` (a{sv}: the
// names and values of its parameters, or null). Takes the floating reference of `arguments`,
// which WebKit itself leaves alone: a floating value handed to WebKit directly is never freed.
void call_page_function(WebKitWebView* view, const char* body, GVariant* arguments,
                        GAsyncReadyCallback done, gpointer data);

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
    WebKitWebView* view;                         // the window owns it; removed before it goes
    std::uint64_t id;                            // how a delivery that ends finds its target again
    std::set<std::string> in_flight;             // events of emit() on their way to the page
    std::map<std::string, std::string> waiting;  // the newest payload behind each of them
  };
  struct Sent;

  // Main thread only: the latest state for every webview, one delivery at a time.
  void deliver_latest(const std::string& event, std::string payload_json);
  void send(Target& target, const std::string& event, const std::string& payload_json, bool track);
  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  void sent(std::uint64_t target_id, const std::string& event);

  std::vector<Target> targets_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace quenbar::shell
