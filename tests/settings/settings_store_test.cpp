// Loading and saving the settings through a real store over a private data folder.

#include "settings/settings_store.hpp"

#include <gtest/gtest.h>

#include "settings/settings_json.hpp"
#include "settings/settings_printing.hpp"
#include "store/file_size_limit.hpp"
#include "store/store_fixture.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;
using settings::OnConflict;
using settings::Settings;
using settings::TargetMode;

// Keys in name order, two spaces per level and no newline after the last brace; the comparisons
// with it are byte for byte.
constexpr const char* kDefaultFile =
    "{\n"
    "  \"settings\": {\n"
    "    \"bandwidthKbps\": 0,\n"
    "    \"customDir\": null,\n"
    "    \"onConflict\": \"rename\",\n"
    "    \"parallel\": 2,\n"
    "    \"targetMode\": \"downloads\"\n"
    "  }\n"
    "}";

class SettingsStoreTest : public StoreFixture {
 protected:
  std::filesystem::path settings_file() const { return app_dir() / "settings.json"; }
};

TEST_F(SettingsStoreTest, LoadFromTheFileAsFoundAtTheFirstOpen) {
  struct Case {
    const char* file;
    Settings loaded;
  };
  const Settings defaults{};
  const auto with_parallel = [](std::uint8_t parallel) {
    Settings s;
    s.parallel = parallel;
    return s;
  };
  // One field that can't be decoded discards the whole record: with parallel 256 the valid "skip"
  // is lost as well. Range is a separate, later matter: 9 fits the 8-bit field, so it decodes and
  // is then brought down to 5. Of duplicate keys the last one wins, unknown keys such as
  // target_mode are ignored, and an array is read by position in declaration order. Custom without
  // a folder equals the defaults because normalising turns it into Downloads.
  const Case cases[] = {
      {"{\"settings\": ", defaults},
      {"[{\"settings\": {\"parallel\": 3}}]", defaults},
      {R"({"settings": null})", defaults},
      {R"({"settings": "x"})", defaults},
      {R"({"settings": 4})", defaults},
      {R"({"settings": {}})", defaults},
      {R"({"other": {"parallel": 3}})", defaults},
      {R"({"settings": {"parallel": 9}})", with_parallel(5)},
      {R"({"settings": {"parallel": 0}})", with_parallel(1)},
      {R"({"settings": {"parallel": 255}})", with_parallel(5)},
      {R"({"settings": {"parallel": 256, "onConflict": "skip"}})", defaults},
      {R"({"settings": {"parallel": 2.0, "onConflict": "skip"}})", defaults},
      {R"({"settings": {"parallel": -1, "onConflict": "skip"}})", defaults},
      {R"({"settings": {"parallel": "3", "onConflict": "skip"}})", defaults},
      {R"({"settings": {"parallel": 1, "parallel": 4}})", with_parallel(4)},
      {R"({"settings": {"targetMode": "custom"}})", defaults},
      {R"({"settings": {"targetMode": "custom", "customDir": null}})", defaults},
      {R"({"settings": {"targetMode": "custom", "customDir": "/data/in"}})",
       Settings{TargetMode::Custom, "/data/in", OnConflict::Rename, 2, 0}},
      {R"({"settings": {"targetMode": "downloads", "customDir": "/data/in"}})",
       Settings{TargetMode::Downloads, "/data/in", OnConflict::Rename, 2, 0}},
      {R"({"settings": {"target_mode": "ask"}})", defaults},
      {R"({"settings": ["ask", null, "skip", 3, 100]})",
       Settings{TargetMode::Ask, std::nullopt, OnConflict::Skip, 3, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(settings_file(), c.file);
    // A new service for each case, since a service keeps what it read at the first open and would
    // not see the next case's file.
    store::StoreService run(runtime_);
    EXPECT_EQ(settings::settings_load(run), c.loaded);
  }
}

TEST_F(SettingsStoreTest, LoadNeverWritesAndKeepsAnUndecodableValueAsItIs) {
  EXPECT_EQ(settings::settings_load(service_), Settings{});
  EXPECT_EQ(settings::settings_to_reply_json(settings::settings_load(service_)).dump(),
            R"({"targetMode":"downloads","customDir":null,"onConflict":"rename","parallel":2,)"
            R"("bandwidthKbps":0})");
  std::this_thread::sleep_for(300ms);  // more than the debounce: no delayed write either
  // Not even the folder may appear, so the check is on the folder and not just on the file.
  EXPECT_FALSE(std::filesystem::exists(app_dir()));
  // The store was opened by the load, so it is written now. The result is an empty object because
  // the load did not put the defaults into it.
  service_.write_all();
  EXPECT_EQ(read_file(settings_file()), "{}");

  // service_ already holds this store in memory, so only a second service reads the file written
  // next. Writing it after the constructor is early enough, because reading waits for the first
  // load.
  store::StoreService next_run(runtime_);
  write_file(settings_file(), R"({"settings":{"parallel":256},"other":1})");
  EXPECT_EQ(settings::settings_load(next_run), Settings{});
  next_run.write_all();
  // The caller got the defaults, but the value 256 that could not be decoded goes back to disk
  // untouched, along with the unrelated key. Only the layout changes.
  EXPECT_EQ(read_file(settings_file()),
            "{\n  \"other\": 1,\n  \"settings\": {\n    \"parallel\": 256\n  }\n}");
}

TEST_F(SettingsStoreTest, LaterLoadsInTheRunDoNotRereadTheFile) {
  write_file(settings_file(), R"({"settings": {"parallel": 3}})");
  EXPECT_EQ(settings::settings_load(service_).parallel, 3);
  // The file now says 4, and the load below must still answer 3 from memory.
  write_file(settings_file(), R"({"settings": {"parallel": 4}})");
  EXPECT_EQ(settings::settings_load(service_).parallel, 3);
}

TEST_F(SettingsStoreTest, SaveOfTheDefaultsWritesTheDefaultFile) {
  const auto saved = settings::settings_save(service_, Settings{});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, Settings{});
  EXPECT_EQ(read_file(settings_file()), kDefaultFile);
}

TEST_F(SettingsStoreTest, SaveNormalisesKeepsOtherKeysAndWritesAgainAfterTheDebounce) {
  // The old value under "settings" is a string and no record, so the save has to replace it
  // outright, while "window" must survive.
  write_file(settings_file(), R"({"window":{"w":800,"h":[]},"settings":"old junk"})");
  const Settings wanted{TargetMode::Custom, "/home/jörg/Filme", OnConflict::Skip, 9,
                        18446744073709551615u};
  const auto saved = settings::settings_save(service_, wanted);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The save returns the record as stored, with parallel brought from 9 down to 5, not the one
  // passed in.
  EXPECT_EQ(*saved, (Settings{TargetMode::Custom, "/home/jörg/Filme", OnConflict::Skip, 5,
                              18446744073709551615u}));
  const std::string expected =
      "{\n"
      "  \"settings\": {\n"
      "    \"bandwidthKbps\": 18446744073709551615,\n"
      "    \"customDir\": \"/home/jörg/Filme\",\n"
      "    \"onConflict\": \"skip\",\n"
      "    \"parallel\": 5,\n"
      "    \"targetMode\": \"custom\"\n"
      "  },\n"
      "  \"window\": {\n"
      "    \"h\": [],\n"
      "    \"w\": 800\n"
      "  }\n"
      "}";
  EXPECT_EQ(read_file(settings_file()), expected);
  EXPECT_EQ(settings::settings_load(service_), *saved);

  // The set inside the save also scheduled the delayed write, which writes the same once more.
  std::filesystem::remove(settings_file());
  // With the file removed, only the delayed write can bring it back. Polling avoids a fixed sleep
  // that a slow machine could outlast.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(settings_file()); }));
  EXPECT_EQ(read_file(settings_file()), expected);
}

TEST_F(SettingsStoreTest, FailedSaveReportsTheSystemTextAndLaterLoadsSeeTheNewRecord) {
  const auto data_home = temp_.path() / "data";
  // A regular file at this path makes it impossible to create the application folder beneath it,
  // which the system reports as ENOTDIR, number 20.
  write_file(data_home, "a file where the data folder belongs");
  const Settings wanted{TargetMode::Ask, std::nullopt, OnConflict::Replace, 4, 64};

  const auto saved = settings::settings_save(service_, wanted);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), api::AppError::other("Not a directory (os error 20)"));
  EXPECT_EQ(api::app_error_serialize(saved.error()).dump(),
            R"json({"code":"other","message":"Not a directory (os error 20)"})json");
  // The record enters the store before the write is tried, so a failed save does not roll it back:
  // the run goes on with the new settings although the disk lacks them.
  EXPECT_EQ(settings::settings_load(service_), wanted);

  // Once the folder can be made, the write at the end stores the record.
  std::filesystem::remove(data_home);
  service_.write_all();
  // Reading through a second service proves that the record came from the file and not from the
  // first service's memory.
  store::StoreService next_run(runtime_);
  EXPECT_EQ(settings::settings_load(next_run), wanted);
}

TEST_F(SettingsStoreTest, SaveThatBreaksOffLeavesThePreviousFileWhole) {
  // Opened first with a long debounce, so that no delayed write replaces the file while the
  // test looks at it.
  ASSERT_TRUE(service_.open("settings.json", 1h).has_value());
  // Puts a known complete file on disk, which the failed save below must leave as it is.
  ASSERT_TRUE(settings::settings_save(service_, Settings{}).has_value());
  const Settings wanted{TargetMode::Desktop, "/srv/x", OnConflict::Skip, 3, 10};
  // The lambda ends the limit before the first check: the result is built first, then the limit is
  // destroyed, then the value reaches the caller.
  auto saved = [&] {
    FileSizeLimit limit(16);  // the disk "fills up" after 16 bytes of the new file
    return settings::settings_save(service_, wanted);
  }();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), api::AppError::other("File too large (os error 27)"));
  // The old bytes are all there, so the broken write never touched the file itself. Memory and
  // disk now differ, as the next check shows.
  EXPECT_EQ(read_file(settings_file()), kDefaultFile);
  EXPECT_EQ(settings::settings_load(service_), wanted);
}

}  // namespace
}  // namespace quenbar::testing
