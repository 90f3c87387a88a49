#pragma once

// The bodies of the synchronous commands about settings, the target folder, the server and the
// saved login. They run on the main thread inside the dispatcher's call; each answers through
// the given responder.

#include "lib/app_state.hpp"
#include "lib/command_args.hpp"
#include "lib/responder.hpp"
#include "platform/secrets/secret_store.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::app {

// "get_settings": the stored settings, or the defaults; never rejects.
void get_settings_command(store::StoreService& app, Responder& reply);

// "save_settings": takes and decodes the "settings" argument (a failure rejects with the plain
// argument text and changes nothing), normalises, stores and writes the file, and only when the
// file was written hands parallel limit, conflict rule and bandwidth to the download list; then
// replies the normalised record or the store's Other error.
void save_settings_command(store::StoreService& app, AppState& state, const CommandArguments& args,
                           Responder& reply);

// "target_dir": the download folder of the settings (invalid UTF-8 as U+FFFD), null for "ask",
// or the AppError of a user folder that cannot be found.
void target_dir_command(store::StoreService& app, Responder& reply);

// "server_url": the server's base URL.
void server_url_command(const AppState& state, Responder& reply);

// "has_saved_login": whether a readable saved login exists; never rejects.
void has_saved_login_command(secrets::SecretStore& store, Responder& reply);

}  // namespace quenbar::app
