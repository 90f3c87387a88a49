// The built-in server configuration and the client's start-up checks.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "http_fixture.hpp"

namespace quenbar::testing {
namespace {

TEST(BuiltInConfig, HoldsTheBuildTimeServerAndRootsAndTheProductTimeouts) {
  const auto config = http::ServerConfig::built_in();
  EXPECT_EQ(config.base_url, QUENBAR_SERVER_URL);
  std::ifstream bundle(QUENBAR_CA_BUNDLE, std::ios::binary);
  ASSERT_TRUE(bundle) << "the test reads the bundle the build embedded";
  std::ostringstream text;
  text << bundle.rdbuf();
  EXPECT_TRUE(config.root_certificates_pem == text.str());
  EXPECT_GT(config.root_certificates_pem.size(), 65536u);  // embedded in several pieces
  EXPECT_EQ(config.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(config.read_timeout, std::chrono::seconds(60));
  EXPECT_EQ(config.max_redirects, 10u);
}

TEST_F(HttpClientTest, CreateFailsWithATextWithoutRootCertificates) {
  auto settings = config();
  settings.root_certificates_pem.clear();
  auto created = http::Client::create(runtime_, settings);
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().empty());
}

TEST_F(HttpClientTest, TheBuiltInRootsDoNotTrustTheTestCa) {
  // The product's roots are exactly the embedded ones: a server with a certificate of a CA
  // outside them is refused.
  ScriptedServer server(certificate(), serve_each([](const ReceivedRequest&) {
                          return reply("200 OK", "must not be read");
                        }));
  auto settings = http::ServerConfig::built_in();
  settings.read_timeout = 5s;
  auto product_client = make_client(settings);
  ASSERT_TRUE(product_client);
  EXPECT_EQ(product_client->config().base_url, QUENBAR_SERVER_URL);
  auto outcome = fetch_with(*product_client, get(server.url("/")));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, http::FailureKind::Send);
}

}  // namespace
}  // namespace quenbar::testing
