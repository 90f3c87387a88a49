#include "support/body_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quenbar::testing {
namespace {

// 1 MiB: large enough that TLS records, not system calls, set the pace.
constexpr std::size_t kChunkSize = 1024 * 1024;
// What a chunk is handed to the connection in, and counted as sent in: one TLS record. Counting
// whole chunks would make the server's per-second figure jump by a mebibyte at a time, which at
// a rate limit of a few MiB/s says more about the counting than about the client.
constexpr std::size_t kCountedWrite = 16 * 1024;

struct StreamState {
  BodySource source;
  std::optional<TakenFault> fault;
  bool stalled = false;
  // SlowBody: when the first piece went out; the bytes up to `end` are due at
  // started + end / rate.
  std::optional<std::chrono::steady_clock::time_point> started;
  std::vector<char> buffer;

  // Copies up to n bytes at body position `at` into the buffer; false on a read failure.
  bool fill(std::uint64_t at, std::size_t n) {
    if (!source.file) {
      std::memcpy(buffer.data(), source.text.data() + at, n);
      return true;
    }
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(source.file.get(), buffer.data() + done, n - done,
                                  static_cast<off_t>(source.offset + at + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;  // the file shrank or broke: end the reply short
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }
};

}  // namespace

void stream_body(FaultBook& faults, std::atomic<std::uint64_t>& sent, httplib::Response& res,
                 BodySource source, std::uint64_t length, const std::string& content_type,
                 const TakenFault* fault) {
  const bool body_fault = fault != nullptr && (fault->fault.kind == Fault::Kind::ShortBody ||
                                               fault->fault.kind == Fault::Kind::StalledBody);
  const bool paced = fault != nullptr && fault->fault.kind == Fault::Kind::SlowBody;
  if (length == 0 && !body_fault) {
    // httplib sends no Content-Length for a provider of length 0, so an empty body is plain text.
    res.set_content(std::string{}, content_type);
    return;
  }
  auto state = std::make_shared<StreamState>();
  state->source = std::move(source);
  if (body_fault || paced) {
    state->fault = *fault;
  }
  state->buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, length)) + 1);

  res.set_content_provider(
      static_cast<std::size_t>(length), content_type,
      [state, &faults, &sent](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        std::uint64_t cap = remaining;
        const bool slow = state->fault && state->fault->fault.kind == Fault::Kind::SlowBody &&
                          state->fault->fault.bytes > 0;
        if (slow) {
          cap = std::min<std::uint64_t>(cap,
                                        std::max<std::uint64_t>(1, state->fault->fault.bytes / 20));
          if (!state->started) {
            state->started = std::chrono::steady_clock::now();
          }
        } else if (state->fault) {
          const std::uint64_t limit = state->fault->fault.bytes;
          const bool is_short = state->fault->fault.kind == Fault::Kind::ShortBody;
          if (offset >= limit && (is_short || !state->stalled)) {
            if (is_short) {
              return false;  // httplib closes the connection: the body stays short
            }
            state->stalled = true;
            if (!faults.stall(*state->fault, state->fault->fault.duration)) {
              return false;
            }
          }
          if (offset < limit) {
            cap = std::min<std::uint64_t>(cap, limit - offset);
          }
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({cap, kChunkSize, state->buffer.size()}));
        if (n == 0 || !state->fill(offset, n)) {
          return false;
        }
        for (std::size_t written = 0; written < n;) {
          const std::size_t piece = std::min(kCountedWrite, n - written);
          if (!sink.write(state->buffer.data() + written, piece))
            return false;
          sent.fetch_add(piece, std::memory_order_relaxed);
          written += piece;
        }
        if (slow) {
          // Pace the pieces so that the first `offset + n` bytes take (offset + n) / rate seconds.
          const auto due = *state->started + std::chrono::microseconds((offset + n) * 1000000 /
                                                                       state->fault->fault.bytes);
          return faults.sleep_until(due);
        }
        return true;
      });
}

}  // namespace quenbar::testing
