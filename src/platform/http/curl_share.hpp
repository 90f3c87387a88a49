#pragma once

// What the HTTP threads share through libcurl's share interface: the DNS cache and the TLS
// sessions, so that a connection that one thread opens to a server another thread has spoken
// to needs no new lookup and resumes the TLS session instead of a full handshake.
//
// The connection cache itself is not shared: libcurl (7.88, CURLSHOPT_SHARE) does not support
// sharing connections between concurrently running threads, and a shared connection would also
// carry its socket's callbacks from one thread's pool into another's. Each HTTP thread keeps its
// own connections instead (see CurlPools for how transfers are placed to reuse them).
//
// libcurl calls the lock callbacks around every access to the shared data, from whichever thread
// runs a transfer; each kind of data has a mutex of its own, held only inside that libcurl call.

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/expected.hpp"

namespace quenbar::http::detail {

class CurlShare {
 public:
  static Expected<std::shared_ptr<CurlShare>, std::string> create();

  // Every easy handle that used the share must be gone by then.
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* handle() const noexcept { return share_; }

 private:
  CurlShare() = default;

  static void lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
  static void unlock(CURL* easy, curl_lock_data data, void* self);
  std::mutex& mutex_of(curl_lock_data data) noexcept;

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace quenbar::http::detail
