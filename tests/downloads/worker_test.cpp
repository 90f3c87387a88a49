// One download against the local HTTPS archive server: resuming, the answers a server can give,
// retries on the ManualClock, and the finishing step. Every finished file is compared byte for
// byte with the server's.

#include "downloads/worker.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/app_error.hpp"
#include "downloads_fixture.hpp"
#include "platform/base/unique_fd.hpp"

namespace quenbar::testing {
namespace {

using downloads::DownloadState;
using namespace std::chrono_literals;

constexpr std::size_t KiB = 1024;
using fs_path = std::filesystem::path;

// Tests share one shape: serve the data, plant a part file or a server fault, then enqueue and
// wait for a state. Settings, faults and part files come before the enqueue, since the worker may
// open its file and send its request right after it. Waiting for a retry takes no real delay,
// because the back-off sleeps on clock_ until a test advances it.
class WorkerTest : public DownloadsFixture {
 protected:
  // The Range header of the file requests, in order ("" for none).
  std::vector<std::string> ranges() {
    // A request without a Range header stays in the list as "", so {range, ""} reads as a resume
    // that was given up and followed by a fresh start.
    std::vector<std::string> result;
    for (const auto& request : server_->requests()) {
      if (request.endpoint == Endpoint::Files)
        result.push_back(request.header("Range").value_or(""));
    }
    return result;
  }
  // Builds the open-ended form, so offset 1024 gives "bytes=1024-": from there to the end of the
  // file.
  std::string range_from(std::uint64_t offset) { return "bytes=" + std::to_string(offset) + "-"; }

  // Waits until the worker sleeps before a retry and gives the item then.
  downloads::DownloadItem at_retry_wait(std::uint64_t id) {
    // While the sleep is pending the worker cannot go on until the clock is advanced, so the item
    // and the part file hold still for the checks that follow. EXPECT is used because gtest's
    // ASSERT macros need a function that returns void.
    EXPECT_TRUE(clock_.wait_for_pending_sleeps(1));
    return *item(id);
  }
  void expect_done(std::uint64_t id, const std::string& name, const std::string& data) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(wait_state(id, DownloadState::Done)) << item(id)->error.value_or("");
    const auto done = *item(id);
    // Both counters are held against the real byte count, so a wrong size given at the enqueue
    // must have been corrected by the response.
    EXPECT_EQ(done.done, data.size());
    EXPECT_EQ(done.total, data.size());
    EXPECT_EQ(done.error, std::nullopt);
    EXPECT_EQ(read_file(local(name)), data);
    EXPECT_FALSE(std::filesystem::exists(local(name + ".part")));
  }
};

TEST_F(WorkerTest, ResumesAPartFileAfterCheckingItsEnd) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 300 * KiB));
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
  // The resume asks from kResumeCheckBytes before the part's end, so the answer overlaps bytes
  // already on disk and can be compared with them. A single entry shows that the check and the
  // remaining data share one response.
  EXPECT_EQ(ranges(), (std::vector{range_from(300 * KiB - downloads::kResumeCheckBytes)}));
}

TEST_F(WorkerTest, APartFileOfAnotherDownloadIsStartedAnew) {
  const std::string data = serve("/a.flac", 900 * KiB);
  // The length is that of a plausible part file, so the size gives nothing away and the overlap
  // comparison has to find the difference.
  write_file(local("a.flac.part"), pattern(300 * KiB, 99));
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
  // The first request meets bytes that differ from the part file; the second drops the Range and
  // fetches the file from its start.
  EXPECT_EQ(ranges(),
            (std::vector<std::string>{range_from(300 * KiB - downloads::kResumeCheckBytes), ""}));
}

TEST_F(WorkerTest, APartFileWhoseFlushFailedIsWrittenAnew) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 300 * KiB));
  // The bytes on disk are right and would pass the overlap check. The failure noted for this path
  // is what rules them out, so the one request carries no Range.
  manager().part_flushes()->note_failure(local("a.flac.part"), EIO);
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
  EXPECT_EQ(ranges(), (std::vector<std::string>{""}));
}

