// The download list's operations, its pump and its event, with workers held by a server that
// stalls every file request until the test releases it.

#include <gtest/gtest.h>

#include "downloads/download_item.hpp"
#include "downloads_fixture.hpp"

namespace quenbar::testing {
namespace {

using downloads::DownloadState;
using namespace std::chrono_literals;

// Helpers that read the list through snapshots, so tests compare copies and never hold the queue
// itself.
class QueueTest : public DownloadsFixture {
 protected:
  // The stall comes before the response head, so a started item stays Running and receives no
  // bytes. This lets tests compare exact states without racing a finishing download.
  void hold_downloads() {
    server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased),
                       Repeat::always());
  }
  // States come in list order, so position i in an expected vector is the i-th item in the list.
  std::vector<DownloadState> states() {
    std::vector<DownloadState> result;
    for (const auto& copy : downloads::downloads_snapshot(manager()))
      result.push_back(copy.state);
    return result;
  }
  bool wait_states(std::vector<DownloadState> expected) {
    // The list handed to the predicate is ignored; states() takes a fresh snapshot at each check.
    return wait_for([&](const auto&) { return states() == expected; });
  }
  // Queues n files "/f1.bin" ... and gives their ids.
  std::vector<std::uint64_t> queue_files(int n, std::size_t size = 1000) {
    std::vector<downloads::EnqueueItem> items;
    for (int i = 1; i <= n; ++i) {
      const std::string path = "/f" + std::to_string(i) + ".bin";
      serve(path, size, static_cast<unsigned>(i));
      items.push_back({path, false, size});
    }
    const auto count = enqueue(items);
    EXPECT_TRUE(count && *count == static_cast<std::uint64_t>(n));
    // Collects the ids of the whole list, not just the new ones, so ids[0] is "/f1.bin" only if
    // the list was empty before the call.
    std::vector<std::uint64_t> ids;
    for (const auto& copy : downloads::downloads_snapshot(manager()))
      ids.push_back(copy.id);
    return ids;
  }
};

// One-letter names let an expected list be read at a glance, as in {R, R, Q, Q}.
constexpr auto Q = DownloadState::Queued;
constexpr auto R = DownloadState::Running;
constexpr auto P = DownloadState::Paused;
constexpr auto C = DownloadState::Canceled;
constexpr auto D = DownloadState::Done;

// The fixture's limit lets two items run at first, as the first wait shows.
TEST_F(QueueTest, QueuedItemsStartOldestFirstUpToTheLimitWhichChangesLive) {
  hold_downloads();
  const auto ids = queue_files(4);
  ASSERT_TRUE(wait_states({R, R, Q, Q}));
  // A freed slot goes to the oldest queued item, never to a later one first.
  downloads::cancel_download_command(manager(), ids[0]);
  ASSERT_TRUE(wait_states({C, R, R, Q}));
  // Lowering the limit stops nothing; raising it starts more at once.
  downloads::downloads_apply_settings(manager(), 1, settings::OnConflict::Rename, 0);
  // Two items run under a limit of 1, and neither is stopped.
  EXPECT_EQ(states(), (std::vector{C, R, R, Q}));
  downloads::download_pause(manager(), ids[1]);
  // One item still runs, which already meets the limit of 1, so the pause frees no slot for the
  // fourth.
  EXPECT_EQ(states(), (std::vector{C, P, R, Q}));
  downloads::downloads_apply_settings(manager(), 3, settings::OnConflict::Rename, 0);
  // Three slots are free for one running item, but only the queued item takes one: a paused item
  // waits for its own resume.
  ASSERT_TRUE(wait_states({C, P, R, R}));
  // Faults go first: if the stalls were released while the fault was still set, a later request
  // could stall again.
  server_->clear_faults();
  server_->release_stalls();
  ASSERT_TRUE(wait_states({C, P, D, D}));
}

