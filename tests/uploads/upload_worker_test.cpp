// The upload worker against the local archive server: what the server stores, how failures end
// up in the item, files that change under the worker, cancel and logout.

#include "uploads/upload_worker.hpp"

#include <gtest/gtest.h>

#include "upload_fixture.hpp"

namespace quenbar::testing {
namespace {

using uploads::UploadState;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The factor 7 alone would repeat every 256 bytes; adding i / 251 shifts that run, so byte 0 is 0
// but byte 256 is (1792 + 1) & 0xff = 1. The whole pattern first repeats after 251 * 256 = 64256
// bytes, so blocks of 64 KiB that are swapped or sent twice show up in a comparison.
std::string pattern(std::uint64_t size) {
  std::string content(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return content;
}

class UploadWorker : public UploadFixture {
 protected:
  // Relies on the new item being the last in the list, which lets a test queue several files in
  // turn. The path must yield an entry: for one that is left out, back() would give an earlier
  // item, or be undefined on an empty list.
  std::uint64_t queue_one(const std::string& path) {
    enqueue({path});
    return items().back().id;
  }
  // Holds the next upload once the server has read `bytes` of its body.
  void stall_after(std::uint64_t bytes) {
    server_->add_fault(Endpoint::Upload, Fault::stalled_body(bytes, Fault::kUntilReleased));
  }
};

TEST_F(UploadWorker, StoresExactlyTheFileUnderItsBatchFolder) {
  // 3145745 bytes, so the content does not end on a MiB boundary and a lost or padded tail would
  // be noticed.
  const std::string content = pattern(3 * kMiB + 17);
  local("Album/CD1/01 Intro.mp3", content);
  enqueue({files_.path() / "Album"});
  const auto done = wait_final(1);
  EXPECT_EQ(done.state, UploadState::Done);
  EXPECT_EQ(done.message, "Erfolgreich hochgeladen – danke!");
  EXPECT_EQ(done.sent, content.size());
  EXPECT_EQ(done.size, content.size());
  EXPECT_EQ(done.speed, 0u);
  const auto batch = entry(1).batch_id;
  EXPECT_EQ(read_file(archive_.path() / "Upload" / batch / "Album" / "CD1" / "01 Intro.mp3"),
            content);
  const auto requests = server_->requests();
  // A single request is enough for the nested folders, because it asks the server to create the
  // missing parents itself.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query_value("path"), "/Upload/" + batch + "/Album/CD1/01 Intro.mp3");
  EXPECT_EQ(requests[0].query_value("mkdir_parents"), "true");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(content.size()));
  // The entry lets go of its worker's handle once the upload has ended.
  EXPECT_FALSE(entry(1).task);
  // Every published value stays within the size.
  for (const auto& event : sink_->events())
    for (const auto& i : nlohmann::json::parse(event.payload))
      EXPECT_LE(i["sent"].get<std::uint64_t>(), content.size());
}

TEST_F(UploadWorker, AQuickUploadPublishesItsStartAndItsEndOnly) {
  const auto id = queue_one(local("quick.mp3", "quick"));
  EXPECT_EQ(wait_final(id).state, UploadState::Done);
  // The pump's event, the immediate first tick (unless the request won that pass) and the end,
  // each of which may also show the end already. The events are sent from several threads, but
  // an older list never arrives after a newer one: running, then done, never back.
  const auto events = sink_->events();
  ASSERT_GE(events.size(), 1u);
  ASSERT_LE(events.size(), 4u);
  bool done_seen = false;
  for (const auto& event : events) {
    const auto state = nlohmann::json::parse(event.payload)[0]["state"].get<std::string>();
    // Once set, done_seen stays set: the states running, done, running would fail at the third
    // event, where "done" is expected.
    done_seen = done_seen || state == "done";
    EXPECT_EQ(state, done_seen ? "done" : "running");
  }
  EXPECT_EQ(events.back().payload, uploads::uploads_to_json(items()));
}

TEST_F(UploadWorker, AnEmptyFileIsDone) {
  const auto id = queue_one(local("leer.mp3", ""));
  const auto done = wait_final(id);
  EXPECT_EQ(done.state, UploadState::Done);
  // With nothing to send, sent equals size from the start, so only the state tells that the upload
  // has really ended.
  EXPECT_EQ(done.sent, 0u);
  EXPECT_EQ(done.size, 0u);
  EXPECT_TRUE(std::filesystem::exists(stored(id)));
  EXPECT_EQ(std::filesystem::file_size(stored(id)), 0u);
}

TEST_F(UploadWorker, RefusalsAndStatusesBecomeTheItemsErrorAndAreNeverRetried) {
  struct Case {
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {[&] { server_->expire_tokens(); }, "Nicht angemeldet."},
      {[&] { server_->add_fault(Endpoint::Upload, Fault::status(403)); },
       "Vom Server abgelehnt – nur Audio- und Videodateien sind erlaubt."},
      {[&] { server_->add_fault(Endpoint::Upload, Fault::status(413)); },
       "Datei ist zu gross für den Server."},
      {[&] { server_->add_fault(Endpoint::Upload, Fault::status(502)); },
       "Serverfehler (HTTP 502)."},
      {[&] { server_->add_fault(Endpoint::Upload, Fault::drop_connection()); },
       "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)"},
  };
  const std::string song = local("song.mp3", pattern(1000));
  for (const Case& c : cases) {
    // Each round needs a fresh login, since the first case expires the tokens. It must come before
    // arrange(), or it would undo that case.
    log_in();
    c.arrange();
    const auto id = queue_one(song);
    const auto failed = wait_final(id);
    EXPECT_EQ(failed.state, UploadState::Error) << c.message;
    EXPECT_EQ(failed.message, c.message);
    EXPECT_EQ(failed.speed, 0u);
    // A retry would make this 2. The count is per round, not a total over the five cases, and it
    // holds for the expired login too: the request is not sent again.
    EXPECT_EQ(server_->count(Endpoint::Upload), 1u) << c.message;
    EXPECT_FALSE(std::filesystem::exists(stored(id))) << c.message;
  }
}

TEST_F(UploadWorker, AFileDeletedAfterQueueingFailsAndTheNextStarts) {
  // Uploads run one at a time, so holding the first keeps the second queued. Without the hold, the
  // worker could open the second file before the test removes it.
  server_->add_fault(Endpoint::Upload, Fault::stalled_head(Fault::kUntilReleased));
  const std::string first = local("first.mp3", "1");
  const std::string gone = local("gone.mp3", "2");
  const std::string last = local("last.mp3", "3");
  enqueue({first, gone, last});
  std::filesystem::remove(gone);
  server_->release_stalls();
  EXPECT_EQ(wait_final(1).state, UploadState::Done);
  const auto failed = wait_final(2);
  EXPECT_EQ(failed.state, UploadState::Error);
  EXPECT_EQ(failed.message, "Dateifehler: No such file or directory (os error 2)");
  // Opening the file fails before any of its data is sent.
  EXPECT_EQ(failed.sent, 0u);
  EXPECT_EQ(wait_final(3).state, UploadState::Done);
}

TEST_F(UploadWorker, TheSizeSentIsTheFilesWhenItsUploadStarts) {
  // The file grows while it waits in the queue: the whole file is sent, not the old length.
  server_->add_fault(Endpoint::Upload, Fault::stalled_head(Fault::kUntilReleased));
  const std::string first = local("first.mp3", "1");
  const std::string growing = local("growing.mp3", "part");
  enqueue({first, growing});
  // The size taken at queueing, the 4 bytes of "part". It is replaced by 1048579 (1 MiB + 3) when
  // the upload starts.
  EXPECT_EQ(item(2).size, 4u);
  const std::string content = pattern(kMiB + 3);
  write_file(growing, content);
  server_->release_stalls();
  const auto done = wait_final(2);
  EXPECT_EQ(done.state, UploadState::Done);
  EXPECT_EQ(done.size, content.size());
  EXPECT_EQ(done.sent, content.size());
  EXPECT_EQ(read_file(stored(2)), content);
}

TEST_F(UploadWorker, AFolderPutInTheFilesPlaceIsRefused) {
  server_->add_fault(Endpoint::Upload, Fault::stalled_head(Fault::kUntilReleased));
  const std::string first = local("first.mp3", "1");
  const std::string replaced = local("replaced.mp3", "2");
  enqueue({first, replaced});
  std::filesystem::remove(replaced);
  // On POSIX a folder can be opened for reading and only the read fails, so a successful open does
  // not prove that the path is still a file.
  std::filesystem::create_directory(replaced);
  server_->release_stalls();
  const auto failed = wait_final(2);
  EXPECT_EQ(failed.state, UploadState::Error);
  EXPECT_EQ(failed.message, "Dateifehler: keine reguläre Datei");
  // The one request is the first file's; the refused item never reaches the server.
  EXPECT_EQ(server_->count(Endpoint::Upload), 1u);
}

// A file that changes while it is sent is never stored cut off, nor reported as done.
TEST_F(UploadWorker, AFileThatChangesWhileItIsSentFails) {
  // Far more than the server reads before it stalls, so that a large part of the file is still
  // unsent when the test changes it.
  const std::uint64_t size = 48 * kMiB;
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "grows" : "shrinks");
    const std::string path = local(grow ? "grows.mp3" : "shrinks.mp3", pattern(size));
    stall_after(kMiB);
    const auto id = queue_one(path);
    // The stored file appears only once the upload is under way, so the change below comes after
    // the worker has settled the size to send.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(stored(id)); }));
    if (grow) {
      std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    } else {
      // Now 46 MiB short of the announced length, yet longer than the 1 MiB the server has read.
      std::filesystem::resize_file(path, 2 * kMiB);
    }
    server_->release_stalls();
    const auto failed = wait_final(id);
    EXPECT_EQ(failed.state, UploadState::Error);
    // A body that breaks off on this side is reported like a lost connection, with the same text
    // as the dropped connection above.
    EXPECT_EQ(failed.message,
              "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)");
    EXPECT_LE(failed.sent, size);
    // The server removes the partial file in its own time, possibly after the item has already
    // failed, hence the polling.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(stored(id)); }));
  }
}

