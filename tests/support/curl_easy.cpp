/*
 * Performs HTTP requests on one reused libcurl handle and encodes values for headers and forms.
 * perform puts a Transfer on its stack and gives its address to the callbacks, which fill the
 * reply and feed the request body while curl_easy_perform runs. Options are set anew for each
 * request, but the handle's live connections stay. A failed transfer is reported in the reply's
 * code, whereas a failed handle or header list throws.
 */
#include "curl_easy.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace quenbar::testing {
namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  CurlReply* reply;
  // Null when the request has no body; perform then leaves on_read uninstalled, so it is not
  // dereferenced.
  const std::string* body;
  std::size_t sent = 0;
};

// libcurl may deliver a body in many pieces, hence the append. Returning anything but the full
// size would abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->reply->body.append(data, size * count);
  return size * count;
}

// Receives one header line per call, the status line and the closing blank line included; those
// without a colon are passed over. "Content-Type: text/plain\r\n" is stored as "content-type" with
// "text/plain".
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string line(data, size * count);
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // For an empty value the search gives npos, and adding 1 wraps to 0, so the whole rest is
    // erased.
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    static_cast<Transfer*>(user)->reply->headers[name] = value;
  }
  return size * count;
}

// Returning 0 once everything is sent tells libcurl that the body has ended. With enough buffer
// room, 100000 bytes go out as 65536, 34464 and then 0.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n =
      std::min({size * count, transfer->body->size() - transfer->sent, std::size_t{65536}});
  std::memcpy(buffer, transfer->body->data() + transfer->sent, n);
  transfer->sent += n;
  return n;
}

}  // namespace

CurlSession::CurlSession(std::string ca_pem)
    : ca_pem_(std::move(ca_pem)), handle_(curl_easy_init()) {
  if (!handle_) {
    throw std::runtime_error("curl_easy_init failed");
  }
}

CurlSession::~CurlSession() = default;

CurlReply CurlSession::perform(const CurlRequest& request) {
  CURL* h = handle_.get();
  // Also drops the pointers to the previous call's stack objects, while connections survive.
  curl_easy_reset(h);
  CurlReply reply;
  Transfer transfer{&reply, request.body ? &*request.body : nullptr};

  curl_blob ca{ca_pem_.data(), ca_pem_.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // The reset restores libcurl's built-in CA locations; clearing both leaves ca_pem_ as the only
  // trust source.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) {
      throw std::runtime_error("curl_slist_append failed");
    }
    // An append returns the list head, often the same pointer, so ownership is released first;
    // reset alone would free the list just grown.
    static_cast<void>(headers.release());
    headers.reset(grown);
  }
  // libcurl keeps only the pointer, so the list must live until the transfer is over.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // A body makes the request a POST whatever its method says.
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  reply.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 so that inputs shorter than two bytes cannot wrap the unsigned size.
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes remain: "ab" becomes 0x616200, whose sextets 24, 22 and 8 give "YWI" plus one
  // "=".
  if (i < bytes.size()) {
    auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) {
      n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes; "a b+" gives
// "a+b%2B".
std::string form_encode(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace quenbar::testing
