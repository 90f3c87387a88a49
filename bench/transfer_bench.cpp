// transfer_bench: measures the program's file download and upload against curl on the same local
// archive server, in one run.
//
//   transfer_bench [--size-mib N] [--rounds R] [--only download|parallel|upload]
//                  (defaults 1024, 3, all)
//
// The driver hosts the local archive server in its own process and runs every client as a child
// process, so each client's CPU time and peak memory are its own (wait4's rusage). The program's
// client streams request_file to disk the way a download does (body chunks written on the blocking
// pool while the next ones arrive), five such downloads at once, and sends a file with
// upload_file from a file body stream; curl runs as `curl -o FILE`, `curl --parallel` with five
// files, `curl --data-binary @FILE` and `curl -T FILE -X POST`.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "bench_process.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/archive_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench";
constexpr std::size_t kUploadChunk = 256 * 1024;

using quenbar::bench::Measured;
using quenbar::bench::median;
using quenbar::bench::run_child;
using quenbar::bench::settle;
using quenbar::bench::write_test_file;

// The file as a request body, read in chunks on the blocking pool.
class FileBody final : public quenbar::http::BodySource {
 public:
  FileBody(quenbar::runtime::Runtime& runtime, const fs::path& path)
      : runtime_(runtime), file_(std::fopen(path.c_str(), "rb")) {}
  ~FileBody() override {
    if (file_)
      std::fclose(file_);
  }
  quenbar::runtime::Task<quenbar::Expected<std::string, std::string>> next_chunk() override {
    std::string chunk = co_await runtime_.blocking([this] {
      std::string buffer(kUploadChunk, '\0');
      buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file_));
      return buffer;
    });
    co_return chunk;
  }

 private:
  quenbar::runtime::Runtime& runtime_;
  std::FILE* file_;
};

// Streams one file to disk the way a download does: body chunks written on the blocking pool
// while the next ones arrive.
quenbar::runtime::Task<int> download_to(quenbar::api::ApiClient& api,
                                        quenbar::runtime::Runtime& runtime, std::string remote,
                                        fs::path local) {
  auto response = co_await api.request_file(remote, 0);
  if (!response || response->status() != 200)
    co_return 5;
  std::FILE* out = std::fopen(local.c_str(), "wb");
  for (;;) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) {
      std::fclose(out);
      co_return 6;
    }
    if (!*chunk)
      break;
    std::string data = std::move(**chunk);
    co_await runtime.blocking([&] { std::fwrite(data.data(), 1, data.size(), out); });
  }
  std::fclose(out);
  co_return 0;
}

quenbar::runtime::Task<void> count_failure(quenbar::runtime::Task<int> transfer,
                                           std::atomic<int>& failed) {
  // Not inside the condition: g++ 12 miscompiles a co_await in a conditional expression.
  const int result = co_await std::move(transfer);
  if (result != 0)
    ++failed;
}

// Child mode: one transfer (or, with --client-parallel, several at once) with the program's
// client. Exit code 0 on success.
int client_main(const std::string& mode, const std::string& base_url, const fs::path& ca,
                const std::string& remote, const fs::path& local) {
  std::ifstream ca_in(ca);
  quenbar::http::ServerConfig config;
  config.base_url = base_url;
  config.root_certificates_pem.assign(std::istreambuf_iterator<char>(ca_in), {});
  quenbar::runtime::Runtime runtime;
  auto http = quenbar::http::Client::create(runtime, config);
  if (!http)
    return 3;
  quenbar::api::ApiClient api(std::move(*http), quenbar::runtime::SteadyClock::instance());
  if (!runtime.block_on(api.login_and_store_session(kUser, kPassword)))
    return 4;

  if (mode == "--client-download")
    return runtime.block_on(download_to(api, runtime, remote, local));
  if (mode == "--client-parallel") {
    // remote lists the files, separated by commas; each goes into the folder `local`.
    std::vector<quenbar::runtime::JoinHandle> downloads;
    std::atomic<int> failed{0};
    std::size_t start = 0;
    while (start < remote.size()) {
      const std::size_t comma = std::min(remote.find(',', start), remote.size());
      const std::string one = remote.substr(start, comma - start);
      downloads.push_back(runtime.spawn(
          count_failure(download_to(api, runtime, one, local / fs::path(one).filename()), failed)));
      start = comma + 1;
    }
    for (const auto& download : downloads)
      download.wait_blocking();
    return failed.load() == 0 ? 0 : 6;
  }
  const auto size = fs::file_size(local);
  auto result = runtime.block_on(
      api.upload_file("ubench", remote, size, std::make_shared<FileBody>(runtime, local)));
  return result ? 0 : 7;
}

