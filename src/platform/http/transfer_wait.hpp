#pragma once

// How a task waits on a transfer: the waiter is handed to the transfer on the pool's strand by
// one of its wait-starting members (start, request_chunk), and the waiting task's abort abandons
// exactly this wait, also on the strand. A wait that has ended is not touched by a late abort,
// because the abort names the wait's id.
//
// An abort that reaches the task while the outcome of its wait is already queued behind it still
// wins: the outcome is thrown away, the transfer is dropped (so nothing keeps it in the pool),
// and the task unwinds at this wait instead of running its next step.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "platform/http/transfer.hpp"
#include "platform/runtime/task.hpp"

namespace quenbar::http::detail {

template <class Outcome>
using BeginWait = void (Transfer::*)(std::uint64_t, std::unique_ptr<Completion<Outcome>>);

template <class Outcome>
runtime::Task<Outcome> wait_on(std::shared_ptr<Transfer> transfer, BeginWait<Outcome> begin) {
  // The initiation is a named object: g++ 12 destroys lambda temporaries inside a co_await
  // expression twice.
  auto initiation = [transfer, begin](auto handler) {
    const std::uint64_t id = transfer->next_wait_id();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(transfer), id](asio::cancellation_type) {
        if (auto target = weak.lock()) {
          auto strand = target->strand();
          asio::post(strand, [target = std::move(target), id] { target->abandon(id); });
        }
      });
    }
    auto waiter = make_completion<Outcome>(transfer->runtime(), std::move(handler));
    auto strand = transfer->strand();
    asio::post(strand, [transfer, begin, id, waiter = std::move(waiter)]() mutable {
      ((*transfer).*begin)(id, std::move(waiter));
    });
  };
  auto outcome =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code, Outcome)>(
          std::move(initiation), asio::use_awaitable);
  try {
    co_await runtime::throw_if_aborted();
  } catch (...) {
    auto strand = transfer->strand();
    asio::post(strand, [transfer] { transfer->drop(); });
    throw;
  }
  co_return outcome;
}

}  // namespace quenbar::http::detail
