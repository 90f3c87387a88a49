/*
 * Runs the shell's own commands, chosen first by plugin and then by command name. The functions
 * return whether the command exists, not whether it succeeded: true means that the reply has been
 * answered or handed to a dialog, false that nothing was answered and the caller must reject.
 * Arguments reads the values a command needs and rejects the reply itself when one is missing or
 * wrong, so a command that gets an empty optional just stops.
 */
#include "platform/shell/shell_commands.hpp"

#include <cmath>
#include <optional>

#include "platform/base/json_text.hpp"
#include "platform/dialog/open_dialog.hpp"
#include "platform/shell/app_impl.hpp"
#include "platform/shell/ipc_bridge.hpp"
#include "platform/shell/shell_window.hpp"

namespace quenbar::shell {
namespace {

// The largest window size the page may ask for, in logical pixels.
constexpr double kMaxWindowSide = 16384.0;

// One call's arguments with the rejection texts of the shell, which name the argument, the
// command and the reason.
class Arguments {
 public:
  // Keeps a pointer into `args` and a reference to the reply, so it must not outlive the call.
  // json_ is null when the arguments are a byte payload.
  Arguments(std::string_view plugin, std::string_view command, const CommandArgs& args,
            PendingReply& reply)
      : command_("plugin:" + std::string(plugin) + "|" + std::string(command)),
        json_(std::get_if<nlohmann::json>(&args)),
        reply_(reply) {}

  // The value under `key`; null when it is missing (or the arguments are no object).
  const nlohmann::json* find(std::string_view key) const {
    if (json_ == nullptr || !json_->is_object()) {
      return nullptr;
    }
    const auto found = json_->find(key);
    return found == json_->end() ? nullptr : &*found;
  }

  std::optional<bool> boolean(std::string_view key) {
    const auto* value = find(key);
    if (value == nullptr || !value->is_boolean()) {
      return refuse(key, value, "expected a boolean");
    }
    return value->get<bool>();
  }

  std::optional<int> size(std::string_view key) {
    const auto* value = find(key);
    // The range is checked before rounding: 0.6 is refused although it would round to 1, and
    // 16384.4 although it would round to 16384. An accepted 800.5 becomes 801.
    if (value == nullptr || !value->is_number() || !(value->get<double>() >= 1.0) ||
        value->get<double>() > kMaxWindowSide) {
      return refuse(key, value, "expected a number of logical pixels from 1 to 16384");
    }
    return static_cast<int>(std::lround(value->get<double>()));
  }

  std::optional<std::string> event_name(std::string_view key) {
    const auto* value = find(key);
    if (value == nullptr || !value->is_string() ||
        !valid_event_name(value->get_ref<const std::string&>())) {
      return refuse(key, value, "expected an event name of letters, digits, '-', '/', ':' and '_'");
    }
    return value->get<std::string>();
  }

  // Rejects the reply and returns nullopt, so a reader can refuse and return in one statement. A
  // missing "width" gives: invalid argument "width" of command "plugin:window|set_size": missing
  // required key "width".
  std::nullopt_t refuse(std::string_view key, const nlohmann::json* value,
                        std::string_view reason) {
    std::string text =
        "invalid argument " + json_quoted(key) + " of command " + json_quoted(command_) + ": ";
    // Tested first, because `value` is null for a byte payload too and the text would wrongly
    // speak of a missing key.
    if (json_ == nullptr) {
      text += "expected JSON arguments, but the call carried a bytes payload";
    } else if (value == nullptr) {
      text += "missing required key " + json_quoted(key);
    } else {
      text += reason;
    }
    reply_.reject_plain(text);
    return std::nullopt;
  }

 private:
  // Accepts ASCII only, whatever the locale: "queue-changed" passes, while an empty name or one
  // with a space does not.
  static bool valid_event_name(const std::string& name) {
    if (name.empty()) {
      return false;
    }
    for (const char c : name) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '/' || c == ':' || c == '_';
      if (!ok) {
        return false;
      }
    }
    return true;
  }