TEST_F(WorkerTest, AFlushThatFailedDuringTheDownloadFailsItAndTheResumeStartsAnew) {
  const std::string data = serve("/a.flac", 900 * KiB);
  // The body stops after 400 KiB and is held, which gives the test a fixed point in the middle of
  // the download.
  server_->add_fault(Endpoint::Files, Fault::stalled_body(400 * KiB, Fault::kUntilReleased));
  const auto id = enqueue_file("/a.flac", data.size());
  // The failure has to be noted after this try has begun writing; noted earlier, it would merely
  // make the try start anew, as in the preceding test.
  ASSERT_TRUE(
      wait_for([&](const auto&) { return read_file(local("a.flac.part")).size() == 400 * KiB; }));
  // A flush of an earlier try failed; this try's descriptor is never told.
  manager().part_flushes()->note_failure(local("a.flac.part"), EIO);
  server_->release_stalls();
  ASSERT_TRUE(wait_state(id, DownloadState::Error));
  EXPECT_EQ(item(id)->error, "Dateifehler: Input/output error (os error 5)");
  // The whole body has arrived by now, yet the file must not appear under its final name when its
  // flush cannot be relied on.
  EXPECT_FALSE(std::filesystem::exists(local("a.flac")));
  // Waits until no worker is active, so the resumed try does not overlap the failed one.
  ASSERT_TRUE(wait_idle());
  downloads::download_resume(manager(), id);
  expect_done(id, "a.flac", data);
  // The second try sends no Range either: after the failed flush the part file's bytes do not
  // count as a base for resuming.
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", ""}));
}

TEST_F(WorkerTest, ACompletePartFileIsMovedWithoutDownloadingItAgain) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data);
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
  // Even a complete part file costs one request, for its last kResumeCheckBytes; once they match,
  // nothing is left to write and the file is moved.
  EXPECT_EQ(ranges(), (std::vector{range_from(900 * KiB - downloads::kResumeCheckBytes)}));
}

TEST_F(WorkerTest, AServerThatIgnoresTheRangeGetsTheWholeFileWritten) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 300 * KiB));
  // The answer starts at byte 0 although a later offset was asked for. Appended to the 300 KiB
  // part it would make a file of 1200 KiB, which the comparison in expect_done would catch.
  server_->add_fault(Endpoint::Files, Fault::ignore_range());
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, A206WithoutContentRangeTakesItsTotalFromTheLength) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 300 * KiB));
  // The body runs from this offset to the end, so the total has to be worked out as from + (921600
  // - from) = 921600.
  const std::uint64_t from = 300 * KiB - downloads::kResumeCheckBytes;
  server_->add_fault(Endpoint::Files,
                     Fault::status(206, data.substr(from), "application/octet-stream"));
  // The size of 1 is wrong on purpose: the total that expect_done checks can then come only from
  // the response.
  const auto id = enqueue_file("/a.flac", 1);
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, ABodyWithoutLengthEndsWithTheSizeItHad) {
  const std::string data = pattern(700 * KiB, 5);
  server_->add_fault(Endpoint::Files,
                     Fault::status(200, data, "application/octet-stream").without_length());
  // The path is not served, the fault supplies the body itself. The announced 12345 has to give
  // way to the 716800 bytes that arrive before the body ends.
  const auto id = enqueue_file("/nowhere.bin", 12345);
  expect_done(id, "nowhere.bin", data);
}

