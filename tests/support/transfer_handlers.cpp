// The endpoints that touch the archive folder: the listing, the file download with Range, and the
// streamed upload.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

#include "support/archive_paths.hpp"
#include "support/archive_server_impl.hpp"
#include "support/body_stream.hpp"

namespace quenbar::testing {
namespace {

// Upload pieces are gathered up to this size before they are written, and a larger piece is
// written directly.
constexpr std::size_t kWriteBufferSize = 1024 * 1024;

// The first byte asked for by "bytes=N-" or "bytes=N-M"; nothing for other forms, which the
// server ignores (a server may always answer a Range request with the whole file).
std::optional<std::uint64_t> range_start(const std::string& header) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.rfind(kPrefix, 0) != 0) {
    return std::nullopt;
  }
  const char* first = header.data() + kPrefix.size();
  const char* last = header.data() + header.size();
  std::uint64_t start = 0;
  // An unsigned from_chars accepts no sign or blank and reports overflow. "bytes=100-199" gives
  // 100, and what follows the dash is not read. "bytes=-500" has no leading digits and "bytes=100"
  // has no dash, so both give nothing.
  const auto [ptr, ec] = std::from_chars(first, last, start);
  if (ec != std::errc{} || ptr == first || ptr == last || *ptr != '-') {
    return std::nullopt;
  }
  return start;
}

// Compares the end of the name without regard to ASCII case, so "Setup.EXE" matches ".exe". The
// entries are plain suffixes: one without a dot also matches in the middle of a word, and an empty
// one matches every name.
bool has_refused_extension(const std::string& name, const std::vector<std::string>& refused) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  const std::string lowered = lower(name);
  return std::any_of(refused.begin(), refused.end(), [&](const std::string& ext) {
    const std::string e = lower(ext);
    // The size check comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return lowered.size() >= e.size() &&
           lowered.compare(lowered.size() - e.size(), e.size(), e) == 0;
  });
}

// Reads and drops a body the server refuses, so the connection stays usable; returns its size.
std::uint64_t drain(const httplib::ContentReader& reader) {
  std::uint64_t size = 0;
  reader([&](const char*, std::size_t n) {
    size += n;
    return true;
  });
  return size;
}

// Writes all n bytes, going on after a partial write or an interrupting signal. A result of zero
// counts as failure, so the loop cannot spin without progress.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// The checks that listing and download share. An empty result means the request has already been
// dealt with, by a fault or an error status, and the caller must return without touching the
// response. Faults come first, so they also strike requests without a valid token.
std::optional<Resolved> ArchiveServer::Impl::existing_target(const RequestContext& ctx,
                                                             const httplib::Request& req,
                                                             httplib::Response& res) {
  if (apply_leading_fault(ctx, req, res)) {
    return std::nullopt;
  }
  if (!bearer_ok(req)) {
    res.status = 401;
    return std::nullopt;
  }
  const std::optional<std::string> path = ctx.query_value("path");
  if (!path) {
    res.status = 400;
    return std::nullopt;
  }
  Resolved resolved = resolve_existing(root_, *path);
  if (resolved.status != 0) {
    res.status = resolved.status;
    return std::nullopt;
  }
  return resolved;
}

void ArchiveServer::Impl::handle_dirs(const httplib::Request& req, httplib::Response& res) {
  const RequestContext ctx = begin(Endpoint::Dirs, req);
  const auto resolved = existing_target(ctx, req, res);
  if (!resolved) {
    return;
  }
  if (!std::filesystem::is_directory(resolved->path)) {
    res.status = 404;
    return;
  }
  res.status = 200;
  send_text(ctx, res, listing_json(resolved->path), "application/json");
}

