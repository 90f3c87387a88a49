#pragma once

// Which of the client's four failure classes a libcurl result belongs to. Before the head of the
// final response everything is a failure to send, except the redirect limit, a redirect target
// that cannot be followed (another scheme than https, an unusable URL) and a request URL that
// cannot be parsed; after the head, whatever ends the transfer early is a broken body.
// `redirected` tells that the last head was a redirect and no head of the next reply has begun.

#include <curl/curl.h>

#include "platform/http/failure.hpp"

namespace quenbar::http::detail {

FailureKind failure_kind(CURLcode result, bool head_arrived, bool redirected) noexcept;

}  // namespace quenbar::http::detail