TEST_F(WorkerTest, ARangeThatStartsElsewhereWritesNothingAndIsRetried) {
  const std::string data = serve("/a.flac", 900 * KiB);
  const std::string part = data.substr(0, 300 * KiB);
  write_file(local("a.flac.part"), part);
  // This body begins at byte 102400, not at the offset asked for. Written at the asked offset, it
  // would put the wrong bytes into the file.
  server_->add_fault(Endpoint::Files,
                     Fault::status(206, data.substr(100 * KiB), "application/octet-stream")
                         .with_header("Content-Range", "bytes 102400-921599/921600"));
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch 1/3 …");
  // The part file is unchanged, so the retry can still resume from its 300 KiB.
  EXPECT_EQ(read_file(local("a.flac.part")), part);
  // The first retry waits 2 s. The fault was used up by the first request, so the retry gets a
  // normal answer.
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, ARangeFromZeroIsTakenAsTheWholeFile) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 300 * KiB));
  // A 206 that starts at 0 and covers the full total holds the same bytes as a 200, so unlike a
  // range starting at 102400 it is used at once: no clock advance is needed here.
  server_->add_fault(Endpoint::Files, Fault::status(206, data, "application/octet-stream")
                                          .with_header("Content-Range", "bytes 0-921599/921600"));
  const auto id = enqueue_file("/a.flac", data.size());
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, A416DeletesThePartFileAndTheRetryStartsFromZero) {
  const std::string data = serve("/a.flac", 900 * KiB);
  write_file(local("a.flac.part"), data);
  // The 416 states a size of 1200 while the part file holds 921600 bytes, so the part cannot
  // belong to the file the server describes.
  server_->add_fault(Endpoint::Files,
                     Fault::status(416).with_header("Content-Range", "bytes */1200"));
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch 1/3 …");
  // No data flows during the wait, so the speed must not keep an older value.
  EXPECT_EQ(waiting.speed, 0U);
  // The part file has to go before the retry; with it in place the retry would ask for the same
  // range again.
  EXPECT_FALSE(std::filesystem::exists(local("a.flac.part")));
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
  EXPECT_EQ(ranges().back(), "");
}

TEST_F(WorkerTest, ServerErrorsAreRetriedThreeTimesThenTheItemFails) {
  serve("/a.flac", 10 * KiB);
  // Four faults cover the first try and its three retries, so no request gets a good answer.
  server_->add_fault(Endpoint::Files, Fault::status(503), Repeat::times(4));
  const auto id = enqueue_file("/a.flac");
  for (int retry = 1; retry <= 3; ++retry) {
    const auto waiting = at_retry_wait(id);
    // A waiting item still counts as Running; its error text alone tells of the retry.
    EXPECT_EQ(waiting.state, DownloadState::Running);
    EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch " + std::to_string(retry) + "/3 …");
    // The wait is taken from the clock's next deadline and doubles each time: 1 << retry gives 2,
    // 4 and 8 seconds. Advancing by exactly that much wakes the worker for the next try.
    const auto wait = *clock_.next_deadline() - clock_.now();
    EXPECT_EQ(wait, std::chrono::seconds(1 << retry));
    clock_.advance(wait);
  }
  ASSERT_TRUE(wait_state(id, DownloadState::Error));
  // Once the retries are used up, the retry text is replaced by the error of the last answer.
  EXPECT_EQ(item(id)->error, api::app_error_display(api::AppError::http(503)));
  EXPECT_EQ(server_->count(Endpoint::Files), 4U);
}

TEST_F(WorkerTest, StatusesThatAreNotRetriedEndTheItemAtOnce) {
  struct Case {
    int status;
    api::AppError error;
  };
  // 204 is a success status and still ends in an error, since it brings no file. The 404 message
  // is built with the requested path.
  for (const Case& c : std::vector<Case>{{404, api::AppError::not_found("/x.bin")},
                                         {204, api::AppError::http(204)},
                                         {403, api::AppError::forbidden()},
                                         {400, api::AppError::http(400)}}) {
    // The request log starts empty for each case, so the count of 1 below speaks for this status
    // alone.
    server_->clear_requests();
    server_->add_fault(Endpoint::Files, Fault::status(c.status));
    const auto id = enqueue_file("/x.bin");
    // The clock is never advanced here, so a status that was wrongly retried would stay in its
    // wait and not reach Error.
    ASSERT_TRUE(wait_state(id, DownloadState::Error)) << c.status;
    EXPECT_EQ(item(id)->error, api::app_error_display(c.error));
    EXPECT_EQ(server_->count(Endpoint::Files), 1U);
    // Takes the failed item off the list before the next case queues the same path.
    downloads::downloads_clear_finished(manager());
  }
}

