#pragma once

// A store service over a private data folder: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into
// a temporary folder for the test's duration, and the service gets a small real runtime.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/store/store_service.hpp"
#include "store/temp_env.hpp"

namespace quenbar::testing {

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() {
    env_.set("HOME", (temp_.path() / "home").string());
    env_.set("XDG_DATA_HOME", (temp_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (temp_.path() / "config").string());
  }

  // The folder that holds the program's store files.
  std::filesystem::path app_dir() const { return temp_.path() / "data" / "app.quenbar.client"; }

  // Waits until the condition holds, up to a generous bound; false when it never did.
  template <class Condition>
  static bool eventually(Condition condition,
                         std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempDir temp_;
  ScopedEnv env_;
  runtime::Runtime runtime_{runtime::Runtime::Options{2, 2}};
  store::StoreService service_{runtime_};
};

}  // namespace quenbar::testing
