#include "api/app_error.hpp"

#include <cstring>
#include <ostream>

namespace quenbar::api {

namespace {

// detail() returns a reference, so its empty result needs an object that outlives the call; a
// local string would dangle.
const std::string kNoDetail;

}  // namespace

const std::string& AppError::detail() const noexcept {
  if (const auto* text = std::get_if<std::string>(&detail_)) {
    return *text;
  }
  return kNoDetail;
}

std::uint16_t AppError::status() const noexcept {
  if (const auto* status = std::get_if<std::uint16_t>(&detail_)) {
    return *status;
  }
  return 0;
}

// The views point at string literals and so stay valid for the whole run.
std::string_view app_error_code(AppErrorKind kind) noexcept {
  switch (kind) {
    case AppErrorKind::InvalidCredentials:
      return "invalid_credentials";
    case AppErrorKind::Banned:
      return "banned";
    case AppErrorKind::NotLoggedIn:
      return "not_logged_in";
    case AppErrorKind::Forbidden:
      return "forbidden";
    case AppErrorKind::NotFound:
      return "not_found";
    case AppErrorKind::Network:
      return "network";
    case AppErrorKind::Http:
      return "http";
    case AppErrorKind::Io:
      return "io";
    case AppErrorKind::Keyring:
      return "keyring";
    case AppErrorKind::Other:
      return "other";
  }
  return "other";
}

// For example, http(503) gives "Serverfehler (HTTP 503)." and not_found("/a") gives "Nicht
// gefunden: /a".
std::string app_error_display(const AppError& error) {
  switch (error.kind()) {
    case AppErrorKind::InvalidCredentials:
      return "Benutzername oder Passwort falsch.";
    case AppErrorKind::Banned:
      return "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. "
             "Bitte später erneut versuchen.";
    case AppErrorKind::NotLoggedIn:
      return "Nicht angemeldet.";
    case AppErrorKind::Forbidden:
      return "Keine Berechtigung für diese Aktion.";
    case AppErrorKind::NotFound:
      return "Nicht gefunden: " + error.detail();
    case AppErrorKind::Network:
      return "Server nicht erreichbar. Bitte Internetverbindung prüfen. (" + error.detail() + ")";
    case AppErrorKind::Http:
      return "Serverfehler (HTTP " + std::to_string(error.status()) + ").";
    case AppErrorKind::Io:
      return "Dateifehler: " + error.detail();
    case AppErrorKind::Keyring:
      return "Anmeldedaten-Speicher: " + error.detail();
    case AppErrorKind::Other:
      return error.detail();
  }
  return error.detail();
}

// ordered_json keeps insertion order, so assigning code before message fixes the key order.
nlohmann::ordered_json app_error_serialize(AppError error) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["code"] = std::string(app_error_code(error.kind()));
  object["message"] = app_error_display(error);
  return object;
}

std::ostream& operator<<(std::ostream& out, const AppError& error) {
  return out << app_error_code(error.kind()) << ": " << app_error_display(error);
}

}  // namespace quenbar::api
