// The saved login on a bus without a Secret Service (without-secret-service.sh), and on one whose
// Secret Service never finishes starting (without-secret-service.sh --stalled).

#include <gtest/gtest.h>

#include <chrono>

#include "creds/saved_login.hpp"
#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::creds {
namespace {

TEST(NoSecretService, LoadGivesNoLoginAndSaveAndDeleteFailAsStoreFailures) {
  EXPECT_EQ(load_saved_credentials(), std::nullopt);

  const std::string password = "geheim-7f3a";
  for (const api::Result<Ok>& result :
       {save_credentials({"anna", password}), delete_saved_credentials()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), api::AppErrorKind::Keyring);
    const std::string shown = api::app_error_display(result.error());
    EXPECT_TRUE(shown.starts_with("Anmeldedaten-Speicher: Platform secure storage failure: "))
        << shown;
    EXPECT_NE(shown.find("org.freedesktop.secrets"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
  }
}

TEST(StalledSecretService, EveryOperationGivesUpAfterItsBound) {
  // The bus holds the activation for 10 s; the bound must end each call long before that.
  secrets::SecretServiceStore store(std::chrono::milliseconds(500));
  const secrets::SecretError expected =
      secrets::SecretError::store_failure("the Secret Service did not answer within 500 ms");
  const secrets::Entry entry = credential_entry();

  const auto start = std::chrono::steady_clock::now();
  const secrets::ReadResult read = store.read(entry);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), expected);
  const secrets::WriteResult written = store.write(entry, "secret");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), expected);
  const secrets::WriteResult removed = store.remove(entry);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), expected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
}  // namespace quenbar::creds
