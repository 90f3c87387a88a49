// The commands that touch the saved login, against real Secret Services on private buses: an
// unlocked gnome-keyring (with-keyring.sh) and a bus without any Secret Service
// (without-secret-service.sh).

#include <gmock/gmock.h>

#include "creds/saved_login.hpp"
#include "lib/app_fixture.hpp"
#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

// Runs the login commands against whatever Secret Service the bus offers, by handing the fixture
// the real stores, one that may prompt and one that does not. Two aliases of this one class give
// two suite names, so a run can pick the tests that fit its bus. Tests set up or check the entry
// through creds directly, beside the commands, so both have to agree on what is stored.
class RealSecretService : public AppFixture {
 protected:
  RealSecretService()
      : AppFixture(secrets::system_secret_store(), secrets::system_secret_store_without_prompt()) {}
  // The keyring outlives the fixture: an entry left here would break the next test that expects
  // has_saved_login to be false. The result is ignored because there may be no entry, or no
  // service at all.
  ~RealSecretService() override { (void)creds::delete_saved_credentials(); }

  json login_args(const std::string& password, bool remember) {
    return {{"username", kUser}, {"password", password}, {"remember", remember}};
  }
};

using KeyringCommands = RealSecretService;
using NoSecretServiceCommands = RealSecretService;

TEST_F(KeyringCommands, LoginWithRememberSavesTheLoginForTheNextStart) {
  EXPECT_EQ(call("has_saved_login").json, "false");
  EXPECT_EQ(call("login", login_args(kPassword, true)).json, "null");
  EXPECT_EQ(creds::load_saved_credentials(), (creds::Credentials{kUser, kPassword}));
  EXPECT_EQ(call("has_saved_login").json, "true");

  // The next start: a new session from the saved login.
  EXPECT_EQ(call("logout", json{{"forget", false}}).json, "null");
  // The logout has ended the session but kept the entry, so the name can come only from the saved
  // login.
  EXPECT_EQ(call("auto_login").value(), kUser);
  EXPECT_EQ(call("current_user").value(), kUser);
}

TEST_F(KeyringCommands, AutoLoginThatTheServerRefusesDeletesTheEntry) {
  // Saved directly, because the login command would be refused with this password.
  ASSERT_TRUE(creds::save_credentials({kUser, "veraltet"}));
  const auto answer = call("auto_login");
  // A refused password is no error for the caller: the command resolves with null, as if nothing
  // had been saved.
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(creds::load_saved_credentials(), std::nullopt);
  EXPECT_EQ(call("has_saved_login").json, "false");
}

TEST_F(KeyringCommands, LogoutWithForgetDeletesTheEntry) {
  EXPECT_EQ(call("login", login_args(kPassword, true)).json, "null");
  EXPECT_EQ(call("logout", json{{"forget", true}}).json, "null");
  EXPECT_EQ(creds::load_saved_credentials(), std::nullopt);
  EXPECT_EQ(call("current_user").json, "null");
}

TEST_F(NoSecretServiceCommands, LoginWithRememberLogsInAndPrintsExactlyOneLine) {
  ::testing::internal::CaptureStderr();
  const auto answer = call("login", login_args(kPassword, true));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.json, "null");
  EXPECT_THAT(printed, StartsWith("Zugangsdaten konnten nicht gespeichert werden: "
                                  "Anmeldedaten-Speicher: "));
  // One newline in all, and the next check finds it at the end, so the output is a single complete
  // line.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_TRUE(printed.ends_with("\n"));
  EXPECT_THAT(printed, ::testing::Not(HasSubstr(kPassword)));
  EXPECT_EQ(call("current_user").value(), kUser);
}

TEST_F(NoSecretServiceCommands, LogoutWithForgetRejectsWithKeyringAfterTheRestIsDone) {
  log_in_through_api();
  const auto answer = call("logout", json{{"forget", true}});
  EXPECT_EQ(answer.code(), "keyring");
  EXPECT_THAT(answer.value()["message"].get<std::string>(), StartsWith("Anmeldedaten-Speicher: "));
  // The session is gone although the command rejected: a failing store must not keep the user
  // logged in.
  EXPECT_EQ(call("current_user").json, "null");
}

TEST_F(NoSecretServiceCommands, WithoutASavedLoginNothingIsAskedOfTheServer) {
  EXPECT_EQ(call("has_saved_login").json, "false");
  EXPECT_EQ(call("auto_login").json, "null");
  // Forgetting nothing on a login without remember is not reported.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("login", login_args(kPassword, false)).json, "null");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The one token request belongs to the login just made, so auto_login sent none.
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
}

}  // namespace
}  // namespace quenbar::testing
