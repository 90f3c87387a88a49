// Faults that must lose nothing: the client killed in the middle of a download, a full disk, the
// server restarting under five downloads, and a storm of server errors and dropped connections.
// Every finished file is compared byte for byte with the server's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "api/app_error.hpp"
#include "downloads/worker.hpp"
#include "downloads_fixture.hpp"
#include "store/file_size_limit.hpp"

// POSIX leaves this declaration to the program; the spawned child gets the test's environment
// through it.
extern char** environ;

namespace quenbar::testing {
namespace {

using downloads::DownloadState;
using namespace std::chrono_literals;

constexpr std::size_t KiB = 1024;

class FaultsTest : public DownloadsFixture {
 protected:
  // Gives 0 when the size cannot be read, so a part file that is not there yet counts as empty and
  // the helper can be polled without throwing.
  std::uint64_t part_size(const std::string& name) {
    std::error_code error;
    const auto size = std::filesystem::file_size(local(name + ".part"), error);
    return error ? 0 : size;
  }

  // Waits until every item has ended, moving the test's clock past each retry wait.
  bool finish_all() {
    // The clock is moved inside the polled condition, so each round can start the next retry and
    // waits that are set later are passed as well. An empty list counts as finished.
    return wait_for([&](const auto& items) {
      bool active = false;
      for (const auto& copy : items)
        active =
            active || copy.state == DownloadState::Queued || copy.state == DownloadState::Running;
      // Jumps exactly to the next deadline: with the clock at 3 s and a deadline at 5 s it moves
      // on by 2 s. Without a pending deadline the work is left to run in real time.
      if (active && clock_.next_deadline())
        clock_.advance(*clock_.next_deadline() - clock_.now());
      return !active;
    });
  }

