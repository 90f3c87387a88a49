// The file form of a store: what a first open makes of whatever lies on disk, and the exact bytes
// that a save writes.

#include <gtest/gtest.h>

#include <string>

#include "store/store_fixture.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;

class StoreFileTest : public StoreFixture {};

TEST_F(StoreFileTest, UnusableFilesGiveAnEmptyStoreThatIsWrittenBackAsEmpty) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Each content breaks a different rule. Some are no valid JSON at all, while the array and the
  // string parse but are no object, which a store needs at the top. The last one has 200000 open
  // brackets, enough to exhaust the stack of a parser or destructor that recurses without a limit.
  const Case cases[] = {
      {"not json", "{\"settings\": "},
      {"empty file", ""},
      {"array at the top", "[{\"settings\": {}}]"},
      {"string at the top", "\"settings\""},
      {"invalid utf-8", "{\"settings\": \"a\xff\"}"},
      {"trailing text", "{\"settings\": 1} x"},
      {"byte-order mark", "\xEF\xBB\xBF{\"settings\": {}}"},
      {"nested far too deep",
       "{\"settings\": " + std::string(200000, '[') + std::string(200000, ']') + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One file per case, so a single service can hold all these stores open side by side.
    const auto file = app_dir() / (std::string(c.name) + ".json");
    write_file(file, c.content);
    auto store = service_.open(file.filename().string(), 100ms);
    // Unusable content is no error for the caller: the open succeeds and the store is just empty.
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ((*store)->get("settings"), std::nullopt);
  }
  // A folder where the file belongs cannot be read (nor, later, replaced).
  std::filesystem::create_directories(app_dir() / "folder.json");
  auto folder_store = service_.open("folder.json", 100ms);
  ASSERT_TRUE(folder_store.has_value());
  EXPECT_EQ((*folder_store)->get("settings"), std::nullopt);

  // The store whose path is a folder can't be written, and that must not keep the others from
  // being written. Each of them replaces its unusable content with an empty object.
  service_.write_all();
  for (const auto& c : cases) {
    EXPECT_EQ(read_file(app_dir() / (std::string(c.name) + ".json")), "{}") << c.name;
  }
}

TEST_F(StoreFileTest, ModerateNestingIsKept) {
  // The counterpart to the far too deep case: 100 levels must pass. The exact limit between 100
  // and 200000 is not pinned here.
  const std::string nested = std::string(100, '[') + std::string(100, ']');
  write_file(app_dir() / "settings.json", "{\"other\": " + nested + "}");
  auto store = service_.open("settings.json", 100ms);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ((*store)->get("other"), nlohmann::json::parse(nested));
}

TEST_F(StoreFileTest, MissingFileGivesEmptyStoreAndNoFileUntilWritten) {
  auto store = service_.open("settings.json", 100ms);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ((*store)->get("settings"), std::nullopt);
  // Opening must not create the folder; the save below does, and it writes "{}" even though
  // nothing was set.
  EXPECT_FALSE(std::filesystem::exists(app_dir()));
  ASSERT_TRUE((*store)->save().has_value());
  EXPECT_EQ(read_file(app_dir() / "settings.json"), "{}");
}

TEST_F(StoreFileTest, WritesThePrettyLayoutByteForByte) {
  // Compact and unsorted on purpose, so that the save has to lay it out anew. Keys are sorted at
  // every level ("a" before "b" inside "zeta"), array elements keep their order, and empty
  // containers stay on one line as {} and [].
  write_file(app_dir() / "settings.json", R"({"zeta":{"b":[],"a":{}},"alpha":[1,"x",{"k":null}]})");
  auto store = service_.open("settings.json", 100ms);
  ASSERT_TRUE(store.has_value());
  (*store)->set("settings",
                nlohmann::json::parse(R"({"customDir":"/home/jörg/Übertragungen €","n":true})"));
  ASSERT_TRUE((*store)->save().has_value());
  EXPECT_EQ(read_file(app_dir() / "settings.json"),
            "{\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ],\n"
            "  \"settings\": {\n"
            "    \"customDir\": \"/home/jörg/Übertragungen €\",\n"
            "    \"n\": true\n"
            "  },\n"
            "  \"zeta\": {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  }\n"
            "}");
}

// The invalid byte 0xff becomes EF BF BD, the UTF-8 form of U+FFFD, and the text around it is
// kept. The literals are split before "b" because a hex escape takes in every hex digit that
// follows, so \xffb would be read as a single escape.
TEST_F(StoreFileTest, InvalidUtf8SetByTheProgramIsWrittenAsReplacementCharacter) {
  auto store = service_.open("settings.json", 100ms);
  ASSERT_TRUE(store.has_value());
  (*store)->set("settings", std::string("/data/a\xff"
                                        "b"));
  ASSERT_TRUE((*store)->save().has_value());
  EXPECT_EQ(read_file(app_dir() / "settings.json"),
            "{\n  \"settings\": \"/data/a\xEF\xBF\xBD"
            "b\"\n}");
}

}  // namespace
}  // namespace quenbar::testing
