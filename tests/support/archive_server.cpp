#include "support/archive_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>
#include <csignal>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/archive_server_impl.hpp"
#include "support/body_stream.hpp"
#include "support/form_urlencoded.hpp"
#include "support/openssl_owners.hpp"

namespace quenbar::testing {
namespace {

constexpr const char* kApi = "/api/v2/user/";

// httplib adds the peer and local addresses to the request headers; a client never sent them.
bool is_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// Gives 16 random bytes as 32 lowercase hex digits, high half first: the byte 0xA7 becomes "a7".
std::string random_token() {
  unsigned char bytes[16];
  ossl::check(RAND_bytes(bytes, sizeof bytes) == 1, "RAND_bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

// Appends the line and flushes it, so that a reader sees it once the reply has gone out.
void append_line(const std::filesystem::path& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << '\n';
  out.flush();
  // Checked after the flush, because a failed write may not show while the line is still in the
  // stream's buffer.
  if (!out) {
    throw std::runtime_error("cannot append to " + path.string());
  }
}

// Authentication scheme names ignore case in HTTP, so "bearer x" has to match "Bearer ". The casts
// are needed because tolower is undefined for negative char values.
bool starts_with_ignoring_case(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Like the builders below, it sets the fields its kind needs on a fault from of(). The headers and
// the chunked flag, which apply_leading_fault also reads, keep the values of() gives them.
Fault Fault::status(int code, std::string body, std::string content_type) {
  Fault f = of(Kind::Status);
  f.status_code = code;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  return f;
}

// Here and in stalled_body, `bytes` is an amount: how much of the body goes out before the fault
// shows.
Fault Fault::short_body(std::uint64_t bytes_sent) {
  Fault f = of(Kind::ShortBody);
  f.bytes = bytes_sent;
  return f;
}

Fault Fault::stalled_body(std::uint64_t bytes_before, std::chrono::milliseconds duration) {
  Fault f = of(Kind::StalledBody);
  f.bytes = bytes_before;
  f.duration = duration;
  return f;
}

Fault Fault::stalled_head(std::chrono::milliseconds duration) {
  Fault f = of(Kind::StalledHead);
  f.duration = duration;
  return f;
}

// Here and in slow_body, `bytes` is a rate per second, not an amount.
Fault Fault::slow_reader(std::uint64_t bytes_per_second) {
  Fault f = of(Kind::SlowReader);
  f.bytes = bytes_per_second;
  return f;
}

Fault Fault::slow_body(std::uint64_t bytes_per_second) {
  Fault f = of(Kind::SlowBody);
  f.bytes = bytes_per_second;
  return f;
}

Fault Fault::redirect(Target target) {
  Fault f = of(Kind::Redirect);
  f.redirect_target = target;
  return f;
}

// The first match wins, so "path=/a&path=/b" gives "/a". A key that is present with an empty value
// gives an empty string, not nullopt.
std::optional<std::string> RequestContext::query_value(const std::string& key) const {
  for (const auto& [k, v] : query) {
    if (k == key) {
      return v;
    }
  }
  return std::nullopt;
}

// The pointer leads into this context and is valid only as long as the context is; null when there
// is no fault or it is of another kind.
const TakenFault* RequestContext::fault_of(Fault::Kind kind) const {
  return fault && fault->fault.kind == kind ? &*fault : nullptr;
}

// ca_ is built from options_, so the class must declare options_ before it: members are
// initialised in declaration order.
ArchiveServer::Impl::Impl(ArchiveServerOptions options)
    : options_(std::move(options)), ca_(options_.ca ? *options_.ca : TestCa::create()) {
  std::error_code ec;
  // The path functions need a canonical root to tell whether a resolved path lies inside it.
  root_ = std::filesystem::canonical(options_.root, ec);
  if (ec || !std::filesystem::is_directory(root_)) {
    throw std::invalid_argument("archive root is not a folder: " + options_.root.string());
  }
  // A client that hangs up mid-reply must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);

  // The normal certificate covers both the name and the address, so base_url() and
  // other_host_url() both pass a host check. The other one names neither, so a client that checks
  // the host must refuse it.
  const CertificateAndKey issued = options_.certificate == CertificateHosts::Localhost
                                       ? ca_.issue({"localhost"}, {"127.0.0.1"})
                                       : ca_.issue({"wrong.example"}, {});
  ossl::Cert cert = ossl::cert_from_pem(issued.certificate_pem);
  ossl::Key key = ossl::key_from_pem(issued.private_key_pem);
  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server_->is_valid()) {
    throw std::runtime_error("cannot set up the TLS server");
  }
  // Stalled faults hold a pool thread each; a large pool keeps them from starving other requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_tcp_nodelay(true);
  // Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, with which a second server on a
  // fixed port starts without a word and the two share the connections. Accepted connections
  // take the listening socket's send buffer size.
  server_->set_socket_options([size = options_.send_buffer_bytes](socket_t socket) {
    int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Without a size the system's default send buffer stays.
    if (size) {
      ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &*size, sizeof *size);
    }
  });
  // Generous, so that a client that reads slowly (rate limits, pauses) is not cut off.
  server_->set_read_timeout(300);
  server_->set_write_timeout(300);
  server_->set_keep_alive_max_count(1000);
  server_->set_payload_max_length(std::numeric_limits<std::size_t>::max());
  // Done before the accept loop starts, so that no request can arrive before its route exists.
  register_handlers();

  // Port 0 takes any free port, and port_ then holds the one the system chose. Both branches throw
  // on failure while no thread is running yet.
  if (options_.port == 0) {
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      throw std::runtime_error("cannot bind 127.0.0.1");
    }
    port_ = static_cast<std::uint16_t>(port);
  } else {
    if (!server_->bind_to_port("127.0.0.1", options_.port)) {
      throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(options_.port));
    }
    port_ = options_.port;
  }
  // Binding has already happened in the calling thread, so only the accept loop runs here. The
  // flag ends the wait below if the loop returns at once; without it the constructor would spin
  // forever.
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listen_returned_ = true;
  });
  // stop() only works once the accept loop runs.
  while (!server_->is_running() && !listen_returned_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The order matters: listen_after_bind() returns only when its pool threads have finished, and one
// of them may sit in a read for up to 300 seconds. Faults are stopped and connections cut first,
// so that the join does not wait for a client.
ArchiveServer::Impl::~Impl() {
  faults_.stop();
  server_->stop();
  shutdown_connections();
  listener_.join();
}

// Finds the connections by walking the process's own descriptors in /proc/self/fd.
void ArchiveServer::Impl::shutdown_connections() const {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int fd = -1;
    const auto [ptr, parse_error] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (parse_error != std::errc{} || ptr != name.data() + name.size()) {
      continue;
    }
    // With server port 4443, an accepted socket has 4443 as its local port, while a client socket
    // in the same process has it as its peer port and is left alone. The listening socket has no
    // peer, so getpeername fails for it.
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_len = sizeof local;
    socklen_t peer_len = sizeof peer;
    // Only sockets accepted by this server: local port ours and connected to a peer.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port_ ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      continue;
    }
    ::shutdown(fd, SHUT_RDWR);
  }
}

