#pragma once

// Owners of libcurl's C handles. Each handle is wrapped at the point it is created, so no code
// path can leak or double-free one.

#include <curl/curl.h>

#include <memory>

namespace quenbar::http::detail {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends one line to the list; false when libcurl could not allocate it (the list is kept).
inline bool slist_append(CurlSlist& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr)
    return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace quenbar::http::detail
