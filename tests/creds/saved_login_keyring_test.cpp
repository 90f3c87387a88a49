// The saved login on a real gnome-keyring on a private bus (with-keyring.sh).

#include <gtest/gtest.h>

#include "creds/saved_login.hpp"
#include "keyring_items.hpp"

namespace quenbar::creds {
namespace {

using testing::Attributes;
using testing::login_attributes;
using testing::plant_item;
using testing::program_items;

// Clearing before each test as well as after it keeps leftovers of an interrupted run out of the
// exact item counts below.
class SavedLoginKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::remove_program_items(); }
  void TearDown() override { testing::remove_program_items(); }
};

// Reading through secret-tool checks the stored text itself, which a save and load that merely
// agree with each other would not. The quote and the backslash are escaped, while "ö" and "ü" stay
// as they are.
TEST_F(SavedLoginKeyringTest, RoundTripStoresTheCompactJsonAndASecondSaveReplacesIt) {
  const Credentials first{"anna", "pa\"ss\\wört ü"};
  ASSERT_TRUE(save_credentials(first));
  EXPECT_EQ(testing::secret_tool_lookup(), R"({"username":"anna","password":"pa\"ss\\wört ü"})");
  EXPECT_EQ(load_saved_credentials(), first);

  const Credentials second{"jürgen", "neu"};
  ASSERT_TRUE(save_credentials(second));
  EXPECT_EQ(load_saved_credentials(), second);
  EXPECT_EQ(program_items().size(), 1U);
}

// The texts lack a password, repeat a key, carry trailing characters, or hold a byte that is not
// valid UTF-8. Each planting uses the same attributes and so replaces the item of the previous
// round, which keeps the count at 1.
TEST_F(SavedLoginKeyringTest, AnEntryNotInTheAcceptedFormIsNoLoginAndStays) {
  for (const std::string text :
       {R"({"username":"u"})", R"({"username":"u","password":"p","username":"v"})",
        R"({"username":"u","password":"p"} x)", "{\"username\":\"u\",\"password\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    plant_item(login_attributes(), "stored", text);
    EXPECT_EQ(load_saved_credentials(), std::nullopt);
    const auto items = program_items();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].secret, text);
  }
}

TEST_F(SavedLoginKeyringTest, TheEntryOfAnEarlierInstallationIsLoadedReplacedAndDeleted) {
  // "xdg:schema" is planted explicitly because the keyring may add it to an item without one, and
  // the whole attribute map is compared after the save.
  const Attributes earlier = login_attributes(
      {{"application", "earlier-client"}, {"xdg:schema", "org.freedesktop.Secret.Generic"}});
  const std::string path =
      plant_item(earlier, "Login saved earlier",
                 R"({"username":"u","password":"p","remember":true})", "text/plain; charset=utf8");
  // The unknown member "remember" does not prevent loading.
  EXPECT_EQ(load_saved_credentials(), (Credentials{"u", "p"}));

  ASSERT_TRUE(save_credentials({"u", "neu"}));
  const auto items = program_items();
  ASSERT_EQ(items.size(), 1U);
  // An unchanged path and unchanged attributes show that the save rewrote this item in place. A
  // second item beside it would make the entry ambiguous.
  EXPECT_EQ(items[0].path, path);
  EXPECT_EQ(items[0].attributes, earlier);
  EXPECT_EQ(load_saved_credentials(), (Credentials{"u", "neu"}));

  ASSERT_TRUE(delete_saved_credentials());
  EXPECT_TRUE(program_items().empty());
}

// The array holds the username first, then the password.
TEST_F(SavedLoginKeyringTest, ArrayFormIsLoaded) {
  plant_item(login_attributes(), "stored", R"(["u","p"])");
  EXPECT_EQ(load_saved_credentials(), (Credentials{"u", "p"}));
}

// Both items carry the three login attributes and differ only in "application", so the second
// planting adds an item instead of replacing the first.
TEST_F(SavedLoginKeyringTest, TwoMatchingItemsAreNoLoginAndFailSaveAndDeleteWithoutThePassword) {
  plant_item(login_attributes({{"application", "app.quenbar.client"}}), "first",
             R"({"username":"u","password":"p"})");
  plant_item(login_attributes({{"application", "other"}}), "second",
             R"({"username":"u","password":"p"})");

  EXPECT_EQ(load_saved_credentials(), std::nullopt);
  const std::string password = "geheim-7f3a";
  for (const api::Result<Ok>& result :
       {save_credentials({"anna", password}), delete_saved_credentials()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), api::AppErrorKind::Keyring);
    const std::string shown = api::app_error_display(result.error());
    // The expected text stops at the slash that begins the first object path, as the keyring
    // assigns the rest.
    EXPECT_TRUE(shown.starts_with("Anmeldedaten-Speicher: Entry is matched by 2 credentials: /"))
        << shown;
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
  }
  EXPECT_EQ(program_items().size(), 2U);
}

// Deleting succeeds before the first save, after one, and again when the entry is already gone.
TEST_F(SavedLoginKeyringTest, DeleteWithoutAnEntrySucceeds) {
  EXPECT_TRUE(delete_saved_credentials());
  ASSERT_TRUE(save_credentials({"u", "p"}));
  EXPECT_TRUE(delete_saved_credentials());
  EXPECT_TRUE(delete_saved_credentials());
  EXPECT_EQ(load_saved_credentials(), std::nullopt);
}

}  // namespace
}  // namespace quenbar::creds
