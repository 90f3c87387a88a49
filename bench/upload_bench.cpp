// upload_bench: one file sent through the upload list's worker (UploadManager, UploadBodyStream,
// ApiClient::upload_file) against `curl -T FILE -X POST` on the same local archive server, in
// one run.
//
//   upload_bench [--size-mib N] [--rounds R] [--small-mib M]      (defaults 1024, 3 and 64)
//
// The driver hosts the server; every client runs as a child process, so its CPU time and peak
// memory are its own. The two clients take turns, each round starting with the other one. The
// worker also sends a small file once, to show that its peak memory does not grow with the size.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "bench_process.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "uploads/enqueue_uploads.hpp"
#include "uploads/upload_manager.hpp"

namespace fs = std::filesystem;
using namespace quenbar;

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench";

// Wakes the client when the upload list changes.
class Signal final : public shell::EventSink {
 public:
  void emit(std::string_view, std::string) noexcept override {
    {
      std::lock_guard lock(mutex_);
      ++events_;
    }
    changed_.notify_all();
  }
  template <class Done>
  void wait(Done done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      lock.unlock();
      const bool held = done();
      lock.lock();
      return held;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t events_ = 0;
};

// Child mode: the file through the upload worker. Exit code 0 when the item ends Done.
int client_main(const std::string& base_url, const fs::path& ca, const fs::path& file) {
  std::ifstream ca_in(ca);
  http::ServerConfig config;
  config.base_url = base_url;
  config.root_certificates_pem.assign(std::istreambuf_iterator<char>(ca_in), {});
  runtime::Runtime runtime;
  auto client = http::Client::create(runtime, config);
  if (!client)
    return 3;
  auto api = std::make_shared<api::ApiClient>(std::move(*client), runtime::SteadyClock::instance());
  if (!runtime.block_on(api->login_and_store_session(kUser, kPassword)))
    return 4;
  auto signal = std::make_shared<Signal>();
  auto manager =
      uploads::upload_manager_new(signal, api, runtime, runtime::SteadyClock::instance());
  uploads::enqueue_uploads_command(*manager, {file.native()});
  uploads::UploadState state = uploads::UploadState::Queued;
  signal->wait([&] {
    state = uploads::uploads_snapshot(*manager).front().state;
    return !uploads::is_active(state);
  });
  runtime.shutdown();
  return state == uploads::UploadState::Done ? 0 : 7;
}

// The worker's figures beside curl's and their ratios.
void report(std::uint64_t bytes, const bench::Measured& ours, const bench::Measured& curl) {
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("upload worker vs curl -T file -X POST (median of the rounds): %.0f MiB\n", mib);
  std::printf("  worker: %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / ours.seconds,
              ours.cpu_seconds, ours.peak_rss_kib, ours.exit_code);
  std::printf("  curl:   %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", mib / curl.seconds,
              curl.cpu_seconds, curl.peak_rss_kib, curl.exit_code);
  std::printf("  ratio:  throughput %.3f  cpu %.3f\n", curl.seconds / ours.seconds,
              ours.cpu_seconds / curl.cpu_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client-worker")
    return client_main(argv[2], argv[3], argv[4]);
  std::uint64_t size_mib = 1024;
  std::uint64_t small_mib = 64;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--size-mib")
      size_mib = std::stoull(argv[i + 1]);
    if (option == "--small-mib")
      small_mib = std::stoull(argv[i + 1]);
    if (option == "--rounds")
      rounds = std::max(1, std::stoi(argv[i + 1]));
  }
  const std::uint64_t size = size_mib << 20;

  const fs::path work =
      fs::temp_directory_path() / ("quenbar-upload-bench-" + std::to_string(getpid()));
  // The server stores the uploads in memory where it can: on a disk, a file written where the
  // previous run's file was just deleted is stored at a speed that alternates from run to run
  // (measured with curl alone: 2.2, 1.3, 1.9, 1.1, 1.4, 1.1 s for the same 1 GiB), which would
  // measure the disk instead of the clients.
  const fs::path archive = fs::is_directory("/dev/shm")
                               ? fs::path("/dev/shm") / work.filename() / "archive"
                               : work / "archive";
  fs::create_directories(archive / "Upload");
  fs::create_directories(work / "files");
  std::printf("writing %llu MiB test file...\n", static_cast<unsigned long long>(size_mib));
  const fs::path big = work / "files" / "big.mp4";
  const fs::path small = work / "files" / "small.mp4";
  bench::write_test_file(big, size);
  bench::write_test_file(small, small_mib << 20);

  testing::ArchiveServerOptions options;
  options.root = archive;
  options.username = kUser;
  options.password = kPassword;
  testing::ArchiveServer server(options);
  const fs::path ca = work / "ca.pem";
  std::ofstream(ca) << server.ca_pem();
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string token = bench::bearer_token(server, ca, kUser, kPassword);

  auto clean_uploads = [&] {
    fs::remove_all(archive / "Upload");
    fs::create_directories(archive / "Upload");
  };
  auto worker = [&](const fs::path& file) {
    bench::settle();
    const bench::Measured m =
        bench::run_child({self, "--client-worker", server.base_url(), ca.string(), file.string()});
    clean_uploads();
    return m;
  };
  auto curl = [&] {
    bench::settle();
    const bench::Measured m = bench::run_child(
        {"curl", "-s", "--http1.1", "--cacert", ca.string(), "-H", "Authorization: Bearer " + token,
         "-H", "Content-Type: application/octet-stream", "-o", "/dev/null", "-f", "-X", "POST",
         "-T", big.string(),
         server.base_url() + "/api/v2/user/files/upload?path=%2FUpload%2Fucurl%2Fbig.mp4"
                             "&mkdir_parents=true"});
    clean_uploads();
    return m;
  };

  std::vector<bench::Measured> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(worker(big));
      theirs.push_back(curl());
    } else {
      theirs.push_back(curl());
      ours.push_back(worker(big));
    }
    const double mib = static_cast<double>(size_mib);
    std::printf("  round %d: worker %.1f MiB/s cpu %.2f s | curl %.1f MiB/s cpu %.2f s\n",
                round + 1, mib / ours.back().seconds, ours.back().cpu_seconds,
                mib / theirs.back().seconds, theirs.back().cpu_seconds);
  }
  const bench::Measured ours_median = bench::median(ours);
  const bench::Measured curl_median = bench::median(theirs);
  report(size, ours_median, curl_median);
  const bench::Measured ours_small = worker(small);
  std::printf("  worker peak memory: %ld KiB for %llu MiB, %ld KiB for %llu MiB\n",
              ours_small.peak_rss_kib, static_cast<unsigned long long>(small_mib),
              ours_median.peak_rss_kib, static_cast<unsigned long long>(size_mib));

  std::error_code ignored;
  fs::remove_all(work, ignored);
  fs::remove_all(archive.parent_path(), ignored);
  bool ok = ours_small.exit_code == 0;
  for (const auto& m : ours)
    ok = ok && m.exit_code == 0;
  for (const auto& m : theirs)
    ok = ok && m.exit_code == 0;
  return ok ? 0 : 1;
}
