// Queueing: the folder walk, local names, the conflict rule and the locked creation step,
// against the local HTTPS archive server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "downloads_fixture.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::testing {
namespace {

using downloads::DownloadState;
using downloads::EnqueueItem;
namespace fs = std::filesystem;

// The top bit of an entry's 32-bit mode marks it as a folder; listing() sets it, and the walk then
// asks for that entry's own listing.
constexpr std::uint32_t kFolderMode = 1u << 31;

class EnqueueTest : public DownloadsFixture {
 protected:
  EnqueueTest() {
    // Nothing downloads in these tests: the workers wait at a stalled server.
    server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased),
                       Repeat::always());
  }
  // This destructor runs before the base one, so the held requests are let go before the runtime
  // is shut down.
  ~EnqueueTest() override { server_->release_stalls(); }

  struct Row {
    std::string remote;
    fs::path local;
    DownloadState state;
  };
  // Each call takes a new snapshot in list order, so an index such as rows()[3] holds only as long
  // as nothing is added in between.
  std::vector<Row> rows() {
    std::vector<Row> result;
    for (const auto& copy : downloads::downloads_snapshot(manager()))
      result.push_back({copy.file->remote_path(), copy.file->local_path(), copy.state});
    return result;
  }
  std::vector<std::string> remotes() {
    std::vector<std::string> result;
    for (const auto& row : rows())
      result.push_back(row.remote);
    return result;
  }
  // The id the next new item would get. Comparing it before and after a failed enqueue shows that
  // the failure used up no ids.
  std::uint64_t next_id() {
    return manager().with_queue([](downloads::DownloadQueue& queue) { return queue.next_id; });
  }
  // A listing answer with the given entries (name, folder?).
  static Fault listing(const std::vector<std::pair<std::string, bool>>& entries) {
    nlohmann::json array = nlohmann::json::array();
    // Files get size 5 and the octal mode 0420, which leaves the folder bit clear; folders get
    // size 0 and only that bit.
    for (const auto& [name, folder] : entries)
      array.push_back(
          {{"name", name}, {"size", folder ? 0 : 5}, {"mode", folder ? kFolderMode : 0420U}});
    return Fault::status(200, array.dump());
  }
};

TEST_F(EnqueueTest, FoldersAreWalkedBreadthFirstAndForbiddenOnesSkipped) {
  for (const char* file :
       {"/A/1.txt", "/A/B/2.txt", "/A/B/D/4.txt", "/A/C/3.txt", "/A/X/secret.txt", "/solo.txt"})
    serve(file, 10);
  server_->add_fault(Endpoint::Dirs, Fault::status(403).for_path("/A/X"));
  // The first level of /A gives 1.txt, the second B/2.txt and C/3.txt, the third B/D/4.txt, so
  // 3.txt comes before the deeper 4.txt. The 403 on /A/X leaves out that folder alone. /Upload,
  // picked by itself, adds no file and no local folder. With /solo.txt that makes 5.
  const auto count = enqueue({{"/A", true, 0}, {"/solo.txt", false, 10}, {"/Upload", true, 0}});
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 5U);
  EXPECT_EQ(remotes(), (std::vector<std::string>{"/A/1.txt", "/A/B/2.txt", "/A/C/3.txt",
                                                 "/A/B/D/4.txt", "/solo.txt"}));
  EXPECT_EQ(rows()[3].local, local("A/B/D/4.txt"));
  EXPECT_TRUE(fs::is_directory(local("A/B/D")));
  EXPECT_FALSE(fs::exists(local("A/X")));
  EXPECT_FALSE(fs::exists(local("Upload")));
  // Ids of one call are consecutive in collection order.
  const auto items = downloads::downloads_snapshot(manager());
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].id, i + 1);
}

