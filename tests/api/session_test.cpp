// Login, token reuse and renewal, and the authorised GET against the local archive server.

#include <gtest/gtest.h>

#include "api_fixture.hpp"
#include "platform/runtime/sleep.hpp"

namespace quenbar::testing {
namespace {

using api::AppError;
using api::AppErrorKind;

class Session : public ApiFixture {};

runtime::Task<void> expect_listing(api::ApiClient& api) {
  const auto listing = co_await api.list_remote_dir("/");
  EXPECT_TRUE(listing);
}

TEST_F(Session, LoginStoresTheSessionAndSendsBasicAuthorization) {
  ASSERT_TRUE(run(api().login_and_store_session(kUser, kPassword)));
  EXPECT_EQ(run(api().session_user_name()), std::optional<std::string>(kUser));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v2/user/token");
  EXPECT_TRUE(requests[0].query.empty());
  EXPECT_EQ(requests[0].header("Authorization"), "Basic YW5uYTpnZWhlaW0gIsOkXA==");
  EXPECT_EQ(requests[0].header("User-Agent"), "download-client/0.2.1");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
}

TEST_F(Session, FailedLoginKeepsTheEarlierSession) {
  log_in();
  const auto wrong = run(api().login_and_store_session("bert", "falsch"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), AppError::invalid_credentials());
  EXPECT_EQ(run(api().session_user_name()), std::optional<std::string>(kUser));
  EXPECT_TRUE(run(api().list_remote_dir("/")));
}

TEST_F(Session, TokenRequestStatuses) {
  struct Case {
    int status;
    std::string body;
    AppError expected;
  };
  const Case cases[] = {
      {401, "", AppError::invalid_credentials()},
      {403, "", AppError::banned()},
      {404, "", AppError::http(404)},
      {201, R"({"access_token":"t"})", AppError::http(201)},
      {204, "", AppError::http(204)},
      {302, "", AppError::http(302)},
      {500, "<html>kaputt</html>", AppError::http(500)},
      {200, "", AppError::network("error decoding response body")},
      {200, "<html>Anmeldung</html>", AppError::network("error decoding response body")},
      {200, R"({"access_token":"a","access_token":"b"})",
       AppError::network("error decoding response body")},
      {200, R"({"access_token":7})", AppError::network("error decoding response body")},
      {200, R"({"access_token":"t"} {})", AppError::network("error decoding response body")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server_->add_fault(Endpoint::Token, Fault::status(c.status, c.body));
    const auto result = run(api().login_and_store_session(kUser, kPassword));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_EQ(run(api().session_user_name()), std::nullopt);
}

TEST_F(Session, TokenReplyWithFurtherMembersAndArrayFormIsAccepted) {
  server_->add_fault(Endpoint::Token, Fault::status(200, R"({"expires":1,"access_token":"x1"})"));
  ASSERT_TRUE(run(api().login_and_store_session(kUser, kPassword)));
  server_->add_fault(Endpoint::Token, Fault::status(200, R"( ["x2"] )"));
  ASSERT_TRUE(run(api().login_and_store_session(kUser, kPassword)));
  EXPECT_EQ(run(api().api_token(false)), api::Result<std::string>("x2"));
}

TEST_F(Session, BannedServerRefusesTheLogin) {
  server_->set_banned(true);
  const auto result = run(api().login_and_store_session(kUser, kPassword));
  ASSERT_FALSE(result);
  EXPECT_EQ(app_error_display(result.error()),
            "Zu viele Fehlversuche. Der Zugang ist für bis zu 30 Minuten gesperrt. Bitte später "
            "erneut versuchen.");
}

TEST_F(Session, WithoutSessionNothingIsSent) {
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(app_error_serialize(listing.error()).dump(),
            R"({"code":"not_logged_in","message":"Nicht angemeldet."})");
  EXPECT_FALSE(run(api().request_file("/Musik/song.mp3", 0)));
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
}

TEST_F(Session, TokenIsReusedBelow900SecondsAndRenewedAt900) {
  log_in();
  const auto first = run(api().api_token(false));
  ASSERT_TRUE(first);
  clock_.advance(899900ms);
  EXPECT_EQ(run(api().api_token(false)), first);
  EXPECT_EQ(server_->count(Endpoint::Token), 0u);
  clock_.advance(100ms);  // exactly 900 s
  const auto renewed = run(api().api_token(false));
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, *first);
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
  // The renewed token starts a new 900 s.
  clock_.advance(899s);
  EXPECT_EQ(run(api().api_token(false)), renewed);
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
}

TEST_F(Session, ClockBeforeTheTokenCountsAsFresh) {
  log_in();
  clock_.advance(-10s);
  ASSERT_TRUE(run(api().list_remote_dir("/")));
  EXPECT_EQ(server_->count(Endpoint::Token), 0u);
}

TEST_F(Session, ConcurrentRequestsWithAnOldTokenSendOneTokenRequest) {
  log_in();
  clock_.advance(1000s);
  // The renewal takes a while, so the second request surely arrives while it runs.
  server_->add_fault(Endpoint::Token, Fault::stalled_head(300ms));
  auto first = runtime_.spawn(expect_listing(api()));
  auto second = runtime_.spawn(expect_listing(api()));
  first.wait_blocking();
  second.wait_blocking();
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
  EXPECT_EQ(server_->count(Endpoint::Dirs), 2u);
  // Both used the new token.
  const auto requests = server_->requests();
  std::vector<std::string> tokens;
  for (const auto& r : requests) {
    if (r.endpoint == Endpoint::Dirs)
      tokens.push_back(r.header("Authorization").value_or(""));
  }
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], tokens[1]);
}

TEST_F(Session, Unauthorized401IsRenewedOnceAndResent) {
  log_in();
  server_->expire_tokens();
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(server_->count(Endpoint::Dirs), 2u);
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
}

TEST_F(Session, SecondUnauthorizedAfterRenewalIsNotLoggedIn) {
  log_in();
  server_->add_fault(Endpoint::Dirs, Fault::status(401), Repeat::times(2));
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(app_error_display(listing.error()), "Nicht angemeldet.");
  EXPECT_EQ(server_->count(Endpoint::Dirs), 2u);
  EXPECT_EQ(server_->count(Endpoint::Token), 1u);
  // A failed renewal-and-resend keeps the session.
  EXPECT_EQ(run(api().session_user_name()), std::optional<std::string>(kUser));
}

TEST_F(Session, RenewalRefusedAfter401GivesTheRenewalsError) {
  log_in();
  server_->add_fault(Endpoint::Dirs, Fault::status(401));
  server_->add_fault(Endpoint::Token, Fault::status(401));
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), AppError::invalid_credentials());
}

