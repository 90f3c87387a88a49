#include "platform/shell/event_hub.hpp"

#include <algorithm>

#include "platform/base/utf8.hpp"
#include "platform/shell/main_thread.hpp"

namespace quenbar::shell {
namespace {

// Called as an async function in the page's world with the two strings as arguments. The page
// script may not be there (a page of another origin); then nothing happens.
constexpr char kDeliver[] =
    "const shell = window.__QUENBAR__;"
    "if (shell !== undefined) shell.emit(event, payload);";

}  // namespace

void EventHub::emit(std::string_view event, std::string payload_json) noexcept {
  try {
    auto self = shared_from_this();
    run_on_main([self = std::move(self), event = std::string(event),
                 payload = std::move(payload_json)] { self->deliver(event, payload); });
  } catch (...) {
    // Out of memory: the event is lost, and the next one carries the whole list again.
  }
}

void EventHub::add_view(std::string label, WebKitWebView* view) {
  targets_.push_back({std::move(label), view});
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
  if (closed_ || targets_.empty()) {
    return;
  }
  // GVariant strings must be UTF-8; JSON text always is, so this only guards against a bug
  // (and costs no copy of a large payload).
  std::string event_fixed;
  std::string payload_fixed;
  const std::string& event_text =
      platform::is_utf8(event) ? event : (event_fixed = platform::to_valid_utf8(event));
  const std::string& payload_text = platform::is_utf8(payload_json)
                                        ? payload_json
                                        : (payload_fixed = platform::to_valid_utf8(payload_json));
  for (const auto& target : targets_) {
    if (label != nullptr && target.label != *label) {
      continue;
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event_text.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(payload_text.c_str()));
    webkit_web_view_call_async_javascript_function(target.view, kDeliver, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace quenbar::shell