TEST_F(EnqueueTest, PickedFilesAndFoldersKeepTheirOrderAndEveryListedFolderIsMade) {
  for (const char* file :
       {"/a.txt", "/A/1.txt", "/A/S/2.txt", "/A/T/3.txt", "/b.txt", "/B/4.txt", "/c.txt", "/d.txt"})
    serve(file, 10);
  // No file ever points to this folder, so only its entry in the listing of /A can lead to the
  // local A/Empty.
  fs::create_directories(archive_.path() / "A" / "Empty");
  fs::create_directories(local("B"));  // already there: its files are looked at
  // Takes the local name that /B/4.txt would get, so that download has to move on to "4 (1).txt"
  // while this file stays.
  write_file(local("B") / "4.txt", "mine");
  const auto count = enqueue({{"/a.txt", false, 10},
                              {"/A", true, 0},
                              {"/b.txt", false, 10},
                              {"/B", true, 0},
                              {"/c.txt", false, 10},
                              {"/d.txt", false, 10}});
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(remotes(), (std::vector<std::string>{"/a.txt", "/A/1.txt", "/A/S/2.txt", "/A/T/3.txt",
                                                 "/b.txt", "/B/4.txt", "/c.txt", "/d.txt"}));
  EXPECT_EQ(rows()[5].local, local("B/4 (1).txt"));
  for (const char* folder : {"A", "A/Empty", "A/S", "A/T", "B"})
    EXPECT_TRUE(fs::is_directory(local(folder))) << folder;
  const auto items = downloads::downloads_snapshot(manager());
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].id, i + 1);
  // The walk on its own gives the same files in the same order.
  std::vector<EnqueueItem> picked{{"/A", true, 0}, {"/b.txt", false, 10}, {"/B", true, 0}};
  // Calls the walk without the manager, so its order is seen before local names are settled:
  // /B/4.txt still comes out under its remote name.
  const auto files = run(downloads::collect_remote_files(api(), runtime_, picked, target_.path()));
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> collected;
  for (const auto& file : *files)
    collected.push_back(file.remote_path);
  EXPECT_EQ(collected, (std::vector<std::string>{"/A/1.txt", "/A/S/2.txt", "/A/T/3.txt", "/b.txt",
                                                 "/B/4.txt"}));
}

TEST_F(EnqueueTest, AFailureInTheMiddleOfAWalkKeepsWhatWasMadeBeforeItAndAddsNothing) {
  for (const char* file : {"/A/1.txt", "/A/B/2.txt", "/A/C/3.txt", "/A/D/4.txt", "/A/B/E/5.txt"})
    serve(file, 10);
  // One item is queued beforehand, so the checks below compare with a list and an id counter that
  // are already in use.
  ASSERT_TRUE(enqueue({{"/A/1.txt", false, 10}}));
  const auto before = next_id();
  struct Case {
    const char* name;
    bool file_in_the_way;  // a file where the local folder A/B goes
    api::AppErrorKind kind;
  };
  // In the second case two things fail in the same step, making A/B and listing A/C; the expected
  // kind is Io, not Http.
  for (const Case& test :
       {Case{"listing of A/C fails", false, api::AppErrorKind::Http},
        Case{"A/B cannot be made, then A/C fails", true, api::AppErrorKind::Io}}) {
    SCOPED_TRACE(test.name);
    // Removes what the round before left behind, so each case starts without a local A and the
    // folders found afterwards come from its own walk.
    fs::remove_all(local("A"));
    if (test.file_in_the_way)
      write_file(local("A/B"), "in the way");
    server_->add_fault(Endpoint::Dirs, Fault::status(500).for_path("/A/C"), Repeat::always());
    // The server's count runs on across both cases, so only the difference belongs to this walk.
    const std::size_t listings = server_->count(Endpoint::Dirs);
    const auto count = enqueue({{"/A", true, 0}});
    // Clearing the faults also drops the stall set in the constructor; without putting it back,
    // file requests would be answered and items could download.
    server_->clear_faults();
    server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased),
                       Repeat::always());
    ASSERT_FALSE(count);
    // The folder made just before the failure is the local step that ran beside the failing
    // listing: its own failure comes first.
    EXPECT_EQ(count.error().kind(), test.kind) << count.error();
    EXPECT_EQ(server_->count(Endpoint::Dirs) - listings, 3U);  // A, A/B, A/C and no more
    EXPECT_EQ(rows().size(), 1U);
    EXPECT_EQ(next_id(), before);
    EXPECT_TRUE(fs::is_directory(local("A")));
    // In the second case A/B still exists, but as the plain file that stood in the way.
    EXPECT_EQ(fs::is_directory(local("A/B")), !test.file_in_the_way);
    EXPECT_FALSE(fs::exists(local("A/C")));
    EXPECT_FALSE(fs::exists(local("A/D")));
  }
}

