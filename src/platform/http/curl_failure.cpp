#include "platform/http/curl_failure.hpp"

namespace quenbar::http::detail {

FailureKind failure_kind(CURLcode result, bool head_arrived, bool redirected) noexcept {
  if (head_arrived) return FailureKind::Decode;
  switch (result) {
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::Redirect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return redirected ? FailureKind::Redirect : FailureKind::Builder;
    default:
      return FailureKind::Send;
  }
}

}  // namespace quenbar::http::detail