TEST_F(Session, FailedRenewalKeepsTheOldTokenAndTriesAgain) {
  log_in();
  const auto old_token = run(api().api_token(false));
  clock_.advance(901s);
  server_->add_fault(Endpoint::Token, Fault::status(503));
  EXPECT_EQ(run(api().api_token(false)), api::Result<std::string>(unexpected(AppError::http(503))));
  const auto next = run(api().api_token(false));
  ASSERT_TRUE(next);
  EXPECT_NE(*next, *old_token);
  EXPECT_EQ(server_->count(Endpoint::Token), 2u);
}

TEST_F(Session, ClearSessionEndsIt) {
  log_in();
  run(api().clear_session());
  EXPECT_EQ(run(api().session_user_name()), std::nullopt);
  EXPECT_EQ(run(api().api_token(false)).error(), AppError::not_logged_in());
}

TEST_F(Session, AuthorizedGetStatuses) {
  log_in();
  server_->add_fault(Endpoint::Dirs, Fault::status(403));
  const auto refused = run(api().list_remote_dir("/Fotos"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::forbidden());

  const auto missing = run(api().list_remote_dir("/Fotos/Gibt es nicht"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(app_error_serialize(missing.error()).dump(),
            R"({"code":"not_found","message":"Nicht gefunden: /Fotos/Gibt es nicht"})");
}

TEST_F(Session, QueryCarriesThePathFormEncoded) {
  log_in();
  ASSERT_TRUE(run(api().list_remote_dir("/Fotos/Über uns")));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v2/user/dirs?path=%2FFotos%2F%C3%9Cber+uns");
  ASSERT_EQ(requests[0].query.size(), 1u);
  EXPECT_EQ(requests[0].query[0].first, "path");
  EXPECT_EQ(requests[0].query[0].second, "/Fotos/Über uns");
  EXPECT_TRUE(requests[0].header("Authorization").value_or("").starts_with("Bearer "));
}

TEST_F(Session, TokenWithCharactersNotAllowedInAHeaderIsABuilderError) {
  server_->add_fault(Endpoint::Token, Fault::status(200, R"({"access_token":"bad\r\nX-Evil: 1"})"));
  ASSERT_TRUE(run(api().login_and_store_session(kUser, kPassword)));
  const auto listing = run(api().list_remote_dir("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), AppError::network("builder error"));
  EXPECT_EQ(server_->count(Endpoint::Dirs), 0u);
}

}  // namespace
}  // namespace quenbar::testing
