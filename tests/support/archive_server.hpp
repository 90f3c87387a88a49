#pragma once

// A local stand-in for the archive server: real HTTPS on 127.0.0.1 with a certificate from a fresh
// TestCa, the four endpoints under "/api/v2/user/" (token, dirs, files, files/upload) with their
// Basic and Bearer checks, Range support, a request log, and faults on demand.
//
// The server serves a folder on disk. Remote paths ("/Fotos/Über uns") are resolved strictly inside
// that folder: "..", and symbolic links that lead out of it, are refused, so a test can never make
// it read or write anything else. Uploads are accepted only below "/Upload".
//
// Every public member is thread-safe; tests add faults and read the log while requests run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_ca.hpp"

namespace quenbar::testing {

enum class Endpoint { Token, Dirs, Files, Upload, Other, Any };

// Which certificate the server presents. WrongHost presents one valid for "wrong.example" only,
// signed by the same CA, so that only the host-name check can fail.
enum class CertificateHosts { Localhost, WrongHost };

struct ArchiveServerOptions {
  std::filesystem::path root;  // served folder; must exist
  std::string username = "demo";
  std::string password = "demo";
  CertificateHosts certificate = CertificateHosts::Localhost;
  // After this many token requests with wrong credentials, every token request is answered 403.
  std::optional<unsigned> ban_after_failures;
  // Uploads announcing or sending more bytes than this are answered 413.
  std::optional<std::uint64_t> max_upload_size;
  // Uploads whose file name ends in one of these (compared without regard to ASCII case, e.g.
  // ".exe") are answered 403.
  std::vector<std::string> refused_extensions;
  // A fixed send buffer of the connections, so that what the server counts as sent is close to
  // what the client has taken (benchmarks of rate limits); the system's own sizing otherwise.
  std::optional<int> send_buffer_bytes;
  // 0 picks a free port.
  std::uint16_t port = 0;
  // The CA that signs the server's certificate; a fresh one when not given.
  std::optional<TestCa> ca;
  // Every issued token is appended to this file as a line of its own before it is sent, so a
  // run that looks for leaked secrets knows each one. The file must lie where the client under
  // test never writes.
  std::optional<std::filesystem::path> token_log;
};

// One misbehaviour, applied to a request instead of (or on top of) the normal answer.
struct Fault {
  enum class Kind {
    Status,       // answer `status_code` with `body`; nothing is checked (an upload's body is
                  // read and dropped first, so the connection stays usable)
    IgnoreRange,  // files: answer 200 with the whole file although a Range was asked for
    ShortBody,    // announce the normal Content-Length, send `bytes` bytes of it, close
    StalledBody,  // send `bytes` bytes of the normal body, wait `duration`, then go on; on an
                  // upload: read at least `bytes` bytes of the request body, wait, then go on
    StalledHead,  // read the request, send nothing for `duration`, then answer normally
    Drop,         // close the connection before any reply
    SlowReader,   // upload: read the body at `bytes` bytes per second
    SlowBody,     // files: send the body at `bytes` bytes per second, in pieces of about 50 ms
    Redirect,     // answer 302 to the same path and query on `redirect_target`
  };
  enum class Target { SameHost, OtherHost, PlainHttp };

  // Waits given as this last as long as the server runs, or until release_stalls().
  static constexpr std::chrono::milliseconds kUntilReleased = std::chrono::milliseconds::max();

  static Fault status(int code, std::string body = {},
                      std::string content_type = "application/json");
  static Fault ignore_range() { return of(Kind::IgnoreRange); }
  static Fault short_body(std::uint64_t bytes_sent);
  static Fault stalled_body(std::uint64_t bytes_before, std::chrono::milliseconds duration);
  static Fault stalled_head(std::chrono::milliseconds duration);
  static Fault drop_connection() { return of(Kind::Drop); }
  static Fault slow_reader(std::uint64_t bytes_per_second);
  static Fault slow_body(std::uint64_t bytes_per_second);
  // A chain of N redirects on the same host is this fault added with Repeat::times(N): each
  // redirected request is the next matching request.
  static Fault redirect(Target target);

  // Limits the fault to requests for this remote path (the "path" query value).
  Fault for_path(std::string remote_path) && {
    only_path = std::move(remote_path);
    return std::move(*this);
  }

  // Status faults: an extra header of the answer.
  Fault with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  // Status faults: the body is sent chunked, without a Content-Length.
  Fault without_length() && {
    chunked = true;
    return std::move(*this);
  }

  Kind kind = Kind::Status;
  std::optional<std::string> only_path;
  std::vector<std::pair<std::string, std::string>> headers;
  bool chunked = false;
  int status_code = 0;
  std::string body;
  std::string content_type;
  std::uint64_t bytes = 0;
  std::chrono::milliseconds duration{0};
  Target redirect_target = Target::SameHost;

 private:
  static Fault of(Kind kind) {
    Fault fault;
    fault.kind = kind;
    return fault;
  }
};

// How many matching requests a fault applies to.
class Repeat {
 public:
  static Repeat once() { return Repeat(1); }
  static Repeat times(unsigned n) { return Repeat(n); }
  static Repeat always() { return Repeat(std::nullopt); }
  std::optional<unsigned> count() const { return count_; }

 private:
  explicit Repeat(std::optional<unsigned> count) : count_(count) {}
  std::optional<unsigned> count_;
};

struct RecordedRequest {
  Endpoint endpoint = Endpoint::Other;
  std::string method;
  std::string path;                                          // without the query
  std::string target;                                        // as sent: path and raw query
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in the order sent
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, sorted by name
  std::uint64_t body_size = 0;                               // request body bytes read

  // The first value of a header, the name compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
  // The first value of a query key.
  std::optional<std::string> query_value(const std::string& key) const;
};

class ArchiveServer {
 public:
  // Starts listening at once; throws when the port cannot be bound or the root is not a folder.
  explicit ArchiveServer(ArchiveServerOptions options);
  ~ArchiveServer();  // stops the server, releases stalls and closes open connections
  ArchiveServer(const ArchiveServer&) = delete;
  ArchiveServer& operator=(const ArchiveServer&) = delete;

  std::string base_url() const;        // "https://localhost:<port>"
  std::string other_host_url() const;  // "https://127.0.0.1:<port>", another host to a client
  std::uint16_t port() const;
  const std::string& ca_pem() const;
  const std::filesystem::path& root() const;

  // Faults are kept in the order added; a request takes the first one for its endpoint (or Any),
  // whatever it then leads to. A fault of a kind that does not fit the request (IgnoreRange on a
  // listing, SlowReader on a download) is used up without effect.
  void add_fault(Endpoint endpoint, Fault fault, Repeat repeat = Repeat::once());
  void clear_faults();
  // Ends every stall now in progress or yet to come of the faults added so far.
  void release_stalls();

  // Forgets every issued token, so the next authorised request gets 401 and a new token request
  // succeeds again.
  void expire_tokens();
  void set_banned(bool banned);

  // Body bytes of listings and files handed to the connections so far (for benchmarks that
  // measure a client's rate from the server's side).
  std::uint64_t body_bytes_sent() const;

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  std::size_t count(Endpoint endpoint) const;  // Any counts every request

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenbar::testing
