#pragma once

// What the transfer benchmarks share: clients run as child processes of the driver, so that each
// one's CPU time and peak memory are its own (wait4's rusage), a large test file, and curl's
// bearer token for the local archive server.

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_server.hpp"

namespace quenbar::bench {

struct Measured {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_rss_kib = 0;
  int exit_code = -1;
};

// Runs argv as a child and measures it.
Measured run_child(const std::vector<std::string>& argv);

// The run with the median wall time of several.
Measured median(std::vector<Measured> runs);

// Flushes earlier output, so that one client's written data is not written back while the next
// one runs.
void settle();

// A file of pseudo-random bytes (the same for every run).
void write_test_file(const std::filesystem::path& path, std::uint64_t size);

// A token for curl, fetched with curl itself.
std::string bearer_token(const testing::ArchiveServer& server, const std::filesystem::path& ca,
                         const std::string& user, const std::string& password);

// Prints the program's figures beside curl's and their ratios.
void report(const char* what, std::uint64_t bytes, const Measured& ours, const Measured& curl);

}  // namespace quenbar::bench