  std::string command_;
  const nlohmann::json* json_;
  PendingReply& reply_;
};

// resolve expects complete JSON, so plain text has to be quoted first.
void reply_text(PendingReply& reply, std::string_view text) {
  reply.resolve(json_quoted(text));
}

bool run_app(App::Impl& app, std::string_view command, PendingReply& reply) {
  const auto& config = app.context.config;
  if (command == "name") {
    reply_text(reply, app.context.package_info.name);
  } else if (command == "version") {
    const auto& v = config.version;
    reply_text(reply, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                          std::to_string(v.patch));
  } else if (command == "identifier") {
    reply_text(reply, config.identifier);
  } else {
    return false;
  }
  return true;
}

bool run_event(App::Impl& app, std::string_view command, Arguments& args, PendingReply& reply) {
  if (command == "listen") {
    // The listener itself stays in the page; the id only names it there.
    if (args.event_name("event")) {
      // The id goes out as a bare JSON number. When the name was refused, the reply is already
      // rejected and no id is used up.
      reply.resolve(std::to_string(app.next_listener_id++));
    }
  } else if (command == "unlisten") {
    const auto event = args.event_name("event");
    if (!event) {
      return true;
    }
    const auto* id = args.find("id");
    // Only the form of the id is checked. The shell keeps no list of listeners, so an unknown or
    // repeated id also resolves with null.
    if (id == nullptr || !id->is_number_unsigned()) {
      args.refuse("id", id, "expected a listener id");
      return true;
    }
    reply.resolve("null");
  } else if (command == "emit" || command == "emit_to") {
    // Stays empty for "emit", which then hands deliver a null label. For "emit_to" only the type
    // of the label is checked here.
    std::optional<std::string> target;
    if (command == "emit_to") {
      const auto* value = args.find("target");
      if (value == nullptr || !value->is_string()) {
        args.refuse("target", value, "expected a window label");
        return true;
      }
      target = value->get<std::string>();
    }
    const auto event = args.event_name("event");
    if (!event) {
      return true;
    }
    const auto* payload = args.find("payload");
    const std::string text =
        payload == nullptr
            ? "null"
            : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    app.events->deliver(*event, text, target ? &*target : nullptr);
    reply.resolve("null");
  } else {
    return false;
  }
  return true;
}

bool run_window(ShellWindow& window, std::string_view command, Arguments& args,
                PendingReply& reply) {
  if (command == "set_resizable" || command == "set_maximizable") {
    const auto value = args.boolean("value");
    if (!value) {
      return true;
    }
    if (command == "set_resizable") {
      window.set_resizable(*value);
    } else {
      window.set_maximizable(*value);
    }
  } else if (command == "set_min_size" || command == "set_size") {
    // Both sides are read before the window is touched, so a bad height never leaves only the
    // width applied.
    const auto width = args.size("width");
    if (!width) {
      return true;
    }
    const auto height = args.size("height");
    if (!height) {
      return true;
    }
    if (command == "set_min_size") {
      window.set_min_size(*width, *height);
    } else {
      window.set_size(*width, *height);
    }
  } else if (command == "center") {
    window.center();
  } else {
    return false;
  }
  // Reached only after a change was made; refused arguments and unknown commands have returned
  // above.
  reply.resolve("null");
  return true;
}

bool run_dialog(ShellWindow& window, std::string_view command, Arguments& args,
                const std::shared_ptr<PendingReply>& reply) {
  if (command != "open") {
    return false;
  }
  const auto* options = args.find("options");
  // Missing options reach the parser as JSON null, and it decides whether that will do.
  auto parsed = dialog::parse_open_dialog_options(options == nullptr ? nlohmann::json() : *options);
  if (!parsed) {
    args.refuse("options", options, parsed.error());
    return true;
  }
  auto chosen = *parsed;
  // The dialog answers after this function has returned, so the callback holds its own copy of the
  // options and a share of the reply. If it is destroyed without being called, and no other share
  // is left, the reply rejects with its fallback.
  dialog::show_open_dialog(window.gtk_window(), chosen,
                           [reply, chosen](std::vector<std::string> paths) {
                             reply->resolve(dialog::open_dialog_reply(chosen, paths).dump());
                           });
  return true;
}

}  // namespace

bool run_shell_command(App::Impl& app, ShellWindow& window, std::string_view plugin,
                       std::string_view command, const CommandArgs& args,
                       const std::shared_ptr<PendingReply>& reply) {
  Arguments arguments(plugin, command, args, *reply);
  if (plugin == "app") {
    return run_app(app, command, *reply);
  }
  if (plugin == "event") {
    return run_event(app, command, arguments, *reply);
  }
  // For a window that is no longer open, the window and dialog commands fall through to false and
  // are answered as not found. The same happens to dialog commands when dialog_plugin is off.
  if (plugin == "window" && window.is_open()) {
    return run_window(window, command, arguments, *reply);
  }
  if (plugin == "dialog" && app.dialog_plugin && window.is_open()) {
    // Passes the shared pointer itself, where the other plugins get a plain reference, because
    // they answer before they return.
    return run_dialog(window, command, arguments, reply);
  }
  return false;
}

}  // namespace quenbar::shell
