#pragma once

// The key-value store service: the registry of every store opened during the run. One instance
// per program; the shell creates it before any window exists and hands it to whoever needs a
// store (the "application handle" of the settings code).
//
// A file name is resolved against the per-user data folder of the application identifier. The
// first open of a resolved path reads its file once and keeps the store for the rest of the
// service's life; every later open of the same path returns that same store, so a change that
// another program makes to the file meanwhile is not seen (and is overwritten by the next write).

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/store/data_dir.hpp"
#include "platform/store/store.hpp"

namespace quenbar::store {

class StoreService {
 public:
  // Delayed writes run as tasks on the runtime, which must outlive the service.
  explicit StoreService(runtime::Runtime& runtime,
                        std::string app_identifier = std::string(kAppIdentifier));
  StoreService(const StoreService&) = delete;
  StoreService& operator=(const StoreService&) = delete;

  // The store of the file name, with the given debounce for its delayed writes (the debounce of
  // the first open counts). Fails only with kUnknownPath, when the data folder cannot be
  // determined; a missing or unusable file gives an empty store. Blocking at the first open.
  Expected<std::shared_ptr<Store>, std::string> open(std::string_view file_name,
                                                     runtime::Duration debounce);

  // Writes every store opened so far once more and ignores failures. The shell calls it when
  // its event loop has ended.
  void write_all();

 private:
  runtime::Runtime& runtime_;
  const std::string app_identifier_;

  std::mutex mutex_;  // guards stores_; held while a first open reads its file
  std::map<std::string, std::shared_ptr<Store>> stores_;  // by resolved path
};

}  // namespace quenbar::store
