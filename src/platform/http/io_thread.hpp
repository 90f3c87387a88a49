#pragma once

// The threads on which libcurl runs. Each HTTP thread runs one io_context of its own; every
// transfer lives on one of them (see CurlPools), and its receiving, decrypting and curl callbacks
// happen there, as in curl's own tool, so that a socket becoming readable wakes only that thread;
// only finished chunks cross over to the runtime's workers. Spreading the socket events over the
// runtime's worker threads instead cost a thread wake-up per network event (tens of thousands per
// GiB) and a third more CPU than curl. Several such threads let parallel transfers decrypt on
// several cores, where one thread made them share one.
//
// A thread starts at the first use of its io_context and runs until the process ends; it is never
// stopped or joined, not even by exit().

#include <asio/io_context.hpp>
#include <cstddef>

namespace quenbar::http::detail {

// How many HTTP threads there are: a few, fewer on a machine with few cores, at least one.
std::size_t http_thread_count() noexcept;

// The io_context of HTTP thread `index` (below http_thread_count()).
asio::io_context& http_io_context(std::size_t index);

}  // namespace quenbar::http::detail