TEST_F(WorkerTest, ABodyThatEndsBeforeItsTotalIsRetriedFromWhatArrived) {
  const std::string data = serve("/a.flac", 900 * KiB);
  // The response is complete by its own length; only the stated total of 921600 shows that 200 KiB
  // are missing. A plain 200 would have made 700 KiB the total.
  server_->add_fault(Endpoint::Files,
                     Fault::status(206, data.substr(0, 700 * KiB), "application/octet-stream")
                         .with_header("Content-Range", "bytes 0-921599/921600"));
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch 1/3 …");
  EXPECT_EQ(read_file(local("a.flac.part")).size(), 700 * KiB);
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
  // What arrived is kept: the retry starts kResumeCheckBytes before byte 716800 and not at zero.
  EXPECT_EQ(ranges().back(), range_from(700 * KiB - downloads::kResumeCheckBytes));
}

TEST_F(WorkerTest, ABodyLongerThanItsTotalIsNotBelieved) {
  const std::string data = serve("/a.flac", 100 * KiB);
  server_->add_fault(Endpoint::Files,
                     Fault::status(200, data + "trailing garbage", "application/octet-stream")
                         .with_header("Content-Range", "bytes 0-102399/102400"));
  // 200 takes its total from the length; the same text as a 206 states 100 KiB.
  server_->clear_faults();
  // The body has 102416 bytes against a stated total of 102400, so the 16 extra bytes make the try
  // fail.
  server_->add_fault(Endpoint::Files,
                     Fault::status(206, data + "trailing garbage", "application/octet-stream")
                         .with_header("Content-Range", "bytes 0-102399/102400"));
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  // The part file stops at the stated total, so the surplus was not written and the retry can
  // finish from these bytes.
  EXPECT_EQ(read_file(local("a.flac.part")), data);
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, AnEmptyFileIsDoneAtOnce) {
  serve("/empty.txt", 0);
  const auto id = enqueue_file("/empty.txt", 0);
  // A body of 0 bytes already reaches its total of 0, so it must not be taken for a broken
  // connection and retried.
  expect_done(id, "empty.txt", "");
}

TEST_F(WorkerTest, AFolderInTheWayUnderReplaceFailsAndKeepsThePartFile) {
  settings_.on_conflict = settings::OnConflict::Replace;
  const std::string data = serve("/a.flac", 10 * KiB);
  // A file cannot be renamed over a folder. The inner folder would show it if the finish had
  // cleared the way by deleting.
  std::filesystem::create_directories(local("a.flac") / "inside");
  const auto id = enqueue_file("/a.flac");
  ASSERT_TRUE(wait_state(id, DownloadState::Error));
  EXPECT_TRUE(item(id)->error->starts_with("Dateifehler: ")) << *item(id)->error;
  // The download itself was complete, so its bytes stay in the part file after the failed move.
  EXPECT_EQ(read_file(local("a.flac.part")), data);
  EXPECT_TRUE(std::filesystem::is_directory(local("a.flac") / "inside"));
}

TEST_F(WorkerTest, ReplaceSwapsTheExistingFileInOneStep) {
  settings_.on_conflict = settings::OnConflict::Replace;
  const std::string data = serve("/a.flac", 10 * KiB);
  // Under Replace the new bytes must end up under this very name, not beside it under a numbered
  // one.
  write_file(local("a.flac"), "old");
  const auto id = enqueue_file("/a.flac");
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, AFileSavedUnderTheNameMeanwhileIsKeptAndTheDownloadTakesTheNextName) {
  const std::string data = serve("/a.flac", 10 * KiB);
  // Holding back the response head leaves time to create the other file after the item has got its
  // name.
  server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased));
  const auto id = enqueue_file("/a.flac");
  // The request has reached the server, so the item was queued while a.flac was still free.
  // Writing the file earlier would test the choice of name at queueing instead.
  ASSERT_TRUE(wait_for([&](const auto&) { return server_->count(Endpoint::Files) == 1; }));
  write_file(local("a.flac"), "the user's own");
  server_->release_stalls();
  ASSERT_TRUE(wait_state(id, DownloadState::Done));
  EXPECT_EQ(read_file(local("a.flac")), "the user's own");
  EXPECT_EQ(read_file(local("a (1).flac")), data);
  // The item has to follow the new name, or it would point at the user's file.
  EXPECT_EQ(item(id)->file->local_path(), local("a (1).flac"));
}

