/*
 * Lets OpenSSL judge the certificates of the test CA: the chain and validity period, the match
 * between key and certificate, and the host names and addresses a certificate covers. Each test
 * creates its own CA and parses the issued PEM text back, so the checks cover the text a server or
 * client would load.
 */
#include "support/test_ca.hpp"

#include <gtest/gtest.h>

#include "support/openssl_owners.hpp"

namespace quenbar::testing {
namespace {

// Verifies `leaf_pem` against `ca_pem` as a TLS client would (chain and validity period).
bool verifies_against(const std::string& leaf_pem, const std::string& ca_pem) {
  ossl::Cert ca = ossl::cert_from_pem(ca_pem);
  ossl::Cert leaf = ossl::cert_from_pem(leaf_pem);
  ossl::Store store(X509_STORE_new());
  // A new store is empty, so this CA is the sole trust anchor and the system's roots play no part
  // in the result.
  EXPECT_EQ(X509_STORE_add_cert(store.get(), ca.get()), 1);
  ossl::StoreCtx ctx(X509_STORE_CTX_new());
  EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr), 1);
  // With this purpose set, a leaf whose extensions rule out use as a TLS server fails too.
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  return X509_verify_cert(ctx.get()) == 1;
}

TEST(TestCa, IssuedCertificateVerifiesOnlyAgainstItsOwnCa) {
  const TestCa ca = TestCa::create();
  const TestCa other = TestCa::create();
  const CertificateAndKey issued = ca.issue({"localhost"}, {"127.0.0.1"});

  EXPECT_TRUE(verifies_against(issued.certificate_pem, ca.certificate_pem()));
  EXPECT_FALSE(verifies_against(issued.certificate_pem, other.certificate_pem()));

  // The key handed out belongs to the certificate.
  ossl::Cert cert = ossl::cert_from_pem(issued.certificate_pem);
  ossl::Key key = ossl::key_from_pem(issued.private_key_pem);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
}

TEST(TestCa, CertificateCarriesExactlyTheRequestedNames) {
  const TestCa ca = TestCa::create();
  ossl::Cert good = ossl::cert_from_pem(ca.issue({"localhost"}, {"127.0.0.1"}).certificate_pem);
  ossl::Cert wrong = ossl::cert_from_pem(ca.issue({"wrong.example"}, {}).certificate_pem);

  EXPECT_EQ(X509_check_host(good.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(good.get(), "127.0.0.1", 0), 1);
  // The check returns 0 for a mismatch and a negative number for an error, hence the comparison
  // with 1.
  EXPECT_NE(X509_check_host(good.get(), "wrong.example", 0, 0, nullptr), 1);

  EXPECT_EQ(X509_check_host(wrong.get(), "wrong.example", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(wrong.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_ip_asc(wrong.get(), "127.0.0.1", 0), 1);
}

}  // namespace
}  // namespace quenbar::testing
