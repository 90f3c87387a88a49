/*
 * Pins the visible side of an error: its code, its German text and the JSON object built from
 * both. One table runs errors of different kinds through all three functions. Separate tests fix
 * the kind numbers, the exact JSON text and the system's error wording.
 */
#include "api/app_error.hpp"

#include <gtest/gtest.h>

namespace quenbar::api {
namespace {

struct ErrorCase {
  AppError error;
  const char* code;
  const char* message;
};

TEST(AppError, CodesAndTextsOfEveryKind) {
  // Some kinds appear twice for their argument: an empty path keeps the text before it, and an
  // empty Other text stays empty, with no substitute put in.
  const ErrorCase cases[] = {
      {AppError::invalid_credentials(), "invalid_credentials",
       "Benutzername oder Passwort falsch."},
      {AppError::banned(), "banned",
       "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. Bitte später "
       "erneut versuchen."},
      {AppError::not_logged_in(), "not_logged_in", "Nicht angemeldet."},
      {AppError::forbidden(), "forbidden", "Keine Berechtigung für diese Aktion."},
      {AppError::not_found("/Fotos/Über uns"), "not_found", "Nicht gefunden: /Fotos/Über uns"},
      {AppError::not_found(""), "not_found", "Nicht gefunden: "},
      {AppError::network("error sending request"), "network",
       "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)"},
      {AppError::http(502), "http", "Serverfehler (HTTP 502)."},
      {AppError::http(404), "http", "Serverfehler (HTTP 404)."},
      {AppError::io("No such file or directory (os error 2)"), "io",
       "Dateifehler: No such file or directory (os error 2)"},
      {AppError::keyring("Platform secure storage failure: x"), "keyring",
       "Anmeldedaten-Speicher: Platform secure storage failure: x"},
      {AppError::other("Kein Zielordner gewählt."), "other", "Kein Zielordner gewählt."},
      {AppError::other(""), "other", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(app_error_code(c.error.kind()), c.code);
    EXPECT_EQ(app_error_display(c.error), c.message);
    // Compares dumped text built from an ordered_json, so the key order counts as well as the
    // values.
    EXPECT_EQ(app_error_serialize(c.error).dump(),
              nlohmann::ordered_json({{"code", c.code}, {"message", c.message}}).dump());
  }
}

// Fixes the first, the seventh and the last number: a kind inserted before Http shifts both 6 and
// 9, one between Http and Other shifts 9.
TEST(AppError, KindNumbersFollowTheFixedOrder) {
  EXPECT_EQ(static_cast<int>(AppErrorKind::InvalidCredentials), 0);
  EXPECT_EQ(static_cast<int>(AppErrorKind::Http), 6);
  EXPECT_EQ(static_cast<int>(AppErrorKind::Other), 9);
}

// The expected text is written out by hand, so unlike the table test it does not rely on the JSON
// library to build it.
TEST(AppError, SerializedObjectHasCodeBeforeMessageAndNothingElse) {
  EXPECT_EQ(app_error_serialize(AppError::http(502)).dump(),
            R"({"code":"http","message":"Serverfehler (HTTP 502)."})");
}

// The numbers are the Linux values of ENOENT (2) and EACCES (13).
TEST(AppError, OsErrorTextHasTheSystemForm) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quenbar::api
