// The upload commands through the dispatcher: queueing local files and folders, the list, the
// allowed extensions, cancel, clear, and what logout does to a running upload.

#include <gmock/gmock.h>

#include <thread>

#include "lib/app_fixture.hpp"

namespace quenbar::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class UploadCommands : public AppFixture {
 protected:
  UploadCommands() { log_in_through_api(); }
  ~UploadCommands() override { server_->release_stalls(); }

  std::filesystem::path local(const std::string& relative) const {
    return home_.path() / "lokal" / relative;
  }

  json uploads() { return call("uploads").value(); }

  bool wait_for(const std::function<bool(const json&)>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
      if (done(uploads()))
        return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  std::size_t count_events(const std::string& name) {
    std::size_t n = 0;
    for (const auto& event : events_->events())
      n += event.name == name ? 1u : 0u;
    return n;
  }
};

TEST_F(UploadCommands, AFolderIsUploadedWithItsAudioFilesOnly) {
  write_file(local("Album/01 Intro.flac"), std::string("flac bytes"));
  write_file(local("Album/cover.jpg"), std::string("jpeg"));
  write_file(local("Album/.versteckt.mp3"), std::string("hidden"));
  const auto answer = call("enqueue_uploads", json{{"paths", {local("Album").string()}}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.json, R"({"accepted":1,"skipped":2})");
  ASSERT_TRUE(wait_for([](const json& items) {
    return items.size() == 1 && items[0]["state"] == "done";
  })) << uploads().dump();
  EXPECT_EQ(uploads()[0]["name"], "Album/01 Intro.flac");
  // On the server: one batch folder holding only the audio file.
  std::vector<std::filesystem::path> received;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(archive_.path() / "Upload"))
    if (entry.is_regular_file())
      received.push_back(entry.path());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].filename(), "01 Intro.flac");
  EXPECT_EQ(read_file(received[0]), "flac bytes");
  EXPECT_GE(count_events("uploads-changed"), 1u);
}

TEST_F(UploadCommands, TheSmallCommandsReplyAndUnknownIdsAreNoError) {
  const json extensions = call("upload_endungen").value();
  ASSERT_TRUE(extensions.is_array());
  EXPECT_EQ(extensions.size(), 36u);
  EXPECT_EQ(call("cancel_upload", json{{"id", 5}}).json, "null");
  EXPECT_EQ(call("clear_uploads").json, "null");
  EXPECT_EQ(call("uploads", json{{"x", 1}}).json, "[]");
  // A file chosen directly that is refused stays in the list with its reason.
  write_file(local("notizen.txt"), std::string("text"));
  EXPECT_EQ(call("enqueue_uploads", json{{"paths", {local("notizen.txt").string()}}}).json,
            R"({"accepted":0,"skipped":0})");
  EXPECT_EQ(uploads()[0]["state"], "rejected");
}

TEST_F(UploadCommands, LogoutCancelsTheRunningUploadWithoutAnEvent) {
  write_file(local("lang.flac"), std::string(4 << 20, 'f'));
  server_->add_fault(Endpoint::Upload, Fault::slow_reader(64 * 1024), Repeat::always());
  call("enqueue_uploads", json{{"paths", {local("lang.flac").string()}}});
  ASSERT_TRUE(wait_for([](const json& items) { return items[0]["state"] == "running"; }));

  EXPECT_EQ(call("logout", json{{"forget", false}}).json, "null");
  const json items = uploads();
  EXPECT_EQ(items[0]["state"], "canceled");
  EXPECT_EQ(items[0]["message"], "Abgebrochen (abgemeldet)");
  // Logout changes the list without telling the page: no event ever carried the canceled item
  // (a progress event of the running upload may still come in between).
  for (const auto& event : events_->events())
    EXPECT_EQ(event.payload.find("canceled"), std::string::npos) << event.payload;
}

}  // namespace
}  // namespace quenbar::testing