void ArchiveServer::Impl::register_handlers() {
  // Range requests are answered here, not by httplib, so that faults can ignore them and a range
  // past the end gets the right 416.
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).ranges.clear();  // the request object itself is not const
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::string api = kApi;
  server_->Get(api + "token", [this](const auto& req, auto& res) { handle_token(req, res); });
  server_->Get(api + "dirs", [this](const auto& req, auto& res) { handle_dirs(req, res); });
  server_->Get(api + "files", [this](const auto& req, auto& res) { handle_files(req, res); });
  // The reader form hands the body to the handler piece by piece instead of collecting it in
  // req.body first.
  server_->Post(api + "files/upload",
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { handle_upload(req, res, reader); });
  // httplib tries routes in the order they were registered, so the catch-all patterns must come
  // after the specific ones or they would take those requests too.
  server_->Get(".*", [this](const auto& req, auto& res) { handle_other(req, res); });
  server_->Post(".*", [this](const auto& req, auto& res) { handle_other(req, res); });
}

// To be called once per request, before anything is answered: the request is logged before its
// fault is taken, so one that ends in a dropped connection still appears in the log.
RequestContext ArchiveServer::Impl::begin(Endpoint endpoint, const httplib::Request& req) {
  RequestContext ctx;
  // The query is decoded from the raw target: "/api/v2/user/files?path=/a" gives "path=/a" to the
  // decoder. Without a "?" it stays empty.
  const std::size_t question = req.target.find('?');
  if (question != std::string::npos) {
    ctx.query = decode_form_urlencoded(std::string_view(req.target).substr(question + 1));
  }
  RecordedRequest record;
  record.endpoint = endpoint;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  record.query = ctx.query;
  for (const auto& [name, value] : req.headers) {
    if (!is_pseudo_header(name)) {
      record.headers.emplace_back(name, value);
    }
  }
  // Zero for uploads at this point, since their body has not been read yet.
  record.body_size = req.body.size();
  ctx.ticket = log_.add(std::move(record));
  ctx.fault = faults_.take(endpoint, ctx.query_value("path"));
  return ctx;
}

