#include "platform/runtime/task.hpp"

#include <asio/error.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/this_coro.hpp>
#include <system_error>

namespace quenbar::runtime {

Task<void> throw_if_aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw std::system_error(asio::error::operation_aborted);
  }
}

bool is_abort(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (const asio::multiple_exceptions& e) {
    // Asio's awaitable operators (a || b) throw this when every branch failed, as all of them do
    // when the task is aborted; the first branch's exception tells what happened.
    return is_abort(e.first_exception());
  } catch (...) {
    return false;
  }
}

}  // namespace quenbar::runtime
