/*
 * Sends the program's requests to the archive server and turns transport failures and status codes
 * into AppError values. A login fetches a token and stores it with the user name and password,
 * which lets later calls renew it without asking again. Authorized GETs draw their token from that
 * shared session through api_token, and a 401 reply sends them back there once with force set.
 */
#include "api/api_client.hpp"

#include <cstdlib>
#include <iostream>

#include "api/encoding.hpp"

namespace quenbar::api {

AppError network_error(http::Failure failure) {
  return AppError::network(std::string(http::failure_text(failure)));
}

ApiClient::ApiClient(std::shared_ptr<http::Client> client, const runtime::Clock& clock)
    : client_(std::move(client)), clock_(clock) {}

std::shared_ptr<ApiClient> ApiClient::api_client_new(runtime::Runtime& runtime) {
  auto client = http::Client::create(runtime, http::ServerConfig::built_in());
  if (!client) {
    // Without its HTTP client the program cannot do anything; this is a start-up failure.
    std::cerr << "HTTP-Client konnte nicht erstellt werden: " << client.error() << std::endl;
    std::abort();
  }
  return std::make_shared<ApiClient>(std::move(*client), runtime::SteadyClock::instance());
}

std::string ApiClient::endpoint_url(std::string_view endpoint) const {
  std::string url = server_base_url();
  url += "/api/v2/user/";
  url += endpoint;
  return url;
}

// Reads the session by reference, so the caller must hold the session lock, for reading or
// writing, during the call.
bool ApiClient::token_is_fresh(const Session& session) const {
  const auto now = clock_.now();
  // A clock reading earlier than the token's arrival counts as fresh; otherwise the token is
  // reused while its age in whole seconds is 899 or less.
  if (now < session.obtained_at)
    return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - session.obtained_at) <
         kTokenLifetime;
}

runtime::Task<Result<std::string>> ApiClient::api_request_token(std::string username,
                                                                std::string password) {
  http::Request request;
  request.url = endpoint_url("token");
  request.headers.push_back({"Authorization", "Basic " + base64_encode(username + ":" + password)});
  auto response = co_await client_->send(std::move(request));
  if (!response)
    co_return unexpected(network_error(response.error()));
  switch (const auto status = response->status()) {
    case 200: {
      auto body = co_await response->read_all();
      if (!body)
        co_return unexpected(network_error(body.error()));
      // A 200 reply whose body cannot be decoded is reported as a network error of kind Decode, so
      // no caller gets an empty token.
      auto token = decode_token_response(*body);
      if (!token)
        co_return unexpected(network_error({http::FailureKind::Decode}));
      co_return std::move(token->access_token);
    }
    // Here a 401 means a wrong name or password; in send_authorized_get it means the token was
    // refused.
    case 401:
      co_return unexpected(AppError::invalid_credentials());
    case 403:
      co_return unexpected(AppError::banned());
    default:
      co_return unexpected(AppError::http(status));
  }
}

runtime::Task<Result<std::string>> ApiClient::api_token(bool force) {
  {
    // The inner block ends the read lock before the write lock is requested; holding both would
    // make this coroutine wait for itself.
    auto session = co_await session_.read();
    if (!session->has_value())
      co_return unexpected(AppError::not_logged_in());
    if (!force && token_is_fresh(**session))
      co_return (*session)->token;
  }
  auto session = co_await session_.write();
  // A logout may have come in between, or another caller may have renewed the token already.
  if (!session->has_value())
    co_return unexpected(AppError::not_logged_in());
  // With force set this check is skipped too, so a forced caller fetches a new token even if
  // another has just renewed it.
  if (!force && token_is_fresh(**session))
    co_return (*session)->token;
  // A failed renewal returns before the session is touched, leaving the old token and its time in
  // place.
  auto token = co_await api_request_token((*session)->username, (*session)->password);
  if (!token)
    co_return unexpected(std::move(token).error());
  (*session)->token = *token;
  (*session)->obtained_at = clock_.now();
  co_return std::move(*token);
}

runtime::Task<Result<Ok>> ApiClient::login_and_store_session(std::string username,
                                                             std::string password) {
  auto token = co_await api_request_token(username, password);
  if (!token)
    co_return unexpected(std::move(token).error());
  // Taken before waiting for the write lock, so that the wait counts towards the token's age.
  const auto obtained_at = clock_.now();
  auto session = co_await session_.write();
  *session = Session{std::move(username), std::move(password), std::move(*token), obtained_at};
  co_return Ok{};
}

runtime::Task<void> ApiClient::clear_session() {
  auto session = co_await session_.write();
  session->reset();
}

runtime::Task<std::optional<std::string>> ApiClient::session_user_name() {
  auto session = co_await session_.read();
  if (!session->has_value())
    co_return std::nullopt;
  // The name is copied into the result while the read lock is still held.
  co_return (*session)->username;
}

runtime::Task<Result<http::Response>> ApiClient::send_authorized_get(
    std::string endpoint, std::string remote_path, std::optional<std::uint64_t> range_from,
    std::shared_ptr<const std::atomic<std::size_t>> read_ahead) {
  bool force = false;
  bool retried = false;
  // Runs at most twice, since a second 401 returns.
  for (;;) {
    auto token = co_await api_token(force);
    if (!token)
      co_return unexpected(std::move(token).error());

    // Built anew on each pass, because send takes the request by move and a resend needs the
    // renewed token.
    http::Request request;
    request.url = endpoint_url(endpoint) + "?" + form_urlencode_pairs({{"path", remote_path}});
    request.headers.push_back({"Authorization", "Bearer " + *token});
    // An offset of 500 gives "bytes=500-", from there to the end; a present 0 still sends a
    // header.
    if (range_from) {
      request.headers.push_back({"Range", "bytes=" + std::to_string(*range_from) + "-"});
    }
    request.read_ahead = read_ahead;
    auto response = co_await client_->send(std::move(request));
    if (!response)
      co_return unexpected(network_error(response.error()));

    switch (response->status()) {
      case 401:
        if (retried)
          co_return unexpected(AppError::not_logged_in());
        // One renewal and one resend, whatever the age of the token.
        retried = true;
        force = true;
        continue;
      case 403:
        co_return unexpected(AppError::forbidden());
      case 404:
        // remote_path can be moved from here because no further pass follows.
        co_return unexpected(AppError::not_found(std::move(remote_path)));
      default:
        co_return std::move(*response);
    }
  }
}

}  // namespace quenbar::api
