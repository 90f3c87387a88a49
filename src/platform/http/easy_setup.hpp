#pragma once

// Turns a Request into a configured libcurl easy handle with the client's fixed settings:
// HTTP/1.1, our User-Agent and Accept, the connect time-out, https only (for the request itself
// and for redirects, which are followed up to the limit), verification of certificates and host
// names against the configured roots only, and no "Expect: 100-continue" (a request body goes out
// at once). The read time-out is not curl's; the transfer keeps it with its own timer.

#include "platform/expected.hpp"
#include "platform/http/client.hpp"
#include "platform/http/curl_handles.hpp"

namespace quenbar::http::detail {

inline constexpr const char* kUserAgent = "download-client/0.2.1";

// curl's receive buffer. A large one lets curl take a whole burst of TLS records per read, which
// is what keeps a loopback download ahead of the consumer.
inline constexpr long kReceiveBufferSize = 512 * 1024;
// curl's receive buffer for a response whose read-ahead is bounded: one TLS record, so that what
// curl has read beyond the bound when the transfer pauses is one record at most.
inline constexpr long kBoundedReceiveBufferSize = 16 * 1024;
// curl's send buffer for request bodies. The body is copied into it from the read-ahead and then
// encrypted from it; a buffer that stays in the core's cache between the two makes an upload
// markedly cheaper than a large one (curl's own tool uses this size too).
inline constexpr long kUploadBufferSize = 64 * 1024;

struct EasyRequest {
  CurlEasy easy;
  CurlSlist headers;
};

// Fails with Builder when the URL is not an https URL, a header cannot be sent as given or curl
// refuses a setting.
Expected<EasyRequest, Failure> make_easy_request(const ServerConfig& config,
                                                 const Request& request);

}  // namespace quenbar::http::detail