TEST_F(EnqueueTest, TheRootGoesIntoAFolderNamedUnderscoreAndItsUploadAreaIsWalked) {
  serve("/Upload/u1/song.mp3", 10);
  serve("/top.txt", 10);
  // The root has no name of its own to use for a local folder, hence "_". Reached from here,
  // /Upload is walked like other folders, while picking /Upload itself gives nothing.
  const auto count = enqueue({{"/", true, 0}});
  ASSERT_TRUE(count) << count.error();
  const auto all = remotes();
  EXPECT_NE(std::find(all.begin(), all.end(), "/Upload/u1/song.mp3"), all.end());
  EXPECT_EQ(all.back(), "/Upload/u1/song.mp3");  // the deepest level comes last
  EXPECT_EQ(rows()[0].remote, "/top.txt");
  EXPECT_EQ(rows()[0].local, local("_/top.txt"));
}

TEST_F(EnqueueTest, AFailingListingAddsNothingAndKeepsTheIds) {
  serve("/A/B/1.txt", 10);
  serve("/first.txt", 10);
  ASSERT_TRUE(enqueue({{"/first.txt", false, 10}}));
  const auto before = next_id();
  // Unlike a 403, which only leaves out the folder concerned, a 404 or a lost connection on a
  // subfolder ends the whole enqueue.
  for (Fault fault :
       {Fault::status(404).for_path("/A/B"), Fault::drop_connection().for_path("/A/B")}) {
    // Always: a dropped keep-alive connection is tried once more by the HTTP library itself.
    server_->add_fault(Endpoint::Dirs, std::move(fault), Repeat::always());
    const auto count = enqueue({{"/A", true, 0}});
    server_->clear_faults();
    // clear_faults() took the constructor's stall away too, so it is set again before the next
    // round.
    server_->add_fault(Endpoint::Files, Fault::stalled_head(Fault::kUntilReleased),
                       Repeat::always());
    ASSERT_FALSE(count);
    EXPECT_EQ(rows().size(), 1U);
    EXPECT_EQ(next_id(), before);
    // The folder for /A was made before /A/B was listed, and the failure does not take it back.
    EXPECT_TRUE(fs::is_directory(local("A")));
  }
}

TEST_F(EnqueueTest, AnEmptyPickCreatesTheFolderAndRepliesZero) {
  // Two levels of the target are missing, and both are made although no item will use them.
  const auto count = enqueue({}, target_.path() / "neu" / "tief");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0U);
  EXPECT_TRUE(fs::is_directory(target_.path() / "neu" / "tief"));
  // The list counts as changed even though no item was added.
  EXPECT_TRUE(manager().with_queue([](downloads::DownloadQueue& queue) { return queue.changed; }));
}

