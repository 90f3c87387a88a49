#include "platform/http/transfer.hpp"

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <new>

#include "platform/base/copy_bytes.hpp"
#include "platform/http/curl_failure.hpp"

namespace quenbar::http::detail {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(x) == lower(y);
  });
}

// "HTTP/1.1 200 OK" gives 200; anything unreadable gives 0.
std::uint16_t parse_status(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4)
    return 0;
  unsigned value = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Transfer::Transfer(std::shared_ptr<CurlPool> pool, CurlEasy easy, CurlSlist headers,
                   std::shared_ptr<BodySource> body, std::optional<std::uint64_t> body_length,
                   std::chrono::milliseconds read_timeout,
                   std::shared_ptr<const std::atomic<std::size_t>> read_ahead)
    : pool_(std::move(pool)),
      easy_(std::move(easy)),
      header_list_(std::move(headers)),
      read_timeout_(read_timeout),
      read_ahead_bound_(std::move(read_ahead)),
      read_timer_(pool_->strand()),
      source_(std::move(body)),
      blocking_source_(std::dynamic_pointer_cast<BlockingBodySource>(source_)),
      upload_length_(source_ ? body_length : std::nullopt),
      read_ahead_(source_ ? std::make_shared<BodyReadAhead>(kUploadReadAhead,
                                                            blocking_source_ ? kUploadPieceSize : 0)
                          : nullptr) {
  CURL* handle = easy_.get();
  curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(this));
  curl_easy_setopt(handle, CURLOPT_SHARE, pool_->share());
  // Connections outlive their transfers in the pool, so their sockets are closed through it.
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &CurlPool::on_close_socket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(pool_.get()));
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &CurlPool::on_open_socket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, static_cast<void*>(pool_.get()));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(this));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (source_) {
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(handle, CURLOPT_READDATA, static_cast<void*>(this));
  }
}

Transfer::~Transfer() {
  // The pool holds every transfer that is in the multi handle, so the easy handle is free here.
  stop_body_pump();
  leave_placement();
}

void Transfer::leave_placement() noexcept {
  if (placed_) {
    placed_ = false;
    pool_->transfer_done();
  }
}

// --- Waits ---

void Transfer::start(std::uint64_t wait_id, std::unique_ptr<Completion<HeadOutcome>> waiter) {
  wait_id_ = wait_id;
  head_waiter_ = std::move(waiter);
  body_progress_ = std::chrono::steady_clock::now();
  start_read_timer();
  if (source_)
    start_body_pump();
  if (upload_length_ == 0u) {
    // curl would send an empty body without ever asking the source, so the request goes out
    // only once the source has confirmed that it is empty.
    awaiting_first_chunk_ = true;
    if (!read_ahead_->wait_for_data())
      on_body_data();
    return;
  }
  add_to_pool();
}

void Transfer::add_to_pool() {
  if (!pool_->add(shared_from_this())) {
    fail(FailureKind::Send);
    return;
  }
  in_pool_ = true;
}

void Transfer::request_chunk(std::uint64_t wait_id,
                             std::unique_ptr<Completion<ChunkOutcome>> waiter) {
  if (abandoned_) {
    waiter->complete(asio::error::operation_aborted, ChunkOutcome{});
    return;
  }
  if (body_.empty()) {
    if (failure_) {
      waiter->complete({}, unexpected(*failure_));
      return;
    }
    if (finished_) {
      waiter->complete({}, ChunkOutcome(std::optional<std::string>()));
      return;
    }
  }
  wait_id_ = wait_id;
  chunk_waiter_ = std::move(waiter);
  if (!body_.empty()) {
    deliver_chunk();
    return;
  }
  start_read_timer();
}

void Transfer::abandon(std::uint64_t wait_id) {
  if (wait_id != wait_id_ || (!head_waiter_ && !chunk_waiter_))
    return;
  auto head = std::move(head_waiter_);
  auto chunk = std::move(chunk_waiter_);
  wait_id_ = 0;
  abandoned_ = true;
  stop();
  if (head)
    head->complete(asio::error::operation_aborted, HeadOutcome{});
  if (chunk)
    chunk->complete(asio::error::operation_aborted, ChunkOutcome{});
}

void Transfer::drop() {
  abandoned_ = true;
  stop();
  body_.clear();
}

