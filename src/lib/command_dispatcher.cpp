#include "lib/command_dispatcher.hpp"

#include <array>
#include <string>

#include "downloads/enqueue.hpp"
#include "lib/command_args.hpp"
#include "lib/enqueue_args.hpp"
#include "lib/responder.hpp"
#include "lib/session_commands.hpp"
#include "lib/settings_commands.hpp"
#include "lib/transfer_commands.hpp"
#include "platform/base/json_value_text.hpp"
#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::app {

namespace {

// One call as a command body sees it.
struct Call {
  CommandArguments args;
  Responder reply;
};

using SyncBody = void (*)(const CommandContext&, Call&);
using AsyncBody = runtime::Task<void> (*)(CommandContext, Call);

// The managed state, or nothing after rejecting the call. The setup hook registers it before the
// page can send anything, so a miss would be a fault of the program, answered instead of crashing.
std::shared_ptr<AppState> state_of(const CommandContext& context, Call& call) {
  auto state = context.state();
  if (state == nullptr)
    call.reply.reject_plain("state AppState is not managed");
  return state;
}

// Takes one argument; on a rejection answers the call with it and gives false.
template <class T>
bool take(Argument<T> argument, T& out, Call& call) {
  if (!argument) {
    call.reply.reject_plain(argument.error());
    return false;
  }
  out = std::move(*argument);
  return true;
}

SavedLoginAccess saved_login(const CommandContext& context) {
  return {context.runtime, context.saved_login};
}

// The reply of "auto_login" and "current_user": the user name or null.
nlohmann::ordered_json user_name_json(const std::optional<std::string>& name) {
  if (!name)
    return nullptr;
  return *name;
}

// --- asynchronous commands -------------------------------------------------------------------

runtime::Task<void> login(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  std::string username;
  std::string password;
  bool remember = false;
  if (!state || !take(call.args.string("username"), username, call) ||
      !take(call.args.string("password"), password, call) ||
      !take(call.args.boolean("remember"), remember, call))
    co_return;
  auto result = co_await login_command(*state, saved_login(context), std::move(username),
                                       std::move(password), remember);
  if (result)
    call.reply.resolve(nullptr);
  else
    call.reply.reject(std::move(result).error());
}

runtime::Task<void> auto_login(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  if (!state)
    co_return;
  auto result = co_await auto_login_command(*state, saved_login(context));
  if (result)
    call.reply.resolve(user_name_json(*result));
  else
    call.reply.reject(std::move(result).error());
}

runtime::Task<void> logout(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  bool forget = false;
  if (!state || !take(call.args.boolean("forget"), forget, call))
    co_return;
  auto result = co_await logout_command(*state, saved_login(context), forget);
  if (result)
    call.reply.resolve(nullptr);
  else
    call.reply.reject(std::move(result).error());
}

runtime::Task<void> current_user(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  if (!state)
    co_return;
  call.reply.resolve(user_name_json(co_await current_user_command(*state)));
}

runtime::Task<void> list_dir(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  std::string path;
  if (!state || !take(call.args.string("path"), path, call))
    co_return;
  auto entries = co_await list_dir_command(*state, std::move(path));
  if (!entries) {
    call.reply.reject(std::move(entries).error());
    co_return;
  }
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : *entries)
    list.push_back(api::dir_entry_to_json(entry));
  call.reply.resolve(list);
}

runtime::Task<void> enqueue(CommandContext context, Call call) {
  const auto state = state_of(context, call);
  std::vector<downloads::EnqueueItem> items;
  std::optional<std::string> target;
  if (!state || !take(enqueue_items(call.args, "items"), items, call) ||
      !take(call.args.optional_string("target"), target, call))
    co_return;
  auto added = co_await downloads::enqueue_command(context.app, state->downloads, std::move(items),
                                                   std::move(target));
  if (added)
    call.reply.resolve(*added);
  else
    call.reply.reject(std::move(added).error());
}

// --- synchronous commands --------------------------------------------------------------------

