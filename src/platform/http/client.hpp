#pragma once

// The one HTTP client of the process: a libcurl multi handle on each of a few HTTP threads,
// driven by the runtime, with the DNS cache and TLS sessions shared between them; parallel
// transfers are spread over the threads, requests one after another reuse a connection.
// HTTP/1.1 only; every request carries User-Agent "download-client/0.2.1" and
// Accept "*/*"; certificates and host names are always verified against the configured roots;
// proxies come from the environment; only https URLs are requested (any other fails with
// Builder before a connection is made); redirects are followed (https only, at most
// ServerConfig::max_redirects), and credentials never follow a redirect to another host.
//
// Bodies are streams with real backpressure: a response body is handed out chunk by chunk, and
// while the consumer does not ask for more beyond a small read-ahead the transfer is paused, so a
// throttled consumer holds back the connection. A consumer that takes the body at a set pace
// bounds the read-ahead to what it takes at once (Request::read_ahead), so the server is held
// back in the same steps as the consumer. A request body is pulled from its BodySource chunk by
// chunk in the same way (a BlockingBodySource is read on the blocking pool instead).
//
// Every wait of this client (send, next_chunk, read_all) is a suspension point: when the waiting
// task is aborted, the wait ends with the runtime's abort unwinding and the transfer is dropped;
// also when the outcome of the wait had already arrived but the abort reached the task first.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/http/failure.hpp"
#include "platform/http/server_config.hpp"
#include "platform/runtime/runtime.hpp"

namespace quenbar::http {

struct Header {
  std::string name;
  std::string value;
};

// The source of a request body, pulled while the body is sent.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next piece of the body: a non-empty chunk, an empty one at the end of the body, or a
  // failure text (the exchange then fails as FailureKind::Send). Called on a runtime thread; a
  // call that returns the end is not followed by another.
  virtual runtime::Task<Expected<std::string, std::string>> next_chunk() = 0;
};

// A body whose pieces come from plain blocking reads (an open file). The client does not pull it
// through next_chunk: it runs read_into on the runtime's blocking pool itself, piece after piece
// in one call while its read-ahead has room, into buffers of its own that it reuses. So a piece
// costs one read and no allocation, and no runtime task has to take each piece to the HTTP
// thread.
class BlockingBodySource : public BodySource {
 public:
  // Reads the next piece of the body into `buffer`: 1 to buffer.size() bytes, 0 at the end of the
  // body, or a failure text (the exchange then fails as FailureKind::Send). Called on the
  // blocking pool, one call at a time, never again after the end or a failure.
  virtual Expected<std::size_t, std::string> read_into(std::span<char> buffer) = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;  // absolute, already encoded
  std::vector<Header> headers;
  std::shared_ptr<BodySource> body;          // null: no body
  std::optional<std::uint64_t> body_length;  // sent as Content-Length when there is a body
  // The most body bytes the response holds ahead of its consumer, read again before each piece
  // of the body is taken in, so its owner may change it while the body is read. Null or 0: a
  // read-ahead sized for throughput. Non-zero when the request is sent: libcurl also reads the
  // connection in small pieces, so that it holds little more than the bound itself; that stays
  // so for the whole response.
  std::shared_ptr<const std::atomic<std::size_t>> read_ahead;
};

namespace detail {
class Transfer;
}

// A response whose head has arrived; its body is read by the owner. Dropping a response whose
// body is not read to the end ends the transfer (the connection is not reused).
class Response {
 public:
  explicit Response(std::shared_ptr<detail::Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const;
  // All header lines of the final response, in order.
  const std::vector<Header>& headers() const;
  // The value of the last header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The exact remaining body length when the response announced it with Content-Length.
  std::optional<std::uint64_t> content_length() const;

  // The next piece of body data, or nothing at the end of the body. Fails with Decode when the
  // body breaks off or no data arrives within the read time-out.
  runtime::Task<Expected<std::optional<std::string>, Failure>> next_chunk();
  // Hands back a chunk the caller is done with: a later chunk is filled into its memory, so a
  // long body is read without an allocation per chunk. Optional; never waits.
  void recycle(std::string spent);
  // The whole remaining body, without a size limit.
  runtime::Task<Expected<std::string, Failure>> read_all();

 private:
  std::shared_ptr<detail::Transfer> transfer_;
};

class Client {
 public:
  // Builds the client; fails with a text when libcurl cannot be set up with the configuration.
  static Expected<std::shared_ptr<Client>, std::string> create(runtime::Runtime& runtime,
                                                               ServerConfig config);
  virtual ~Client() = default;

  // Sends the request and waits for the head of the final response (after redirects).
  virtual runtime::Task<Expected<Response, Failure>> send(Request request) = 0;

  virtual const ServerConfig& config() const = 0;
};

}  // namespace quenbar::http
