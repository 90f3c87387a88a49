#pragma once

// The bodies of the login, session and listing commands. Each runs as a task of its own on the
// runtime; they keep no state, take no lock of their own and overlap freely. The session lock of
// the ApiClient orders the session changes; the saved login is read, written and deleted on the
// runtime's blocking pool, holding no lock, because a Secret Service call blocks its thread for a
// D-Bus round trip (or for as long as the keyring's unlock prompt is open).

#include <optional>
#include <string>
#include <vector>

#include "api/app_error.hpp"
#include "api/records.hpp"
#include "lib/app_state.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/secrets/secret_store.hpp"

namespace quenbar::app {

// The saved login seen from a task: the calls of creds/saved_login.hpp on the blocking pool.
struct SavedLoginAccess {
  runtime::Runtime& runtime;
  secrets::SecretStore& store;
};

// The start of the line on standard error when "Angemeldet bleiben" could not store the login.
inline constexpr std::string_view kSaveLoginFailed =
    "Zugangsdaten konnten nicht gespeichert werden: ";

// "login": logs in with the texts exactly as received; on success stores the login (remember)
// or deletes any saved one. A failure to store it is one line on standard error, and the login
// still succeeds; a failure to delete it is ignored. On a failed login the session and the saved
// login stay as they were.
runtime::Task<api::Result<Ok>> login_command(AppState& state, SavedLoginAccess saved,
                                             std::string username, std::string password,
                                             bool remember);

// "auto_login": logs in with the saved login and gives its user name; nothing saved gives
// nothing without a request. A saved password that the server refuses is deleted and gives
// nothing; every other failure rejects and keeps the saved login.
runtime::Task<api::Result<std::optional<std::string>>> auto_login_command(AppState& state,
                                                                          SavedLoginAccess saved);

// "logout": pauses every download, cancels every upload, clears the session and then, with
// forget, deletes the saved login, whose failure is the only one and comes after the rest is
// done. No two of the list locks and the session lock are held at once.
runtime::Task<api::Result<Ok>> logout_command(AppState& state, SavedLoginAccess saved, bool forget);

// "current_user": the session's user name, or nothing when nobody is logged in.
runtime::Task<std::optional<std::string>> current_user_command(AppState& state);

// "list_dir": the entries of the remote folder in the server's order, the path passed unchanged.
runtime::Task<api::Result<std::vector<api::DirEntry>>> list_dir_command(AppState& state,
                                                                        std::string path);

}  // namespace quenbar::app
