/*
 * Makes X.509 certificates with OpenSSL: a self-signed CA and the server certificates it signs.
 * The CA is held as PEM text and parsed again for each operation, so a TestCa object owns no
 * OpenSSL handles. A certificate gets its key, names, dates and extensions first and its signature
 * last, because the signature covers all of them.
 */
#include "support/test_ca.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "support/openssl_owners.hpp"

namespace quenbar::testing {
namespace {

constexpr long kSecondsPerDay = 24L * 60 * 60;

// The HTTP client's threads may still free connections and TLS sessions while a test program
// ends, as in the program itself, which therefore tells OpenSSL not to clean up at exit (see the
// HTTP client). A test program uses OpenSSL here before the client does, so it says so first;
// OpenSSL takes the setting only from its first initialisation.
[[maybe_unused]] const bool openssl_keeps_its_state_at_exit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

ossl::Key make_key() {
  // P-256 keys are generated in microseconds, which keeps per-test servers cheap.
  ossl::Key key(EVP_EC_gen("P-256"));
  ossl::check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Fills in what CA and server certificates have in common. The issuer name, the extensions and the
// signature are left to the caller, and the subject key must be set here because the key
// identifier extension is computed from it.
ossl::Cert new_certificate(EVP_PKEY* subject_key, const std::string& common_name,
                           bool expired = false) {
  ossl::Cert cert(X509_new());
  ossl::check(cert != nullptr, "X509_new");
  // The field counts from zero, and extensions are allowed only from version 3 on.
  ossl::check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");  // v3

  // Random serials keep two CAs made in one run from issuing look-alike certificates.
  std::uint64_t serial = 0;
  ossl::check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1,
              "RAND_bytes");
  serial >>= 1;  // positive
  ossl::check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial) == 1,
              "ASN1_INTEGER_set_uint64");

  // Offsets from now. An expired certificate ran from 30 days ago to 1 day ago, so its dates are
  // in proper order and only the end date makes it fail.
  const long not_before = expired ? -30 * kSecondsPerDay : -kSecondsPerDay;
  const long not_after = expired ? -kSecondsPerDay : 29 * kSecondsPerDay;
  ossl::check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before) != nullptr, "notBefore");
  ossl::check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after) != nullptr, "notAfter");

  // This pointer belongs to the certificate: adding an entry changes the certificate directly, and
  // the name must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  ossl::check(X509_NAME_add_entry_by_txt(
                  name, "CN", MBSTRING_UTF8,
                  reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1,
              "X509_NAME_add_entry_by_txt");
  ossl::check(X509_set_pubkey(cert.get(), subject_key) == 1, "X509_set_pubkey");
  return cert;
}

// Builds an extension from OpenSSL's text form. The context names issuer and subject because some
// values are computed from them: "hash" from the subject's public key, "keyid" from the issuer's
// key identifier. X509_add_ext stores a copy, so `ext` still frees its own.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ossl::Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  ossl::check(ext != nullptr, "X509V3_EXT_conf_nid");
  ossl::check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

void sign(X509* cert, EVP_PKEY* issuer_key) {
  // X509_sign returns the size of the signature, not 1, on success.
  ossl::check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "X509_sign");
}

}  // namespace

TestCa TestCa::create() {
  ossl::Key key = make_key();
  ossl::Cert cert = new_certificate(key.get(), "Quenbar Test CA");
  // Issuer and subject are the same name, which together with signing by its own key makes this a
  // self-signed root.
  ossl::check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1,
              "X509_set_issuer_name");
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() depends on this identifier: "keyid:always" there fails when the CA certificate has
  // none.
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  sign(cert.get(), key.get());
  return TestCa(ossl::cert_to_pem(cert.get()), ossl::key_to_pem(key.get()));
}

CertificateAndKey TestCa::issue(const std::vector<std::string>& dns_names,
                                const std::vector<std::string>& ip_addresses, bool expired) const {
  ossl::Cert ca_cert = ossl::cert_from_pem(certificate_pem_);
  ossl::Key ca_key = ossl::key_from_pem(private_key_pem_);

  std::string alt_names;
  for (const auto& dns : dns_names) {
    alt_names += (alt_names.empty() ? "" : ",") + std::string("DNS:") + dns;
  }
  for (const auto& ip : ip_addresses) {
    alt_names += (alt_names.empty() ? "" : ",") + std::string("IP:") + ip;
  }
  if (alt_names.empty()) {
    throw std::invalid_argument("TestCa::issue needs at least one name");
  }

  ossl::Key key = make_key();
  // At least one list has an entry here, as the check above threw otherwise, so front() is valid.
  const std::string common_name = dns_names.empty() ? ip_addresses.front() : dns_names.front();
  ossl::Cert cert = new_certificate(key.get(), common_name, expired);
  // A verifier finds the issuing certificate by this name, so it must equal the CA's subject
  // exactly.
  ossl::check(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get())) == 1,
              "X509_set_issuer_name");
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_key_usage,
                "critical,digitalSignature,keyEncipherment");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, alt_names);
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA's key, while the certificate carries the new key made above.
  sign(cert.get(), ca_key.get());
  return CertificateAndKey{ossl::cert_to_pem(cert.get()), ossl::key_to_pem(key.get())};
}

bool TestCa::valid_for(long seconds) const {
  ossl::Cert cert = ossl::cert_from_pem(certificate_pem_);
  time_t then = time(nullptr) + seconds;
  // X509_cmp_time gives 1 for a later end date, -1 for an earlier or equal one and 0 on an error,
  // so a date that cannot be read counts as not valid. The start date is not looked at.
  return X509_cmp_time(X509_get0_notAfter(cert.get()), &then) > 0;
}

std::string write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffered text, so the check below also sees a write that fails only then.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
  return path.string();
}

}  // namespace quenbar::testing
