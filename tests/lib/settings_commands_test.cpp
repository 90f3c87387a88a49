// The synchronous commands on settings, target folder, server and saved login.

#include <gmock/gmock.h>

#include "creds/credentials.hpp"
#include "lib/app_fixture.hpp"

namespace quenbar::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Checks the commands that answer from local state: settings, target folder, server address and
// the probe for a saved login. Settings go in through save_settings, are normalised, kept as the
// current record, written to settings.json and sent back; get_settings and target_dir then answer
// from that record. Tests put files into the fixture's home to steer the folder lookup or to make
// the write fail.
class SettingsCommands : public AppFixture {
 protected:
  // Reads the file itself, so a value that was only kept in memory would not pass as stored.
  json stored_settings() {
    return json::parse(read_file(data_folder() / "settings.json"))["settings"];
  }
};

TEST_F(SettingsCommands, GetSettingsGivesTheDefaultsWithoutAStoredRecord) {
  const auto answer = call("get_settings");
  // Compared as text, which also fixes the key order and the null for an unset folder.
  EXPECT_EQ(
      answer.json,
      R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,"bandwidthKbps":0})");
}

TEST_F(SettingsCommands, SaveSettingsNormalisesStoresWritesAndReplies) {
  struct Case {
    json given;
    std::string reply;
  };
  // The cases share one app and run in order, so they also show that a missing key takes its
  // default, not the previous value: the second case saves "skip", the third leaves onConflict out
  // and gets "rename". "parallel" is held between 1 and 5, so 9 becomes 5 and 0 becomes 1. The
  // mode custom without a folder falls back to downloads.
  const std::vector<Case> cases = {
      {json{{"parallel", 9}},
       R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":5,"bandwidthKbps":0})"},
      {json{{"parallel", 0}, {"onConflict", "skip"}, {"bandwidthKbps", 100}},
       R"({"targetMode":"downloads","customDir":null,"onConflict":"skip","parallel":1,"bandwidthKbps":100})"},
      {json{{"targetMode", "custom"}, {"customDir", nullptr}},
       R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,"bandwidthKbps":0})"},
      {json{{"parallel", 3}, {"unknown", true}},
       R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":3,"bandwidthKbps":0})"},
      {json{{"targetMode", "custom"}, {"customDir", "/srv/ablage"}},
       R"({"targetMode":"custom","customDir":"/srv/ablage","onConflict":"rename","parallel":2,"bandwidthKbps":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.dump());
    const auto answer = call("save_settings", json{{"settings", c.given}});
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, c.reply);
    // Written at once, before the reply, and read back the same.
    EXPECT_EQ(stored_settings(), json::parse(c.reply));
    EXPECT_EQ(call("get_settings").json, c.reply);
  }
}

TEST_F(SettingsCommands, ASettingsFileThatCannotBeWrittenRejectsWithOtherButTheRecordStands) {
  // The data folder's parent is a file, so the folder cannot be made (root may write anywhere
  // else).
  write_file(home_.path() / "data", std::string("kein Ordner"));
  const auto answer = call("save_settings", json{{"settings", {{"parallel", 4}}}});
  EXPECT_EQ(answer.code(), "other");
  EXPECT_THAT(answer.value()["message"].get<std::string>(), HasSubstr("os error"));
  // The record takes the new value although the write failed, so the running program goes on with
  // 4.
  EXPECT_EQ(call("get_settings").value()["parallel"], 4);
}

TEST_F(SettingsCommands, TargetDirFollowsTheTargetMode) {
  EXPECT_EQ(call("save_settings", json{{"settings", {{"targetMode", "ask"}}}}).resolved, true);
  // The mode ask has no folder to offer, and that is a plain null, not a rejection.
  EXPECT_EQ(call("target_dir").json, "null");

  call("save_settings", json{{"settings", {{"targetMode", "custom"}, {"customDir", "/srv/a"}}}});
  EXPECT_EQ(call("target_dir").value(), "/srv/a");

  // Without a user-dirs file the download folder is unknown: no fallback.
  call("save_settings", json{{"settings", {{"targetMode", "downloads"}}}});
  const auto unknown = call("target_dir");
  EXPECT_EQ(unknown.json,
            R"({"code":"other","message":"Zielordner nicht gefunden: unknown path"})");

  // Only this file changes between the two calls, so the folder is looked up anew on a call and
  // not remembered. $HOME stands for the fixture's own home folder.
  write_file(home_.path() / "config" / "user-dirs.dirs",
             std::string("XDG_DOWNLOAD_DIR=\"$HOME/Ladungen\"\n"));
  EXPECT_EQ(call("target_dir").value(), (home_.path() / "home" / "Ladungen").string());
}

TEST_F(SettingsCommands, TargetDirReplacesInvalidUtf8InTheFolder) {
  write_file(home_.path() / "config" / "user-dirs.dirs",
             std::string("XDG_DOWNLOAD_DIR=\"/srv/b\xff\"\n"));
  // The byte ff cannot occur in UTF-8, and a JSON reply has to be valid UTF-8, so it turns into
  // U+FFFD, the three bytes ef bf bd.
  EXPECT_EQ(call("target_dir").value(), "/srv/b\xef\xbf\xbd");
}

TEST_F(SettingsCommands, ServerUrlIsTheClientsBaseUrl) {
  EXPECT_EQ(call("server_url").value(), server_->base_url());
}

TEST_F(SettingsCommands, HasSavedLoginReadsTheStoreWithoutThePrompt) {
  EXPECT_EQ(call("has_saved_login").json, "false");
  // Only the store without the prompt gets an entry, so a true reply proves that this one was
  // read.
  fake_login_probe_.secret = creds::encode_credentials({"anna", "x"});
  EXPECT_EQ(call("has_saved_login").json, "true");
  // Valid JSON, but not a login: the entry has to decode, not merely exist.
  fake_login_probe_.secret = "[1]";
  EXPECT_EQ(call("has_saved_login").json, "false");
  // A locked store counts as no saved login; the command still replies false and does not reject.
  fake_login_probe_.read_error = secrets::SecretError::no_access("locked");
  EXPECT_EQ(call("has_saved_login").json, "false");
  // The store that may prompt is never asked on the main thread.
  EXPECT_EQ(fake_login_.last_entry, std::nullopt);
}

}  // namespace
}  // namespace quenbar::testing