TEST_F(EnqueueTest, HostileNamesFromTheServerNeverLeaveTheTargetFolder) {
  const std::string long_name(300, 'n');
  // "..", ".", the empty name and "a/b" give no item at all. The others are kept under altered
  // names: backslashes and control characters turn into underscores, and CON gets one in front.
  server_->add_fault(Endpoint::Dirs, listing({{"..", true},
                                              {".", true},
                                              {"", false},
                                              {"a/b", false},
                                              {"..\\..\\evil", false},
                                              {"CON", false},
                                              {"tab\tand\x01", false},
                                              {long_name + ".mp3", false},
                                              {"ok", true}})
                                         .for_path("/Evil"));
  // A proper folder beside the refused names is still walked; its file comes last because it lies
  // one level deeper.
  server_->add_fault(Endpoint::Dirs, listing({{"deep.txt", false}}).for_path("/Evil/ok"));
  const auto count = enqueue({{"/Evil", true, 0}});
  ASSERT_TRUE(count) << count.error();
  std::vector<std::string> names;
  for (const auto& row : rows()) {
    const fs::path relative = fs::relative(row.local, target_.path());
    EXPECT_FALSE(relative.empty());
    EXPECT_NE(*relative.begin(), "..") << row.local;
    // A path equal to its normal form has no "." or ".." part left that could lead elsewhere.
    EXPECT_EQ(row.local.lexically_normal(), row.local) << row.local;
    // The long name has 300 + 4 = 304 bytes. It is cut to 250 with its extension kept, which
    // leaves 246 times "n" and ".mp3".
    EXPECT_LE(row.local.filename().native().size(), 250U);
    names.push_back(relative.native());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Evil/.._.._evil", "Evil/_CON", "Evil/tab_and_",
                                             "Evil/" + std::string(246, 'n') + ".mp3",
                                             "Evil/ok/deep.txt"}));
}

TEST_F(EnqueueTest, AFolderThatContainsItselfEndsWithAClearError) {
  // Every listing names one more subfolder, so /Loop/again/again and so on has no end of its own;
  // only the bound on nesting stops the walk.
  server_->add_fault(Endpoint::Dirs, listing({{"again", true}}), Repeat::always());
  const auto count = enqueue({{"/Loop", true, 0}});
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().kind(), api::AppErrorKind::Other);
  EXPECT_TRUE(count.error().detail().starts_with("Ordner zu tief verschachtelt")) << count.error();
  EXPECT_TRUE(rows().empty());
}

TEST_F(EnqueueTest, FoldersThatDoubleAtEveryLevelEndAtTheFolderBound) {
  // The levels hold 1, 2, 4, 8, 16 and 32 folders. The first five make 31, so the bound of 50 is
  // met within the sixth level, where the nesting is still shallow.
  server_->add_fault(Endpoint::Dirs, listing({{"x", true}, {"y", true}}), Repeat::always());
  std::vector<EnqueueItem> picked{{"/Loop", true, 0}};
  const auto files = run(downloads::collect_remote_files(api(), runtime_, picked, target_.path(),
                                                         downloads::WalkLimits{64, 50}));
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().detail(), "Zu viele Ordner (mehr als 50): /Loop");
  // Exactly 50 folders are asked for; the bound ends the walk before a 51st request goes out.
  EXPECT_EQ(server_->count(Endpoint::Dirs), 50U);
}

