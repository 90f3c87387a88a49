#pragma once

// Tasks are C++20 coroutines on standalone Asio. A function that may wait returns Task<T> and is
// awaited with co_await; it runs on the runtime's worker threads.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

namespace quenbar::runtime {

using Executor = asio::io_context::executor_type;

template <class T = void>
using Task = asio::awaitable<T>;

// Throws the runtime's abort unwinding (asio::error::operation_aborted) when the current task was
// aborted. Used after a step that cannot be interrupted, so that an aborted task runs none of its
// remaining steps.
Task<void> throw_if_aborted();

// True when the exception is the unwinding of an aborted task, also when it reaches the task
// as the multiple_exceptions of an awaitable operator whose branches all ended with it.
bool is_abort(std::exception_ptr error) noexcept;

}  // namespace quenbar::runtime
