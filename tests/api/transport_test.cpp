// How transport failures reach the API's callers: always Network with one of the HTTP client's
// four short texts, never the URL.

#include <gtest/gtest.h>

#include "api_fixture.hpp"
#include "support/test_ca.hpp"

namespace quenbar::testing {
namespace {

using api::AppError;

class Transport : public ApiFixture {};

TEST_F(Transport, ConnectionRefusedIsErrorSendingRequest) {
  std::string closed_url;
  {
    ArchiveServerOptions options;
    options.root = archive_.path();
    // Lives only to the end of this block. Its URL is then well formed, but nothing listens there
    // any more.
    ArchiveServer gone(options);
    closed_url = gone.base_url();
  }
  auto client = make_client(config_for(closed_url));
  const auto result = run(client->login_and_store_session(kUser, kPassword));
  ASSERT_FALSE(result);
  // The serialized form carries a code for programs and a German message, with the client's short
  // text in parentheses at its end.
  EXPECT_EQ(
      app_error_serialize(result.error()).dump(),
      R"j({"code":"network","message":"Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)"})j");
}

TEST_F(Transport, UntrustedOrWrongHostCertificatesAreRefused) {
  {
    auto config = config_for(server_->base_url());
    // The client now trusts a CA that did not sign the server's certificate, so the connection
    // fails before the login can be sent.
    config.root_certificates_pem = TestCa::create().certificate_pem();  // another CA
    auto client = make_client(config);
    EXPECT_EQ(run(client->login_and_store_session(kUser, kPassword)).error(),
              AppError::network("error sending request"));
  }
  {
    ArchiveServerOptions options;
    options.root = archive_.path();
    options.username = kUser;
    options.password = kPassword;
    options.certificate = CertificateHosts::WrongHost;
    ArchiveServer wrong_host(options);
    auto client = make_client(config_for(wrong_host.base_url()));
    EXPECT_EQ(run(client->login_and_store_session(kUser, kPassword)).error(),
              AppError::network("error sending request"));
    // The handshake fails first, so no request, and with it no password, reaches the server.
    EXPECT_EQ(wrong_host.count(Endpoint::Any), 0u);
  }
}

TEST_F(Transport, ReadTimeoutBeforeTheHeadIsErrorSendingRequest) {
  auto config = config_for(server_->base_url());
  // The login is itself the stalled request here, so the limit can be short.
  config.read_timeout = 300ms;
  auto client = make_client(config);
  server_->add_fault(Endpoint::Token, Fault::stalled_head(Fault::kUntilReleased));
  const auto result = run(client->login_and_store_session(kUser, kPassword));
  // Released before the assertions, because a failing ASSERT leaves the test at once and would
  // skip it.
  server_->release_stalls();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::network("error sending request"));
}

// While an upload is sent, the read time-out counts from the last piece of the body that went
// out, and after the body until the answer's head: a server that stops taking the body and never
// answers fails the upload.
TEST_F(Transport, UploadToAServerThatStopsIsErrorSendingRequest) {
  auto config = config_for(server_->base_url());
  config.read_timeout = 2s;  // long enough for the login before it on a busy machine
  auto client = make_client(config);
  ASSERT_TRUE(run(client->login_and_store_session(kUser, kPassword)));
  server_->add_fault(Endpoint::Upload, Fault::stalled_head(Fault::kUntilReleased));
  class Body final : public http::BodySource {
   public:
    runtime::Task<Expected<std::string, std::string>> next_chunk() override {
      // 25 pieces of 16 KiB make up the 400 KiB announced to upload_file. The empty string after
      // them ends the body.
      if (sent_ >= 400 * 1024)
        co_return std::string();
      sent_ += 16 * 1024;
      co_return std::string(16 * 1024, 'x');
    }

   private:
    std::size_t sent_ = 0;
  };
  const auto result =
      run(client->upload_file("u5", "slow.mp3", 400 * 1024, std::make_shared<Body>()));
  server_->release_stalls();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::network("error sending request"));
  // The failed upload was sent once and not repeated.
  EXPECT_EQ(server_->count(Endpoint::Upload), 1u);
}

TEST_F(Transport, DroppedConnectionIsErrorSendingRequest) {
  server_->add_fault(Endpoint::Token, Fault::drop_connection());
  EXPECT_EQ(run(api().login_and_store_session(kUser, kPassword)).error(),
            AppError::network("error sending request"));
}

TEST_F(Transport, StalledListingBodyIsErrorDecodingResponseBody) {
  auto config = config_for(server_->base_url());
  config.read_timeout = 2s;  // long enough for the login before it on a busy machine
  auto client = make_client(config);
  ASSERT_TRUE(run(client->login_and_store_session(kUser, kPassword)));
  // The head and the first bytes of the body get through before the stall. The same time-out that
  // gives a sending error before the head therefore gives a decoding error here.
  server_->add_fault(Endpoint::Dirs, Fault::stalled_body(2, Fault::kUntilReleased));
  const auto listing = run(client->list_remote_dir("/"));
  server_->release_stalls();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), AppError::network("error decoding response body"));
}

TEST_F(Transport, RedirectsAreFollowedUpToTen) {
  log_in();
  // Ten redirects take ten requests, and the eleventh request gets the real listing with its one
  // file.
  server_->add_fault(Endpoint::Dirs, Fault::redirect(Fault::Target::SameHost), Repeat::times(10));
  const auto ten = run(api().list_remote_dir("/Musik"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->size(), 1u);
  // Starts the second half without leftover faults, so that exactly eleven redirects lie ahead.
  // The eleventh goes beyond the limit and fails the call.
  server_->clear_faults();
  server_->add_fault(Endpoint::Dirs, Fault::redirect(Fault::Target::SameHost), Repeat::times(11));
  const auto eleven = run(api().list_remote_dir("/Musik"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(app_error_display(eleven.error()),
            "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error following redirect)");
}

TEST_F(Transport, CredentialsDoNotFollowARedirectToAnotherHost) {
  log_in();
  server_->add_fault(Endpoint::Dirs, Fault::redirect(Fault::Target::OtherHost));
  (void)run(api().list_remote_dir("/Musik"));
  std::size_t to_other_host = 0;
  for (const auto& request : server_->requests()) {
    // The other host is recognised by the address in the Host header. Requests under the server's
    // usual name may carry the token and are skipped.
    if (!request.header("Host").value_or("").starts_with("127.0.0.1"))
      continue;
    ++to_other_host;
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
  }
  // Without this count the test would also pass if the redirect had not been followed at all.
  EXPECT_EQ(to_other_host, 1u);
}

TEST_F(Transport, RedirectToPlainHttpIsNotFollowed) {
  log_in();
  server_->add_fault(Endpoint::Dirs, Fault::redirect(Fault::Target::PlainHttp));
  const auto listing = run(api().list_remote_dir("/Musik"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), AppError::network("error following redirect"));
  // Only the first request arrived; the client stopped at the redirect instead of repeating the
  // request unencrypted.
  EXPECT_EQ(server_->count(Endpoint::Dirs), 1u);
}

}  // namespace
}  // namespace quenbar::testing
