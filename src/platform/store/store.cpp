#include "platform/store/store.hpp"

#include "platform/runtime/sleep.hpp"
#include "platform/store/replace_file.hpp"
#include "platform/store/store_file.hpp"

namespace quenbar::store {

Store::Store(runtime::Runtime& runtime, std::filesystem::path path, runtime::Duration debounce,
             nlohmann::json entries)
    : runtime_(runtime),
      path_(std::move(path)),
      debounce_(debounce),
      entries_(std::move(entries)) {}

std::optional<nlohmann::json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end())
    return std::nullopt;
  return *found;
}

void Store::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  entries_[key] = std::move(value);
  const auto generation = ++generation_;
  // Re-arm: the earlier write is not needed any more. Should it already be past its wait, it
  // sees the newer generation and writes nothing.
  pending_write_.abort();
  pending_write_ = runtime_.spawn(write_after_debounce(shared_from_this(), generation));
}

Status<std::string> Store::save() {
  std::lock_guard lock(mutex_);
  return save_locked();
}

Status<std::string> Store::save_locked() {
  return replace_file(path_, format_store(entries_));
}

// The task holds the store, so the store outlives every write it has scheduled.
runtime::Task<void> Store::write_after_debounce(std::shared_ptr<Store> self,
                                                std::uint64_t generation) {
  co_await runtime::sleep(self->debounce_);
  // Named, and holding only a plain pointer: g++ 12 destroys a lambda temporary that is passed
  // by value into a coroutine twice, which would drop a captured shared_ptr one time too many.
  const auto write = [store = self.get(), generation] {
    std::lock_guard lock(store->mutex_);
    if (store->generation_ != generation)
      return;
    (void)store->save_locked();  // a failed delayed write is retried by the next save
  };
  co_await self->runtime_.blocking(write);
}

}  // namespace quenbar::store
