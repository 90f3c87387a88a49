/*
 * Measures commands as child processes and prints two clients' results side by side. run_child
 * fills a Measured from the kernel's accounting for that child, median picks one out of several,
 * and report turns a pair into rates and ratios. write_test_file and bearer_token come before the
 * runs, as they make the data and the token that the clients use.
 */
#include "bench_support.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace quenbar::bench {

namespace {

double to_seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

Measured run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // execvp finds the end of the argument list by this null. The other pointers borrow from argv's
  // strings, which stay alive through the wait.
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // User and system time together, so kernel work on sockets and files counts too. With several
  // threads the sum can exceed the wall time.
  m.cpu_seconds = to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
  m.peak_rss_kib = usage.ru_maxrss;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

Measured median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

void settle() {
  ::sync();
}

void write_test_file(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::uint64_t written = 0; written < size; written += 1 << 20) {
    for (auto& word : block)
      word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(1 << 20, size - written)));
  }
}

std::string bearer_token(const testing::ArchiveServer& server, const std::filesystem::path& ca,
                         const std::string& user, const std::string& password) {
  const std::string command = "curl -s --cacert " + ca.string() + " -u " + user + ":" + password +
                              " " + server.base_url() + "/api/v2/user/token";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string reply;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    reply.append(buffer, n);
  pclose(pipe);
  // The result runs from after the first quote-colon-quote to the last quote of the reply. For
  // {"k":"abc"} start is 3 and the last quote is at 9, so 3 characters from index 6 give abc.
  const auto start = reply.find("\":\"");
  return reply.substr(start + 3, reply.rfind('"') - start - 3);
}

void report(const char* what, std::uint64_t bytes, const Measured& ours, const Measured& curl) {
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%s: %.0f MiB\n", what, mib);
  std::printf("  program: %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / ours.seconds,
              ours.cpu_seconds, ours.peak_rss_kib, ours.exit_code);
  std::printf("  curl:    %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / curl.seconds,
              curl.cpu_seconds, curl.peak_rss_kib, curl.exit_code);
  // Both moved the same bytes, so throughput reduces to inverted times: 4 s for curl against 5 s
  // for the program gives 0.800. Above 1 favours the program there, below 1 does for cpu and
  // memory.
  std::printf("  ratio:   throughput %.3f  cpu %.3f  memory %.3f\n", curl.seconds / ours.seconds,
              ours.cpu_seconds / curl.cpu_seconds,
              static_cast<double>(ours.peak_rss_kib) / static_cast<double>(curl.peak_rss_kib));
}

}  // namespace quenbar::bench
