/*
 * Takes a page's request through a fixed order of checks (page address, JSON type, parsing, invoke
 * key) and then routes it by its command name, to the shell's own commands or to the program's
 * handler. The pending reply is made before the first check and shared by the paths after it, so
 * dropping it unanswered still rejects the page's promise. Answers pass through send, which builds
 * the envelope, and answer, which lets one caller through and moves the WebKit call to the main
 * thread.
 */
#include "platform/shell/ipc_bridge.hpp"

#include <atomic>

#include "platform/base/json_text.hpp"
#include "platform/base/utf8.hpp"
#include "platform/glib/glib_handles.hpp"
#include "platform/shell/app_impl.hpp"
#include "platform/shell/ipc_request.hpp"
#include "platform/shell/main_thread.hpp"
#include "platform/shell/shell_commands.hpp"

namespace quenbar::shell {

std::string json_quoted(std::string_view text) {
  std::string out;
  platform::append_json_string(out, platform::to_valid_utf8(text));
  return out;
}

// Takes a reference on both objects, because the answer may come long after the request handler
// has returned. The job posted by answer gives them back, not the destructor.
PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
                           std::string fallback)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      fallback_(std::move(fallback)) {}

PendingReply::~PendingReply() {
  if (!answered_.test()) {
    reject_plain(fallback_);
  }
}

void PendingReply::resolve(std::string_view value_json) noexcept {
  send("ok", value_json);
}

void PendingReply::reject(std::string_view error_json) noexcept {
  send("err", error_json);
}

void PendingReply::reject_plain(std::string_view text) noexcept {
  try {
    send("err", json_quoted(text));
  } catch (...) {
    // Already a quoted JSON literal, since send puts its text into the envelope unescaped.
    send("err", "\"out of memory\"");
  }
}

// The envelope {"ok": value} or {"err": value} around a complete JSON text.
void PendingReply::send(std::string_view key, std::string_view json) noexcept {
  try {
    std::string envelope = "{\"";
    envelope += key;
    envelope += "\":";
    envelope += json;
    envelope += '}';
    answer(std::move(envelope));
  } catch (...) {
    answer("{\"err\":\"out of memory\"}");
  }
}

// The first answer wins; the WebKit call happens on the main thread, which then releases the
// references.
void PendingReply::answer(std::string envelope) noexcept {
  // test_and_set returns the earlier value, so of two threads answering at once exactly one sees
  // false and goes on.
  if (answered_.test_and_set()) {
    return;
  }
  // Copied to locals so that the job captures no `this`: the PendingReply may be destroyed before
  // the main loop runs it.
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  try {
    if (!platform::is_utf8(envelope)) {
      envelope = platform::to_valid_utf8(envelope);
    }
    run_on_main([reply, context, text = std::move(envelope)] {
      glib::ObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  } catch (...) {
    // Out of memory: the page's promise stays open; the references are left behind.
  }
}

void receive_ipc_request(App::Impl& app, ShellWindow& window, JSCValue* value,
                         WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value),
                                                "IPC request ended without an answer");
  const char* uri =
      window.web_view() != nullptr ? webkit_web_view_get_uri(window.web_view()) : nullptr;
  if (!is_app_uri(uri)) {
    pending->reject_plain("IPC request refused: the page is not one of the application's");
    return;
  }
  if (!jsc_value_is_string(value)) {
    pending->reject_plain("IPC request refused: not JSON text");
    return;
  }
  glib::CharsPtr text(jsc_value_to_string(value));
  // A null text becomes an empty view, which the parser refuses as not JSON.
  auto request = parse_ipc_request(text ? std::string_view(text.get()) : std::string_view());
  if (!request) {
    pending->reject_plain(request.error());
    return;
  }
  if (request->key != app.invoke_key) {
    pending->reject_plain("IPC request refused: invalid invoke key");
    return;
  }
  const std::string& command = request->command;
  // From here on a dropped reply names the command it belonged to.
  pending->set_fallback("command " + json_quoted(command) + " ended without an answer");

  constexpr std::string_view kPluginPrefix = "plugin:";
  if (command.starts_with(kPluginPrefix)) {
    const std::string_view name = std::string_view(command).substr(kPluginPrefix.size());
    // For "plugin:event|listen" the plugin is "event" and the operation "listen"; without a bar
    // the operation is empty.
    const auto bar = name.find('|');
    const std::string_view plugin = bar == std::string_view::npos ? name : name.substr(0, bar);
    const std::string_view operation =
        bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
    if (!app.context.capability.allows(window.label(), plugin, operation)) {
      pending->reject_plain("command " + json_quoted(command) + " not allowed");
      return;
    }
    if (!run_shell_command(app, window, plugin, operation, request->args, pending)) {
      pending->reject_plain("command " + json_quoted(command) + " not found");
    }
    return;
  }

  // Only the arguments are moved out, so `command` stays valid for the text below. `pending` is
  // still held here, so a handler that drops its reply and returns false does not set off the
  // fallback first.
  if (app.handler == nullptr || !app.handler->handle(command, std::move(request->args),
                                                     std::make_unique<IpcReply>(pending))) {
    pending->reject_plain("command " + json_quoted(command) + " not found");
  }
}

}  // namespace quenbar::shell
