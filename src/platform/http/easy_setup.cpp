#include "platform/http/easy_setup.hpp"

#include <algorithm>
#include <string>

#include "platform/http/header_check.hpp"

namespace quenbar::http::detail {

namespace {

// Compares ASCII letters without regard to case and independently of the locale, so "accept"
// matches "Accept"; names of different length never match.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(x) == lower(y);
  });
}

bool has_header(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [name](const Header& header) { return same_name(header.name, name); });
}

// Collects the first failing setopt, so the set-up reads as one list of settings.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  Options& set(CURLoption option, T value) {
    // Once a setting has failed the later ones are skipped, so result_ keeps the first error.
    if (result_ == CURLE_OK)
      result_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  bool ok() const noexcept { return result_ == CURLE_OK; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

// Whether the URL names the https scheme (in any case, as URL schemes are compared).
bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && same_name(url.substr(0, scheme.size()), scheme);
}

}  // namespace

Expected<EasyRequest, Failure> make_easy_request(const ServerConfig& config,
                                                 const Request& request) {
  const Failure builder{FailureKind::Builder};
  // A request to any other scheme is refused before a connection is made, so a mistyped
  // "http://" can never send a password or a token in the clear.
  if (!is_https_url(request.url) || !is_valid_header_name(request.method))
    return unexpected(builder);
  for (const auto& header : request.headers) {
    if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value)) {
      return unexpected(builder);
    }
  }

  EasyRequest result{CurlEasy(curl_easy_init()), CurlSlist()};
  if (!result.easy)
    return unexpected(Failure{FailureKind::Send});

  // Header lines: ours first, then the caller's. "Name:" removes a header curl would add itself;
  // "Name;" sends a header with an empty value.
  bool lines_ok = true;
  const auto add_line = [&](const std::string& line) {
    lines_ok = lines_ok && slist_append(result.headers, line.c_str());
  };
  if (!has_header(request, "Accept"))
    add_line("Accept: */*");
  add_line("Expect:");
  if (request.body && !has_header(request, "Content-Type"))
    add_line("Content-Type:");
  for (const auto& header : request.headers) {
    add_line(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (!lines_ok)
    return unexpected(Failure{FailureKind::Send});

  // The roots are copied by curl, so the configuration need not outlive the handle.
  curl_blob roots{const_cast<char*>(config.root_certificates_pem.data()),
                  config.root_certificates_pem.size(), CURL_BLOB_COPY};

  const bool bounded =
      request.read_ahead && request.read_ahead->load(std::memory_order_relaxed) != 0;

  CURL* easy = result.easy.get();
  Options options(easy);
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      .set(CURLOPT_USERAGENT, kUserAgent)
      .set(CURLOPT_HTTPHEADER, result.headers.get())
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()))
      .set(CURLOPT_FOLLOWLOCATION, 1L)
      .set(CURLOPT_MAXREDIRS, static_cast<long>(config.max_redirects))
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_CAINFO_BLOB, &roots)
      .set(CURLOPT_CAINFO, static_cast<const char*>(nullptr))
      .set(CURLOPT_CAPATH, static_cast<const char*>(nullptr))
      .set(CURLOPT_PROXY_CAINFO_BLOB, &roots)
      .set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr))
      .set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr))
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_BUFFERSIZE, bounded ? kBoundedReceiveBufferSize : kReceiveBufferSize);

  const std::string& method = request.method;
  if (request.body) {
    // Without a length curl sends the body chunked.
    const curl_off_t length =
        request.body_length ? static_cast<curl_off_t>(*request.body_length) : curl_off_t{-1};
    // A body goes out on a connection of its own: a kept one may be closed by the server just
    // as the request arrives, and curl can send a request again only when it can rewind the
    // body, which a source read once cannot.
    options.set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize)
        .set(CURLOPT_POST, 1L)
        .set(CURLOPT_POSTFIELDSIZE_LARGE, length)
        .set(CURLOPT_FRESH_CONNECT, 1L);
    if (method != "POST")
      options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    options.set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!options.ok())
    return unexpected(builder);
  return result;
}

}  // namespace quenbar::http::detail
