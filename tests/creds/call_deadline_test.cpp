/*
 * Checks that a deadline expires by itself after its bound, and that an allowance replaces the
 * bound until the bound is allowed again.
 */
#include "platform/secrets/call_deadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quenbar::secrets {
namespace {

using namespace std::chrono_literals;

// Polls instead of sleeping for a fixed time: returns soon after the expiry, and a slow machine
// has the whole limit.
bool expires_within(const CallDeadline& deadline, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!deadline.expired() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  return deadline.expired();
}

TEST(CallDeadline, CancelsTheCallsOnceTheBoundHasPassed) {
  const CallDeadline deadline(20ms);
  EXPECT_TRUE(expires_within(deadline, 10s));
  EXPECT_EQ(deadline.allowance(), 20ms);
}

TEST(CallDeadline, AnAllowanceReplacesTheBoundUntilTheBoundIsAllowedAgain) {
  CallDeadline deadline(300ms);
  deadline.allow(60s);
  // Twice the original bound, so a deadline still using 300 ms would have expired.
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(deadline.expired());
  deadline.allow(deadline.bound());
  EXPECT_TRUE(expires_within(deadline, 10s));
  EXPECT_EQ(deadline.allowance(), 300ms);
}

}  // namespace
}  // namespace quenbar::secrets
