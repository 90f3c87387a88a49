#pragma once

// Fixtures that build on each other: a temporary archive folder, the local archive server serving
// it, and an ApiClient with a clock the test drives, optionally logged in.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "api/api_client.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/archive_server.hpp"

namespace quenbar::testing {

using namespace std::chrono_literals;

inline constexpr const char* kUser = "anna";
// The double quote, the backslash and the letter outside ASCII make quoting and encoding mistakes
// show up at login.
inline constexpr const char* kPassword = "geheim \"ä\\";

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quenbar-api-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  // With an error code, remove_all reports a file error there instead of throwing, which a
  // destructor must not do.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class ApiFixture : public ::testing::Test {
 protected:
  ApiFixture() {
    write_file(archive_.path() / "Fotos" / "Über uns" / "team.jpg", "jpeg bytes");
    write_file(archive_.path() / "Musik" / "song.mp3", std::string(10000, 'm'));
    std::filesystem::create_directories(archive_.path() / "Upload");
    ArchiveServerOptions options;
    options.root = archive_.path();
    options.username = kUser;
    options.password = kPassword;
    server_ = std::make_unique<ArchiveServer>(options);
  }

  http::ServerConfig config_for(std::string base_url) const {
    http::ServerConfig config;
    config.base_url = std::move(base_url);
    config.root_certificates_pem = server_->ca_pem();
    // Generous, so that a busy machine never trips them; the tests about time-outs set theirs.
    config.connect_timeout = 60s;
    config.read_timeout = 60s;
    return config;
  }

  std::unique_ptr<api::ApiClient> make_client(http::ServerConfig config) {
    auto client = http::Client::create(runtime_, std::move(config));
    EXPECT_TRUE(client) << (client ? "" : client.error());
    return std::make_unique<api::ApiClient>(std::move(*client), clock_);
  }

  api::ApiClient& api() {
    if (!api_)
      api_ = make_client(config_for(server_->base_url()));
    return *api_;
  }

  // ASSERT_TRUE leaves only this function, so the calling test goes on after a failed login unless
  // it checks for that. The recorded requests are cleared so that a test afterwards sees just its
  // own.
  void log_in() {
    const auto result = run(api().login_and_store_session(kUser, kPassword));
    ASSERT_TRUE(result) << result.error();
    server_->clear_requests();
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // Declaration order matters: members are destroyed in reverse, so the client goes first, then
  // the server, then the folder it serves, and the runtime last.
  runtime::Runtime runtime_{runtime::Runtime::Options{4, 2}};
  runtime::ManualClock clock_;
  TempFolder archive_;
  std::unique_ptr<ArchiveServer> server_;
  std::unique_ptr<api::ApiClient> api_;
};

}  // namespace quenbar::testing