TEST_F(WorkerTest, PauseDuringARetryWaitStopsTheWorkerThere) {
  serve("/a.flac", 10 * KiB);
  server_->add_fault(Endpoint::Files, Fault::status(500));
  const auto id = enqueue_file("/a.flac");
  at_retry_wait(id);
  downloads::download_pause(manager(), id);
  // The clock stands still, so the worker can become idle only if the pause breaks off its sleep.
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(clock_.pending_sleeps(), 0U);
  const auto paused = *item(id);
  EXPECT_EQ(paused.state, DownloadState::Paused);
  // Pausing changes the state and leaves the last error text in place.
  EXPECT_EQ(paused.error, "Verbindung unterbrochen, Versuch 1/3 …");
  EXPECT_EQ(server_->count(Endpoint::Files), 1U);
}

TEST_F(WorkerTest, PauseAndResumeInTheMiddleOfWritesKeepOneWriterAndTheBytesIntact) {
  const std::string data = serve("/big.bin", 24 * 1024 * KiB);
  const auto id = enqueue_file("/big.bin", data.size());
  // Nothing waits between pause and resume, so a resume can come while the earlier worker is still
  // stopping. Two writers on one part file would damage the 24 MiB that expect_done compares.
  for (int i = 0; i < 20; ++i) {
    downloads::download_pause(manager(), id);
    downloads::download_resume(manager(), id);
  }
  expect_done(id, "big.bin", data);
}

TEST_F(WorkerTest, AStalledBodyTimesOutAndTheRetryResumesFromThePartFile) {
  http::ServerConfig config = config_for(server_->base_url());
  config.read_timeout = 1s;  // this test is about the read time-out
  // The client with the short time-out replaces the fixture's client, so the test logs in again
  // before it downloads.
  api_ = make_client(std::move(config));
  log_in();
  const std::string data = serve("/a.flac", 900 * KiB);
  server_->add_fault(Endpoint::Files, Fault::stalled_body(400 * KiB, Fault::kUntilReleased));
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch 1/3 …");
  // Read while the worker sleeps, so the size is settled. It can be below 400 KiB, because bytes
  // sent before the stall need not all have been written.
  const std::size_t kept = read_file(local("a.flac.part")).size();
  EXPECT_LE(kept, 400 * KiB);
  server_->release_stalls();
  // On a loaded machine a pause in the data can outlast the short time-out once more: every
  // retry wait that comes is passed until the download is done.
  clock_.advance(2s);
  // Both limits keep a hanging download from blocking the test: at most 3 further retries, or 30
  // turns of waiting.
  for (int retries = 0, turns = 0; retries < 3 && turns < 30; ++turns) {
    if (wait_for([&](const auto&) { return item(id)->state != DownloadState::Running; }, 2s))
      break;
    if (clock_.wait_for_pending_sleeps(1, 100ms)) {
      clock_.advance(*clock_.next_deadline() - clock_.now());
      ++retries;
    }
  }
  expect_done(id, "a.flac", data);
  const auto asked = ranges();
  ASSERT_GE(asked.size(), 2U);
  // A part file no longer than the overlap leaves nothing to resume from, so the second request
  // then has no Range.
  EXPECT_EQ(asked[1], kept > downloads::kResumeCheckBytes
                          ? range_from(kept - downloads::kResumeCheckBytes)
                          : std::string());
}

