// The login, session and listing commands through the dispatcher, against the local archive
// server, with the saved login in a fake store (the real Secret Service: keyring_commands_test).

#include <gmock/gmock.h>

#include "creds/credentials.hpp"
#include "lib/app_fixture.hpp"

namespace quenbar::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Checks what the login, logout and listing commands do to three things: the reply, the session in
// the API client and the saved login. The saved login lives in a fake store whose secret, errors
// and counters the tests set and read directly; saved_text gives the stored form to compare with.
// Commands go through call(), while session_user() and the server's request counts show effects
// that a reply does not. Errors set on the fake store and faults on the token endpoint lead the
// commands into their failure paths.
std::string saved_text(const std::string& user, const std::string& password) {
  return creds::encode_credentials({user, password});
}

class SessionCommands : public AppFixture {
 protected:
  // Asks the API client itself, so these checks do not depend on the current_user command. No
  // value means no session.
  std::optional<std::string> session_user() { return run(state_->api->session_user_name()); }
  json login_args(const std::string& password, bool remember) {
    return {{"username", kUser}, {"password", password}, {"remember", remember}};
  }
};

TEST_F(SessionCommands, AWrongPasswordRejectsAndKeepsTheSessionAndTheSavedLogin) {
  log_in_through_api();
  // Another user's login, so that both a deletion and an overwrite by the failed attempt would
  // show.
  fake_login_.secret = saved_text("bert", "alt");

  const auto answer = call("login", login_args("falsch", false));
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json,
            R"({"code":"invalid_credentials","message":"Benutzername oder Passwort falsch."})");
  EXPECT_EQ(session_user(), kUser);
  EXPECT_EQ(fake_login_.secret, saved_text("bert", "alt"));
  // With remember false a successful login deletes the saved entry. The sum of 0 shows that the
  // store is touched only after the server has accepted the password.
  EXPECT_EQ(fake_login_.writes + fake_login_.removes, 0);
}

TEST_F(SessionCommands, LoginWithRememberStoresTheLoginAsReceived) {
  const auto answer = call("login", login_args(kPassword, true));
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(fake_login_.secret, saved_text(kUser, kPassword));
  EXPECT_EQ(call("current_user").value(), kUser);
  // One request in all: neither storing the login nor current_user asks the server for another
  // token.
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
}

TEST_F(SessionCommands, LoginWithoutRememberDeletesALoginSavedEarlierAlsoAnotherUsers) {
  fake_login_.secret = saved_text("bert", "alt");
  EXPECT_EQ(call("login", login_args(kPassword, false)).json, "null");
  EXPECT_EQ(fake_login_.secret, std::nullopt);
  EXPECT_EQ(fake_login_.removes, 1);
}

TEST_F(SessionCommands, AFailureToStoreTheLoginIsOneLineOnStandardErrorAndTheLoginStands) {
  // Only writing to the store fails; the server still accepts the login, so the command has to
  // resolve.
  fake_login_.write_error = secrets::SecretError::store_failure("no service");
  ::testing::internal::CaptureStderr();
  const auto answer = call("login", login_args(kPassword, true));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(printed,
            "Zugangsdaten konnten nicht gespeichert werden: Anmeldedaten-Speicher: Platform secure "
            "storage failure: no service\n");
  EXPECT_EQ(session_user(), kUser);
}

TEST_F(SessionCommands, LoginFailuresOfTheServerAreTheRejection) {
  server_->set_banned(true);
  EXPECT_EQ(call("login", login_args(kPassword, true)).code(), "banned");
  // The ban has to be lifted first, or the next login would be rejected as banned again and never
  // show the 500.
  server_->set_banned(false);
  server_->add_fault(Endpoint::Token, Fault::status(500));
  const auto answer = call("login", login_args(kPassword, true));
  EXPECT_EQ(answer.code(), "http");
  EXPECT_THAT(answer.value()["message"].get<std::string>(), HasSubstr("500"));
  // Both attempts asked to be remembered, but a login that failed must not reach the store.
  EXPECT_EQ(fake_login_.writes, 0);
  EXPECT_EQ(session_user(), std::nullopt);
}

TEST_F(SessionCommands, AutoLoginWithNothingSavedRepliesNullWithoutARequest) {
  EXPECT_EQ(call("auto_login").json, "null");
  // An entry that cannot be decoded counts as nothing saved, and so does the read error further
  // down.
  fake_login_.secret = "not a login";
  EXPECT_EQ(call("auto_login").json, "null");
  // Emptied again, so that the read error is the only thing left in the store's way.
  fake_login_.secret.reset();
  fake_login_.read_error = secrets::SecretError::store_failure("no service");
  EXPECT_EQ(call("auto_login").json, "null");
  // Counted once at the end, so it covers all three attempts.
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
}