TEST_F(QueueTest, PauseKeepsThePartFileAndResumeContinuesIt) {
  const std::string data = serve("/big.bin", 300 * 1024);
  hold_downloads();
  // Written before the item is queued, so that the worker finds 200 of the 300 KiB already there
  // when it starts.
  write_file(local("big.bin.part"), data.substr(0, 200 * 1024));
  const auto id = enqueue_file("/big.bin", data.size());
  ASSERT_TRUE(wait_state(id, R));
  downloads::download_pause(manager(), id);
  auto paused = item(id);
  EXPECT_EQ(paused->state, P);
  EXPECT_EQ(paused->speed, 0U);
  // The state turns Paused at once, but the worker may still be winding down; the part file is
  // only measured after it has ended.
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(read_file(local("big.bin.part")).size(), 200U * 1024);
  server_->clear_faults();
  server_->release_stalls();
  downloads::download_resume(manager(), id);
  ASSERT_TRUE(wait_state(id, D));
  EXPECT_EQ(read_file(local("big.bin")), data);
  EXPECT_FALSE(std::filesystem::exists(local("big.bin.part")));
}

TEST_F(QueueTest, CancelActsOnActiveItemsOnlyAndDeletesTheirPartFiles) {
  hold_downloads();
  // Set before anything is queued, so that just the first file starts and the others stay queued.
  settings_.parallel = 1;
  const auto ids = queue_files(3);
  ASSERT_TRUE(wait_states({R, Q, Q}));
  // Pausing an item that never ran gives one item in each active state: running, queued and
  // paused.
  downloads::download_pause(manager(), ids[2]);
  ASSERT_TRUE(wait_states({R, Q, P}));
  // The stalled server sends no data, so the part files are written by hand to give each cancel
  // something to delete.
  for (int i = 1; i <= 3; ++i)
    write_file(local("f" + std::to_string(i) + ".bin.part"), "partial");
  for (const auto id : ids)
    downloads::cancel_download_command(manager(), id);
  EXPECT_EQ(states(), (std::vector{C, C, C}));
  // The states change inside the cancel call, while the worker of the first item may still be
  // ending; the files are checked after that.
  ASSERT_TRUE(wait_idle());
  for (int i = 1; i <= 3; ++i)
    EXPECT_FALSE(std::filesystem::exists(local("f" + std::to_string(i) + ".bin.part"))) << i;
  // A second cancel, and one of an id nobody has, change nothing.
  downloads::cancel_download_command(manager(), ids[0]);
  downloads::cancel_download_command(manager(), 999);
  EXPECT_EQ(states(), (std::vector{C, C, C}));
}

TEST_F(QueueTest, CancelLeavesFinishedItemsAndTheirFilesAlone) {
  const std::string data = serve("/done.bin", 1000);
  const auto id = enqueue_file("/done.bin");
  ASSERT_TRUE(wait_state(id, D));
  // Has the name that this item's own part file would have, so a cancel that deleted by name
  // without looking at the state would remove it.
  write_file(local("done.bin.part"), "someone else's");
  downloads::cancel_download_command(manager(), id);
  EXPECT_EQ(item(id)->state, D);
  EXPECT_EQ(read_file(local("done.bin")), data);
  EXPECT_TRUE(std::filesystem::exists(local("done.bin.part")));
}

TEST_F(QueueTest, ClearFinishedKeepsActiveItemsInOrderAndIdsAreNeverReused) {
  hold_downloads();
  const auto ids = queue_files(5);
  ASSERT_TRUE(wait_states({R, R, Q, Q, Q}));
  // The freed slot goes to ids[2], which makes it running; ids[3] is then paused. Only ids[1] is
  // finished when the list is cleared.
  downloads::cancel_download_command(manager(), ids[1]);
  downloads::download_pause(manager(), ids[3]);
  downloads::downloads_clear_finished(manager());
  std::vector<std::uint64_t> left;
  for (const auto& copy : downloads::downloads_snapshot(manager()))
    left.push_back(copy.id);
  EXPECT_EQ(left, (std::vector{ids[0], ids[2], ids[3], ids[4]}));
  serve("/next.bin", 10);
  // Four items are left, yet the new id follows the highest one ever given, not the length of the
  // list.
  EXPECT_EQ(enqueue_file("/next.bin"), ids[4] + 1);
}

