// download_bench: measures the download list against curl on the same local HTTPS archive
// server, in one run:
//
//   A  one large download through the whole worker (throttle with no cap, writes, progress,
//      sync, rename) vs `curl -o FILE`, and `curl -o /dev/null` (receive and decryption alone);
//   B  five parallel downloads vs `curl --parallel --parallel-max 5`;
//   C  a cap of 2048 KiB/s over five parallel downloads for 30 s, measured from the server's
//      side per second, beside `curl --limit-rate 2M` (and aria2c where installed);
//   D  queueing a remote tree of 1,000 folders and 100,000 files: the locked creation step, the
//      walk alone and the whole command against its listing requests alone, over several rounds;
//   E  the snapshot and JSON of those 100,000 items, and their memory.
//
//   download_bench [--size-mib N] [--parallel-mib N] [--rounds R] [--cap-seconds S]
//                  [--sections ABCDE]
//
// Every client of A to C runs as a child process, so its CPU time and peak memory are its own.

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "api/api_client.hpp"
#include "bench_process.hpp"
#include "downloads/download_manager.hpp"
#include "downloads/enqueue.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenbar::bench::Measured;

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench";

class NoSink final : public quenbar::shell::EventSink {
 public:
  void emit(std::string_view, std::string) noexcept override {}
};

std::shared_ptr<quenbar::api::ApiClient> logged_in_client(quenbar::runtime::Runtime& runtime,
                                                          const std::string& base_url,
                                                          const fs::path& ca) {
  std::ifstream ca_in(ca);
  quenbar::http::ServerConfig config;
  config.base_url = base_url;
  config.root_certificates_pem.assign(std::istreambuf_iterator<char>(ca_in), {});
  auto http = quenbar::http::Client::create(runtime, config);
  if (!http)
    return nullptr;
  auto api = std::make_shared<quenbar::api::ApiClient>(std::move(*http),
                                                       quenbar::runtime::SteadyClock::instance());
  if (!runtime.block_on(api->login_and_store_session(kUser, kPassword)))
    return nullptr;
  return api;
}

// Child: downloads the remote files through a DownloadManager. With seconds > 0 it stops after
// that long (exit 0); otherwise it waits until every item is done.
int worker_main(int argc, char** argv) {
  const std::string base_url = argv[2];
  const fs::path ca = argv[3];
  const fs::path folder = argv[4];
  quenbar::settings::Settings settings;
  settings.parallel = static_cast<std::uint8_t>(std::stoi(argv[5]));
  settings.bandwidth_kbps = std::stoull(argv[6]);
  settings.on_conflict = quenbar::settings::OnConflict::Replace;
  const int seconds = std::stoi(argv[7]);
  std::vector<quenbar::downloads::EnqueueItem> items;
  for (int i = 8; i < argc; ++i)
    items.push_back({argv[i], false, 0});

  quenbar::runtime::Runtime runtime;
  auto api = logged_in_client(runtime, base_url, ca);
  if (!api)
    return 3;
  auto manager =
      quenbar::downloads::download_manager_new(std::make_shared<NoSink>(), api, runtime,
                                               quenbar::runtime::SteadyClock::instance(), settings);
  if (!runtime.block_on(quenbar::downloads::downloads_enqueue(manager, items, folder)))
    return 4;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(5ms);
    const auto copies = quenbar::downloads::downloads_snapshot(*manager);
    if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds))
      std::_Exit(0);
    if (std::all_of(copies.begin(), copies.end(),
                    [](const auto& item) { return !quenbar::downloads::is_active(item.state); })) {
      const bool done = std::all_of(copies.begin(), copies.end(), [](const auto& item) {
        return item.state == quenbar::downloads::DownloadState::Done;
      });
      // The process ends here as a user's would: nothing is torn down.
      std::_Exit(done ? 0 : 5);
    }
  }
}

std::string file_url(const quenbar::testing::ArchiveServer& server, const std::string& name) {
  return server.base_url() + "/api/v2/user/files?path=%2F" + name;
}

void report(const char* what, double mib, const Measured& ours, const Measured& theirs,
            const char* their_name) {
  std::printf("  %s\n", what);
  std::printf("    program: %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n",
              mib / ours.seconds, ours.cpu_seconds, ours.peak_rss_kib, ours.exit_code);
  std::printf("    %-8s %8.1f MiB/s  cpu %6.2f s  peak %7ld KiB  (exit %d)\n", their_name,
              mib / theirs.seconds, theirs.cpu_seconds, theirs.peak_rss_kib, theirs.exit_code);
  std::printf("    ratio:   throughput %.3f  cpu per byte %.3f\n", theirs.seconds / ours.seconds,
              ours.cpu_seconds / theirs.cpu_seconds);
}