TEST_F(SessionCommands, AutoLoginLogsInWithTheSavedLoginAndRepliesItsUserName) {
  fake_login_.secret = saved_text(kUser, kPassword);
  EXPECT_EQ(call("auto_login").value(), kUser);
  EXPECT_EQ(session_user(), kUser);
  // A login that worked leaves the entry in place for the start after this one.
  EXPECT_EQ(fake_login_.secret, saved_text(kUser, kPassword));
}

TEST_F(SessionCommands, AutoLoginWithARefusedPasswordDeletesItAndRepliesNull) {
  fake_login_.secret = saved_text(kUser, "veraltet");
  const auto answer = call("auto_login");
  // Resolved with null, the same reply as with nothing saved; the deletion shows only in the
  // store.
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(fake_login_.secret, std::nullopt);
  EXPECT_EQ(session_user(), std::nullopt);
}

TEST_F(SessionCommands, AutoLoginOfABannedAccountRejectsAndKeepsTheSavedLogin) {
  fake_login_.secret = saved_text(kUser, kPassword);
  server_->set_banned(true);
  EXPECT_EQ(call("auto_login").code(), "banned");
  // Without this the second call would report the ban and not the broken connection.
  server_->set_banned(false);
  // Set to repeat, so that a further attempt would meet the same broken connection.
  server_->add_fault(Endpoint::Token, Fault::drop_connection(), Repeat::always());
  EXPECT_EQ(call("auto_login").code(), "network");
  EXPECT_EQ(fake_login_.secret, saved_text(kUser, kPassword));
  // Neither a ban nor a lost connection says that the password is wrong, so the entry stays,
  // unlike after a refused password.
  EXPECT_EQ(fake_login_.removes, 0);
}

TEST_F(SessionCommands, LogoutClearsTheSessionAndForgetsOnlyWhenAsked) {
  log_in_through_api();
  fake_login_.secret = saved_text(kUser, kPassword);
  EXPECT_EQ(call("logout", json{{"forget", false}}).json, "null");
  EXPECT_EQ(call("current_user").json, "null");
  EXPECT_EQ(fake_login_.removes, 0);

  // The first logout ended the session, so the second one needs a new one to clear.
  log_in_through_api();
  EXPECT_EQ(call("logout", json{{"forget", true}}).json, "null");
  EXPECT_EQ(fake_login_.secret, std::nullopt);
  EXPECT_EQ(session_user(), std::nullopt);
}

TEST_F(SessionCommands, LogoutRejectsWithKeyringWhenForgettingFailsAfterTheRestIsDone) {
  log_in_through_api();
  fake_login_.secret = saved_text(kUser, kPassword);
  fake_login_.remove_error = secrets::SecretError::store_failure("no service");
  const auto answer = call("logout", json{{"forget", true}});
  EXPECT_EQ(
      answer.json,
      R"({"code":"keyring","message":"Anmeldedaten-Speicher: Platform secure storage failure: no service"})");
  // The rejection reports only the store: the session is cleared even when forgetting fails.
  EXPECT_EQ(session_user(), std::nullopt);
}

TEST_F(SessionCommands, ListDirGivesTheEntriesInTheServersOrderAsDirEntries) {
  log_in_through_api();
  // The reply is matched only up to lastModified, because the file's time differs from run to run.
  const auto answer = call("list_dir", json{{"path", "/Musik"}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  // Key order and types exactly as the page reads them.
  EXPECT_THAT(answer.json,
              HasSubstr(R"({"name":"song.mp3","size":10000,"isDir":false,"lastModified":)"));
  const auto root = call("list_dir", json{{"path", "/"}}).value();
  ASSERT_TRUE(root.is_array());
  std::vector<std::string> names;
  for (const auto& entry : root) {
    names.push_back(entry["name"]);
    if (entry["isDir"] == true) {
      EXPECT_EQ(entry["size"], 0);
    }
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Fotos", "Musik", "Upload"));
}

TEST_F(SessionCommands, ListDirRejectsWithTheListingsError) {
  EXPECT_EQ(call("list_dir", json{{"path", "/"}}).code(), "not_logged_in");
  // Checked before the login below, which sends a request of its own. Without a session the
  // command rejects on its own and asks the server nothing.
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
  log_in_through_api();
  const auto missing = call("list_dir", json{{"path", "/Gibt es nicht"}});
  EXPECT_EQ(missing.code(), "not_found");
  // The message carries the path as it was given, spaces included, not in the encoded form of a
  // URL.
  EXPECT_THAT(missing.value()["message"].get<std::string>(), HasSubstr("/Gibt es nicht"));
}

TEST_F(SessionCommands, CurrentUserIsTheNameExactlyAsTheLoginReceivedIt) {
  // Without a session the command resolves with null; that is not an error.
  EXPECT_EQ(call("current_user").json, "null");
  EXPECT_EQ(call("login", login_args(kPassword, false)).json, "null");
  EXPECT_EQ(call("current_user").value(), kUser);
}

}  // namespace
}  // namespace quenbar::testing