  // The Range headers of the file requests for one remote path, in order ("" for none).
  std::vector<std::string> ranges_of(const std::string& remote_path) {
    std::vector<std::string> result;
    for (const auto& request : server_->requests()) {
      if (request.endpoint == Endpoint::Files && request.query_value("path") == remote_path)
        result.push_back(request.header("Range").value_or(""));
    }
    return result;
  }
};

TEST_F(FaultsTest, KilledInTheMiddleTheNextRunContinuesFromThePartFile) {
  const std::string data = serve("/big.bin", 4 * 1024 * KiB);
  // The body stops after 1 MiB of 4 MiB and stays open, so the child cannot finish before it is
  // killed.
  server_->add_fault(Endpoint::Files, Fault::stalled_body(1024 * KiB, Fault::kUntilReleased));
  // Lies beside the target folder, not in it, and carries its name to stay distinct; the target is
  // searched file by file at the end.
  const auto ca_file = target_.path() / ".." / (target_.path().filename().string() + "-ca.pem");
  write_file(ca_file, server_->ca_pem());

  const std::string url = server_->base_url();
  const std::string ca = ca_file.string();
  const std::string folder = target_.path().string();
  // The program's own path and then the six arguments in the order the child reads them, which
  // makes the argc of 7 it insists on.
  std::vector<std::string> args = {
      QUENBAR_DOWNLOAD_CHILD, url, ca, kUser, kPassword, "/big.bin", folder};
  // posix_spawn takes pointers to writable characters. They point into args, which must therefore
  // stay unchanged until the child is spawned; a null pointer ends the list.
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child's standard error goes to a file, which is checked for secrets at the end.
  const auto stderr_file = target_.path() / ".." / (target_.path().filename().string() + "-stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is standard error; the file is emptied if it exists and is open to its owner
  // only.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, QUENBAR_DOWNLOAD_CHILD, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  // The child has written a good part of what the stalled body sent when it is killed.
  const bool written = wait_for([&](const auto&) { return part_size("big.bin") >= 512 * KiB; });
  ::kill(child, SIGKILL);
  // Waiting makes sure the child is gone, so its part file no longer grows when it is measured
  // below.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Both helper files are removed before the first ASSERT that could end the test early.
  std::filesystem::remove(ca_file);
  const std::string child_stderr = read_file(stderr_file);
  std::filesystem::remove(stderr_file);
  ASSERT_TRUE(written);
  // A normal exit would mean that the child ended by itself and was not cut off.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  server_->release_stalls();
  // Forgets the child's requests, so the Range headers checked below belong to the second run
  // alone.
  server_->clear_requests();

  // Measured before queueing, because the resumed download appends to the part file and it is gone
  // once the item is done.
  const std::uint64_t kept = part_size("big.bin");
  const auto id = enqueue_file("/big.bin", data.size());
  ASSERT_TRUE(wait_state(id, DownloadState::Done)) << item(id)->error.value_or("");
  EXPECT_EQ(read_file(local("big.bin")), data);
  EXPECT_FALSE(std::filesystem::exists(local("big.bin.part")));
  // One request is expected, starting kResumeCheckBytes before the end of what was kept, so that
  // last stretch is sent again and the rest of the part file is not.
  EXPECT_EQ(ranges_of("/big.bin"),
            std::vector<std::string>{
                "bytes=" + std::to_string(kept - downloads::kResumeCheckBytes) + "-"});

  // Neither the password nor a token the server issued stands in what the client wrote.
  std::vector<std::string> secrets = {kPassword};
  for (const auto& request : server_->requests()) {
    const auto authorization = request.header("Authorization").value_or("");
    // Skips the 7 characters of "Bearer " to get the bare token.
    if (authorization.starts_with("Bearer "))
      secrets.push_back(authorization.substr(7));
  }
  // Without at least one token beside the password, the search below would prove nothing about
  // tokens.
  EXPECT_GT(secrets.size(), 1U);
  for (const auto& secret : secrets) {
    EXPECT_EQ(child_stderr.find(secret), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target_.path()))
      EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
  }
}

TEST_F(FaultsTest, HostileNamesAreDownloadedInsideTheTargetFolder) {
  const std::string long_name = std::string(300, 'n') + ".mp3";
  const std::vector<std::string> names = {"..\\..\\evil", "CON",  "tab\tand\x01",
                                          "nul.txt",      " .. ", long_name};
  nlohmann::json listing = nlohmann::json::array();
  for (const auto& name : names)
    listing.push_back({{"name", name}, {"size", 5}, {"mode", 0420U}});
  server_->add_fault(Endpoint::Dirs, Fault::status(200, listing.dump()).for_path("/Evil"),
                     Repeat::always());
  for (const auto& name : names) {
    // A name too long for the server's own disk comes from a fault instead.
    if (name == long_name)
      server_->add_fault(Endpoint::Files, Fault::status(200, "hello").for_path("/Evil/" + name));
    else
      write_file(archive_.path() / "Evil" / name, "hello");
  }
  // The download goes one level below the folder that is searched, so a file that climbed out of
  // inner would show up in the list.
  const auto inner = target_.path() / "inner";
  const auto count = enqueue({{"/Evil", true, 0}}, inner);
  ASSERT_TRUE(count) << count.error();
  ASSERT_TRUE(finish_all());
  for (const auto& copy : downloads::downloads_snapshot(manager()))
    EXPECT_EQ(copy.state, DownloadState::Done) << copy.error.value_or("");

  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(target_.path())) {
    if (entry.is_regular_file()) {
      written.push_back(std::filesystem::relative(entry.path(), target_.path()).native());
      EXPECT_EQ(read_file(entry.path()), "hello");
    }
  }
  // Directory iteration has no fixed order, so the paths are sorted to match the expected list. In
  // it " .. " has become "_" and nul.txt, like CON, has got an underscore in front.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written,
            (std::vector<std::string>{
                "inner/Evil/.._.._evil", "inner/Evil/_", "inner/Evil/_CON", "inner/Evil/_nul.txt",
                "inner/Evil/" + std::string(246, 'n') + ".mp3", "inner/Evil/tab_and_"}));
}

TEST_F(FaultsTest, AFullDiskEndsTheItemInErrorAndKeepsWhatWasWritten) {
  const std::string small = serve("/small.bin", 100 * KiB, 2);
  serve("/big.bin", 4 * 1024 * KiB);
  const auto settings_file = target_.path() / "settings.json";
  write_file(settings_file, "{\"settings\":{\"parallel\":2}}");
  settings_.parallel = 2;

  std::optional<downloads::DownloadItem> big;
  std::optional<downloads::DownloadItem> done;
  {
    // The limit holds for the whole process, so nothing is checked until it is lifted.
    FileSizeLimit limit(1024 * KiB);
    // At 100 KiB the small file stays below the limit of 1 MiB and must finish, while the 4 MiB
    // one runs into it.
    const auto small_id = enqueue_file("/small.bin", small.size());
    const auto big_id = enqueue_file("/big.bin", 4 * 1024 * KiB);
    wait_for([&](const auto&) {
      return item(big_id)->state == DownloadState::Error &&
             item(small_id)->state == DownloadState::Done;
    });
    // The items are copied while the limit holds and examined after it is lifted, since a failing
    // check writes output of its own.
    big = item(big_id);
    done = item(small_id);
  }
  EXPECT_EQ(big->state, DownloadState::Error);
  // Exceeding the size limit gives EFBIG, number 27 on Linux, in place of the ENOSPC of a disk
  // that is really full.
  EXPECT_EQ(big->error, api::app_error_display(api::AppError::io("File too large (os error 27)")));
  // Everything up to the limit stays in the part file, 1048576 bytes, and the next check finds
  // them equal to the start of the served file.
  EXPECT_EQ(part_size("big.bin"), 1024 * KiB);
  EXPECT_EQ(read_file(local("big.bin.part")),
            read_file(archive_.path() / "big.bin").substr(0, 1024 * KiB));
  EXPECT_EQ(done->state, DownloadState::Done);
  EXPECT_EQ(read_file(local("small.bin")), small);
  EXPECT_EQ(read_file(settings_file), "{\"settings\":{\"parallel\":2}}");
}

