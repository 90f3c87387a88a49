/*
 * Owns the libcurl share handle through which the pools use one DNS cache and one set of TLS
 * sessions, and supplies the locks that curl takes around them from several threads.
 */
#include "platform/http/curl_share.hpp"

namespace quenbar::http::detail {

Expected<std::shared_ptr<CurlShare>, std::string> CurlShare::create() {
  std::shared_ptr<CurlShare> share(new CurlShare);
  share->share_ = curl_share_init();
  if (share->share_ == nullptr)
    return unexpected(std::string("libcurl could not create the shared caches"));
  // The handle keeps a raw pointer to this object for its lock callbacks, so the object must
  // outlive every use of the handle.
  CURLSH* handle = share->share_;
  if (curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &CurlShare::lock) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_USERDATA, share.get()) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return unexpected(std::string("libcurl could not share its caches between threads"));
  }
  return share;
}

CurlShare::~CurlShare() {
  if (share_ != nullptr)
    curl_share_cleanup(share_);
}

std::mutex& CurlShare::mutex_of(curl_lock_data data) noexcept {
  const auto index = static_cast<std::size_t>(data);
  // An index beyond the array falls back to the first mutex, for lock and unlock alike.
  return mutexes_[index < mutexes_.size() ? index : 0];
}

// The access kind is ignored, so readers exclude each other too.
void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlShare*>(self)->mutex_of(data).lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlShare*>(self)->mutex_of(data).unlock();
}

}  // namespace quenbar::http::detail