TEST_F(EnqueueTest, TheConflictRuleSkipsRenamesOrReplaces) {
  write_file(local("exists.txt"), "mine");
  fs::create_directories(local("folder.txt"));
  // Rename: an existing file, a folder, a name picked twice, a candidate held by a queued item.
  settings_.on_conflict = settings::OnConflict::Rename;
  // This first enqueue builds the manager from settings_, so the rule had to be set before it;
  // later changes go through downloads_apply_settings. The three twice.txt files have no local
  // file yet: the second avoids the name held by the first queued item, and the third avoids both
  // names, ending at "twice (2).txt".
  ASSERT_TRUE(enqueue({{"/exists.txt", false, 1},
                       {"/folder.txt", false, 1},
                       {"/twice.txt", false, 1},
                       {"/x/twice.txt", false, 1},
                       {"/y/twice.txt", false, 1}}));
  std::vector<fs::path> locals;
  for (const auto& row : rows())
    locals.push_back(row.local);
  EXPECT_EQ(locals, (std::vector<fs::path>{local("exists (1).txt"), local("folder (1).txt"),
                                           local("twice.txt"), local("twice (1).txt"),
                                           local("twice (2).txt")}));
  // Skip: the existing file and the queued path give skipped items, counted in the reply.
  downloads::downloads_apply_settings(manager(), 2, settings::OnConflict::Skip, 0);
  // exists.txt is taken on disk, twice.txt only by a queued item; either is enough to skip, and
  // both skipped items count in the reply of 2.
  const auto skipped = enqueue({{"/exists.txt", false, 1}, {"/z/twice.txt", false, 1}});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, 2U);
  EXPECT_EQ(rows()[5].state, DownloadState::Skipped);
  EXPECT_EQ(rows()[5].local, local("exists.txt"));
  EXPECT_EQ(rows()[6].state, DownloadState::Skipped);
  // Replace: a second active item with the same path is queued.
  downloads::downloads_apply_settings(manager(), 2, settings::OnConflict::Replace, 0);
  ASSERT_TRUE(enqueue({{"/w/twice.txt", false, 1}}));
  // Rows 0 to 4 come from the renames and 5 and 6 from the skips, so 7 is the replacing item. It
  // shares its local path with row 2, which is still in the list.
  EXPECT_EQ(rows()[7].state, DownloadState::Queued);
  EXPECT_EQ(rows()[7].local, local("twice.txt"));
  // Queueing under Replace leaves files alone; the workers are stalled, so nothing has been
  // written over this one.
  EXPECT_EQ(read_file(local("exists.txt")), "mine");
}

TEST_F(EnqueueTest, ALogoutWhileFilesAreCollectedAddsNothing) {
  serve("/A/1.txt", 10);
  serve("/A/B/2.txt", 10);
  // During the first listing, and during the second one while the first folder's files are
  // prepared beside it.
  for (const auto& [stalled, listed] :
       std::vector<std::pair<std::string, std::size_t>>{{"/A", 1}, {"/A/B", 2}}) {
    SCOPED_TRACE(stalled);
    const std::size_t listings = server_->count(Endpoint::Dirs);
    server_->add_fault(Endpoint::Dirs,
                       Fault::stalled_head(Fault::kUntilReleased).for_path(stalled));
    // Carries the reply from the runtime's thread to the test, which has to go on meanwhile to
    // pause and release.
    std::promise<api::Result<std::uint64_t>> result;
    auto shared = shared_manager();
    // The manager and the folder are parameters taken by value, so the coroutine owns them; the
    // promise is a reference and has to outlive it.
    auto body = [](std::shared_ptr<downloads::DownloadManager> m, fs::path folder,
                   std::promise<api::Result<std::uint64_t>>& out) -> runtime::Task<void> {
      std::vector<EnqueueItem> items{EnqueueItem{"/A", true, 0}};
      out.set_value(co_await downloads::downloads_enqueue(m, std::move(items), folder));
    };
    runtime_.spawn(body(shared, target_.path(), result));
    // The pause must fall into the middle of the walk, so the test first waits until the stalled
    // listing has arrived.
    ASSERT_TRUE(
        wait_for([&](const auto&) { return server_->count(Endpoint::Dirs) == listings + listed; }));
    // Pausing comes before the release: the other way round the walk could finish and add its
    // files first. Once paused, the enqueue under way answers NotLoggedIn and adds nothing.
    downloads::downloads_pause_all(*shared);
    server_->release_stalls();
    const auto count = result.get_future().get();
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().kind(), api::AppErrorKind::NotLoggedIn);
    EXPECT_TRUE(rows().empty());
  }
}

TEST_F(EnqueueTest, ATargetHoldingNulIsRefused) {
  store::StoreService store(runtime_);
  // The NUL is added as a one-character string because a literal would end at it. The pick is
  // empty, so the refusal can only come from the target.
  const auto count = run(downloads::enqueue_command(
      store, shared_manager(), {}, (target_.path() / "a").native() + std::string(1, '\0') + "b"));
  ASSERT_FALSE(count);
  // "a" is the folder that would appear if the path were cut off at the NUL.
  EXPECT_FALSE(fs::exists(target_.path() / "a"));
}

}  // namespace
}  // namespace quenbar::testing