// The two clients take turns, each round starting with the other one.
template <class A, class B>
void take_turns(int round, A& first, B& second) {
  if (round % 2 == 0) {
    first();
    second();
  } else {
    second();
    first();
  }
}

long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One window of the server's sent bytes, with its length as measured: a sampler that wakes late
// on a busy machine makes the window longer, not the rate higher.
struct Window {
  std::uint64_t bytes = 0;
  double seconds = 0;
};

// Samples the server's sent bytes once per second while `run` runs; gives the windows.
template <class F>
std::vector<Window> per_second(const quenbar::testing::ArchiveServer& server, int seconds, F run) {
  std::vector<Window> samples;
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    const auto start = std::chrono::steady_clock::now();
    auto last_time = start;
    std::uint64_t last = server.body_bytes_sent();
    for (int s = 1; s <= seconds && !stop; ++s) {
      std::this_thread::sleep_until(start + std::chrono::seconds(s));
      const std::uint64_t now = server.body_bytes_sent();
      const auto now_time = std::chrono::steady_clock::now();
      samples.push_back({now - last, std::chrono::duration<double>(now_time - last_time).count()});
      last = now;
      last_time = now_time;
    }
  });
  run();
  stop = true;
  sampler.join();
  return samples;
}

void report_cap(const char* who, const std::vector<Window>& samples, double cap) {
  if (samples.size() < 2) {
    std::printf("    %-28s no samples\n", who);
    return;
  }
  const auto ratio = [cap](const Window& window) {
    return static_cast<double>(window.bytes) / window.seconds / cap;
  };
  double after_first = 0, after_first_seconds = 0, worst = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    after_first += static_cast<double>(samples[i].bytes);
    after_first_seconds += samples[i].seconds;
    worst = std::max(worst, ratio(samples[i]));
  }
  std::printf(
      "    %-28s aggregate %.3f of the cap (after the first second), first second %.2f, "
      "worst second %.3f\n",
      who, after_first / after_first_seconds / cap, ratio(samples[0]), worst);
  std::printf("      per second:");
  for (std::size_t i = 0; i < samples.size(); ++i)
    std::printf("%s%.2f", i % 15 == 0 && i > 0 ? "\n                 " : " ", ratio(samples[i]));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 8 && std::string(argv[1]) == "--worker")
    return worker_main(argc, argv);
  std::uint64_t size_mib = 1024, parallel_mib = 200;
  int rounds = 3, cap_seconds = 30;
  std::string sections = "ABCDE";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--size-mib")
      size_mib = std::stoull(argv[i + 1]);
    if (flag == "--parallel-mib")
      parallel_mib = std::stoull(argv[i + 1]);
    if (flag == "--rounds")
      rounds = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--sections")
      sections = argv[i + 1];
    if (flag == "--cap-seconds")
      cap_seconds = std::max(3, std::stoi(argv[i + 1]));
  }
  const fs::path work = fs::temp_directory_path() / ("quenbar-dlbench-" + std::to_string(getpid()));
  const fs::path archive = work / "archive";
  fs::create_directories(archive);
  auto wanted = [&](char section) { return sections.find(section) != std::string::npos; };
  if (wanted('A') || wanted('B') || wanted('C')) {
    std::printf("writing test files...\n");
    quenbar::bench::write_test_file(archive / "big.bin", size_mib << 20);
    for (int i = 1; i <= 5; ++i)
      quenbar::bench::write_test_file(archive / ("p" + std::to_string(i) + ".bin"),
                                      parallel_mib << 20, static_cast<unsigned>(i));
  }

  quenbar::testing::ArchiveServerOptions options;
  options.root = archive;
  options.username = kUser;
  options.password = kPassword;
  // The kernel sizes the send buffers itself, as for any server: a fixed small one would make
  // the server, not the clients, the limit of a download.
  quenbar::testing::ArchiveServer server(options);
  const fs::path ca = work / "ca.pem";
  std::ofstream(ca) << server.ca_pem();
  const std::string self = fs::canonical("/proc/self/exe");
  const std::string token = quenbar::bench::bearer_token(server, ca, kUser, kPassword);
  const std::vector<std::string> curl = {
      "curl", "-s", "--http1.1", "--cacert", ca.string(), "-H", "Authorization: Bearer " + token};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> command = curl;
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
  };
  bool ok = true;

  // A: one large file.
  if (wanted('A')) {
    std::vector<Measured> ours, theirs, bound;
    for (int round = 0; round < rounds; ++round) {
      auto run_ours = [&] {
        quenbar::bench::settle();
        ours.push_back(
            quenbar::bench::run_child({self, "--worker", server.base_url(), ca.string(),
                                       (work / "ours").string(), "1", "0", "0", "/big.bin"}));
        ok = ok && quenbar::bench::files_equal(work / "ours" / "big.bin", archive / "big.bin");
        fs::remove_all(work / "ours");
      };
      auto run_curl = [&] {
        quenbar::bench::settle();
        theirs.push_back(quenbar::bench::run_child(
            with({"-o", (work / "curl.bin").string(), file_url(server, "big.bin")})));
        fs::remove(work / "curl.bin");
        bound.push_back(
            quenbar::bench::run_child(with({"-o", "/dev/null", file_url(server, "big.bin")})));
      };
      take_turns(round, run_ours, run_curl);
    }
    const double mib = static_cast<double>(size_mib);
    std::printf("A  one %llu MiB download through the worker (median of %d rounds)\n",
                static_cast<unsigned long long>(size_mib), rounds);
    report("vs curl -o FILE", mib, quenbar::bench::median(ours), quenbar::bench::median(theirs),
           "curl:");
    report("vs curl -o /dev/null (receive and decryption alone)", mib, quenbar::bench::median(ours),
           quenbar::bench::median(bound), "curl:");
  }

  // B: five in parallel.
  if (wanted('B')) {
    std::vector<Measured> ours, theirs;
    std::vector<std::string> parallel = with({"--parallel", "--parallel-max", "5"});
    std::vector<std::string> remotes;
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bin";
      parallel.insert(parallel.end(),
                      {"-o", (work / "curl" / name).string(), file_url(server, name)});
      remotes.push_back("/" + name);
    }
    for (int round = 0; round < rounds; ++round) {
      auto run_ours = [&] {
        quenbar::bench::settle();
        std::vector<std::string> command = {
            self, "--worker", server.base_url(), ca.string(), (work / "ours").string(), "5",
            "0",  "0"};
        command.insert(command.end(), remotes.begin(), remotes.end());
        ours.push_back(quenbar::bench::run_child(command));
        for (int i = 1; i <= 5; ++i) {
          const std::string name = "p" + std::to_string(i) + ".bin";
          ok = ok && quenbar::bench::files_equal(work / "ours" / name, archive / name);
        }
        fs::remove_all(work / "ours");
      };
      auto run_curl = [&] {
        quenbar::bench::settle();
        fs::create_directories(work / "curl");
        theirs.push_back(quenbar::bench::run_child(parallel));
        fs::remove_all(work / "curl");
      };
      take_turns(round, run_ours, run_curl);
    }
    std::printf("B  five parallel %llu MiB downloads (median of %d rounds)\n",
                static_cast<unsigned long long>(parallel_mib), rounds);
    report("vs curl --parallel --parallel-max 5", static_cast<double>(5 * parallel_mib),
           quenbar::bench::median(ours), quenbar::bench::median(theirs), "curl:");
  }

  // C: the cap, from the server's side.
  if (wanted('C')) {
    // A server of its own with small send buffers: what it counts as sent is then within a few
    // KiB per connection of what has gone out on the wire. With the 64 KiB buffers of the
    // throughput runs, how full the five connections' buffers happen to be moves the figure of
    // a second by a tenth of the cap, whatever the client does.
    quenbar::testing::ArchiveServerOptions cap_options = options;
    cap_options.send_buffer_bytes = 8 * 1024;
    quenbar::testing::ArchiveServer cap_server(cap_options);
    const fs::path cap_ca = work / "cap-ca.pem";
    std::ofstream(cap_ca) << cap_server.ca_pem();
    const std::string cap_token =
        quenbar::bench::bearer_token(cap_server, cap_ca, kUser, kPassword);
    auto cap_curl = [&](std::vector<std::string> extra) {
      std::vector<std::string> command = {"curl",
                                          "-s",
                                          "--http1.1",
                                          "--cacert",
                                          cap_ca.string(),
                                          "-H",
                                          "Authorization: Bearer " + cap_token};
      command.insert(command.end(), extra.begin(), extra.end());
      return command;
    };
    const double cap = 2048.0 * 1024.0;
    std::printf("C  cap 2048 KiB/s for %d s, bytes the server sent per second\n", cap_seconds);
    std::vector<std::string> command = {
        self, "--worker", cap_server.base_url(),      cap_ca.string(), (work / "ours").string(),
        "5",  "2048",     std::to_string(cap_seconds)};
    for (int i = 1; i <= 5; ++i)
      command.push_back("/p" + std::to_string(i) + ".bin");
    report_cap("program, five downloads:",
               per_second(cap_server, cap_seconds, [&] { quenbar::bench::run_child(command); }),
               cap);
    fs::remove_all(work / "ours");
    report_cap("curl --limit-rate 2M:",
               per_second(cap_server, cap_seconds,
                          [&] {
                            quenbar::bench::run_child(cap_curl(
                                {"--limit-rate", "2M", "--max-time", std::to_string(cap_seconds),
                                 "-o", "/dev/null", file_url(cap_server, "p1.bin")}));
                          }),
               cap);
    if (std::system("command -v aria2c >/dev/null 2>&1") == 0) {
      report_cap("aria2c --max-overall-...=2M:",
                 per_second(cap_server, cap_seconds,
                            [&] {
                              quenbar::bench::run_child(
                                  {"timeout", std::to_string(cap_seconds), "aria2c", "-q",
                                   "--max-overall-download-limit=2M",
                                   "--ca-certificate=" + cap_ca.string(),
                                   "--header=Authorization: Bearer " + cap_token, "-d",
                                   (work / "aria").string(), file_url(cap_server, "p1.bin")});
                            }),
                 cap);
    } else {
      std::printf("    aria2c not installed\n");
    }
  }

  // D and E: a large tree, in this process.
  if (wanted('D') || wanted('E')) {
    std::printf("D  queueing a tree of 1,000 folders and 100,000 files\n");
    for (int folder = 0; folder < 1000; ++folder) {
      const fs::path dir = archive / "tree" / ("folder" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < 100; ++file)
        std::ofstream(dir / ("file" + std::to_string(file) + ".txt"));
    }
    // Nothing downloads: the workers wait at the server until the end.
    server.add_fault(quenbar::testing::Endpoint::Files,
                     quenbar::testing::Fault::stalled_head(quenbar::testing::Fault::kUntilReleased),
                     quenbar::testing::Repeat::always());
    quenbar::runtime::Runtime runtime;
    auto api = logged_in_client(runtime, server.base_url(), ca);
    using Seconds = std::chrono::duration<double>;
    // Each round measures three runs over the same tree: its 1,001 listings alone; the walk
    // alone (collect_remote_files: the listings with the local folders made and the paths built
    // beside them); and the whole enqueue (the walk with the items prepared, the locked creation
    // step, the pump). Every walk goes into a folder of its own, made anew. The first round's
    // enqueue comes before any walk, so that the memory of its items is measured on a heap that
    // holds no freed walk, and its list is the one E measures.
    std::vector<double> listing_s, walk_s, whole_s, ratios, lock_ms;
    const std::vector<quenbar::downloads::EnqueueItem> picked{{"/tree", true, 0}};
    std::shared_ptr<quenbar::downloads::DownloadManager> manager;
    double items_mb = 0;
    quenbar::api::Result<std::uint64_t> count = 0;
    // The listings alone run one after the other inside one task, as the walk sends them.
    auto listings = [&]() -> quenbar::runtime::Task<bool> {
      bool listed = static_cast<bool>(co_await api->list_remote_dir("/tree"));
      for (int folder = 0; folder < 1000; ++folder) {
        auto entries = co_await api->list_remote_dir("/tree/folder" + std::to_string(folder));
        listed = listed && entries && entries->size() == 100;
      }
      co_return listed;
    };
    auto run_listings = [&] {
      const auto start = std::chrono::steady_clock::now();
      ok = runtime.block_on(listings()) && ok;
      listing_s.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    };
    auto run_walk = [&](int round) {
      const auto start = std::chrono::steady_clock::now();
      const auto files = runtime.block_on(quenbar::downloads::collect_remote_files(
          *api, runtime, picked, work / ("walk-" + std::to_string(round))));
      walk_s.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
      ok = ok && files && files->size() == 100000;
    };
    auto run_enqueue = [&](int round) {
      long rss_before = 0;
      if (round == 0) {
        malloc_trim(0);
        rss_before = rss_kib();
      }
      quenbar::settings::Settings settings;
      auto queued = quenbar::downloads::download_manager_new(
          std::make_shared<NoSink>(), api, runtime, quenbar::runtime::SteadyClock::instance(),
          settings);
      // The longest wait for the list's lock that a command sees during the enqueue is the
      // length of its locked creation step.
      std::atomic<bool> enqueuing{true};
      double longest_wait = 0;
      std::thread prober([&] {
        while (enqueuing) {
          const auto start = std::chrono::steady_clock::now();
          queued->with_queue([](quenbar::downloads::DownloadQueue&) {});
          longest_wait =
              std::max(longest_wait, Seconds(std::chrono::steady_clock::now() - start).count());
          std::this_thread::sleep_for(100us);
        }
      });
      const auto start = std::chrono::steady_clock::now();
      auto queued_count = runtime.block_on(quenbar::downloads::downloads_enqueue(
          queued, picked, work / ("tree-target-" + std::to_string(round))));
      whole_s.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
      enqueuing = false;
      prober.join();
      lock_ms.push_back(longest_wait * 1000);
      ok = ok && queued_count && *queued_count == 100000;
      if (round == 0) {
        malloc_trim(0);
        items_mb = static_cast<double>(rss_kib() - rss_before) / 1024.0;
        manager = std::move(queued);
        count = std::move(queued_count);
      } else {
        // Its stalled workers let go of their connections.
        quenbar::downloads::downloads_pause_all(*queued);
      }
    };
    for (int round = 0; round < rounds; ++round) {
      if (round == 0) {
        run_listings();
        run_enqueue(round);
        run_walk(round);
      } else {
        // The order turns from round to round.
        const int turn = round % 3;
        for (int step = 0; step < 3; ++step) {
          const int which = (turn + step) % 3;
          if (which == 0)
            run_listings();
          else if (which == 1)
            run_walk(round);
          else
            run_enqueue(round);
        }
      }
      ratios.push_back(whole_s.back() / listing_s.back());
      std::printf(
          "    round %d: listings alone %.3f s, walk %.3f s (%.3f), whole enqueue %.3f s "
          "(%.3f), locked step %.1f ms\n",
          round + 1, listing_s.back(), walk_s.back(), walk_s.back() / listing_s.back(),
          whole_s.back(), ratios.back(), lock_ms.back());
    }
    auto middle = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    std::printf(
        "    median of %d rounds: listings alone %.3f s; walk %.3f s; whole enqueue %.3f s = "
        "%.3f of its listings (median of the rounds' ratios); locked step %.1f ms (longest "
        "%.1f ms)\n",
        rounds, middle(listing_s), middle(walk_s), middle(whole_s), middle(ratios), middle(lock_ms),
        *std::max_element(lock_ms.begin(), lock_ms.end()));

    std::printf("E  the list of %llu items\n", static_cast<unsigned long long>(count ? *count : 0));
    std::vector<double> copy_ms, total_ms;
    std::size_t json_size = 0;
    for (int round = 0; round < 7; ++round) {
      const auto start = std::chrono::steady_clock::now();
      auto copies = quenbar::downloads::downloads_snapshot(*manager);
      const auto copied = std::chrono::steady_clock::now();
      json_size = quenbar::downloads::queue_items_to_json(copies).size();
      const auto end = std::chrono::steady_clock::now();
      copy_ms.push_back(std::chrono::duration<double, std::milli>(copied - start).count());
      total_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(copy_ms.begin(), copy_ms.end());
    std::sort(total_ms.begin(), total_ms.end());
    std::printf(
        "    snapshot + JSON (%zu bytes): median %.1f ms, of which the copy under the lock "
        "%.1f ms\n",
        json_size, total_ms[3], copy_ms[3]);
    std::printf("    memory of the items: %.1f MB (measured after the first enqueue)\n", items_mb);
    server.release_stalls();
    server.clear_faults();
    runtime.shutdown();
  }

  std::error_code ignored;
  fs::remove_all(work, ignored);
  std::printf("every downloaded file identical to the server's: %s\n", ok ? "yes" : "NO");
  return ok ? 0 : 1;
}
