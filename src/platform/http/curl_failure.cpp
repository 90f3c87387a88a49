#include "platform/http/curl_failure.hpp"

namespace quenbar::http::detail {

FailureKind failure_kind(CURLcode result, bool head_arrived, bool redirected) noexcept {
  if (head_arrived)
    return FailureKind::Decode;
  switch (result) {
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::Redirect;
    case CURLE_URL_MALFORMAT:
      return redirected ? FailureKind::Redirect : FailureKind::Builder;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what curl reports for a reply that is no HTTP/1.x head at all.
      return redirected ? FailureKind::Redirect : FailureKind::Send;
    default:
      return FailureKind::Send;
  }
}

}  // namespace quenbar::http::detail
