/*
 * Times child processes, and prepares and checks the files they transfer. run_child starts a
 * command and returns its wall time, CPU time, peak memory and exit code as one Measured; a caller
 * gathers these over several rounds and passes them to median. Test files are written and compared
 * in 1 MiB blocks, so a large one is not held in memory whole. The functions share no state, and
 * settle belongs before a timed run.
 */
#pragma once

// What the transfer benchmarks share: child processes measured by wait4, medians, a test file of
// random bytes, and a bearer token for curl.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/archive_server.hpp"

namespace quenbar::bench {

struct Measured {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_rss_kib = 0;
  // Stays -1 until a child has been waited for; run_child then stores a value from 0 up.
  int exit_code = -1;
};

inline double to_seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs argv as a child and measures it.
inline Measured run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu_seconds = to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
  m.peak_rss_kib = usage.ru_maxrss;
  // A child killed by signal 9 gives 128 + 9 = 137.
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

// The run with the median wall time of several.
inline Measured median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  // The runs must not be empty. Three give index 1; four give index 2, the slower of the middle
  // two.
  return runs[runs.size() / 2];
}

// Flushes earlier output, so that one client's written data is not written back while the next
// one runs.
inline void settle() {
  ::sync();
}

inline void write_test_file(const std::filesystem::path& path, std::uint64_t size,
                            unsigned seed = 42) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The last block is cut to what is left: 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB. Size 0
  // leaves an empty file.
  for (std::uint64_t written = 0; written < size; written += 1 << 20) {
    for (auto& word : block)
      word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(1 << 20, size - written)));
  }
}

inline std::string bearer_token(const testing::ArchiveServer& server,
                                const std::filesystem::path& ca, const std::string& user,
                                const std::string& password) {
  const std::string command = "curl -s --cacert " + ca.string() + " -u " + user + ":" + password +
                              " " + server.base_url() + "/api/v2/user/token";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string reply;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    reply.append(buffer, n);
  pclose(pipe);
  const auto start = reply.find("\":\"");
  return reply.substr(start + 3, reply.rfind('"') - start - 3);
}

inline bool files_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    // The counts are compared first, and then just that many bytes: after a short read the rest of
    // the buffer still holds the previous block.
    if (left.gcount() != right.gcount() ||
        !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
      return false;
    if (left.gcount() == 0)
      return true;
  }
}

}  // namespace quenbar::bench