// True means the response is settled and the handler must return at once; false means it goes on
// as usual, which is also the case after a stall that ran its course.
bool ArchiveServer::Impl::apply_leading_fault(const RequestContext& ctx,
                                              const httplib::Request& req, httplib::Response& res) {
  if (!ctx.fault) {
    return false;
  }
  const Fault& fault = ctx.fault->fault;
  switch (fault.kind) {
    case Fault::Kind::Status:
      res.status = fault.status_code;
      for (const auto& [name, value] : fault.headers)
        res.set_header(name, value);
      if (fault.chunked) {
        // The provider runs after the handler has returned, so it keeps its own copy of the body.
        // A body of 150000 bytes goes out at offsets 0, 65536 and 131072; the last piece has 18928
        // bytes and ends the reply. An empty body ends at once.
        res.set_chunked_content_provider(
            fault.content_type, [body = fault.body](std::size_t offset, httplib::DataSink& sink) {
              if (offset < body.size())
                sink.write(body.data() + offset,
                           std::min<std::size_t>(body.size() - offset, 65536));
              if (offset + 65536 >= body.size())
                sink.done();
              return true;
            });
      } else {
        res.set_content(fault.body, fault.content_type);
      }
      return true;
    case Fault::Kind::Drop:
      // Both directions end now; httplib's reply then fails to write and the connection closes.
      ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
      res.status = 500;
      return true;
    case Fault::Kind::StalledHead:
      // When stall() gives false the request gets a 503; otherwise the normal answer follows, only
      // late.
      if (!faults_.stall(*ctx.fault, fault.duration)) {
        res.status = 503;
        return true;
      }
      return false;
    case Fault::Kind::Redirect: {
      const std::string port = std::to_string(port_);
      std::string base;
      switch (fault.redirect_target) {
        case Fault::Target::SameHost:
          base = "https://localhost:" + port;
          break;
        case Fault::Target::OtherHost:
          base = "https://127.0.0.1:" + port;
          break;
        case Fault::Target::PlainHttp:
          base = "http://localhost:" + port;
          break;
      }
      res.status = 302;
      // The target still carries the query, so the redirected request asks for the same thing.
      res.set_header("Location", base + req.target);
      return true;
    }
    default:
      return false;  // body and upload faults act later
  }
}

// Only the scheme ignores case; the token after the 7 characters of "Bearer " must match exactly.
bool ArchiveServer::Impl::bearer_ok(const httplib::Request& req) const {
  const std::string value = req.get_header_value("Authorization");
  if (!starts_with_ignoring_case(value, "Bearer ")) {
    return false;
  }
  std::lock_guard lock(auth_mutex_);
  return tokens_.count(value.substr(7)) > 0;
}

