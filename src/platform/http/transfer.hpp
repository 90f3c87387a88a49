#pragma once

// One HTTP exchange on libcurl: the easy handle, the response head as it arrives, the read-ahead
// of the response body and the pull of the request body.
//
// Threading: everything but the head fields and the body's read-ahead lives on the pool's
// strand; curl's callbacks run there too (inside curl calls made on the strand). The head fields
// (status, headers, length) are written once on the strand before the head is handed to the
// waiting task and never change afterwards, so the Response reads them from any thread. The
// read-ahead (BodyBuffer) has a lock of its own: the consumer takes what is there without a
// round trip through the strand, and waits on the strand only when it finds nothing.
//
// Waits: at most one task waits on a transfer at a time (for the head, then for each body
// chunk). A wait gets an id when it starts; an abort of the waiting task names that id, so an
// abort that arrives after its wait has ended touches nothing.
//
// The head of the final response is recognised at its blank line: an interim 1xx head, and a 3xx
// head with a Location that curl goes on to follow, are not final. Header lines after the final
// head are the trailer of a chunked body and are left out.
//
// The read time-out: until the final head it runs from the last progress of the request body
// (start() for a request without one), so an upload fails only when curl has taken no byte of the
// body within the time-out (curl asks for more only once it has sent what it had, so a server
// that stops reading stops it), and the answer is due within the time-out after the whole body
// went out. After the head, one time-out runs for each wait for body data that finds the
// read-ahead empty. While nobody waits, no time-out runs: a consumer busy elsewhere is not the
// server's fault, and the paused transfer holds the server back meanwhile.
//
// The request body is pulled ahead of curl by a task of the runtime (the pump) that takes piece
// after piece from the BodySource while the read-ahead (kUploadReadAhead, see BodyReadAhead) has
// room; it stops when the read-ahead is full and is started again once curl has sent half of
// it. So the source's reads overlap with sending, curl does not wait for a piece while the source
// keeps up, and curl's buffer is filled from several pieces at once; at most the read-ahead and
// one piece are held. The pump of a BlockingBodySource is no task but one call on the blocking
// pool that reads pieces of kUploadPieceSize into reused buffers until the read-ahead is full:
// a run of the pump costs one hop between threads, where a task costs two for every piece.

#include <curl/curl.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/body_buffer.hpp"
#include "platform/http/body_read_ahead.hpp"
#include "platform/http/client.hpp"
#include "platform/http/completion.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/curl_pool.hpp"
#include "platform/runtime/join_handle.hpp"

namespace quenbar::http::detail {

// The body data the transfer reads ahead of its consumer before it pauses the connection: enough
// for the HTTP strand to keep receiving and decrypting while the consumer writes the previous
// chunk to disk, small enough that a throttled consumer holds the server back after a few hundred
// KiB instead of letting the whole file pile up in memory. A request's own bound
// (Request::read_ahead) lowers it; it is checked before each piece curl hands over, so the
// transfer holds at most the bound and one such piece.
inline constexpr std::size_t kReadAheadLimit = 512 * 1024;

// The read-ahead a consumer takes on its own thread without waiting (or all of a smaller bound):
// half the limit, so that the strand goes on receiving into the other half meanwhile.
inline constexpr std::size_t kReadyChunk = kReadAheadLimit / 2;

// The request body the transfer pulls from its source ahead of curl: a few pieces, so that a
// source whose reads take a while (a file read on the blocking pool) never leaves curl waiting.
// The pump starts again once half of it is sent; the other half must outlast the time a busy
// machine takes to give the pump a thread, which at loopback speed is a few milliseconds.
inline constexpr std::size_t kUploadReadAhead = 4 * 1024 * 1024;

// The buffer a BlockingBodySource reads one piece into.
inline constexpr std::size_t kUploadPieceSize = 256 * 1024;

using HeadOutcome = Status<Failure>;
using ChunkOutcome = Expected<std::optional<std::string>, Failure>;

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // `pool` is the pool the transfer was placed on (CurlPools::place); the transfer counts there
  // until it is done.
  Transfer(std::shared_ptr<CurlPool> pool, CurlEasy easy, CurlSlist headers,
           std::shared_ptr<BodySource> body, std::optional<std::uint64_t> body_length,
           std::chrono::milliseconds read_timeout,
           std::shared_ptr<const std::atomic<std::size_t>> read_ahead = nullptr);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const noexcept { return easy_.get(); }
  const Strand& strand() const noexcept { return pool_->strand(); }
  runtime::Runtime& runtime() const noexcept { return pool_->runtime(); }

  // A fresh id for the next wait; called by the waiting task before it hands the wait over.
  std::uint64_t next_wait_id() noexcept { return wait_ids_.fetch_add(1) + 1; }

  // The head of the final response; valid once the head wait has succeeded.
  std::uint16_t status() const noexcept { return status_; }
  const std::vector<Header>& headers() const noexcept { return headers_; }
  std::optional<std::uint64_t> content_length() const noexcept { return content_length_; }

  // --- Any thread ---