TEST_F(WorkerTest, ProgressIsPublishedAtMostOncePerWindow) {
  const std::string data = serve("/a.flac", 900 * KiB);
  settings_.bandwidth_kbps = 100;  // 102400 bytes per second, on the test's clock
  const auto id = enqueue_file("/a.flac", data.size());
  // Without the clock moving no window ends: done stays at the start.
  ASSERT_TRUE(clock_.wait_for_pending_sleeps(1));
  EXPECT_EQ(item(id)->done, 0U);
  // The limit makes the worker sleep on the test's clock, so the loop moves time to each deadline.
  // The short 50 ms wait lets it notice the end of the download when no sleep comes.
  while (item(id)->state == DownloadState::Running) {
    if (clock_.wait_for_pending_sleeps(1, 50ms))
      clock_.advance(*clock_.next_deadline() - clock_.now());
    const auto now = *item(id);
    if (now.state == DownloadState::Running && now.done > 0) {
      EXPECT_GT(now.speed, 0U);
      // A window may run above the limit, but not above twice its rate: 204800 bytes per second.
      EXPECT_LE(now.speed, 2 * 102400U);
    }
  }
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, CancelNeverDeletesAPartFileThatAnotherActiveItemWrites) {
  settings_.on_conflict = settings::OnConflict::Replace;
  const std::string data = serve("/a.flac", 300 * KiB);
  write_file(local("a.flac.part"), data.substr(0, 100 * KiB));
  // The first item holds the path without receiving data, so the part file keeps its 100 KiB until
  // the stall is released.
  server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased));
  const auto first = enqueue_file("/a.flac", data.size());
  // Under Replace both items keep the name a.flac and so share one part path; numbered names would
  // keep them apart.
  const auto second = enqueue_file("/a.flac", data.size());
  ASSERT_TRUE(wait_state(first, DownloadState::Running));
  // The second waits for the first's path; cancelling it leaves the first one's file alone.
  EXPECT_EQ(item(second)->state, DownloadState::Queued);
  downloads::cancel_download_command(manager(), second);
  // The cancelled item names the same part file, so deleting it by path alone would take it from
  // the running download.
  EXPECT_EQ(read_file(local("a.flac.part")).size(), 100 * KiB);
  server_->release_stalls();
  expect_done(first, "a.flac", data);
}

TEST_F(WorkerTest, APartFileLockedByAnotherProgramIsNotWritten) {
  const std::string data = serve("/a.flac", 10 * KiB);
  write_file(local("a.flac.part"), "");
  const platform::UniqueFd other(::open(local("a.flac.part").c_str(), O_RDWR | O_CLOEXEC));
  // flock locks belong to the open file, not to the process, so this second descriptor can play
  // the other program. It has to stay open until the checks are done, as closing it releases the
  // lock.
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  const auto id = enqueue_file("/a.flac");
  ASSERT_TRUE(wait_state(id, DownloadState::Error));
  EXPECT_EQ(item(id)->error, "Dateifehler: Teildatei wird von einem anderen Programm geschrieben");
  EXPECT_EQ(read_file(local("a.flac.part")), "");
}

TEST_F(WorkerTest, ALongNameAndAFolderThatIsNotUtf8AreWrittenWhereTheyBelong) {
  const std::string name = std::string(248, 'a') + ".mp3";  // its ".part" would be 257 bytes
  const std::string data = serve("/" + name, 10 * KiB);
  // The byte FF never occurs in UTF-8, so this path cannot pass through a text conversion
  // unharmed.
  const fs_path odd = target_.path() / "Dow\xffnloads";
  const auto count = enqueue({{"/" + name, false, data.size()}}, odd);
  ASSERT_TRUE(count) << count.error();
  const auto id = downloads::downloads_snapshot(manager()).back().id;
  ASSERT_TRUE(wait_state(id, DownloadState::Done)) << item(id)->error.value_or("");
  // Two letters are cut so that the part name fits the usual limit of 255 bytes: 246 + 4 + 5 =
  // 255. The extension is kept.
  const fs_path written = odd / (std::string(246, 'a') + ".mp3");
  EXPECT_EQ(read_file(written), data);
  EXPECT_EQ(item(id)->file->local_path(), written);
  // On disk the folder keeps its raw byte, while the JSON has to be valid UTF-8 and shows U+FFFD
  // in its place.
  EXPECT_NE(downloads::queue_items_to_json(downloads::downloads_snapshot(manager()))
                .find("Dow\xef\xbf\xbdnloads"),
            std::string::npos);
}

