// The upload list: what "enqueue_uploads" queues, refuses and counts, the list's JSON form, the
// events, cancel, clear and logout's cancel-all, against the local archive server.

#include <gtest/gtest.h>

#include "upload_fixture.hpp"
#include "uploads/upload_rules.hpp"

namespace quenbar::testing {
namespace {

using uploads::UploadItem;
using uploads::UploadState;

constexpr const char* kNotMedia = "Nur Audio- und Videodateien sind erlaubt.";

class UploadList : public UploadFixture {
 protected:
  // Holds the next upload on the server until release_stalls().
  void hold_next_upload() {
    server_->add_fault(Endpoint::Upload, Fault::stalled_head(Fault::kUntilReleased));
  }
  void wait_all_final() {
    for (const auto& i : items())
      wait_final(i.id);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& i : items())
      result.push_back(i.name);
    return result;
  }
};

TEST_F(UploadList, IdsFollowListOrderAndOnlyDirectRefusalsAreListed) {
  const std::string folder = files_.path() / "Mix";
  local("Mix/a.mp3", "a");
  local("Mix/b.mp3", "bb");
  local("Mix/cover.jpg", "c");
  local("Mix/.DS_Store", "d");
  const std::string refused = local("notes.txt", "n");
  const std::string solo = local("solo.mp3", "solo");

  EXPECT_EQ(uploads::enqueue_uploads_command(*manager_, {folder, refused, solo}),
            R"({"accepted":3,"skipped":2})");
  const auto list = items();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(names(), (std::vector<std::string>{"Mix/a.mp3", "Mix/b.mp3", "notes.txt", "solo.mp3"}));
  for (std::uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(list[i].id, i + 1);
  EXPECT_EQ(list[1].size, 2u);
  EXPECT_EQ(list[2].state, UploadState::Rejected);
  EXPECT_EQ(list[2].message, kNotMedia);
  EXPECT_EQ(list[2].size, 1u);
  // One batch for the whole call.
  EXPECT_EQ(entry(1).batch_id, entry(4).batch_id);
  wait_all_final();
  EXPECT_EQ(read_file(stored(4)), "solo");

  // The next call starts a new batch and goes on with the ids.
  EXPECT_EQ(enqueue({solo}), (nlohmann::json{{"accepted", 1}, {"skipped", 0}}));
  EXPECT_EQ(items().back().id, 5u);
  EXPECT_NE(entry(5).batch_id, entry(4).batch_id);
}

TEST_F(UploadList, FilesChosenDirectly) {
  struct Case {
    std::string file;  // created under this name
    std::string name;  // listed under this name
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"song.MP3", "song.MP3", std::nullopt},
      {"song.mp3.", "song.mp3", std::nullopt},
      {"live.mp3 ", "live.mp3", std::nullopt},
      {"a:b?.flac", "a_b_.flac", std::nullopt},
      {"...", "", "Datei ohne Endung."},
      {"mp3", "mp3", "Datei ohne Endung."},
      {".mp3", ".mp3", "Versteckte Dateien sind nicht erlaubt."},
      {"cover.jpg", "cover.jpg", kNotMedia},
      {"x.exe.mp3", "x.exe.mp3", "Programme und Skripte sind nicht erlaubt."},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases)
    paths.push_back(local(c.file, "x"));
  EXPECT_EQ(enqueue(paths), (nlohmann::json{{"accepted", 4}, {"skipped", 0}}));
  const auto list = items();
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, cases[i].name);
    if (cases[i].reason) {
      EXPECT_EQ(list[i].state, UploadState::Rejected) << cases[i].file;
      EXPECT_EQ(list[i].message, cases[i].reason);
    } else {
      EXPECT_EQ(wait_final(list[i].id).state, UploadState::Done) << cases[i].file;
    }
  }
}

