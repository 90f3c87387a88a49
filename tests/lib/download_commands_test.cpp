// The download commands through the dispatcher: queueing, the list, pause and resume, the
// settings hand-over and what logout does to running downloads.

#include <gmock/gmock.h>

#include <thread>

#include "lib/app_fixture.hpp"

namespace quenbar::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Drives the download commands by name through call() against a local archive server, and checks
// both the JSON replies and the shared download list behind them. The constructor logs in, so a
// test can queue files straight away. Downloads move on while the test thread sleeps, so a test
// that needs a certain state polls the list until it shows up. Where a transfer must not finish, a
// fault on the file endpoint holds it until the fixture lets go.
class DownloadCommands : public AppFixture {
 protected:
  DownloadCommands() { log_in_through_api(); }
  // Runs before the base destructor, while server_ still exists. Without it, transfers held by a
  // kUntilReleased fault would still be stuck when the rest is torn down.
  ~DownloadCommands() override { server_->release_stalls(); }

  std::string target() const { return (home_.path() / "ziel").string(); }
  // Call this before an enqueue without "target": such a call takes its folder from the stored
  // settings.
  void download_into_target() {
    call("save_settings", json{{"settings", {{"targetMode", "custom"}, {"customDir", target()}}}});
  }

  json queue() { return call("queue").value(); }

