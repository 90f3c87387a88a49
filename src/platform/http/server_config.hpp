#pragma once

// Where the program's requests go and what they trust. The product uses built_in(); tests build
// their own (the local archive server's URL, the test CA, short time-outs). The program itself
// reads no options.

#include <chrono>
#include <string>

namespace quenbar::http {

struct ServerConfig {
  // "https://" and the host (and port), no trailing "/".
  std::string base_url;
  // The only roots that are trusted, as PEM text; the system's certificate store is never read.
  std::string root_certificates_pem;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // How long the server may keep the client waiting: while a request body is sent, the longest
  // time in which no byte of it is taken; after the body (or for a request without one), until
  // the response head; then for each wait for further body data.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(60)};
  unsigned max_redirects = 10;

  // The server fixed at build time, with the root certificates built into the program.
  static ServerConfig built_in();
};

}  // namespace quenbar::http