void Transfer::on_done(CURLcode result) {
  in_pool_ = false;
  leave_placement();
  cancel_read_timer();
  stop_body_pump();
  if (result == CURLE_OK && !head_done_) {
    // curl accepts a connection that closes inside the head; no head arrived all the same.
    failure_ = Failure{FailureKind::Send};
  } else if (result == CURLE_OK) {
    finished_ = true;
  } else if (!failure_) {
    failure_ = Failure{failure_kind(result, head_done_, redirected_)};
  }
  finish_waits();
}

void Transfer::deliver_chunk() {
  auto waiter = std::move(chunk_waiter_);
  wait_id_ = 0;
  cancel_read_timer();
  auto taken = body_.take();
  std::string chunk = taken ? std::move(taken->data) : std::string();
  if (taken && taken->was_full)
    resume_receiving();
  waiter->complete({}, ChunkOutcome(std::optional<std::string>(std::move(chunk))));
}

std::optional<std::string> Transfer::take_ready() {
  // Less than that waits on the strand: a consumer that keeps up would otherwise take a TLS
  // record or two at a time and pay its write and thread hops for each of them.
  auto taken = body_.take(std::min(kReadyChunk, read_ahead_limit()));
  if (!taken)
    return std::nullopt;
  if (taken->was_full) {
    asio::post(strand(), [weak = weak_from_this()] {
      if (auto self = weak.lock())
        self->resume_receiving();
    });
  }
  return std::move(taken->data);
}

void Transfer::resume_receiving() {
  if (!recv_paused_)
    return;
  // Unpausing may hand curl's held-back data to on_write at once, into the emptied buffer.
  recv_paused_ = false;
  apply_pause();
}

void Transfer::finish_waits() {
  if (head_waiter_ && failure_) {
    auto waiter = std::move(head_waiter_);
    wait_id_ = 0;
    waiter->complete({}, unexpected(*failure_));
  }
  if (chunk_waiter_) {
    if (!body_.empty()) {
      deliver_chunk();
    } else if (failure_ || finished_) {
      auto waiter = std::move(chunk_waiter_);
      wait_id_ = 0;
      if (failure_) {
        waiter->complete({}, unexpected(*failure_));
      } else {
        waiter->complete({}, ChunkOutcome(std::optional<std::string>()));
      }
    }
  }
}

void Transfer::fail(FailureKind kind) {
  if (!failure_ && !finished_)
    failure_ = Failure{kind};
  stop();
  finish_waits();
}

void Transfer::stop() {
  if (in_pool_) {
    in_pool_ = false;
    pool_->remove(*this);
  }
  leave_placement();
  cancel_read_timer();
  stop_body_pump();
}

void Transfer::apply_pause() {
  if (!in_pool_)
    return;
  const int mask = (recv_paused_ ? CURLPAUSE_RECV : 0) | (send_paused_ ? CURLPAUSE_SEND : 0);
  curl_easy_pause(easy_.get(), mask);
}

// --- The read time-out ---

void Transfer::start_read_timer() {
  arm_read_timer(std::chrono::steady_clock::now() + read_timeout_);
}

void Transfer::arm_read_timer(std::chrono::steady_clock::time_point due) {
  const std::uint64_t id = ++read_timer_id_;
  read_timer_.expires_at(due);
  read_timer_.async_wait(
      asio::bind_executor(strand(), [weak = weak_from_this(), id](std::error_code error) {
        if (error)
          return;
        auto self = weak.lock();
        if (!self || self->read_timer_id_ != id)
          return;
        self->on_read_timeout();
      }));
}

void Transfer::cancel_read_timer() {
  ++read_timer_id_;
  read_timer_.cancel();
}

void Transfer::on_read_timeout() {
  if (!head_done_) {
    // Before the head the time-out counts from the last progress of the request body, which
    // moves the deadline without re-arming the timer for every piece.
    const auto due = body_progress_ + read_timeout_;
    if (due > std::chrono::steady_clock::now()) {
      arm_read_timer(due);
      return;
    }
  }
  fail(head_done_ ? FailureKind::Decode : FailureKind::Send);
}

// --- Response head ---

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  return size * count;
}

