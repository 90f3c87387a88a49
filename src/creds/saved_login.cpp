/*
 * Keeps the login as the encoded text of one secret-store entry. The overloads that take a store
 * do the work, and those without one pass in the system store. Reading, writing and deleting share
 * credential_entry(), so changing its three strings would leave logins saved earlier unfound.
 */
#include "creds/saved_login.hpp"

#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::creds {

namespace {

api::Result<Ok> to_result(secrets::WriteResult outcome) {
  if (!outcome) {
    return unexpected(api::AppError::keyring(std::move(outcome).error().message));
  }
  return Ok{};
}

}  // namespace

secrets::Entry credential_entry() {
  return {"app.quenbar.client", "login", "default"};
}

std::optional<Credentials> load_saved_credentials(secrets::SecretStore& store) {
  const secrets::ReadResult secret = store.read(credential_entry());
  // Two layers are tested: the outer one is empty when the read failed, the inner one when the
  // store holds no such entry. Only after both tests may **secret be used.
  if (!secret || !secret->has_value()) {
    return std::nullopt;
  }
  return decode_credentials(**secret);
}

api::Result<Ok> save_credentials(secrets::SecretStore& store, const Credentials& credentials) {
  const std::string text = encode_credentials(credentials);
  return to_result(store.write(credential_entry(), text));
}

api::Result<Ok> delete_saved_credentials(secrets::SecretStore& store) {
  return to_result(store.remove(credential_entry()));
}

std::optional<Credentials> load_saved_credentials() {
  return load_saved_credentials(secrets::system_secret_store());
}

api::Result<Ok> save_credentials(const Credentials& credentials) {
  return save_credentials(secrets::system_secret_store(), credentials);
}

api::Result<Ok> delete_saved_credentials() {
  return delete_saved_credentials(secrets::system_secret_store());
}

}  // namespace quenbar::creds
