#pragma once

// The command dispatcher: the program's 21 commands behind the shell's CommandHandler seam. The
// name is matched whole and case-sensitively; a name that is none of them is left to the shell,
// which rejects it with a plain text naming it.
//
// Fifteen commands run at once on the calling thread (the main thread) and answer before handle()
// returns. The six that wait for the server or the secret store ("login", "auto_login",
// "logout", "current_user", "list_dir", "enqueue") are spawned as detached tasks on the runtime
// and answer when their body ends; they take their arguments inside the task, so a rejected
// argument of theirs also arrives later. The dispatcher keeps no state and orders nothing: calls
// overlap, and their answers come in the order their bodies end.

#include <memory>
#include <string_view>

#include "lib/command_context.hpp"
#include "platform/shell/command_handler.hpp"

namespace quenbar::app {

class CommandDispatcher final : public shell::CommandHandler {
 public:
  explicit CommandDispatcher(CommandContext context) : context_(std::move(context)) {}

  bool handle(std::string_view command, shell::CommandArgs args,
              std::unique_ptr<shell::CommandReply> reply) override;

 private:
  CommandContext context_;
};

// The dispatcher of the running program: the shell's runtime and application handle, the
// AppState looked up through `state`, and the desktop's Secret Service.
std::unique_ptr<shell::CommandHandler> command_dispatcher(
    runtime::Runtime& runtime, store::StoreService& app,
    std::function<std::shared_ptr<AppState>()> state);

}  // namespace quenbar::app
