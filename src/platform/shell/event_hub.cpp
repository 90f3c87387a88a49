#include "platform/shell/event_hub.hpp"

#include <algorithm>

#include "platform/base/utf8.hpp"
#include "platform/glib/glib_handles.hpp"
#include "platform/shell/main_thread.hpp"

namespace quenbar::shell {
namespace {

// Called as an async function in the page's world with the two strings as arguments. The page
// script may not be there (a page of another origin); then nothing happens.
constexpr char kDeliver[] =
    "const shell = window.__QUENBAR__;"
    "if (shell !== undefined) shell.emit(event, payload);";

// GVariant strings must be UTF-8; JSON text always is, so this only guards against a bug (and
// costs no copy of a large payload).
const std::string& valid_utf8(const std::string& text, std::string& fixed) {
  return platform::is_utf8(text) ? text : (fixed = platform::to_valid_utf8(text));
}

}  // namespace

void call_page_function(WebKitWebView* view, const char* body, GVariant* arguments,
                        GAsyncReadyCallback done, gpointer data) {
  const glib::VariantPtr held(arguments != nullptr ? g_variant_ref_sink(arguments) : nullptr);
  webkit_web_view_call_async_javascript_function(view, body, -1, held.get(), nullptr, nullptr,
                                                 nullptr, done, data);
}

// What a tracked delivery needs when it ends: the hub may be gone by then, the target too.
struct EventHub::Sent {
  std::weak_ptr<EventHub> hub;
  std::uint64_t target_id;
  std::string event;
};

void EventHub::emit(std::string_view event, std::string payload_json) noexcept {
  try {
    auto self = shared_from_this();
    run_on_main([self = std::move(self), event = std::string(event),
                 payload = std::move(payload_json)]() mutable {
      self->deliver_latest(event, std::move(payload));
    });
  } catch (...) {
    // Out of memory: the event is lost, and the next one carries the whole list again.
  }
}

void EventHub::add_view(std::string label, WebKitWebView* view) {
  targets_.push_back({std::move(label), view, next_id_++, {}, {}});
}

void EventHub::remove_view(WebKitWebView* view) {
  std::erase_if(targets_, [view](const Target& target) { return target.view == view; });
}

void EventHub::close() {
  closed_ = true;
  targets_.clear();
}

void EventHub::deliver(const std::string& event, const std::string& payload_json,
                       const std::string* label) {
  if (closed_) {
    return;
  }
  for (auto& target : targets_) {
    if (label == nullptr || target.label == *label) {
      send(target, event, payload_json, false);
    }
  }
}

void EventHub::deliver_latest(const std::string& event, std::string payload_json) {
  if (closed_ || targets_.empty()) {
    return;
  }
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    Target& target = targets_[i];
    if (target.in_flight.contains(event)) {
      // The last target can take the text itself; the others get copies.
      target.waiting[event] = i + 1 == targets_.size() ? std::move(payload_json) : payload_json;
    } else {
      send(target, event, payload_json, true);
    }
  }
}

void EventHub::send(Target& target, const std::string& event, const std::string& payload_json,
                    bool track) {
  std::string event_fixed;
  std::string payload_fixed;
  const std::string& event_text = valid_utf8(event, event_fixed);
  const std::string& payload_text = valid_utf8(payload_json, payload_fixed);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event_text.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  Sent* sent = nullptr;
  if (track) {
    sent = new Sent{weak_from_this(), target.id, event};
    target.in_flight.insert(event);
  }
  call_page_function(target.view, kDeliver, g_variant_builder_end(&arguments),
                     track ? &EventHub::on_sent : nullptr, sent);
}

// WebKit ends every call, also with an error when the page or the view went away meanwhile.
void EventHub::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  // An error (no page interface, a listener that threw) changes nothing: the next list goes.
  glib::ErrorSlot error;
  glib::ObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  if (auto hub = sent->hub.lock()) {
    hub->sent(sent->target_id, sent->event);
  }
}

void EventHub::sent(std::uint64_t target_id, const std::string& event) {
  const auto target = std::find_if(targets_.begin(), targets_.end(),
                                   [&](const Target& t) { return t.id == target_id; });
  if (closed_ || target == targets_.end()) {
    return;
  }
  target->in_flight.erase(event);
  const auto next = target->waiting.find(event);
  if (next != target->waiting.end()) {
    const std::string payload = std::move(next->second);
    target->waiting.erase(next);
    send(*target, event, payload, true);
  }
}

}  // namespace quenbar::shell
