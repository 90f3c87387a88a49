#pragma once

// The thread on which libcurl runs. Receiving, decrypting and the curl callbacks of every transfer
// happen on this one thread, as in curl's own tool, so that a socket becoming readable wakes only
// this thread; only finished chunks cross over to the runtime's workers. Spreading the socket
// events over the runtime's worker threads instead cost a thread wake-up per network event (tens
// of thousands per GiB) and a third more CPU than curl.
//
// The thread starts at the first use and runs until the process ends; it is never stopped or
// joined, not even by exit().

#include <asio/io_context.hpp>

namespace quenbar::http::detail {

asio::io_context& http_io_context();

}  // namespace quenbar::http::detail
