#include "lib/session_commands.hpp"

#include <cstdio>

#include "creds/saved_login.hpp"

namespace quenbar::app {

namespace {

runtime::Task<std::optional<creds::Credentials>> load_saved(SavedLoginAccess saved) {
  co_return co_await saved.runtime.blocking(
      [&saved] { return creds::load_saved_credentials(saved.store); });
}

runtime::Task<api::Result<Ok>> save_saved(SavedLoginAccess saved,
                                          const creds::Credentials& credentials) {
  co_return co_await saved.runtime.blocking(
      [&saved, &credentials] { return creds::save_credentials(saved.store, credentials); });
}

runtime::Task<api::Result<Ok>> delete_saved(SavedLoginAccess saved) {
  co_return co_await saved.runtime.blocking(
      [&saved] { return creds::delete_saved_credentials(saved.store); });
}

// One write, so that the line is never interleaved with other output.
void report_save_failure(const api::AppError& error) {
  std::string line(kSaveLoginFailed);
  line += api::app_error_display(error);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

runtime::Task<api::Result<Ok>> login_command(AppState& state, SavedLoginAccess saved,
                                             std::string username, std::string password,
                                             bool remember) {
  if (auto login = co_await state.api->login_and_store_session(username, password); !login)
    co_return login;
  if (remember) {
    const creds::Credentials credentials{std::move(username), std::move(password)};
    if (auto stored = co_await save_saved(saved, credentials); !stored)
      report_save_failure(stored.error());
  } else {
    // A login that is not to be kept also ends one kept earlier, whoever's it was.
    (void)co_await delete_saved(saved);
  }
  co_return Ok{};
}

runtime::Task<api::Result<std::optional<std::string>>> auto_login_command(AppState& state,
                                                                          SavedLoginAccess saved) {
  auto credentials = co_await load_saved(saved);
  if (!credentials)
    co_return std::optional<std::string>();
  auto login =
      co_await state.api->login_and_store_session(credentials->username, credentials->password);
  if (login)
    co_return std::optional<std::string>(std::move(credentials->username));
  if (login.error().kind() == api::AppErrorKind::InvalidCredentials) {
    // The server no longer takes the saved password: forget it, and let the user log in anew.
    (void)co_await delete_saved(saved);
    co_return std::optional<std::string>();
  }
  co_return unexpected(std::move(login).error());
}

runtime::Task<api::Result<Ok>> logout_command(AppState& state, SavedLoginAccess saved,
                                              bool forget) {
  // Each step takes its own lock for a short section and releases it before the next one.
  downloads::downloads_pause_all(*state.downloads);
  uploads::uploads_cancel_all(*state.uploads);
  co_await state.api->clear_session();
  if (forget)
    co_return co_await delete_saved(saved);
  co_return Ok{};
}

runtime::Task<std::optional<std::string>> current_user_command(AppState& state) {
  co_return co_await state.api->session_user_name();
}

runtime::Task<api::Result<std::vector<api::DirEntry>>> list_dir_command(AppState& state,
                                                                        std::string path) {
  co_return co_await state.api->list_remote_dir(std::move(path));
}

}  // namespace quenbar::app
