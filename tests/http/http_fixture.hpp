#pragma once

// The fixture of the HTTP client's tests: a runtime, a test CA with a certificate for
// "localhost" and 127.0.0.1, a client with generous time-outs (and one with a short read time-out
// for the tests about it), and small helpers to run an exchange to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sleep.hpp"
#include "scripted_server.hpp"
#include "support/test_ca.hpp"

namespace quenbar::testing {

using namespace std::chrono_literals;

// A one-shot signal between a server script and the test.
class Flag {
 public:
  void set() {
    {
      std::lock_guard guard(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds time) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, time, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The read time-out of the tests about time-outs: short, so that a stalled server fails them
// fast. Every other test keeps the generous one of HttpClientTest::config(), which a busy machine
// never trips.
inline constexpr std::chrono::milliseconds kShortReadTimeout = 300ms;

// What an exchange ended with: the failure, or the status and the whole body.
struct Outcome {
  std::optional<http::Failure> failure;
  std::uint16_t status = 0;
  std::string body;
};

inline Outcome failed(http::Failure failure) {
  Outcome outcome;
  outcome.failure = failure;
  return outcome;
}

// A request body handed out in the given pieces, each after a pause; optionally failing after the
// last piece instead of ending.
class PiecewiseBody final : public http::BodySource {
 public:
  PiecewiseBody(std::vector<std::string> pieces, std::chrono::milliseconds pause = 0ms,
                bool fail_at_end = false)
      : pieces_(std::move(pieces)), pause_(pause), fail_at_end_(fail_at_end) {}

  runtime::Task<Expected<std::string, std::string>> next_chunk() override {
    if (pause_.count() > 0)
      co_await runtime::sleep(pause_);
    if (next_ < pieces_.size())
      co_return pieces_[next_++];
    if (fail_at_end_)
      co_return unexpected(std::string("Input/output error (os error 5)"));
    co_return std::string();
  }

 private:
  std::vector<std::string> pieces_;
  std::chrono::milliseconds pause_;
  bool fail_at_end_;
  std::size_t next_ = 0;
};

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests talk to 127.0.0.1 directly; a proxy of the machine running them must not
    // interfere (one test sets its own).
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    ca_ = std::make_unique<TestCa>(TestCa::create());
    certificate_ = std::make_unique<CertificateAndKey>(ca_->issue({"localhost"}, {"127.0.0.1"}));
  }
  static void TearDownTestSuite() {
    certificate_.reset();
    ca_.reset();
  }

  static const CertificateAndKey& certificate() { return *certificate_; }
  static const TestCa& ca() { return *ca_; }

  // The test configuration: the test CA as the only root and generous time-outs.
  http::ServerConfig config(std::string base_url = "https://127.0.0.1") const {
    http::ServerConfig result;
    result.base_url = std::move(base_url);
    result.root_certificates_pem = ca_->certificate_pem();
    result.connect_timeout = 60s;
    result.read_timeout = 60s;
    result.max_redirects = 10;
    return result;
  }

  std::shared_ptr<http::Client> make_client(http::ServerConfig settings) {
    auto created = http::Client::create(runtime_, std::move(settings));
    if (!created) {
      ADD_FAILURE() << created.error();
      return nullptr;
    }
    return *created;
  }
  http::Client& client() {
    if (!client_)
      client_ = make_client(config());
    return *client_;
  }
  // A client with the short read time-out, for the tests about it.
  http::Client& impatient_client() {
    if (!impatient_client_) {
      auto settings = config();
      settings.read_timeout = kShortReadTimeout;
      impatient_client_ = make_client(settings);
    }
    return *impatient_client_;
  }

  static http::Request get(std::string url, std::vector<http::Header> headers = {}) {
    http::Request request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
  }

  // Sends the request and reads the whole body.
  Outcome fetch(http::Request request) { return fetch_with(client(), std::move(request)); }
  Outcome fetch_with(http::Client& with, http::Request request) {
    return runtime_.block_on([](http::Client& c, http::Request r) -> runtime::Task<Outcome> {
      Outcome outcome;
      auto response = co_await c.send(std::move(r));
      if (!response) {
        outcome.failure = response.error();
        co_return outcome;
      }
      outcome.status = response->status();
      auto body = co_await response->read_all();
      if (!body) {
        outcome.failure = body.error();
      } else {
        outcome.body = std::move(*body);
      }
      co_return outcome;
    }(with, std::move(request)));
  }

  // Waits, up to a generous bound that only catches hangs, until the task has ended.
  static bool ends_within(const runtime::JoinHandle& handle, std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!handle.is_finished()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Declared first, so it outlives the clients and servers of the test.
  runtime::Runtime runtime_{runtime::Runtime::Options{.worker_threads = 4, .blocking_threads = 2}};
  std::shared_ptr<http::Client> client_;
  std::shared_ptr<http::Client> impatient_client_;

 private:
  static inline std::unique_ptr<TestCa> ca_;
  static inline std::unique_ptr<CertificateAndKey> certificate_;
};

// Reads every request of the connection and answers each with the handler's reply bytes.
template <class Handler>
Script serve_each(Handler handler) {
  return [handler](ServerConnection& connection) mutable {
    while (auto request = connection.read_request()) {
      if (!connection.write(handler(*request)))
        return;
    }
  };
}

inline std::string reply(std::string_view status_line, std::string_view body,
                         std::string_view extra_headers = "") {
  return "HTTP/1.1 " + std::string(status_line) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

}  // namespace quenbar::testing