TEST_F(WorkerTest, APartFileLongerThanTheServersFileIsStartedAnew) {
  // A file made shorter on the server (new tags) while the old version's part file waits.
  const std::string old_version = pattern(300 * KiB, 7);
  write_file(local("a.flac.part"), old_version);
  // The new file is an exact beginning of the old one, so comparing bytes cannot expose the part
  // as outdated; its length of 307200 against 286720 can.
  const std::string data = old_version.substr(0, 280 * KiB);
  write_file(archive_.path() / "a.flac", data);
  const auto id = enqueue_file("/a.flac", data.size());
  const auto waiting = at_retry_wait(id);
  EXPECT_EQ(waiting.error, "Verbindung unterbrochen, Versuch 1/3 …");
  EXPECT_FALSE(std::filesystem::exists(local("a.flac.part")));
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, ARangeWhoseTotalIsBelowThePartFileWritesNothing) {
  const std::string data = serve("/a.flac", 900 * KiB);
  const std::string part = data.substr(0, 300 * KiB);
  write_file(local("a.flac.part"), part);
  const std::uint64_t from = 300 * KiB - downloads::kResumeCheckBytes;
  // Start and bytes fit the part file, but the total of 100000 lies below its 307200 bytes, so the
  // answer contradicts itself.
  server_->add_fault(
      Endpoint::Files,
      Fault::status(206, data.substr(from), "application/octet-stream")
          .with_header("Content-Range", "bytes " + std::to_string(from) + "-921599/100000"));
  const auto id = enqueue_file("/a.flac", data.size());
  at_retry_wait(id);
  // Unlike after a range with a wrong start, the part file is dropped here, and the retry begins
  // without it.
  EXPECT_FALSE(std::filesystem::exists(local("a.flac.part")));
  clock_.advance(2s);
  expect_done(id, "a.flac", data);
}

TEST_F(WorkerTest, TakenNamesThatAStatusQueryCannotSeeArePassedAtTheFinish) {
  const std::string data = serve("/a.flac", 10 * KiB);
  // Dangling links count as absent when queueing, but a rename that never replaces stops at them.
  ASSERT_EQ(::symlink("/nonexistent/one", local("a.flac").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/two", local("a (1).flac").c_str()), 0);
  const auto id = enqueue_file("/a.flac", data.size());
  ASSERT_TRUE(wait_state(id, DownloadState::Done)) << item(id)->error.value_or("");
  // Two taken names in a row show that the finish goes on trying numbers and does not stop after
  // one.
  EXPECT_EQ(read_file(local("a (2).flac")), data);
  EXPECT_EQ(item(id)->file->local_path(), local("a (2).flac"));
}

TEST_F(WorkerTest, TheFinishChecksThePartFilesSize) {
  manager();
  write_file(local("x.bin.part"), "12345");
  // Calls the finishing step directly, with 5 bytes on disk and 6 expected, a mismatch the
  // download tests do not produce.
  const auto result =
      run(downloads::finish_download(manager(), local("x.bin.part"), local("x.bin"), 0, 6));
  ASSERT_FALSE(result);
  EXPECT_EQ(api::app_error_display(result.error()),
            "Dateifehler: Grössenprüfung fehlgeschlagen (5 statt 6 Bytes)");
  // The check comes before the move: the part file stays and nothing appears under the final name.
  EXPECT_TRUE(std::filesystem::exists(local("x.bin.part")));
  EXPECT_FALSE(std::filesystem::exists(local("x.bin")));
}

TEST_F(WorkerTest, AnItemThatIsGoneEndsTheTryWithJobFehlt) {
  manager();
  // No item was queued, so the id finds nothing and the try must return an error instead of using
  // a missing item.
  const auto result = run(downloads::download_attempt(manager(), 42));
  ASSERT_FALSE(result);
  EXPECT_EQ(api::app_error_display(result.error()), "Job fehlt");
}

}  // namespace
}  // namespace quenbar::testing
