#pragma once

// What the commands take from the running program besides their arguments: the shell's runtime,
// the application handle (its key-value stores), the managed AppState, and the desktop's secret
// store of the saved login. The shell's parts outlive every call; tests put their own in.

#include <functional>
#include <memory>

#include "lib/app_state.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/secrets/secret_store.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::app {

struct CommandContext {
  // The asynchronous commands run on it; the saved-login calls use its blocking pool.
  runtime::Runtime& runtime;
  // The application handle: the settings store is opened through it.
  store::StoreService& app;
  // The managed AppState; registered before the first command can arrive.
  std::function<std::shared_ptr<AppState>()> state;
  // The saved login for the asynchronous commands, which may wait for the keyring's unlock
  // prompt on the blocking pool.
  secrets::SecretStore& saved_login;
  // The saved login as "has_saved_login" reads it on the main thread: bounded by the short D-Bus
  // limit, never by an unlock prompt, so the window cannot freeze for minutes.
  secrets::SecretStore& saved_login_without_prompt;
};

}  // namespace quenbar::app
