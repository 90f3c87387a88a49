// quenbar-archive-server: the local archive server with sample data, run by hand so the client can
// be tried without the real server.
//
//   quenbar-archive-server [--port N] [--data DIR] [--user NAME] [--password TEXT]
//                          [--tree NAME:FOLDERS:FILES:BYTES]... [--token-log FILE]
//                          [--slow-transfers BYTES_PER_SECOND] [--prepare]
//
// The accepted login is a setting (default demo / demo); it is printed at start so that the
// server can be tried at once. --token-log appends every issued token to FILE, one a line.
//
// DIR defaults to $XDG_DATA_HOME/quenbar-archive-server (or ~/.local/share/...). The served archive
// is DIR/archive. The CA that signs the server's certificate is kept in DIR (ca.pem, which a client
// must trust, and ca-key.pem), so that a try-out build of the client can have it built in; it is
// made anew when it is missing or has less than a week left. --prepare only makes sure the CA
// and the sample data are there and prints where the CA lies, without serving.
//
// --tree adds a generated folder NAME at the top of the archive for load runs: FOLDERS folders of
// FILES files of BYTES bytes each, every file of its own content (made once, kept afterwards).
//
// --slow-transfers sends every file and reads every upload at that many bytes per second per
// connection, so that a client's transfers are still running when a test acts on them.

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_server.hpp"
#include "support/sample_data.hpp"
#include "support/test_ca.hpp"

namespace fs = std::filesystem;
using quenbar::testing::ArchiveServer;
using quenbar::testing::ArchiveServerOptions;

namespace {

constexpr const char* kUsage =
    "usage: quenbar-archive-server [--port N] [--data DIR] [--user NAME] [--password TEXT] "
    "[--tree NAME:FOLDERS:FILES:BYTES]... [--token-log FILE] [--slow-transfers BYTES_PER_SECOND] "
    "[--prepare]\n";

constexpr long kCaReuseSeconds = 7L * 24 * 60 * 60;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CA kept in the data folder, or a fresh one written there (the key readable by the owner
// only).
quenbar::testing::TestCa kept_ca(const fs::path& data) {
  const auto certificate = read_text(data / "ca.pem");
  const auto key = read_text(data / "ca-key.pem");
  if (certificate && key) {
    auto ca = quenbar::testing::TestCa::from_pem(*certificate, *key);
    try {
      if (ca.valid_for(kCaReuseSeconds))
        return ca;
    } catch (const std::exception&) {
      // Unreadable: replaced below.
    }
  }
  auto ca = quenbar::testing::TestCa::create();
  fs::remove(data / "ca-key.pem");
  { std::ofstream out(data / "ca-key.pem", std::ios::binary); }
  fs::permissions(data / "ca-key.pem", fs::perms::owner_read | fs::perms::owner_write);
  quenbar::testing::write_text_file(data / "ca-key.pem", ca.private_key_pem());
  quenbar::testing::write_text_file(data / "ca.pem", ca.certificate_pem());
  return ca;
}

std::optional<fs::path> default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / "quenbar-archive-server";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "quenbar-archive-server";
  }
  return std::nullopt;
}

struct TreeOption {
  std::string name;
  quenbar::testing::TreeShape shape;
};

// NAME:FOLDERS:FILES:BYTES, NAME a plain folder name.
std::optional<TreeOption> parse_tree(const std::string& text) {
  const auto first = text.find(':');
  if (first == std::string::npos || first == 0) {
    return std::nullopt;
  }
  TreeOption tree{text.substr(0, first), {}};
  if (tree.name == "." || tree.name == ".." || tree.name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  unsigned long long folders = 0;
  unsigned long long files = 0;
  unsigned long long bytes = 0;
  char rest = 0;
  if (std::sscanf(text.c_str() + first, ":%llu:%llu:%llu%c", &folders, &files, &bytes, &rest) !=
          3 ||
      folders > 1000000 || files > 1000000) {
    return std::nullopt;
  }
  tree.shape = {static_cast<int>(folders), static_cast<int>(files), bytes};
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 8443;
  std::optional<fs::path> data = default_data_dir();
  ArchiveServerOptions options;
  bool prepare_only = false;
  std::vector<TreeOption> trees;
  std::uint64_t slow_rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--prepare") {
      prepare_only = true;
    } else if (arg == "--tree" && i + 1 < argc) {
      auto tree = parse_tree(argv[++i]);
      if (!tree) {
        std::cerr << "invalid tree: " << argv[i] << "\n" << kUsage;
        return 2;
      }
      trees.push_back(std::move(*tree));
    } else if (arg == "--slow-transfers" && i + 1 < argc) {
      const std::string value = argv[++i];
      try {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
          throw std::invalid_argument("rate");
        }
        slow_rate = std::stoull(value);
        if (slow_rate == 0) {
          throw std::out_of_range("rate");
        }
      } catch (const std::exception&) {
        std::cerr << "invalid rate: " << value << "\n" << kUsage;
        return 2;
      }
    } else if ((arg == "--port" || arg == "--data" || arg == "--user" || arg == "--password" ||
                arg == "--token-log") &&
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
      if (arg == "--token-log") {
        options.token_log = fs::path(value);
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
    for (const auto& tree : trees) {
      quenbar::testing::create_tree(archive / tree.name, tree.shape);
    }

    options.root = archive;
    options.port = port;
    options.ca = kept_ca(*data);
    const std::string ca_path = (*data / "ca.pem").string();
    if (prepare_only) {
      std::cout << "CA certificate: " << ca_path << std::endl;
      return 0;
    }
    ArchiveServer server(options);
    if (slow_rate != 0) {
      using quenbar::testing::Endpoint;
      using quenbar::testing::Fault;
      using quenbar::testing::Repeat;
      server.add_fault(Endpoint::Files, Fault::slow_body(slow_rate), Repeat::always());
      server.add_fault(Endpoint::Upload, Fault::slow_reader(slow_rate), Repeat::always());
    }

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