TEST_F(UploadWorker, CancelDropsTheRequestAndTheNextStarts) {
  const std::string big = local("big.mp3", pattern(48 * kMiB));
  const std::string next = local("next.mp3", "next");
  stall_after(kMiB);
  enqueue({big, next});
  // Progress steps until one shows data on its way.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(stored(1)); }));
  // Stepping the clock is what brings sent up to date; the limit ends the test if no step ever
  // shows data.
  for (int step = 0; item(1).sent == 0; ++step) {
    ASSERT_LT(step, 10000) << "no data was sent";
    tick();
  }
  // Copied before the cancel, because an ended upload's entry holds no task to wait for. Waiting
  // for the worker to end makes the item read next its last state.
  const runtime::JoinHandle worker = *entry(1).task;
  uploads::upload_cancel(*manager_, 1);
  worker.wait_blocking();
  const auto canceled = item(1);
  EXPECT_EQ(canceled.state, UploadState::Canceled);
  EXPECT_EQ(canceled.message, "Abgebrochen");
  EXPECT_GT(canceled.sent, 0u);
  EXPECT_EQ(canceled.speed, 0u);
  EXPECT_EQ(wait_final(2).state, UploadState::Done);
  // The dropped connection leaves the server with a broken body, which it does not keep.
  server_->release_stalls();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(stored(1)); }));
  // The aborted worker wrote nothing more.
  EXPECT_EQ(item(1), canceled);
}

