// The saved login in a locked keyring whose unlock prompt cannot be shown (with-keyring.sh). The
// keyring stays locked afterwards, so each test runs alone on a fresh bus.

#include <gtest/gtest.h>

#include "creds/saved_login.hpp"
#include "keyring_items.hpp"
#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::creds {
namespace {

void expect_access_refused(const api::Result<Ok>& result) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), api::AppErrorKind::Keyring);
  EXPECT_TRUE(result.error().detail().starts_with("Couldn't access platform secure storage: "))
      << result.error().detail();
}

TEST(LockedKeyring, ReadingIsNoLoginAndWritingAndDeletingAreRefused) {
  testing::plant_item(testing::login_attributes(), "stored", R"({"username":"u","password":"p"})");
  testing::lock_default_collection();

  secrets::SecretServiceStore store;
  const secrets::ReadResult read = store.read(credential_entry());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, secrets::SecretErrorKind::NoAccess) << read.error();
  EXPECT_EQ(load_saved_credentials(), std::nullopt);
  expect_access_refused(save_credentials({"anna", "geheim"}));
  expect_access_refused(delete_saved_credentials());
}

TEST(LockedKeyring, CreatingTheFirstItemIsRefused) {
  testing::lock_default_collection();
  expect_access_refused(save_credentials({"anna", "geheim"}));
}

}  // namespace
}  // namespace quenbar::creds