TEST_F(QueueTest, LogoutPausesQueuedAndRunningItemsAndStartsNothing) {
  // Limited to one path and awaited before the stall is added, so this item really fails instead
  // of hanging.
  server_->add_fault(Endpoint::Files, Fault::status(404).for_path("/missing.bin"));
  const auto failed = enqueue_file("/missing.bin");
  ASSERT_TRUE(wait_state(failed, DownloadState::Error));
  hold_downloads();
  queue_files(3);
  // A failed item takes up no slot: two others run beside it.
  ASSERT_TRUE(wait_states({DownloadState::Error, R, R, Q}));
  downloads::downloads_pause_all(manager());
  EXPECT_EQ(states(), (std::vector{DownloadState::Error, P, P, P}));
  ASSERT_TRUE(wait_idle());
  // Checked again once the workers have ended: their exit must neither start the third item nor
  // overwrite a paused state.
  EXPECT_EQ(states(), (std::vector{DownloadState::Error, P, P, P}));
  for (const auto& copy : downloads::downloads_snapshot(manager()))
    EXPECT_EQ(copy.speed, 0U);
}

// The emitter sleeps 500 ms between ticks on the manual clock. Each step waits until it sleeps
// before advancing, since an advance made earlier would not wake it.
TEST_F(QueueTest, TheEmitterPublishesWhileItemsRunAndOnceAfterAChange) {
  auto shared = shared_manager();
  downloads::downloads_start_emitter(shared);
  // Nothing changed yet: the first ticks publish nothing.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
    clock_.advance(500ms);
  }
  // The emitter sleeping again proves that the third tick is over, so the empty event list covers
  // all three.
  ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  EXPECT_TRUE(sink_->events().empty());
  // A pump on the empty list is a change: the next tick publishes "[]", once.
  downloads::downloads_pump(*shared);
  clock_.advance(500ms);
  ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  clock_.advance(500ms);
  ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  auto events = sink_->events();
  // Two ticks have passed since the pump; the first published and the second found nothing new.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "queue-changed");
  EXPECT_EQ(events[0].payload, "[]");
  // A running item is published at every tick, whether or not its bytes moved.
  hold_downloads();
  queue_files(1);
  ASSERT_TRUE(wait_states({R}));
  for (int i = 0; i < 3; ++i) {
    clock_.advance(500ms);
    ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  }
  // One event from the empty list plus three ticks with a stalled item, whose byte count never
  // moved.
  EXPECT_EQ(sink_->events().size(), 4U);
}

TEST(QueueItemsToJson, WritesTheNineKeysInOrder) {
  downloads::DownloadItem item;
  item.id = 7;
  // The name in the JSON comes from the remote path, so it keeps the quotes that the local name
  // replaced with "_". The 0xff byte is not valid UTF-8 and must come out as U+FFFD.
  item.file = std::make_shared<const downloads::DownloadFile>(
      "/Musik/\"Best\".mp3", "/home/anna/Dow\xffnloads/_Best_.mp3");
  item.total = 900;
  item.done = 300;
  item.speed = 12;
  item.state = DownloadState::Paused;
  // The copy shares the same file object; only id, state and error differ, so an unset error shows
  // as null and a set one as a string.
  downloads::DownloadItem failed = item;
  failed.id = 8;
  failed.state = DownloadState::Error;
  failed.error = "Netzwerkfehler: x";
  // The replacement character stands in an ordinary literal between the raw ones, because raw
  // literals do not process \x escapes.
  EXPECT_EQ(downloads::queue_items_to_json({item, failed}),
            R"([{"id":7,"name":"\"Best\".mp3","remotePath":"/Musik/\"Best\".mp3",)"
            R"("localPath":"/home/anna/Dow)"
            "\xef\xbf\xbd"
            R"(nloads/_Best_.mp3","total":900,)"
            R"("done":300,"speed":12,"state":"paused","error":null},)"
            R"({"id":8,"name":"\"Best\".mp3","remotePath":"/Musik/\"Best\".mp3",)"
            R"("localPath":"/home/anna/Dow)"
            "\xef\xbf\xbd"
            R"(nloads/_Best_.mp3","total":900,)"
            R"("done":300,"speed":12,"state":"error","error":"Netzwerkfehler: x"}])");
  EXPECT_EQ(downloads::queue_items_to_json({}), "[]");
  // The item itself keeps the native bytes of its path.
  EXPECT_EQ(item.file->local_path().native(), "/home/anna/Dow\xffnloads/_Best_.mp3");
}

}  // namespace
}  // namespace quenbar::testing
