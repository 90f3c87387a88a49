#pragma once

// ApiClient holds the one HTTP client of the process and the login Session, and speaks the
// server's API under base URL + "/api/v2/user/".
//
// The session lies under a fair reader/writer lock. Readers: the quick path of api_token and
// session_user_name. Writers: the renewal in api_token (held across its token request, so that
// requests needing a token meanwhile wait and then reuse the new one), the final replacement in
// login_and_store_session, and clear_session. No other lock is held while it is awaited or held.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/app_error.hpp"
#include "api/records.hpp"
#include "api/session.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/fair_lock.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::api {

// A token is reused while it is younger than this.
inline constexpr std::chrono::seconds kTokenLifetime{900};

class ApiClient {
 public:
  ApiClient(std::shared_ptr<http::Client> client, const runtime::Clock& clock);

  // The product's client: the built-in server and roots. Ends the program with "HTTP-Client
  // konnte nicht erstellt werden" and the reason when the HTTP client cannot be built.
  static std::shared_ptr<ApiClient> api_client_new(runtime::Runtime& runtime);

  // server base URL, "https://host" without trailing "/"; also the reply of "server_url".
  const std::string& server_base_url() const noexcept { return client_->config().base_url; }

  // GET token with HTTP Basic authorization; takes no lock.
  runtime::Task<Result<std::string>> api_request_token(std::string username, std::string password);

  // A bearer token: the session's while younger than 900 s (unless force), else renewed under
  // the write lock.
  runtime::Task<Result<std::string>> api_token(bool force);

  // Requests a token and, only on success, replaces the whole session.
  runtime::Task<Result<Ok>> login_and_store_session(std::string username, std::string password);

  // Empties the session; waits for a renewal in progress.
  runtime::Task<void> clear_session();

  runtime::Task<std::optional<std::string>> session_user_name();

  // GET endpoint?path=remote_path with the bearer token (and "Range: bytes=N-" when range_from
  // is given). One forced renewal and resend after a 401; a second 401 is NotLoggedIn, 403
  // Forbidden, 404 NotFound with remote_path; every other status comes back unread. read_ahead
  // bounds the body's read-ahead (http::Request::read_ahead).
  runtime::Task<Result<http::Response>> send_authorized_get(
      std::string endpoint, std::string remote_path, std::optional<std::uint64_t> range_from,
      std::shared_ptr<const std::atomic<std::size_t>> read_ahead = nullptr);

  // The entries of one remote folder in the server's order.
  runtime::Task<Result<std::vector<DirEntry>>> list_remote_dir(std::string path);

  // The file from offset on (a Range header only when offset > 0), body unread; the caller
  // judges the status. A consumer that takes the body at a set pace passes its bound on the
  // read-ahead (http::Request::read_ahead), so the server is held back in step with it.
  runtime::Task<Result<http::Response>> request_file(
      std::string remote_path, std::uint64_t offset,
      std::shared_ptr<const std::atomic<std::size_t>> read_ahead = nullptr);

  // Streams body as the file "/Upload/<batch_id>/<relative_path>"; never retried, no renewal.
  runtime::Task<Result<Ok>> upload_file(std::string batch_id, std::string relative_path,
                                        std::uint64_t size, std::shared_ptr<http::BodySource> body);

 private:
  std::string endpoint_url(std::string_view endpoint) const;
  bool token_is_fresh(const Session& session) const;

  std::shared_ptr<http::Client> client_;
  const runtime::Clock& clock_;
  runtime::RwLock<std::optional<Session>> session_;
};

// The form of a transport failure as an AppError: Network with the client's short text.
AppError network_error(http::Failure failure);

}  // namespace quenbar::api
