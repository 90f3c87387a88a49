#pragma once

// A transport failure of the HTTP client. It carries only its class: never the URL (whose query
// holds a remote path) and never an underlying cause, so its text is always one of four.

#include <cstdint>
#include <ostream>
#include <string_view>

namespace quenbar::http {

enum class FailureKind : std::uint8_t {
  // The request was not sent or no response head arrived: name resolution, connection refused
  // or reset, TLS or certificate failure, proxy failure, connect or read time-out before the
  // head, the connection closing before the head, a request body that failed while being sent.
  Send,
  // A reply body broke off before its end (connection lost, read time-out while waiting for
  // body data) or is not what the caller expects.
  Decode,
  // A reply would lead to one redirect more than allowed.
  Redirect,
  // The request could not be built, e.g. a header value with characters a header may not hold.
  Builder,
};

struct Failure {
  FailureKind kind;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// "error sending request", "error decoding response body", "error following redirect",
// "builder error".
std::string_view failure_text(FailureKind kind) noexcept;
inline std::string_view failure_text(Failure failure) noexcept {
  return failure_text(failure.kind);
}

inline std::ostream& operator<<(std::ostream& out, Failure failure) {
  return out << failure_text(failure);
}

}  // namespace quenbar::http
