#include "lib/settings_commands.hpp"

#include "creds/saved_login.hpp"
#include "platform/base/utf8.hpp"
#include "settings/settings_decode.hpp"
#include "settings/settings_respond.hpp"
#include "settings/settings_store.hpp"
#include "settings/target_dir.hpp"

namespace quenbar::app {

namespace {

// settings_respond's two texts: a reply, or the rejection it was given.
void respond(const Expected<settings::Settings, nlohmann::ordered_json>& result, Responder& reply) {
  auto text = settings::settings_respond(result);
  if (text)
    reply.resolve_text(std::move(*text));
  else
    reply.reject_text(std::move(text).error());
}

}  // namespace

void get_settings_command(store::StoreService& app, Responder& reply) {
  respond(settings::settings_load(app), reply);
}

void save_settings_command(store::StoreService& app, AppState& state, const CommandArguments& args,
                           Responder& reply) {
  auto value = args.value("settings");
  if (!value) {
    reply.reject_plain(value.error());
    return;
  }
  auto decoded = settings::settings_decode(**value);
  if (!decoded) {
    reply.reject_plain(args.invalid("settings", decoded.error()));
    return;
  }
  auto saved = settings::settings_save(app, *decoded);
  if (!saved) {
    respond(unexpected(api::app_error_serialize(std::move(saved).error())), reply);
    return;
  }
  // Only once the file was written; the store's lock is released by now.
  downloads::downloads_apply_settings(*state.downloads, saved->parallel, saved->on_conflict,
                                      saved->bandwidth_kbps);
  respond(*saved, reply);
}

void target_dir_command(store::StoreService& app, Responder& reply) {
  auto folder = settings::target_dir_resolve(settings::settings_load(app));
  if (!folder) {
    reply.reject(std::move(folder).error());
    return;
  }
  if (!folder->has_value()) {
    reply.resolve(nullptr);
    return;
  }
  reply.resolve(platform::path_display_text(**folder));
}

void server_url_command(const AppState& state, Responder& reply) {
  reply.resolve(state.api->server_base_url());
}

void has_saved_login_command(secrets::SecretStore& store, Responder& reply) {
  reply.resolve(creds::load_saved_credentials(store).has_value());
}

}  // namespace quenbar::app
