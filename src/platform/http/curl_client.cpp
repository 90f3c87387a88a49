/*
 * Brings libcurl up, checks that it can honour the client's settings, and turns each Request into
 * one Transfer on a pool. Client::create goes through global initialisation, a probe of the linked
 * libcurl and the building of the pools in that order, and the first failure ends it with a text.
 * A send builds the easy handle, places the transfer, waits for the response head and then passes
 * the transfer on to the Response, which reads the body through it.
 */
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>

#include "platform/http/client.hpp"
#include "platform/http/curl_pools.hpp"
#include "platform/http/easy_setup.hpp"
#include "platform/http/transfer.hpp"
#include "platform/http/transfer_wait.hpp"

namespace quenbar::http {

namespace {

using detail::HeadOutcome;

// OpenSSL is told first not to clean up at exit(): the HTTP threads may still be decrypting a
// transfer while exit() runs, and OpenSSL's clean-up would free what that thread is using.
CURLcode init_curl_once() {
  // The result is kept beside the flag, so a failed set-up is not tried again: later calls return
  // the same code.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 0) {
      result = CURLE_FAILED_INIT;
      return;
    }
    result = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return result;
}

// What the linked libcurl must offer for the client's settings to hold.
std::optional<std::string> check_libcurl(const ServerConfig& config) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    return "libcurl has no TLS support";
  }
  if (config.root_certificates_pem.empty())
    return "no root certificates are configured";
  // The options are tried on a throwaway handle, because curl_easy_setopt reports at once an
  // option that this libcurl does not support. The handle is freed on every return path.
  detail::CurlEasy probe(curl_easy_init());
  if (!probe)
    return "libcurl could not create a transfer";
  curl_blob roots{const_cast<char*>(config.root_certificates_pem.data()),
                  config.root_certificates_pem.size(), CURL_BLOB_COPY};
  const CURLcode blob = curl_easy_setopt(probe.get(), CURLOPT_CAINFO_BLOB, &roots);
  if (blob != CURLE_OK)
    return std::string("libcurl cannot use built-in root certificates: ") +
           curl_easy_strerror(blob);
  const CURLcode requests = curl_easy_setopt(probe.get(), CURLOPT_PROTOCOLS_STR, "https");
  if (requests != CURLE_OK)
    return std::string("libcurl cannot restrict requests to https: ") +
           curl_easy_strerror(requests);
  const CURLcode redirects = curl_easy_setopt(probe.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (redirects != CURLE_OK)
    return std::string("libcurl cannot restrict redirects to https: ") +
           curl_easy_strerror(redirects);
  return std::nullopt;
}

class CurlClient final : public Client {
 public:
  CurlClient(ServerConfig config, detail::CurlPools pools)
      : config_(std::move(config)), pools_(std::move(pools)) {}

  runtime::Task<Expected<Response, Failure>> send(Request request) override {
    // Built before place() is called, because place() counts the transfer on its pool at once, and
    // a request that fails here must leave no count behind. It also has to read the request before
    // body and read_ahead are moved out of it.
    auto built = detail::make_easy_request(config_, request);
    if (!built)
      co_return unexpected(built.error());
    auto transfer = std::make_shared<detail::Transfer>(
        pools_.place(), std::move(built->easy), std::move(built->headers), std::move(request.body),
        request.body_length, config_.read_timeout, std::move(request.read_ahead));
    // The local shared_ptr keeps the transfer alive during the wait. After the wait no member of
    // the client is used.
    auto head = co_await detail::wait_on<HeadOutcome>(transfer, &detail::Transfer::start);
    if (!head)
      co_return unexpected(head.error());
    co_return Response(std::move(transfer));
  }

  const ServerConfig& config() const override { return config_; }

 private:
  ServerConfig config_;
  detail::CurlPools pools_;
};

}  // namespace

Expected<std::shared_ptr<Client>, std::string> Client::create(runtime::Runtime& runtime,
                                                              ServerConfig config) {
  if (const CURLcode init = init_curl_once(); init != CURLE_OK) {
    return unexpected(std::string("libcurl could not be initialised: ") + curl_easy_strerror(init));
  }
  // Has to run before config is moved into the client below.
  if (auto problem = check_libcurl(config))
    return unexpected(std::move(*problem));
  auto pools = detail::CurlPools::create(runtime);
  if (!pools)
    return unexpected(std::move(pools.error()));
  return std::shared_ptr<Client>(
      std::make_shared<CurlClient>(std::move(config), std::move(*pools)));
}

}  // namespace quenbar::http
