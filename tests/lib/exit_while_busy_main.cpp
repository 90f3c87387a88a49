// A program that ends itself through exit() while the runtime's threads are busy, as the real
// program does when its window closes during transfers: five downloads stream, an upload sends,
// a task reads the clock and another reads the saved login on the blocking pool. exit() then
// runs the destructors of static objects while these threads go on; none of them may touch
// an object that is already gone (under ASan such a touch is a report and exit status 1).
//
//   exit_while_busy BASE_URL CA_FILE
// The archive server (user demo, password demo) runs in the calling test's process and serves a
// large "/Musik/big.flac". Nothing here is destroyed before exit(), like the program's own state.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "api/api_client.hpp"
#include "creds/saved_login.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"

namespace quenbar::testing {
namespace {

using namespace std::chrono_literals;

// Counts the activities that have got going, so main ends the process only once all run.
class Started {
 public:
  void mark(int& flag) {
    std::lock_guard lock(mutex_);
    if (flag == 0) {
      flag = 1;
      ++count_;
      changed_.notify_all();
    }
  }
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 120s, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// An upload body that never runs out before the server has read it slowly for minutes.
class EndlessBody final : public http::BodySource {
 public:
  EndlessBody(Started& started, int& flag) : started_(started), flag_(flag) {}
  runtime::Task<Expected<std::string, std::string>> next_chunk() override {
    started_.mark(flag_);
    co_return std::string(16 * 1024, 'u');
  }

 private:
  Started& started_;
  int& flag_;
};

runtime::Task<void> download_forever(api::ApiClient& api, Started& started, int& flag) {
  for (;;) {
    auto response = co_await api.request_file("/Musik/big.flac", 0);
    if (!response)
      continue;
    for (;;) {
      auto chunk = co_await response->next_chunk();
      if (!chunk || !chunk->has_value())
        break;
      started.mark(flag);
    }
  }
}

runtime::Task<void> upload_forever(api::ApiClient& api, Started& started, int& flag) {
  for (;;) {
    (void)co_await api.upload_file("u0000000000ab", "endlos.flac", 1ull << 40,
                                   std::make_shared<EndlessBody>(started, flag));
  }
}

runtime::Task<void> read_clock_forever(const runtime::Clock& clock, Started& started, int& flag) {
  for (;;) {
    (void)clock.now();
    started.mark(flag);
    co_await runtime::sleep(1ms);
  }
}

runtime::Task<void> read_saved_login_forever(runtime::Runtime& runtime, Started& started,
                                             int& flag) {
  for (;;) {
    (void)co_await runtime.blocking([] { return creds::load_saved_credentials(); });
    started.mark(flag);
  }
}

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const char* base_url, const char* ca_file) {
  auto* runtime = new runtime::Runtime(runtime::Runtime::Options{4, 4});

  http::ServerConfig config;
  config.base_url = base_url;
  config.root_certificates_pem = read_text(ca_file);
  auto client = http::Client::create(*runtime, config);
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().c_str());
    return 2;
  }
  auto* api = new api::ApiClient(std::move(*client), runtime::SteadyClock::instance());
  if (!runtime->block_on(api->login_and_store_session("demo", "demo"))) {
    std::fputs("login failed\n", stderr);
    return 2;
  }

  auto* started = new Started;
  constexpr int kActivities = 8;
  auto* flags = new int[kActivities]{};
  for (int i = 0; i < 5; ++i)
    (void)runtime->spawn(download_forever(*api, *started, flags[i]));
  (void)runtime->spawn(upload_forever(*api, *started, flags[5]));
  (void)runtime->spawn(read_clock_forever(runtime::SteadyClock::instance(), *started, flags[6]));
  (void)runtime->spawn(read_saved_login_forever(*runtime, *started, flags[7]));
  if (!started->wait_for(kActivities)) {
    std::fputs("the activities did not all start\n", stderr);
    return 2;
  }
  std::exit(0);
}

}  // namespace
}  // namespace quenbar::testing

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: exit_while_busy BASE_URL CA_FILE\n", stderr);
    return 2;
  }
  return quenbar::testing::run(argv[1], argv[2]);
}