void Transfer::header_line(std::string_view line) {
  // Lines after the final head are the trailer of a chunked body; they are not part of the head.
  if (head_done_)
    return;
  if (line.starts_with("HTTP/")) {
    pending_status_ = parse_status(line);
    pending_headers_.clear();
    redirected_ = false;
    return;
  }
  if (trim(line).empty()) {
    // An interim 1xx head is followed by another; a redirect with a target is followed by curl,
    // whose next request brings the next head.
    if (pending_status_ >= 100 && pending_status_ < 200)
      return;
    if (pending_status_ >= 300 && pending_status_ < 400) {
      const bool has_target =
          std::any_of(pending_headers_.begin(), pending_headers_.end(), [](const Header& header) {
            return equals_ignoring_case(header.name, "location") && !header.value.empty();
          });
      if (has_target) {
        redirected_ = true;
        return;
      }
    }
    head_complete();
    return;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !pending_headers_.empty()) {
    // An obsolete folded line continues the previous header's value.
    auto& value = pending_headers_.back().value;
    value.append(" ").append(trim(line));
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos)
    return;
  pending_headers_.push_back(
      Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
}

void Transfer::head_complete() {
  head_done_ = true;
  status_ = pending_status_;
  headers_ = std::move(pending_headers_);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    content_length_ = static_cast<std::uint64_t>(length);
  }
  cancel_read_timer();
  if (head_waiter_) {
    auto waiter = std::move(head_waiter_);
    wait_id_ = 0;
    waiter->complete({}, HeadOutcome{});
  }
}

// --- Response body ---

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->body_data(data, size * count);
}

std::size_t Transfer::body_data(const char* data, std::size_t size) {
  if (!head_done_)
    head_complete();
  if (!body_.append(std::string_view(data, size), read_ahead_limit())) {
    // Curl keeps this data and hands it over again once the consumer has taken the buffer.
    recv_paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (chunk_waiter_ && !flush_posted_) {
    // Hand the data out once curl's current round is over, so that everything it reads in one
    // go travels as one chunk.
    flush_posted_ = true;
    asio::post(strand(), [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self)
        return;
      self->flush_posted_ = false;
      if (self->chunk_waiter_ && !self->body_.empty())
        self->deliver_chunk();
    });
  }
  return size;
}

std::size_t Transfer::read_ahead_limit() const noexcept {
  const std::size_t bound =
      read_ahead_bound_ ? read_ahead_bound_->load(std::memory_order_relaxed) : 0;
  return bound == 0 ? kReadAheadLimit : std::min(bound, kReadAheadLimit);
}

// --- Request body ---

std::size_t Transfer::on_read(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->upload_data(data, size * count);
}

std::size_t Transfer::upload_data(char* data, std::size_t size) {
  for (;;) {
    take_body_pieces();
    // With an announced length, the last byte is held back until the source has told whether
    // more follows, and for good once it has failed.
    std::size_t allowed = size;
    if (upload_length_ && (!upload_end_ || source_failed_)) {
      const std::uint64_t left = *upload_length_ - upload_given_;
      allowed = static_cast<std::size_t>(std::min<std::uint64_t>(size, left > 0 ? left - 1 : 0));
    }
    // Fill curl's buffer from as many pieces as fit, so that curl sends in large writes.
    std::size_t given = 0;
    bool finished = false;  // a piece was handed over completely
    while (given < allowed && !upload_queue_.empty()) {
      BodyPiece& front = upload_queue_.front();
      const std::size_t n = std::min(allowed - given, front.size - upload_offset_);
      platform::copy_bytes(data + given, front.bytes.data() + upload_offset_, n);
      given += n;
      upload_offset_ += n;
      if (upload_offset_ == front.size) {
        read_ahead_->consumed(std::move(front));
        upload_queue_.pop_front();
        upload_offset_ = 0;
        finished = true;
      }
    }
    upload_given_ += given;
    if (finished)
      start_body_pump();
    if (given > 0) {
      // curl asks for more only once it has sent what it had, so taking bytes is progress.
      body_progress_ = std::chrono::steady_clock::now();
      return given;
    }
    // What the source gave before it failed has gone out; the body breaks off here.
    if (source_failed_)
      return CURL_READFUNC_ABORT;
    if (upload_end_ && upload_queue_.empty()) {
      // A source that ends before the announced length fails at once; curl would otherwise take
      // the end for the body's end and wait for an answer the server never gives.
      if (upload_length_ && upload_given_ < *upload_length_)
        return CURL_READFUNC_ABORT;
      body_progress_ = std::chrono::steady_clock::now();  // the answer is due from here
      return 0;
    }
    if (read_ahead_->wait_for_data()) {
      send_paused_ = true;
      return CURL_READFUNC_PAUSE;
    }
    // Data arrived meanwhile: take it.
  }
}

