#pragma once

// A throw-away certificate authority for tests: it signs server certificates for the local archive
// server so that the client can be tested with real TLS verification (a trusted CA PEM, host names
// that match or do not match) instead of switching verification off.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quenbar::testing {

struct CertificateAndKey {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCa {
 public:
  // A fresh CA key and self-signed CA certificate, valid from one day ago for 30 days (the day of
  // slack keeps a slightly wrong test clock from failing verification).
  static TestCa create();
  // A CA kept from an earlier run (certificate_pem() and private_key_pem() of it).
  static TestCa from_pem(std::string certificate_pem, std::string private_key_pem) {
    return TestCa(std::move(certificate_pem), std::move(private_key_pem));
  }

  const std::string& certificate_pem() const { return certificate_pem_; }
  const std::string& private_key_pem() const { return private_key_pem_; }
  // Whether the CA certificate is still valid `seconds` from now.
  bool valid_for(long seconds) const;

  // A server certificate signed by this CA whose subjectAltName holds exactly these DNS and IP
  // entries. Its validity matches the CA's, or ended a day ago when `expired`.
  CertificateAndKey issue(const std::vector<std::string>& dns_names,
                          const std::vector<std::string>& ip_addresses, bool expired = false) const;

 private:
  TestCa(std::string certificate_pem, std::string private_key_pem)
      : certificate_pem_(std::move(certificate_pem)),
        private_key_pem_(std::move(private_key_pem)) {}

  std::string certificate_pem_;
  std::string private_key_pem_;
};

// Writes text to a file, replacing it, and returns the path as text (handy for options that take a
// file name such as a CA bundle). A failure to write is a broken test machine, so it throws.
std::string write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace quenbar::testing
