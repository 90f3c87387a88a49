#pragma once

// AppError is the one error value of the program's own operations: every server request, every
// saved-login operation, every local file step of the transfer lists and every command body fails
// with one. It carries one of ten kinds and the kind's detail; its German text is what the user
// sees, and its JSON object {"code", "message"} is what a rejected command hands to the page.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/os_error.hpp"
#include "platform/expected.hpp"

namespace quenbar::api {

// The order is the kind's number and must not change.
enum class AppErrorKind : std::uint8_t {
  InvalidCredentials,
  Banned,
  NotLoggedIn,
  Forbidden,
  NotFound,
  Network,
  Http,
  Io,
  Keyring,
  Other,
};

class AppError {
 public:
  // The four kinds without detail.
  static AppError invalid_credentials() { return AppError(AppErrorKind::InvalidCredentials, {}); }
  static AppError banned() { return AppError(AppErrorKind::Banned, {}); }
  static AppError not_logged_in() { return AppError(AppErrorKind::NotLoggedIn, {}); }
  static AppError forbidden() { return AppError(AppErrorKind::Forbidden, {}); }
  // The kinds with a text detail.
  static AppError not_found(std::string detail) {
    return {AppErrorKind::NotFound, std::move(detail)};
  }
  static AppError network(std::string detail) { return {AppErrorKind::Network, std::move(detail)}; }
  static AppError io(std::string detail) { return {AppErrorKind::Io, std::move(detail)}; }
  static AppError keyring(std::string detail) { return {AppErrorKind::Keyring, std::move(detail)}; }
  static AppError other(std::string detail) { return {AppErrorKind::Other, std::move(detail)}; }
  // The kind with a status detail.
  static AppError http(std::uint16_t status) { return {AppErrorKind::Http, status}; }

  AppErrorKind kind() const noexcept { return kind_; }
  // The text detail; empty for the kinds without one and for Http.
  const std::string& detail() const noexcept;
  // The status of an Http error; 0 for every other kind.
  std::uint16_t status() const noexcept;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  using Detail = std::variant<std::monostate, std::string, std::uint16_t>;
  AppError(AppErrorKind kind, Detail detail) : kind_(kind), detail_(std::move(detail)) {}
  AppError(AppErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  AppError(AppErrorKind kind, std::uint16_t status) : kind_(kind), detail_(status) {}

  AppErrorKind kind_;
  Detail detail_;
};

// The machine-readable code of a kind, e.g. "not_logged_in".
std::string_view app_error_code(AppErrorKind kind) noexcept;

// The German user text of the error, detail inserted.
std::string app_error_display(const AppError& error);

// The JSON object {"code", "message"} in this key order; consumes the error and cannot fail.
nlohmann::ordered_json app_error_serialize(AppError error);

// The detail of Io errors: "No such file or directory (os error 2)".
using platform::os_error_text;

template <class T>
using Result = Expected<T, AppError>;

// Printing for test failure messages.
std::ostream& operator<<(std::ostream& out, const AppError& error);

}  // namespace quenbar::api
