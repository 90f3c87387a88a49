// quenbar-archive-server: the local archive server with sample data, run by hand so the client can
// be tried without the real server.
//
//   quenbar-archive-server [--port N] [--data DIR] [--user NAME] [--password TEXT]
//
// The accepted login is a setting (default demo / demo); it is printed at start so that the
// server can be tried at once.
//
// DIR defaults to $XDG_DATA_HOME/quenbar-archive-server (or ~/.local/share/...). The served archive
// is DIR/archive; the CA certificate that a client must trust is written to DIR/ca.pem on every
// start, because each start makes a fresh CA.

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "support/archive_server.hpp"
#include "support/sample_data.hpp"
#include "support/test_ca.hpp"

namespace fs = std::filesystem;
using quenbar::testing::ArchiveServer;
using quenbar::testing::ArchiveServerOptions;

namespace {

constexpr const char* kUsage =
    "usage: quenbar-archive-server [--port N] [--data DIR] [--user NAME] [--password TEXT]\n";

std::optional<fs::path> default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / "quenbar-archive-server";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "quenbar-archive-server";
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 8443;
  std::optional<fs::path> data = default_data_dir();
  ArchiveServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--data" || arg == "--user" || arg == "--password") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--data") {
        data = fs::path(value);
        continue;
      }
      if (arg == "--user") {
        options.username = value;
        continue;
      }
      if (arg == "--password") {
        options.password = value;
        continue;
      }
      try {
        const unsigned long parsed = std::stoul(value);
        if (parsed == 0 || parsed > 65535) {
          throw std::out_of_range("port");
        }
        port = static_cast<std::uint16_t>(parsed);
      } catch (const std::exception&) {
        std::cerr << "invalid port: " << value << "\n" << kUsage;
        return 2;
      }
    } else {
      std::cerr << kUsage;
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  if (!data) {
    std::cerr << "no data folder: set --data, XDG_DATA_HOME or HOME\n";
    return 2;
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    const fs::path archive = *data / "archive";
    fs::create_directories(archive);
    quenbar::testing::create_sample_data(archive);

    options.root = archive;
    options.port = port;
    ArchiveServer server(options);
    const std::string ca_path =
        quenbar::testing::write_text_file(*data / "ca.pem", server.ca_pem());

    std::cout << "Archive server: " << server.base_url() << "\n"
              << "User name: " << options.username << "  Password: " << options.password << "\n"
              << "CA certificate: " << ca_path << "\n"
              << "Archive folder: " << archive.string() << "\n"
              << "Try: curl --cacert '" << ca_path << "' -u " << options.username << ":"
              << options.password << " " << server.base_url() << "/api/v2/user/token\n"
              << "Stop with Ctrl+C." << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    std::cout << "Stopping." << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "quenbar-archive-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
