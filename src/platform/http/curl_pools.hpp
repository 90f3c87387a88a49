#pragma once

// The client's pools, one on each HTTP thread, with the caches they share. A new transfer is
// placed on the pool with the fewest transfers that are not yet done, so parallel transfers
// receive and decrypt on different threads; among pools equally loaded it goes where an idle
// connection is most likely waiting, so that a client's requests one after another reuse one
// connection, and a batch of parallel requests after another reuses the batch's connections.
//
// A transfer stays on the pool it was placed on for its whole life: its waits, aborts, drops and
// completions are all posted to that pool's strand (Transfer::strand()).

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/http/curl_pool.hpp"

namespace quenbar::http::detail {

class CurlPools {
 public:
  // One pool on each of the process's HTTP threads.
  static Expected<CurlPools, std::string> create(runtime::Runtime& runtime);

  // Chooses the pool of a new transfer and counts the transfer on it (CurlPool::transfer_placed);
  // any thread.
  std::shared_ptr<CurlPool> place();

  const std::vector<std::shared_ptr<CurlPool>>& pools() const noexcept { return pools_; }

 private:
  explicit CurlPools(std::vector<std::shared_ptr<CurlPool>> pools);

  std::vector<std::shared_ptr<CurlPool>> pools_;
  // Makes choosing and counting one step, so that transfers started at the same moment from
  // several threads spread over the pools instead of all choosing the same one.
  std::unique_ptr<std::mutex> placing_ = std::make_unique<std::mutex>();
};

}  // namespace quenbar::http::detail