void Transfer::take_body_pieces() {
  const std::size_t before = upload_queue_.size();
  const auto taken = read_ahead_->take(upload_queue_);
  for (std::size_t i = before; i < upload_queue_.size(); ++i) {
    upload_taken_ += upload_queue_[i].size;
    if (upload_length_ && upload_taken_ > *upload_length_) {
      // More than the announced Content-Length: nothing from here on goes out.
      source_failed_ = true;
      while (upload_queue_.size() > i) {
        read_ahead_->consumed(std::move(upload_queue_.back()));
        upload_queue_.pop_back();
      }
      break;
    }
  }
  if (taken.failed)
    source_failed_ = true;
  if (taken.ended)
    upload_end_ = true;
}

void Transfer::start_body_pump() {
  if (!read_ahead_->start_pump())
    return;
  runtime::Runtime& runtime = pool_->runtime();
  if (blocking_source_) {
    auto run = [weak = weak_from_this(), source = blocking_source_, read_ahead = read_ahead_,
                strand = strand()] { read_pump(weak, *source, *read_ahead, strand); };
    runtime.run_blocking(std::move(run));
  } else {
    fetch_ = runtime.spawn(pump(weak_from_this(), source_, read_ahead_, strand()));
  }
}

void Transfer::stop_body_pump() {
  if (read_ahead_)
    read_ahead_->stop();
  fetch_.abort();
}

runtime::Task<void> Transfer::pump(std::weak_ptr<Transfer> weak, std::shared_ptr<BodySource> source,
                                   std::shared_ptr<BodyReadAhead> read_ahead, Strand strand) {
  for (;;) {
    auto chunk = co_await source->next_chunk();
    // A transfer that stopped while the piece was on its way takes nothing more from its source.
    co_await runtime::throw_if_aborted();
    const auto added = read_ahead->add(std::move(chunk));
    if (added.wake)
      wake_strand(weak, strand);
    if (!added.more)
      co_return;
  }
}

void Transfer::read_pump(const std::weak_ptr<Transfer>& weak, BlockingBodySource& source,
                         BodyReadAhead& read_ahead, const Strand& strand) noexcept {
  // The reads end when the read-ahead is full, the body has ended or failed, or the transfer has
  // stopped (after the read under way: a read cannot be interrupted).
  BodyReadAhead::Added added{};
  do {
    if (read_ahead.stopped())
      return;  // stopped before this call got a thread
    try {
      std::string buffer = read_ahead.buffer();
      const auto got = source.read_into(std::span<char>(buffer.data(), buffer.size()));
      added = read_ahead.add_read(std::move(buffer), got);
    } catch (const std::bad_alloc&) {
      // No buffer to be had: the body fails as a failed read would (a short text, which needs no
      // memory of its own).
      added = read_ahead.add(unexpected(std::string("out of memory")));
    }
    if (added.wake)
      wake_strand(weak, strand);
  } while (added.more);
}

void Transfer::wake_strand(const std::weak_ptr<Transfer>& weak, const Strand& strand) {
  asio::post(strand, [weak] {
    if (auto self = weak.lock())
      self->on_body_data();
  });
}

void Transfer::on_body_data() {
  if (awaiting_first_chunk_) {
    if (abandoned_ || failure_)
      return;
    take_body_pieces();
    // An empty announced body: content from the source, or its failure, fails the exchange.
    if (source_failed_ || !upload_queue_.empty()) {
      awaiting_first_chunk_ = false;
      fail(FailureKind::Send);
      return;
    }
    if (!upload_end_) {
      if (read_ahead_->wait_for_data())
        return;
      on_body_data();
      return;
    }
    awaiting_first_chunk_ = false;
    add_to_pool();
    return;
  }
  if (in_pool_ && send_paused_) {
    send_paused_ = false;
    apply_pause();
  }
}

}  // namespace quenbar::http::detail
