// The Secret Service client against a real gnome-keyring on a private bus (with-keyring.sh).

#include <gtest/gtest.h>

#include "creds/saved_login.hpp"
#include "keyring_items.hpp"
#include "platform/secrets/secret_service_store.hpp"

namespace quenbar::secrets {
namespace {

using testing::Attributes;
using testing::login_attributes;
using testing::plant_item;
using testing::program_items;

// Each test gets a new fixture and with it a new store, and starts and ends without items of the
// program.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::remove_program_items(); }
  void TearDown() override { testing::remove_program_items(); }

  SecretServiceStore store_;
  const Entry entry_ = creds::credential_entry();
};

// A read has three outcomes here: success without a value when nothing matches, success with the
// text, and an error when the bytes are not text.
TEST_F(SecretServiceStoreTest, ReadTellsNoEntryTextAndNotText) {
  const ReadResult none = store_.read(entry_);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, std::nullopt);

  // Written by another client: further attributes, its own label, and a content type with a
  // charset, which libsecret's text accessor would refuse.
  plant_item(login_attributes({{"application", "other"}, {"xdg:schema", "org.example.Login"}}),
             "Older login", "text \"ü\"", "text/plain; charset=utf8");
  const ReadResult text = store_.read(entry_);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "text \"ü\"");

  // The attributes equal those of the item above, so this replaces it. A second item would make
  // the read fail as ambiguous before its bytes mattered.
  plant_item(login_attributes({{"application", "other"}, {"xdg:schema", "org.example.Login"}}),
             "Older login", "\xff\xfe", "application/octet-stream");
  const ReadResult bytes = store_.read(entry_);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), SecretError::not_text());
}

// Each planted item differs from the entry in a single attribute, the username or the target, so
// ignoring either one in the lookup would make this test fail.
TEST_F(SecretServiceStoreTest, ItemsOfOtherEntriesDoNotMatch) {
  const Attributes other_account{
      {"service", "app.quenbar.client"}, {"username", "other"}, {"target", "default"}};
  const Attributes other_target{
      {"service", "app.quenbar.client"}, {"username", "login"}, {"target", "elsewhere"}};
  plant_item(other_account, "other account", "a");
  plant_item(other_target, "other target", "b");

  EXPECT_EQ(*store_.read(entry_), std::nullopt);
  ASSERT_TRUE(store_.write(entry_, "ours"));
  EXPECT_EQ(*store_.read(entry_), "ours");
  ASSERT_TRUE(store_.remove(entry_));

  const auto items = program_items();
  ASSERT_EQ(items.size(), 2U);
  // The secrets are joined in path order, so this expects the item planted first to be listed
  // first.
  EXPECT_EQ(items[0].secret + items[1].secret, "ab");
}

TEST_F(SecretServiceStoreTest, WriteCreatesOneItemOfOurOwnAndThenReplacesItsSecret) {
  ASSERT_TRUE(store_.write(entry_, "one"));
  const auto created = program_items();
  ASSERT_EQ(created.size(), 1U);
  EXPECT_EQ(created[0].secret, "one");
  EXPECT_EQ(created[0].label, "Quenbar Download saved login");
  // "application" is expected on a new item in addition to the entry's service, username and
  // target.
  EXPECT_EQ(created[0].attributes.at("application"), "app.quenbar.client");
  EXPECT_EQ(created[0].attributes.at("service"), "app.quenbar.client");
  EXPECT_EQ(created[0].attributes.at("username"), "login");
  EXPECT_EQ(created[0].attributes.at("target"), "default");

  ASSERT_TRUE(store_.write(entry_, "two"));
  const auto replaced = program_items();
  ASSERT_EQ(replaced.size(), 1U);
  // The same path shows that the second write changed the existing item and did not delete and
  // recreate it.
  EXPECT_EQ(replaced[0].path, created[0].path);
  EXPECT_EQ(replaced[0].secret, "two");
}

// Both items match the entry's three attributes and differ in the others, so the keyring holds
// them side by side.
TEST_F(SecretServiceStoreTest, SeveralMatchingItemsMakeEveryOperationFailAndStayUntouched) {
  const std::string first =
      plant_item(login_attributes({{"application", "app.quenbar.client"}}), "first", "one");
  const std::string second =
      plant_item(login_attributes({{"xdg:schema", "org.example.Login"}}), "second", "two");
  const auto before = program_items();
  ASSERT_EQ(before.size(), 2U);
  // The keyring assigns the paths, so the message is built from the sorted listing; the store must
  // therefore name them in path order too.
  const std::string expected =
      "Entry is matched by 2 credentials: " + before[0].path + ", " + before[1].path;

  const ReadResult read = store_.read(entry_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), (SecretError{SecretErrorKind::Ambiguous, expected}));
  // Both calls finish before the first check. A change made by either would show in the listing
  // taken afterwards.
  for (const WriteResult& result : {store_.write(entry_, "three"), store_.remove(entry_)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (SecretError{SecretErrorKind::Ambiguous, expected}));
  }

  const auto after = program_items();
  ASSERT_EQ(after.size(), 2U);
  // Comparing with the earlier listing avoids assuming which of "one" and "two" has the lower
  // path.
  EXPECT_EQ(after[0].secret + after[1].secret, before[0].secret + before[1].secret);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace quenbar::secrets
