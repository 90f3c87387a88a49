/*
 * Fills in the configuration from a URL macro, which must be defined or compilation stops, the
 * root certificates built into the program, and fixed limits.
 */
#include "platform/http/server_config.hpp"

#include "platform/http/built_in_roots.hpp"

#ifndef QUENBAR_SERVER_URL
#error "QUENBAR_SERVER_URL must be defined by the build"
#endif

namespace quenbar::http {

ServerConfig ServerConfig::built_in() {
  ServerConfig config;
  config.base_url = QUENBAR_SERVER_URL;
  config.root_certificates_pem = detail::built_in_root_certificates();
  config.connect_timeout = std::chrono::seconds(15);
  config.read_timeout = std::chrono::seconds(60);
  config.max_redirects = 10;
  return config;
}

}  // namespace quenbar::http
