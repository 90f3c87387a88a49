/*
 * Builds one pool per HTTP thread around a single CurlShare and picks the pool for each new
 * transfer; if one pool cannot be created, those already built are dropped and its error is
 * returned.
 */
#include "platform/http/curl_pools.hpp"

#include "platform/http/io_thread.hpp"

namespace quenbar::http::detail {

Expected<CurlPools, std::string> CurlPools::create(runtime::Runtime& runtime) {
  auto share = CurlShare::create();
  if (!share)
    return unexpected(std::move(share.error()));
  std::vector<std::shared_ptr<CurlPool>> pools;
  for (std::size_t thread = 0; thread < http_thread_count(); ++thread) {
    auto pool = CurlPool::create(runtime, thread, *share);
    if (!pool)
      return unexpected(std::move(pool.error()));
    pools.push_back(std::move(*pool));
  }
  return CurlPools(std::move(pools));
}

CurlPools::CurlPools(std::vector<std::shared_ptr<CurlPool>> pools) : pools_(std::move(pools)) {}

std::shared_ptr<CurlPool> CurlPools::place() {
  std::lock_guard guard(*placing_);
  const std::shared_ptr<CurlPool>* best = &pools_.front();
  std::size_t best_load = (*best)->placed();
  std::size_t best_idle = (*best)->idle_connections();
  for (const auto& pool : pools_) {
    const std::size_t load = pool->placed();
    const std::size_t idle = pool->idle_connections();
    // With loads 2, 1, 1 and idle counts 0, 0, 3, the second pool wins on load and the third then
    // wins on idle connections. On a full tie the earlier pool stays.
    if (load < best_load || (load == best_load && idle > best_idle)) {
      best = &pool;
      best_load = load;
      best_idle = idle;
    }
  }
  (*best)->transfer_placed();
  return *best;
}

}  // namespace quenbar::http::detail