TEST_F(UploadList, RefusedFilesInsideFoldersAreOnlyCounted) {
  local("Album/01.mp3", "1");
  local("Album/cover.jpg", "c");
  local("Album/.DS_Store", "d");
  local(".Album/02.mp3", "2");
  local("Other/.hidden/03.mp3", "3");
  local("Other/.../04.mp3", "4");  // a folder cleaned to the empty name
  local("Other/05.ogg", "5");
  EXPECT_EQ(enqueue({files_.path() / "Album", files_.path() / ".Album", files_.path() / "Other"}),
            (nlohmann::json{{"accepted", 2}, {"skipped", 5}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Album/01.mp3", "Other/05.ogg"}));
  wait_all_final();
}

TEST_F(UploadList, PathsThatCannotBeWalkedAreLeftOut) {
  const std::string song = local("song.mp3", "x");
  std::filesystem::create_symlink(song, files_.path() / "link.mp3");
  const std::string with_nul = std::string("/etc/passwd") + '\0' + "x.mp3";
  EXPECT_EQ(enqueue({with_nul, song + std::string(1, '\0') + ".mp3", files_.path() / "missing",
                     files_.path() / "link.mp3", ""}),
            (nlohmann::json{{"accepted", 0}, {"skipped", 0}}));
  EXPECT_TRUE(items().empty());
  // The pump ran and published the (empty) list all the same.
  EXPECT_EQ(sink_->events().back().name, "uploads-changed");
  EXPECT_EQ(sink_->events().back().payload, "[]");
}

TEST_F(UploadList, CoincidingNamesOfOneBatchGetNumbers) {
  local("one/Album/01.mp3", "first");
  local("two/Album/01.mp3", "second");
  const std::string colon = local("a:b.mp3", "colon");
  const std::string question = local("a?b.mp3", "question");
  const std::string taken = local("x/a_b (1).mp3", "taken");
  EXPECT_EQ(enqueue({files_.path() / "one" / "Album", files_.path() / "two" / "Album", colon,
                     question, taken}),
            (nlohmann::json{{"accepted", 5}, {"skipped", 0}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Album/01.mp3", "Album/01 (1).mp3", "a_b.mp3",
                                               "a_b (1).mp3", "a_b (1) (1).mp3"}));
  wait_all_final();
  EXPECT_EQ(read_file(stored(1)), "first");
  EXPECT_EQ(read_file(stored(2)), "second");
  EXPECT_EQ(read_file(stored(3)), "colon");
  EXPECT_EQ(read_file(stored(4)), "question");
  EXPECT_EQ(read_file(stored(5)), "taken");
  // Another batch has a folder of its own: no number needed.
  EXPECT_EQ(enqueue({colon}), (nlohmann::json{{"accepted", 1}, {"skipped", 0}}));
  EXPECT_EQ(items().back().name, "a_b.mp3");
}

TEST_F(UploadList, JsonFormAndEvents) {
  hold_next_upload();
  const std::string song = local("Kapitel \"1\".mp3", "12345");
  const std::string refused = local("a\xff.txt", "x");
  enqueue({song, refused});
  // The first event is the pump's, with the upload just started.
  auto events = sink_->events();
  ASSERT_FALSE(events.empty());
  const auto first = nlohmann::json::parse(events.front().payload);
  EXPECT_EQ(first[0]["state"], "running");
  EXPECT_EQ(first[0]["message"], nullptr);
  server_->release_stalls();
  wait_final(1);

  events = sink_->events();
  for (const auto& event : events)
    EXPECT_EQ(event.name, "uploads-changed");
  EXPECT_EQ(events.back().payload,
            R"([{"id":1,"name":"Kapitel _1_.mp3","size":5,"sent":5,"speed":0,"state":"done",)"
            R"("message":"Erfolgreich hochgeladen – danke!"},)"
            R"({"id":2,"name":"a)"
            "\uFFFD"
            R"(.txt","size":1,"sent":0,"speed":0,"state":"rejected",)"
            R"("message":"Nur Audio- und Videodateien sind erlaubt."}])");
  EXPECT_EQ(uploads::uploads_to_json(items()), events.back().payload);

  std::vector<std::string> expected(uploads::ALLOWED_UPLOAD_EXTENSIONS.begin(),
                                    uploads::ALLOWED_UPLOAD_EXTENSIONS.end());
  EXPECT_EQ(nlohmann::json::parse(uploads::upload_extensions_command()), nlohmann::json(expected));
  EXPECT_EQ(expected.front(), "mp3");
  EXPECT_EQ(expected.back(), "divx");
}

// Snapshots are taken under the lock and sent after it, from the command thread and the
// worker: one taken earlier but sent later must not replace the newer list on the page.
TEST_F(UploadList, AnOlderSnapshotNeverArrivesAfterANewerOne) {
  manager_->publish(2, "[2]");
  manager_->publish(1, "[1]");
  manager_->publish(3, "[3]");
  std::vector<std::string> payloads;
  for (const auto& event : sink_->events())
    payloads.push_back(event.payload);
  EXPECT_EQ(payloads, (std::vector<std::string>{"[2]", "[3]"}));
}

TEST_F(UploadList, OneUploadAtATimeAndCancel) {
  hold_next_upload();
  const std::string a = local("a.mp3", "a");
  const std::string b = local("b.mp3", "b");
  const std::string c = local("c.mp3", "c");
  enqueue({a, b, c});
  ASSERT_TRUE(eventually([&] { return server_->count(Endpoint::Upload) == 1; }));
  wait_first_tick();  // from here on, only the test's calls publish
  EXPECT_EQ(state(1), UploadState::Running);
  EXPECT_EQ(state(2), UploadState::Queued);

  // Unknown ids and queued items change nothing else but still publish the list.
  std::size_t before = sink_->count();
  EXPECT_EQ(uploads::upload_cancel(*manager_, 99), "null");
  EXPECT_EQ(sink_->count(), before + 1);
  uploads::upload_cancel(*manager_, 2);
  EXPECT_EQ(state(1), UploadState::Running);
  EXPECT_EQ(state(2), UploadState::Canceled);
  EXPECT_EQ(item(2).message, "Abgebrochen");
  EXPECT_EQ(state(3), UploadState::Queued);

  // "clear_uploads" keeps the running and the queued items, in order.
  before = sink_->count();
  EXPECT_EQ(uploads::clear_uploads_command(*manager_), "null");
  EXPECT_EQ(sink_->count(), before + 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));

  // Canceling the running item starts the next at once.
  uploads::upload_cancel(*manager_, 1);
  EXPECT_EQ(state(1), UploadState::Canceled);
  EXPECT_NE(state(3), UploadState::Queued);
  server_->release_stalls();
  EXPECT_EQ(wait_final(3).state, UploadState::Done);

  // A finished item is not canceled again.
  before = sink_->count();
  uploads::upload_cancel(*manager_, 3);
  EXPECT_EQ(state(3), UploadState::Done);
  EXPECT_EQ(sink_->count(), before + 1);
  uploads::clear_uploads_command(*manager_);
  EXPECT_TRUE(items().empty());
}

TEST_F(UploadList, LogoutCancelsEverythingWithoutAnEvent) {
  hold_next_upload();
  enqueue({local("a.mp3", "a"), local("b.mp3", "b")});
  wait_first_tick();
  const runtime::JoinHandle worker = *entry(1).task;
  const std::size_t before = sink_->count();
  uploads::uploads_cancel_all(*manager_);
  worker.wait_blocking();
  server_->release_stalls();
  EXPECT_EQ(sink_->count(), before);
  for (const UploadItem& i : items()) {
    EXPECT_EQ(i.state, UploadState::Canceled);
    EXPECT_EQ(i.message, "Abgebrochen (abgemeldet)");
    EXPECT_EQ(i.speed, 0u);
  }
  EXPECT_FALSE(entry(1).task);
}

}  // namespace
}  // namespace quenbar::testing