void queue(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    queue_command(*state, call.reply);
}

void clear_finished(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    clear_finished_command(*state, call.reply);
}

void enqueue_uploads(const CommandContext& context, Call& call) {
  const auto state = state_of(context, call);
  std::vector<std::string> paths;
  if (state && take(call.args.string_list("paths"), paths, call))
    enqueue_uploads_reply(*state, paths, call.reply);
}

void uploads_list(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    uploads_command(*state, call.reply);
}

void clear_uploads(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    clear_uploads_reply(*state, call.reply);
}

void upload_endungen(const CommandContext&, Call& call) {
  upload_extensions_reply(call.reply);
}

// A command whose one named argument is "id".
using IdBody = void (*)(AppState&, std::uint64_t, Responder&);

template <IdBody body>
void with_id(const CommandContext& context, Call& call) {
  const auto state = state_of(context, call);
  std::uint64_t id = 0;
  if (state && take(call.args.id("id"), id, call))
    body(*state, id, call.reply);
}

void get_settings(const CommandContext& context, Call& call) {
  get_settings_command(context.app, call.reply);
}

void save_settings(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    save_settings_command(context.app, *state, call.args, call.reply);
}

void target_dir(const CommandContext& context, Call& call) {
  target_dir_command(context.app, call.reply);
}

void server_url(const CommandContext& context, Call& call) {
  if (const auto state = state_of(context, call))
    server_url_command(*state, call.reply);
}

void has_saved_login(const CommandContext& context, Call& call) {
  has_saved_login_command(context.saved_login_without_prompt, call.reply);
}

struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
};

constexpr std::array kCommands{
    Command{"login", nullptr, &login},
    Command{"auto_login", nullptr, &auto_login},
    Command{"logout", nullptr, &logout},
    Command{"current_user", nullptr, &current_user},
    Command{"list_dir", nullptr, &list_dir},
    Command{"enqueue", nullptr, &enqueue},
    Command{"queue", &queue},
    Command{"pause_download", &with_id<&pause_download_command>},
    Command{"resume_download", &with_id<&resume_download_command>},
    Command{"cancel_download", &with_id<&cancel_download_reply>},
    Command{"clear_finished", &clear_finished},
    Command{"get_settings", &get_settings},
    Command{"save_settings", &save_settings},
    Command{"target_dir", &target_dir},
    Command{"server_url", &server_url},
    Command{"has_saved_login", &has_saved_login},
    Command{"enqueue_uploads", &enqueue_uploads},
    Command{"uploads", &uploads_list},
    Command{"cancel_upload", &with_id<&cancel_upload_command>},
    Command{"clear_uploads", &clear_uploads},
    Command{"upload_endungen", &upload_endungen},
};
static_assert(kCommands.size() == 21);

}  // namespace

bool CommandDispatcher::handle(std::string_view command, shell::CommandArgs args,
                               std::unique_ptr<shell::CommandReply> reply) {
  const Command* match = nullptr;
  for (const auto& candidate : kCommands) {
    if (candidate.name == command) {
      match = &candidate;
      break;
    }
  }
  if (match == nullptr)
    return false;
  std::string name(command);
  Call call{CommandArguments(name, std::move(args)), Responder(name, std::move(reply))};
  if (match->sync != nullptr) {
    match->sync(context_, call);
  } else {
    // Detached: nothing waits for the task or aborts it; it answers when its body ends. What
    // escapes it would be a fault of the program: it is reported as any task's, and the call,
    // dropped with the task, is rejected by its responder.
    (void)context_.runtime.spawn(match->async(context_, std::move(call)));
  }
  return true;
}

std::unique_ptr<shell::CommandHandler> command_dispatcher(
    runtime::Runtime& runtime, store::StoreService& app,
    std::function<std::shared_ptr<AppState>()> state) {
  return std::make_unique<CommandDispatcher>(
      CommandContext{runtime, app, std::move(state), secrets::system_secret_store(),
                     secrets::system_secret_store_without_prompt()});
}

}  // namespace quenbar::app