void ArchiveServer::Impl::handle_token(const httplib::Request& req, httplib::Response& res) {
  const RequestContext ctx = begin(Endpoint::Token, req);
  if (apply_leading_fault(ctx, req, res)) {
    return;
  }
  const std::string value = req.get_header_value("Authorization");
  std::optional<std::string> credentials;
  if (starts_with_ignoring_case(value, "Basic ")) {
    credentials = decode_base64(std::string_view(value).substr(6));
  }
  std::string token;
  {
    // Held from the ban check to the insert, so that parallel logins are counted one by one and
    // none slips past a ban that another has just set.
    std::lock_guard lock(auth_mutex_);
    // Comes before the credentials are compared, so even the right password gets 403 during a ban.
    if (banned_) {
      res.status = 403;
      return;
    }
    // A missing or non-Basic header, or one that does not decode, counts as a failed login too.
    if (!credentials || *credentials != options_.username + ":" + options_.password) {
      ++failed_logins_;
      // With a limit of 3, the third failure still gets 401 and the next request 403. A successful
      // login in between does not reset the count.
      if (options_.ban_after_failures && failed_logins_ >= *options_.ban_after_failures) {
        banned_ = true;
      }
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"archive\"");
      return;
    }
    token = random_token();
    // Logged before the token becomes valid: if the append throws, no unlogged token is left in
    // use.
    if (options_.token_log) {
      append_line(*options_.token_log, token);
    }
    tokens_.insert(token);
  }
  res.status = 200;
  send_text(ctx, res, nlohmann::json{{"access_token", token}}.dump(), "application/json");
}

// Unknown paths are logged and can have faults as well; without one they get 404.
void ArchiveServer::Impl::handle_other(const httplib::Request& req, httplib::Response& res) {
  const RequestContext ctx = begin(Endpoint::Other, req);
  if (apply_leading_fault(ctx, req, res)) {
    return;
  }
  res.status = 404;
}

void ArchiveServer::Impl::send_text(const RequestContext& ctx, httplib::Response& res,
                                    std::string body, const std::string& content_type) {
  const TakenFault* fault = ctx.fault ? &*ctx.fault : nullptr;
  // Read before the text is moved away, since a moved-from string has no certain size.
  const std::uint64_t length = body.size();
  BodySource source;
  source.text = std::move(body);
  stream_body(faults_, body_bytes_sent_, res, std::move(source), length, content_type, fault);
}

ArchiveServer::ArchiveServer(ArchiveServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
ArchiveServer::~ArchiveServer() = default;

std::string ArchiveServer::base_url() const {
  return "https://localhost:" + std::to_string(impl_->port_);
}
// The same server under its address, which a client treats as another host.
std::string ArchiveServer::other_host_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port_);
}
std::uint16_t ArchiveServer::port() const {
  return impl_->port_;
}
const std::string& ArchiveServer::ca_pem() const {
  return impl_->ca_.certificate_pem();
}
const std::filesystem::path& ArchiveServer::root() const {
  return impl_->root_;
}

void ArchiveServer::add_fault(Endpoint endpoint, Fault fault, Repeat repeat) {
  impl_->faults_.add(endpoint, std::move(fault), repeat);
}
void ArchiveServer::clear_faults() {
  impl_->faults_.clear();
}
void ArchiveServer::release_stalls() {
  impl_->faults_.release_stalls();
}

// Makes bearer_ok() refuse the tokens issued so far; a new login works again, and the ban and the
// failure count stay as they are.
void ArchiveServer::expire_tokens() {
  std::lock_guard lock(impl_->auth_mutex_);
  impl_->tokens_.clear();
}
void ArchiveServer::set_banned(bool banned) {
  std::lock_guard lock(impl_->auth_mutex_);
  impl_->banned_ = banned;
  // Lifting the ban also clears the count; otherwise it would still stand at the limit and the
  // next wrong login would ban again at once.
  if (!banned) {
    impl_->failed_logins_ = 0;
  }
}

std::uint64_t ArchiveServer::body_bytes_sent() const {
  // Relaxed order is enough for a plain counter, but the value says nothing about other data
  // written by the pool threads.
  return impl_->body_bytes_sent_.load(std::memory_order_relaxed);
}

std::vector<RecordedRequest> ArchiveServer::requests() const {
  return impl_->log_.copy();
}
void ArchiveServer::clear_requests() {
  impl_->log_.clear();
}
std::size_t ArchiveServer::count(Endpoint endpoint) const {
  return impl_->log_.count(endpoint);
}

}  // namespace quenbar::testing