TEST_F(FaultsTest, TheServerRestartingUnderFiveDownloadsLosesNothing) {
  // A server whose CA and port the restarted one takes over.
  ArchiveServerOptions options;
  options.root = archive_.path();
  options.username = kUser;
  options.password = kPassword;
  // The CA is kept in options, so the second server presents a certificate that the client already
  // accepts.
  options.ca = TestCa::create();
  server_ = std::make_unique<ArchiveServer>(options);
  // Read back from the running server, so that the restarted one listens where the client expects
  // it.
  options.port = server_->port();
  // The client has to be replaced before the first enqueue, because manager() keeps a plain
  // pointer to the one it finds then.
  api_ = make_client(config_for(server_->base_url()));
  log_in();
  settings_.parallel = 5;

  std::vector<std::string> data;
  for (unsigned i = 0; i < 5; ++i)
    data.push_back(serve("/f" + std::to_string(i) + ".bin", 2 * 1024 * KiB, i + 1));
  // One stall for each of the five downloads; each gets 256 KiB of its 2 MiB and then waits.
  server_->add_fault(Endpoint::Files, Fault::stalled_body(256 * KiB, Fault::kUntilReleased),
                     Repeat::times(5));
  std::vector<std::uint64_t> ids;
  for (unsigned i = 0; i < 5; ++i)
    ids.push_back(enqueue_file("/f" + std::to_string(i) + ".bin", data[i].size()));
  // Each download must have at least 128 KiB on disk, so the restart meets all five in the middle.
  ASSERT_TRUE(wait_for([&](const auto&) {
    for (unsigned i = 0; i < 5; ++i) {
      if (part_size("f" + std::to_string(i) + ".bin") < 128 * KiB)
        return false;
    }
    return true;
  }));

  // The old server must be gone before the new one is built, or both would want the same port.
  server_.reset();  // closes every connection in the middle of its body
  server_ = std::make_unique<ArchiveServer>(options);
  ASSERT_TRUE(finish_all());
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(item(ids[i])->state, DownloadState::Done) << item(ids[i])->error.value_or("");
    EXPECT_EQ(read_file(local("f" + std::to_string(i) + ".bin")), data[i]);
  }
}

TEST_F(FaultsTest, AStormOfServerErrorsAndDroppedConnectionsIsRiddenOut) {
  settings_.parallel = 5;
  std::vector<std::string> data;
  for (unsigned i = 0; i < 5; ++i) {
    const std::string path = "/s" + std::to_string(i) + ".bin";
    data.push_back(serve(path, 512 * KiB, i + 7));
    // Three faults, the retries an item has: the fourth try gets the file.
    server_->add_fault(Endpoint::Files, Fault::status(503).for_path(path));
    // The three faults strike one path in turn: an error status, a connection dropped without an
    // answer, and a body that ends after 100 of 512 KiB.
    server_->add_fault(Endpoint::Files, Fault::drop_connection().for_path(path));
    server_->add_fault(Endpoint::Files, Fault::short_body(100 * KiB).for_path(path));
  }
  std::vector<std::uint64_t> ids;
  for (unsigned i = 0; i < 5; ++i)
    ids.push_back(enqueue_file("/s" + std::to_string(i) + ".bin", data[i].size()));
  // No retry wait is slept through: finish_all() moves the manual clock past each one.
  ASSERT_TRUE(finish_all());
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(item(ids[i])->state, DownloadState::Done) << item(ids[i])->error.value_or("");
    EXPECT_EQ(read_file(local("s" + std::to_string(i) + ".bin")), data[i]);
    // Three failed requests and the good one make 4; more would mean an extra try, fewer a fault
    // that was not met.
    EXPECT_EQ(ranges_of("/s" + std::to_string(i) + ".bin").size(), 4U);
  }
}

}  // namespace
}  // namespace quenbar::testing