  // The body data read ahead so far, taken without waiting (and the transfer resumed on its
  // strand when it was paused for lack of room); nothing when less than kReadyChunk (or the
  // request's smaller bound) is there yet. Called by the one task that reads the body, between
  // its waits.
  std::optional<std::string> take_ready();
  // The memory of a chunk the reader is done with, for a later chunk (BodyBuffer::recycle).
  void recycle(std::string spent) { body_.recycle(std::move(spent)); }

  // --- On the strand only ---

  // Hands the request to the pool and waits for the head of the final response.
  void start(std::uint64_t wait_id, std::unique_ptr<Completion<HeadOutcome>> waiter);
  // Waits for the next body chunk (or the end, or the failure of the body).
  void request_chunk(std::uint64_t wait_id, std::unique_ptr<Completion<ChunkOutcome>> waiter);
  // The task that waits with this id was aborted: its wait ends with operation_aborted and the
  // transfer is dropped. Ignored when that wait has already ended.
  void abandon(std::uint64_t wait_id);
  // The response was dropped by its owner: the transfer ends (nobody waits on it any more).
  void drop();
  // Called by the pool when curl has finished the transfer and taken it out of the multi handle.
  void on_done(CURLcode result);

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* self);

  void header_line(std::string_view line);
  void head_complete();
  std::size_t body_data(const char* data, std::size_t size);
  std::size_t read_ahead_limit() const noexcept;
  std::size_t upload_data(char* data, std::size_t size);

  void add_to_pool();
  void deliver_chunk();
  void resume_receiving();
  void finish_waits();
  void fail(FailureKind kind);
  void stop();
  void leave_placement() noexcept;
  void apply_pause();

  void start_read_timer();
  void arm_read_timer(std::chrono::steady_clock::time_point due);
  void cancel_read_timer();
  void on_read_timeout();

  void take_body_pieces();
  void start_body_pump();
  void stop_body_pump();
  static runtime::Task<void> pump(std::weak_ptr<Transfer> weak, std::shared_ptr<BodySource> source,
                                  std::shared_ptr<BodyReadAhead> read_ahead, Strand strand);
  static void read_pump(const std::weak_ptr<Transfer>& weak, BlockingBodySource& source,
                        BodyReadAhead& read_ahead, const Strand& strand) noexcept;
  static void wake_strand(const std::weak_ptr<Transfer>& weak, const Strand& strand);
  void on_body_data();

  std::shared_ptr<CurlPool> pool_;
  CurlEasy easy_;
  CurlSlist header_list_;
  std::chrono::milliseconds read_timeout_;
  std::atomic<std::uint64_t> wait_ids_{0};

  // Head of the final response (see above).
  std::uint16_t status_ = 0;
  std::vector<Header> headers_;
  std::optional<std::uint64_t> content_length_;

  // Strand state.
  bool placed_ = true;  // still counted on the pool (see CurlPool::transfer_placed)
  bool in_pool_ = false;
  bool head_done_ = false;
  bool finished_ = false;  // the body ended normally
  bool redirected_ = false;
  bool abandoned_ = false;  // the owner stopped waiting (abort) or dropped the response
  std::optional<Failure> failure_;
  std::uint16_t pending_status_ = 0;
  std::vector<Header> pending_headers_;

  std::uint64_t wait_id_ = 0;  // the id of the pending wait, if any
  std::unique_ptr<Completion<HeadOutcome>> head_waiter_;
  std::unique_ptr<Completion<ChunkOutcome>> chunk_waiter_;

  BodyBuffer body_;  // read-ahead of the body (locked: the consumer takes from it)
  std::shared_ptr<const std::atomic<std::size_t>> read_ahead_bound_;
  bool recv_paused_ = false;  // curl is told to hold the body back
  bool flush_posted_ = false;

  asio::steady_timer read_timer_;
  std::uint64_t read_timer_id_ = 0;
  // When curl last took bytes of the request body (or the transfer started, or the body ended).
  std::chrono::steady_clock::time_point body_progress_;

  // Request body: the source, the read-ahead shared with the pump task, the pieces taken from it
  // (curl reads the first from upload_offset_ on), and the pump. With an announced length, the
  // bytes taken from the source and handed to curl are counted: a source that gives more than
  // announced fails the exchange, and the last announced byte goes to curl only once the source
  // has told its end, since curl asks for nothing after it.
  std::shared_ptr<BodySource> source_;
  std::shared_ptr<BlockingBodySource> blocking_source_;  // the same source when it is one
  std::optional<std::uint64_t> upload_length_;
  std::shared_ptr<BodyReadAhead> read_ahead_;
  std::uint64_t upload_taken_ = 0;
  std::uint64_t upload_given_ = 0;
  bool awaiting_first_chunk_ = false;  // an empty announced body waits for the source's end
  std::deque<BodyPiece> upload_queue_;
  std::size_t upload_offset_ = 0;
  bool upload_end_ = false;
  bool source_failed_ = false;
  bool send_paused_ = false;
  runtime::JoinHandle fetch_;  // the pump task of a source that is not a BlockingBodySource
};

}  // namespace quenbar::http::detail