  // Waits on a condition of the list, re-reading it; generous, so only a hang fails.
  bool wait_for(const std::function<bool(const json&)>& done) {
    // Real time, not the fixture's clock_, which moves when a test advances it; a limit on that
    // clock would not run out here.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
      // The condition sees one reading of the list, so a check on two counts judges both at the
      // same moment.
      if (done(queue()))
        return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  static std::size_t count_state(const json& items, const std::string& state) {
    std::size_t n = 0;
    for (const auto& item : items)
      n += item["state"] == state ? 1u : 0u;
    return n;
  }
};

TEST_F(DownloadCommands, EnqueueWithoutTargetTakesTheSettingsFolderAndDownloads) {
  download_into_target();
  const auto answer =
      call("enqueue", json{{"items", {{{"path", "/Musik/song.mp3"}, {"isDir", false}}}}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, "1");
  // An assertion, because the file compared next is complete only once its item is done.
  ASSERT_TRUE(wait_for([](const json& items) { return count_state(items, "done") == 1; }));
  EXPECT_EQ(read_file(std::filesystem::path(target()) / "song.mp3"), std::string(10000, 'm'));
  const json item = queue()[0];
  EXPECT_EQ(item["localPath"], (std::filesystem::path(target()) / "song.mp3").string());
  // "target" null is the same as no "target".
  EXPECT_EQ(call("enqueue",
                 json{{"items", json::array({json::array({"/Musik", true})})}, {"target", nullptr}})
                .json,
            "1");
}

TEST_F(DownloadCommands, EnqueueWithTheModeAskAndNoTargetIsRefused) {
  call("save_settings", json{{"settings", {{"targetMode", "ask"}}}});
  const auto answer =
      call("enqueue", json{{"items", {{{"path", "/Musik/song.mp3"}, {"isDir", false}}}}});
  EXPECT_EQ(answer.json, R"({"code":"other","message":"Kein Zielordner gewählt."})");
  // The refusal comes before anything is added, so no item without a folder is left in the list.
  EXPECT_EQ(queue(), json::array());
}

TEST_F(DownloadCommands, UnknownIdsAreNoErrorAndUnreadKeysAreIgnored) {
  for (const char* name : {"pause_download", "resume_download", "cancel_download"})
    EXPECT_EQ(call(name, json{{"id", 77}}).json, "null") << name;
  EXPECT_EQ(call("queue", json{{"x", 1}}).json, "[]");
  EXPECT_EQ(call("clear_finished").json, "null");
}

TEST_F(DownloadCommands, SaveSettingsHandsTheNormalisedValuesToTheDownloadList) {
  call("save_settings", json{{"settings", {{"parallel", 9}, {"onConflict", "skip"}}}});
  // The lambda copies both values into the pair, so nothing refers to the queue once with_queue
  // has returned.
  const auto [parallel, rule] = state_->downloads->with_queue(
      [](downloads::DownloadQueue& q) { return std::pair(q.parallel, q.on_conflict); });
  // 9 lies above the upper bound and arrives as 5: the list gets the normalised value, not the one
  // sent.
  EXPECT_EQ(parallel, 5u);
  EXPECT_EQ(rule, settings::OnConflict::Skip);
}

TEST_F(DownloadCommands, AFailedSettingsWriteLeavesTheDownloadListAsItWas) {
  // The data folder's parent is a file, so the folder cannot be made.
  write_file(home_.path() / "data", std::string("kein Ordner"));
  EXPECT_EQ(call("save_settings", json{{"settings", {{"parallel", 4}}}}).code(), "other");
  // 2 is the default. A 4 here would mean the list was changed before the write had succeeded.
  EXPECT_EQ(state_->downloads->with_queue([](downloads::DownloadQueue& q) { return q.parallel; }),
            2u);
}

TEST_F(DownloadCommands, LogoutPausesEveryDownloadAndTheNextTickPublishesTheList) {
  download_into_target();
  write_file(archive_.path() / "Musik" / "a.flac", std::string(100000, 'a'));
  write_file(archive_.path() / "Musik" / "b.flac", std::string(100000, 'b'));
  write_file(archive_.path() / "Musik" / "c.flac", std::string(100000, 'c'));
  // The bodies stall long before their 100000 bytes are through, so no download can finish and
  // upset the counts below.
  server_->add_fault(Endpoint::Files, Fault::stalled_body(1000, Fault::kUntilReleased),
                     Repeat::always());
  const auto answer = call("enqueue", json{{"items",
                                            {{{"path", "/Musik/a.flac"}, {"isDir", false}},
                                             {{"path", "/Musik/b.flac"}, {"isDir", false}},
                                             {{"path", "/Musik/c.flac"}, {"isDir", false}}}}});
  ASSERT_EQ(answer.json, "3");
  // No "parallel" was saved, so the default of 2 holds: of three items two run and one waits.
  ASSERT_TRUE(wait_for([](const json& items) {
    return count_state(items, "running") == 2 && count_state(items, "queued") == 1;
  }));

  // Read before the logout, so an event that the logout causes is certain to lie beyond this
  // count.
  const std::size_t events_before = events_->events().size();
  EXPECT_EQ(call("logout", json{{"forget", false}}).json, "null");
  const json items = queue();
  // 3 is the two running items plus the waiting one: a queued item is paused too, or it would
  // start after the logout.
  EXPECT_EQ(count_state(items, "paused"), 3u) << items.dump();
  for (const auto& item : items)
    EXPECT_EQ(item["speed"], 0);
  EXPECT_EQ(call("current_user").json, "null");

  // The emitter ticks on the test's clock: the change goes out with its next tick.
  clock_.advance(500ms);
  ASSERT_TRUE(events_->wait_beyond(events_before));
  const auto last = events_->events().back();
  EXPECT_EQ(last.name, "queue-changed");
  EXPECT_EQ(count_state(json::parse(last.payload), "paused"), 3u) << last.payload;
}

TEST_F(DownloadCommands, ClearFinishedKeepsEveryActiveItem) {
  download_into_target();
  // No response head comes before the release, so the item is still unfinished when clear_finished
  // runs.
  server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased), Repeat::always());
  call("enqueue", json{{"items", {{{"path", "/Musik/song.mp3"}, {"isDir", false}}}}});
  const json before = queue();
  EXPECT_EQ(call("clear_finished").json, "null");
  EXPECT_EQ(queue().size(), before.size());
}

}  // namespace
}  // namespace quenbar::testing