std::string bearer_token(const quenbar::testing::ArchiveServer& server, const fs::path& ca) {
  return quenbar::bench::bearer_token(server, ca, kUser, kPassword);
}

void report(const char* what, std::uint64_t bytes, const Measured& ours, const Measured& curl) {
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%s: %.0f MiB\n", what, mib);
  std::printf("  program: %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / ours.seconds,
              ours.cpu_seconds, ours.peak_rss_kib, ours.exit_code);
  std::printf("  curl:    %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / curl.seconds,
              curl.cpu_seconds, curl.peak_rss_kib, curl.exit_code);
  std::printf("  ratio:   throughput %.3f  cpu %.3f  memory %.3f\n", curl.seconds / ours.seconds,
              ours.cpu_seconds / curl.cpu_seconds,
              static_cast<double>(ours.peak_rss_kib) / static_cast<double>(curl.peak_rss_kib));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]).starts_with("--client-")) {
    return client_main(argv[1], argv[2], argv[3], argv[4], argv[5]);
  }
  std::uint64_t size_mib = 1024;
  int rounds = 3;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--size-mib")
      size_mib = std::stoull(argv[i + 1]);
    if (std::string(argv[i]) == "--rounds")
      rounds = std::max(1, std::stoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only")
      only = argv[i + 1];
  }
  const bool run_downloads = only.empty() || only == "download";
  const bool run_uploads = only.empty() || only == "upload";
  const bool run_parallel = only.empty() || only == "parallel";
  const std::uint64_t size = size_mib << 20;

  const fs::path work = fs::temp_directory_path() / ("quenbar-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "archive" / "Upload");
  std::printf("writing %llu MiB test file...\n", static_cast<unsigned long long>(size_mib));
  write_test_file(work / "archive" / "big.bin", size);

  quenbar::testing::ArchiveServerOptions options;
  options.root = work / "archive";
  options.username = kUser;
  options.password = kPassword;
  quenbar::testing::ArchiveServer server(options);
  const fs::path ca = work / "ca.pem";
  std::ofstream(ca) << server.ca_pem();
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string token = bearer_token(server, ca);

  // Downloads: each client writes its own copy; the page cache holds the source for both. The
  // two clients take turns, each round starting with the other one.
  std::vector<Measured> ours_downs, curl_downs;
  bool same = true;
  for (int round = 0; run_downloads && round < rounds; ++round) {
    auto ours = [&] {
      settle();
      ours_downs.push_back(run_child({self, "--client-download", server.base_url(), ca.string(),
                                      "/big.bin", (work / "ours.bin").string()}));
      same = same && fs::file_size(work / "ours.bin") == size;
      fs::remove(work / "ours.bin");
    };
    auto theirs = [&] {
      settle();
      curl_downs.push_back(
          run_child({"curl", "-s", "--http1.1", "--cacert", ca.string(), "-H",
                     "Authorization: Bearer " + token, "-o", (work / "curl.bin").string(),
                     server.base_url() + "/api/v2/user/files?path=%2Fbig.bin"}));
      fs::remove(work / "curl.bin");
    };
    if (round % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }
  Measured ours_down, curl_down;
  ours_down.exit_code = curl_down.exit_code = 0;
  if (run_downloads) {
    ours_down = median(ours_downs);
    curl_down = median(curl_downs);
    report("download (median of the rounds)", size, ours_down, curl_down);
    std::printf("  downloaded size correct: %s\n", same ? "yes" : "NO");
  }

  // Parallel downloads: five files of 200 MiB at once, through one client against curl's
  // --parallel, taking turns as above.
  if (run_parallel) {
    constexpr int kParallel = 5;
    constexpr std::uint64_t kParallelSize = 200ull << 20;
    std::string remotes;
    std::vector<std::string> curl_parallel = {"curl",
                                              "-s",
                                              "--http1.1",
                                              "--cacert",
                                              ca.string(),
                                              "-H",
                                              "Authorization: Bearer " + token,
                                              "--parallel",
                                              "--parallel-max",
                                              std::to_string(kParallel)};
    fs::create_directories(work / "ours-parallel");
    fs::create_directories(work / "curl-parallel");
    for (int i = 0; i < kParallel; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bin";
      write_test_file(work / "archive" / name, kParallelSize);
      remotes += (i > 0 ? "," : "") + ("/" + name);
      curl_parallel.push_back("-o");
      curl_parallel.push_back((work / "curl-parallel" / name).string());
      curl_parallel.push_back(server.base_url() + "/api/v2/user/files?path=%2F" + name);
    }
    std::vector<Measured> ours_parallel, curl_parallels;
    bool parallel_same = true;
    for (int round = 0; round < rounds; ++round) {
      auto ours = [&] {
        settle();
        ours_parallel.push_back(
            run_child({self, "--client-parallel", server.base_url(), ca.string(), remotes,
                       (work / "ours-parallel").string()}));
        for (int i = 0; i < kParallel; ++i) {
          const auto file = work / "ours-parallel" / ("p" + std::to_string(i) + ".bin");
          parallel_same = parallel_same && fs::exists(file) && fs::file_size(file) == kParallelSize;
          fs::remove(file);
        }
      };
      auto theirs = [&] {
        settle();
        curl_parallels.push_back(run_child(curl_parallel));
        for (int i = 0; i < kParallel; ++i)
          fs::remove(work / "curl-parallel" / ("p" + std::to_string(i) + ".bin"));
      };
      if (round % 2 == 0) {
        ours();
        theirs();
      } else {
        theirs();
        ours();
      }
    }
    const Measured ours_par = median(ours_parallel);
    const Measured curl_par = median(curl_parallels);
    report("five parallel downloads, aggregate (median of the rounds)", kParallel * kParallelSize,
           ours_par, curl_par);
    std::printf("  downloaded sizes correct: %s\n", parallel_same ? "yes" : "NO");
    if (ours_par.exit_code != 0 || curl_par.exit_code != 0 || !parallel_same)
      return 1;
  }

  // Uploads of the same file, each to a fresh name (overwriting a 1 GiB file is slow).
  int upload_number = 0;
  auto ours_upload = [&] {
    settle();
    return run_child({self, "--client-upload", server.base_url(), ca.string(),
                      "ours" + std::to_string(upload_number++) + ".bin",
                      (work / "archive" / "big.bin").string()});
  };
  const std::string upload_url =
      server.base_url() + "/api/v2/user/files/upload?path=%2FUpload%2Fucurl%2F";
  const std::vector<std::string> curl_upload = {"curl",
                                                "-s",
                                                "--http1.1",
                                                "--cacert",
                                                ca.string(),
                                                "-H",
                                                "Authorization: Bearer " + token,
                                                "-H",
                                                "Content-Type: application/octet-stream",
                                                "-o",
                                                "/dev/null"};
  // curl --data-binary @FILE reads the whole file into memory first (and gives up on 1 GiB with
  // "out of memory"); curl -T FILE streams it like the program does. Both are measured.
  auto with = [&](std::vector<std::string> extra, const char* name) {
    std::vector<std::string> command = curl_upload;
    command.insert(command.end(), extra.begin(), extra.end());
    command.push_back(upload_url + name + "&mkdir_parents=true");
    return run_child(command);
  };
  const std::string source = (work / "archive" / "big.bin").string();
  Measured curl_up_binary;
  if (run_uploads)
    curl_up_binary = with({"--data-binary", "@" + source}, "binary.bin");
  std::vector<Measured> ours_ups, curl_ups;
  for (int round = 0; run_uploads && round < rounds; ++round) {
    const std::string name = "stream" + std::to_string(round) + ".bin";
    if (round % 2 == 0) {
      ours_ups.push_back(ours_upload());
      settle();
      curl_ups.push_back(with({"-X", "POST", "-T", source}, name.c_str()));
    } else {
      settle();
      curl_ups.push_back(with({"-X", "POST", "-T", source}, name.c_str()));
      ours_ups.push_back(ours_upload());
    }
    fs::remove_all(work / "archive" / "Upload");
    fs::create_directories(work / "archive" / "Upload");
  }
  Measured ours_up, curl_up;
  ours_up.exit_code = curl_up.exit_code = 0;
  if (run_uploads) {
    ours_up = median(ours_ups);
    curl_up = median(curl_ups);
    report("upload vs curl --data-binary @file (one round)", size, ours_up, curl_up_binary);
    report("upload vs curl -T file -X POST (median of the rounds)", size, ours_up, curl_up);
    for (std::size_t i = 0; i < ours_ups.size(); ++i) {
      std::printf("  round %zu: throughput %.3f  cpu %.3f\n", i,
                  curl_ups[i].seconds / ours_ups[i].seconds,
                  ours_ups[i].cpu_seconds / curl_ups[i].cpu_seconds);
    }
  }

  std::error_code ignored;
  fs::remove_all(work, ignored);
  return ours_down.exit_code == 0 && curl_down.exit_code == 0 && ours_up.exit_code == 0 &&
                 curl_up.exit_code == 0 && same
             ? 0
             : 1;
}
