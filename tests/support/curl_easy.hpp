#pragma once

// A small libcurl easy-API client for the archive server's own tests (the product's client is a
// separate layer with its own tests). One CurlSession keeps its connection between requests, as a
// real client would.

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenbar::testing {

struct CurlRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // POST body, sent from memory in 64 KiB pieces
  bool follow_redirects = false;
};

struct CurlReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case; last value wins
};

class CurlSession {
 public:
  explicit CurlSession(std::string ca_pem);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CurlReply perform(const CurlRequest& request);

 private:
  struct Deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::string ca_pem_;
  std::unique_ptr<CURL, Deleter> handle_;
};

// "user:password" in Base64, for an Authorization: Basic header.
std::string base64(const std::string& bytes);
// WHATWG application/x-www-form-urlencoded serialisation of one value.
std::string form_encode(const std::string& value);

}  // namespace quenbar::testing
