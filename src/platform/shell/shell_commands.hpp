#pragma once

// The shell's own commands, "plugin:<plugin>|<command>": the app plugin's name, version and
// identifier queries, the event plugin (listen, unlisten, emit, emit_to), the five window
// operations and the open dialog. The caller has checked the capability already.

#include <memory>
#include <string_view>

#include "platform/shell/app.hpp"

namespace quenbar::shell {

class PendingReply;
class ShellWindow;

// Runs the command for the page of `window` and answers through `reply` (at once, or later for
// the dialog). False when the shell has no such command; `reply` is then left unanswered.
bool run_shell_command(App::Impl& app, ShellWindow& window, std::string_view plugin,
                       std::string_view command, const CommandArgs& args,
                       const std::shared_ptr<PendingReply>& reply);

}  // namespace quenbar::shell
