// The folder listing, the file request and the upload, built on the token handling of
// api_client.cpp.

#include "api/api_client.hpp"
#include "api/encoding.hpp"

namespace quenbar::api {

namespace {

// An upload name is one or more parts joined by "/"; no part may be empty, start with "." (so
// no ".", ".." or hidden names) or hold a backslash.
bool is_valid_upload_path(std::string_view path) {
  if (path.empty())
    return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty() || part.front() == '.' || part.find('\\') != std::string_view::npos) {
      return false;
    }
    if (end == std::string_view::npos)
      return true;
    // After a trailing "/" start equals path.size(); substr allows that and gives an empty part,
    // so "a/" is refused. With "a/b" the first round checks "a" and sets start to 2, the second
    // checks "b" and finds no further slash.
    start = end + 1;
  }
}

}  // namespace

runtime::Task<Result<std::vector<DirEntry>>> ApiClient::list_remote_dir(std::string path) {
  auto response = co_await send_authorized_get("dirs", std::move(path), std::nullopt);
  if (!response)
    co_return unexpected(std::move(response).error());
  // The status is judged before the body is read, so the text of an error reply is not fetched;
  // leaving here drops the response and ends its transfer.
  const auto status = response->status();
  if (status < 200 || status > 299)
    co_return unexpected(AppError::http(status));
  auto body = co_await response->read_all();
  if (!body)
    co_return unexpected(network_error(body.error()));
  auto raw = decode_dir_listing(*body);
  // A complete body that is no listing gets the same Decode kind as a body that breaks off.
  if (!raw)
    co_return unexpected(network_error({http::FailureKind::Decode}));
  co_return to_dir_entries(std::move(*raw));
}

runtime::Task<Result<http::Response>> ApiClient::request_file(
    std::string remote_path, std::uint64_t offset,
    std::shared_ptr<const std::atomic<std::size_t>> read_ahead) {
  co_return co_await send_authorized_get(
      "files", std::move(remote_path),
      offset > 0 ? std::optional<std::uint64_t>(offset) : std::nullopt, std::move(read_ahead));
}

runtime::Task<Result<Ok>> ApiClient::upload_file(std::string batch_id, std::string relative_path,
                                                 std::uint64_t size,
                                                 std::shared_ptr<http::BodySource> body) {
  // Checked before a token is asked for, so a refused name causes no request. No part can be "..",
  // so relative_path cannot climb out of the batch folder: batch "b1" and "a/b.mp3" give
  // "/Upload/b1/a/b.mp3".
  if (!is_valid_upload_path(relative_path)) {
    co_return unexpected(AppError::other("Ungültiger Datei- oder Ordnername."));
  }
  const std::string remote_path = "/Upload/" + batch_id + "/" + relative_path;
  auto token = co_await api_token(false);
  if (!token)
    co_return unexpected(std::move(token).error());

  http::Request request;
  request.method = "POST";
  request.url = endpoint_url("files/upload") + "?" +
                form_urlencode_pairs({{"path", remote_path}, {"mkdir_parents", "true"}});
  request.headers.push_back({"Authorization", "Bearer " + *token});
  request.headers.push_back({"Content-Type", "application/octet-stream"});
  // The source must yield exactly size bytes, because that length is announced ahead of the body.
  request.body = std::move(body);
  request.body_length = size;  // sent as Content-Length
  auto response = co_await client_->send(std::move(request));
  if (!response)
    co_return unexpected(network_error(response.error()));

  const auto status = response->status();
  if (status >= 200 && status <= 299)
    co_return Ok{};
  switch (status) {
    // No renewed token and second attempt here: the source has been moved into the request, and
    // its chunks may already be used up.
    case 401:
      co_return unexpected(AppError::not_logged_in());
    case 403:
      co_return unexpected(
          AppError::other("Vom Server abgelehnt – nur Audio- und Videodateien sind erlaubt."));
    case 413:
      co_return unexpected(AppError::other("Datei ist zu gross für den Server."));
    default:
      co_return unexpected(AppError::http(status));
  }
}

}  // namespace quenbar::api
