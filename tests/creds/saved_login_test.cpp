/*
 * Checks how loading, saving and deleting the login turn the results of a secret store into
 * credentials or errors, with a store in memory instead of a keyring. The tests set a secret or a
 * failure on the store, pass it to the function under test, and then look at the result, the
 * remaining secret and the call counts. Loading folds failures into "no login", while saving and
 * deleting pass them on as keyring errors.
 */
#include "creds/saved_login.hpp"

#include <gtest/gtest.h>

#include "creds/fake_secret_store.hpp"

namespace quenbar::creds {
namespace {

using secrets::SecretError;
using testing::FakeSecretStore;

// Used for reading as well as for writing and removing; the not-text error is tried separately, on
// reading alone.
const SecretError kStoreErrors[] = {
    SecretError::store_failure("org.freedesktop.DBus.Error.ServiceUnknown: no service"),
    SecretError::no_access("the item is locked"),
    SecretError::ambiguous({"/org/freedesktop/secrets/collection/login/1",
                            "/org/freedesktop/secrets/collection/login/2"}),
};

TEST(SavedLogin, EntryIsTheServiceAccountAndTargetOfTheProgram) {
  const secrets::Entry entry = credential_entry();
  EXPECT_EQ(entry.service, "app.quenbar.client");
  EXPECT_EQ(entry.username, "login");
  EXPECT_EQ(entry.target, "default");
}

TEST(SavedLogin, SaveStoresTheStoredFormAndLoadReadsIt) {
  FakeSecretStore store;
  ASSERT_TRUE(save_credentials(store, {"anna", "gê\"heim"}));
  // Comparing with a literal catches a change of the stored form even when save and load still
  // agree with each other.
  EXPECT_EQ(store.secret, R"({"username":"anna","password":"gê\"heim"})");
  EXPECT_EQ(load_saved_credentials(store), (Credentials{"anna", "gê\"heim"}));
}

TEST(SavedLogin, EveryReadFailureMeansNoLoginAndLeavesTheEntry) {
  for (const SecretError& error : kStoreErrors) {
    SCOPED_TRACE(error.message);
    FakeSecretStore store;
    // The stored login is valid, so only the read error can explain the missing result.
    store.secret = R"({"username":"u","password":"p"})";
    store.read_error = error;
    EXPECT_EQ(load_saved_credentials(store), std::nullopt);
    EXPECT_EQ(store.writes + store.removes, 0);
  }
  FakeSecretStore not_text;
  not_text.read_error = SecretError::not_text();
  EXPECT_EQ(load_saved_credentials(not_text), std::nullopt);
}

// Here the read itself succeeds and decoding fails, for want of a password.
TEST(SavedLogin, AnUndecodableEntryIsNoLoginAndStays) {
  FakeSecretStore store;
  store.secret = R"({"username":"u"})";
  EXPECT_EQ(load_saved_credentials(store), std::nullopt);
  EXPECT_EQ(store.secret, R"({"username":"u"})");
  EXPECT_EQ(store.writes + store.removes, 0);
}

TEST(SavedLogin, SaveAndDeleteFailuresAreKeyringErrorsWithTheStoreText) {
  for (const SecretError& error : kStoreErrors) {
    SCOPED_TRACE(error.message);
    FakeSecretStore store;
    store.write_error = error;
    store.remove_error = error;
    // The braces evaluate in order, so both calls have run on the same store before the first
    // check.
    for (const api::Result<Ok>& result :
         {save_credentials(store, {"anna", "geheim"}), delete_saved_credentials(store)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), api::AppError::keyring(error.message));
      EXPECT_EQ(api::app_error_display(result.error()), "Anmeldedaten-Speicher: " + error.message);
    }
  }
}

TEST(SavedLogin, DeleteRemovesTheEntry) {
  FakeSecretStore store;
  store.secret = R"({"username":"u","password":"p"})";
  ASSERT_TRUE(delete_saved_credentials(store));
  EXPECT_EQ(store.secret, std::nullopt);
  EXPECT_EQ(load_saved_credentials(store), std::nullopt);
}

}  // namespace
}  // namespace quenbar::creds
