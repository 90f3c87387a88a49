// A program that downloads one file as the client does, for the tests that kill it in the
// middle: quenbar-download-child URL CA_FILE USER PASSWORD REMOTE_PATH TARGET_FOLDER. It logs
// in, queues the file into the folder and waits until the item ends; the exit code is 0 when it
// is done, 1 otherwise. The password comes from the command line only because this is a test.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "api/api_client.hpp"
#include "downloads/download_manager.hpp"
#include "downloads/enqueue.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/recording_sink.hpp"

using namespace quenbar;

int main(int argc, char** argv) {
  if (argc != 7)
    return 2;
  std::ifstream ca_file(argv[2], std::ios::binary);
  http::ServerConfig config;
  config.base_url = argv[1];
  config.root_certificates_pem.assign(std::istreambuf_iterator<char>(ca_file),
                                      std::istreambuf_iterator<char>());
  config.connect_timeout = std::chrono::seconds(60);
  config.read_timeout = std::chrono::minutes(5);

  runtime::Runtime runtime(runtime::Runtime::Options{2, 2});
  const runtime::Clock& clock = runtime::SteadyClock::instance();
  auto client = http::Client::create(runtime, std::move(config));
  if (!client)
    return 2;
  auto api = std::make_shared<api::ApiClient>(std::move(*client), clock);
  if (!runtime.block_on(api->login_and_store_session(argv[3], argv[4])))
    return 2;
  settings::Settings settings;
  auto manager = downloads::download_manager_new(std::make_shared<testing::RecordingSink>(), api,
                                                 runtime, clock, settings);
  auto queued = runtime.block_on(
      downloads::downloads_enqueue(manager, {downloads::EnqueueItem{argv[5], false, 0}}, argv[6]));
  if (!queued)
    return 2;
  for (;;) {
    const auto items = downloads::downloads_snapshot(*manager);
    if (!items.empty() && items.front().state == downloads::DownloadState::Done)
      std::_Exit(0);
    if (!items.empty() && items.front().state == downloads::DownloadState::Error)
      std::_Exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