void ArchiveServer::Impl::handle_files(const httplib::Request& req, httplib::Response& res) {
  const RequestContext ctx = begin(Endpoint::Files, req);
  const auto resolved = existing_target(ctx, req, res);
  if (!resolved) {
    return;
  }
  // Type and size are read from the open descriptor, so they describe the very file that is sent
  // even if the path is replaced meanwhile. Opening a folder for reading succeeds, which is why
  // the type is checked.
  UniqueFd file(::open(resolved->path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t start = 0;
  res.status = 200;
  res.set_header("Accept-Ranges", "bytes");
  if (req.has_header("Range") && ctx.fault_of(Fault::Kind::IgnoreRange) == nullptr) {
    if (const auto from = range_start(req.get_header_value("Range"))) {
      // For a file of 1000 bytes, "bytes=400-" gives 206 with "bytes 400-999/1000" and 600 bytes,
      // while "bytes=1000-" gives 416. An empty file refuses every start, so size - 1 below cannot
      // wrap.
      if (*from >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      start = *from;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                          std::to_string(size - 1) + "/" + std::to_string(size));
    }
  }
  BodySource source;
  source.file = std::move(file);
  source.offset = start;
  stream_body(faults_, body_bytes_sent_, res, std::move(source), size - start,
              "application/octet-stream", ctx.fault ? &*ctx.fault : nullptr);
}

void ArchiveServer::Impl::handle_upload(const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
  const RequestContext ctx = begin(Endpoint::Upload, req);
  // A refusal still reads the body to its end, so the request log holds the size the client really
  // sent.
  auto refuse = [&](int status) {
    res.status = status;
    log_.set_body_size(ctx.ticket, drain(reader));
  };
  if (apply_leading_fault(ctx, req, res)) {
    if (ctx.fault_of(Fault::Kind::Drop) == nullptr) {  // a dropped connection has nothing to read
      log_.set_body_size(ctx.ticket, drain(reader));
    }
    return;
  }
  if (!bearer_ok(req)) {
    return refuse(401);
  }
  const std::optional<std::string> path = ctx.query_value("path");
  if (!path) {
    return refuse(400);
  }
  if (has_refused_extension(*path, options_.refused_extensions)) {
    return refuse(403);
  }
  // Without a Content-Length this is 0 and passes; such an upload is held to the limit by the
  // running count below.
  const std::uint64_t announced =
      req.has_header("Content-Length") ? req.get_header_value<std::uint64_t>("Content-Length") : 0;
  if (options_.max_upload_size && announced > *options_.max_upload_size) {
    return refuse(413);
  }
  const Resolved target =
      resolve_upload_target(root_, *path, ctx.query_value("mkdir_parents") == "true");
  if (target.status != 0) {
    return refuse(target.status);
  }
  // An existing file is emptied right here, so an upload that fails later does not bring its old
  // content back. O_NOFOLLOW makes a symbolic link in the last component fail, which is answered
  // with 403.
  UniqueFd out(
      ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) {
    return refuse(403);
  }

  const TakenFault* slow = ctx.fault_of(Fault::Kind::SlowReader);
  const TakenFault* stall = ctx.fault_of(Fault::Kind::StalledBody);
  bool stalled = false;
  const auto started = std::chrono::steady_clock::now();
  std::vector<char> buffer;
  buffer.reserve(kWriteBufferSize);
  std::uint64_t received = 0;
  bool write_failed = false;
  bool too_large = false;
  const bool complete = reader([&](const char* data, std::size_t n) {
    // Counted before anything is written, so the file never grows past the limit. With a limit of
    // 10 and pieces of 6 bytes, the second piece makes 12: it is dropped, and 12 is what the log
    // gets.
    received += n;
    if (options_.max_upload_size && received > *options_.max_upload_size) {
      too_large = true;
      return false;
    }
    // A piece that no longer fits pushes out the buffered bytes first. This also happens before
    // every piece larger than the buffer, which keeps the file in order when that piece is written
    // directly.
    if (buffer.size() + n > kWriteBufferSize) {
      if (!write_all(out.get(), buffer.data(), buffer.size())) {
        write_failed = true;
        return false;
      }
      buffer.clear();
    }
    if (n > kWriteBufferSize) {
      if (!write_all(out.get(), data, n)) {
        write_failed = true;
        return false;
      }
    } else {
      buffer.insert(buffer.end(), data, data + n);
    }
    // Stalls once, with the first piece that reaches the threshold. If the stall returns false,
    // reading ends and the upload counts as broken off.
    if (stall != nullptr && !stalled && received >= stall->fault.bytes) {
      stalled = true;
      if (!faults_.stall(*stall, stall->fault.duration))
        return false;
    }
    // Here `bytes` is a rate per second, and zero would divide by zero. At a rate of 1000, 5000
    // received bytes are due 5 seconds after the start; counting from the start includes the time
    // spent on writing.
    if (slow != nullptr && slow->fault.bytes > 0) {
      // Pace the reads so that `received` bytes take received / rate seconds in all.
      const auto due = started + std::chrono::microseconds(received * 1000000 / slow->fault.bytes);
      return faults_.sleep_until(due);
    }
    return true;
  });
  if (complete && !buffer.empty() && !write_all(out.get(), buffer.data(), buffer.size())) {
    write_failed = true;
  }
  // release() gives up the descriptor so that it is not closed twice. The result matters because
  // some file systems report a failed write only on close.
  const bool closed = ::close(out.release()) == 0;
  log_.set_body_size(ctx.ticket, received);
  if (!complete || write_failed || !closed) {
    // A broken-off or oversized upload leaves nothing behind, as a real server's would not.
    std::error_code ec;
    std::filesystem::remove(target.path, ec);
    // An oversized upload also leaves `complete` false, so it is tested first. Failures on the
    // server's side give 500, and what remains is a body that ended early.
    res.status = too_large ? 413 : (write_failed || !closed) ? 500 : 400;
    return;
  }
  res.status = 201;
}

}  // namespace quenbar::testing
