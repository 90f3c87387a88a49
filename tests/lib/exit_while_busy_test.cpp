// The end of the process while transfers run: exit() with the loop's code, and no thread of the
// runtime or of the HTTP client touches what exit() has destroyed (exit_while_busy_main.cpp).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "store/temp_env.hpp"
#include "support/archive_server.hpp"

extern char** environ;

namespace quenbar::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string errors;
};

Outcome run_helper(const std::string& base_url, const std::filesystem::path& ca_file,
                   const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = EXIT_WHILE_BUSY_PATH;
  std::string url = base_url;
  std::string ca = ca_file.string();
  char* argv[] = {program.data(), url.data(), ca.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawned != 0)
    return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = status;
  outcome.errors = read_file(log);
  return outcome;
}

TEST(ExitWhileBusy, EndsWithTheCodeGivenAndTouchesNothingThatExitDestroyed) {
  TempDir scratch;
  const auto folder = scratch.path() / "archive";
  std::filesystem::create_directories(folder / "Musik");
  std::filesystem::create_directories(folder / "Upload");
  {
    std::ofstream big(folder / "Musik" / "big.flac", std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 64; ++i)
      big << block;
  }
  ArchiveServerOptions options;
  options.root = folder;
  ArchiveServer server(options);
  server.add_fault(Endpoint::Upload, Fault::slow_reader(64 * 1024), Repeat::always());
  const auto ca_file = scratch.path() / "ca.pem";
  write_file(ca_file, server.ca_pem());
  // The race is short; a few rounds make a fault show reliably.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const Outcome outcome = run_helper(server.base_url(), ca_file, scratch.path() / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(outcome.status)) << "status " << outcome.status << "\n" << outcome.errors;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
  }
}

}  // namespace
}  // namespace quenbar::testing
