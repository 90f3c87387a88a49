#pragma once

// The login that "Angemeldet bleiben" keeps between runs: one entry of the desktop's secret store,
// never a file of the program. Nothing is cached in memory; each call asks the store anew, blocks
// its caller for the store's round trips and holds no lock of the program meanwhile.
//
// Reading never fails: every failure, and every stored text not in the accepted form, means that
// no login is saved, and the entry is left as it is. Writing and deleting fail as
// AppErrorKind::Keyring with the store's own text. The password never appears in an error text and
// is never written anywhere but into the store.

#include <optional>

#include "api/app_error.hpp"
#include "creds/credentials.hpp"
#include "platform/expected.hpp"
#include "platform/secrets/secret_store.hpp"

namespace quenbar::creds {

// The entry of the saved login: service "app.quenbar.client", account "login", target "default".
// Naming the entry reaches no store, so this cannot fail; the store is first asked by the calls
// below.
secrets::Entry credential_entry();

std::optional<Credentials> load_saved_credentials(secrets::SecretStore& store);
api::Result<Ok> save_credentials(secrets::SecretStore& store, const Credentials& credentials);
// An entry that does not exist counts as deleted.
api::Result<Ok> delete_saved_credentials(secrets::SecretStore& store);

// The same on the desktop's Secret Service.
std::optional<Credentials> load_saved_credentials();
api::Result<Ok> save_credentials(const Credentials& credentials);
api::Result<Ok> delete_saved_credentials();

}  // namespace quenbar::creds