TEST_F(UploadWorker, ProgressStepsPublishSentAndSpeed) {
  const std::uint64_t size = 48 * kMiB;
  stall_after(kMiB);
  const auto id = queue_one(local("big.mp3", pattern(size)));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(stored(id)); }));
  wait_first_tick();

  // One period: one event, the speed measured over exactly 500 ms.
  std::uint64_t before = item(id).sent;
  std::size_t events = sink_->count();
  tick();
  EXPECT_EQ(sink_->count(), events + 1);
  auto now = item(id);
  EXPECT_EQ(now.state, UploadState::Running);
  EXPECT_LE(now.sent, size);
  // Half a second doubles the difference: 1 MiB more sent gives 2 MiB per second.
  EXPECT_EQ(now.speed, 2 * (now.sent - before));

  // Three periods at once: three steps back to back; the later two measure no time, which
  // counts as 1 ms.
  before = now.sent;
  events = sink_->count();
  // The clock jumps the full 1500 ms before the first of the three ticks runs, so that tick
  // measures all of it and the other two find the clock unmoved.
  tick(3 * uploads::kUploadProgressPeriod);
  const auto all = sink_->events();
  ASSERT_EQ(all.size(), events + 3);
  const std::chrono::nanoseconds elapsed[] = {
      std::chrono::milliseconds(1500), std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto published = nlohmann::json::parse(all[events + i].payload)[0];
    const auto sent = published["sent"].get<std::uint64_t>();
    EXPECT_EQ(published["speed"].get<std::uint64_t>(),
              uploads::upload_speed(sent - before, elapsed[i]));
    // Speed covers only the bytes since the previous event, so the base moves along with each one.
    before = sent;
  }

  server_->release_stalls();
  const auto done = wait_final(id);
  EXPECT_EQ(done.state, UploadState::Done);
  EXPECT_EQ(done.sent, size);
  EXPECT_EQ(done.speed, 0u);
}

TEST(UploadSpeed, BytesPerSecondWithAFloorOfOneMillisecond) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  EXPECT_EQ(uploads::upload_speed(1000, milliseconds(500)), 2000u);
  EXPECT_EQ(uploads::upload_speed(0, milliseconds(500)), 0u);
  // No elapsed time counts as 1 ms: 1000 bytes / 0.001 s = 1000000. A negative time is raised to
  // the same floor.
  EXPECT_EQ(uploads::upload_speed(1000, nanoseconds(0)), 1000000u);
  EXPECT_EQ(uploads::upload_speed(1000, nanoseconds(-5)), 1000000u);
  EXPECT_EQ(uploads::upload_speed(7, milliseconds(3)), 2333u);  // truncated
  // The floor would multiply the largest 64-bit value by 1000; the result stays at that maximum
  // instead of wrapping round.
  EXPECT_EQ(uploads::upload_speed(~0ULL, nanoseconds(1)), ~0ULL);
}

}  // namespace
}  // namespace quenbar::testing
