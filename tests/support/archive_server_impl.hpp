#pragma once

// Inside of ArchiveServer, shared by the files that implement its endpoints. httplib runs every
// handler on one of its pool threads; the state here is guarded by the locks named beside it.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/archive_paths.hpp"
#include "support/archive_server.hpp"
#include "support/fault_book.hpp"
#include "support/request_log.hpp"
#include "support/test_ca.hpp"

namespace quenbar::testing {

// What a handler knows about its request after the common first steps.
struct RequestContext {
  std::uint64_t ticket = 0;  // in the request log
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<TakenFault> fault;

  std::optional<std::string> query_value(const std::string& key) const;
  // The fault, if it is of this kind.
  const TakenFault* fault_of(Fault::Kind kind) const;
};

struct ArchiveServer::Impl {
  explicit Impl(ArchiveServerOptions options);
  ~Impl();

  void register_handlers();
  RequestContext begin(Endpoint endpoint, const httplib::Request& req);
  // Applies the faults that replace the normal answer; true when `res` is final.
  bool apply_leading_fault(const RequestContext& ctx, const httplib::Request& req,
                           httplib::Response& res);
  bool bearer_ok(const httplib::Request& req) const;
  // Closes every connection the server has accepted (used when stopping, so that idle keep-alive
  // connections do not hold the shutdown back).
  void shutdown_connections() const;

  void handle_token(const httplib::Request& req, httplib::Response& res);
  // The existing file or folder that an authorised dirs or files request names, after the
  // request's leading fault; nothing when the reply (fault, 401, 400, 403, 404) is already set.
  std::optional<Resolved> existing_target(const RequestContext& ctx, const httplib::Request& req,
                                          httplib::Response& res);
  void handle_dirs(const httplib::Request& req, httplib::Response& res);
  void handle_files(const httplib::Request& req, httplib::Response& res);
  void handle_upload(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader);
  // Sends `body` as the reply, applying the request's short or stalled body fault if it has one.
  void send_text(const RequestContext& ctx, httplib::Response& res, std::string body,
                 const std::string& content_type);

  void handle_other(const httplib::Request& req, httplib::Response& res);

  ArchiveServerOptions options_;
  std::filesystem::path root_;  // canonical
  TestCa ca_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::uint16_t port_ = 0;
  std::thread listener_;
  std::atomic<bool> listen_returned_{false};
  FaultBook faults_;
  std::atomic<std::uint64_t> body_bytes_sent_{0};
  RequestLog log_;

  mutable std::mutex auth_mutex_;
  std::set<std::string> tokens_;  // guarded by auth_mutex_
  unsigned failed_logins_ = 0;    // guarded by auth_mutex_
  bool banned_ = false;           // guarded by auth_mutex_
};

}  // namespace quenbar::testing
