#include "platform/store/store_service.hpp"

#include <vector>

#include "platform/store/store_file.hpp"

namespace quenbar::store {

StoreService::StoreService(runtime::Runtime& runtime, std::string app_identifier)
    : runtime_(runtime), app_identifier_(std::move(app_identifier)) {}

Expected<std::shared_ptr<Store>, std::string> StoreService::open(std::string_view file_name,
                                                                 runtime::Duration debounce) {
  const auto folder = app_data_dir(app_identifier_);
  if (!folder)
    return unexpected(std::string(kUnknownPath));
  auto path = (*folder / file_name).lexically_normal();

  // Opens of the same path from several threads merge here: the first reads the file while the
  // others wait, and all get the same store.
  std::lock_guard lock(mutex_);
  auto& slot = stores_[path.native()];
  if (!slot) {
    auto entries = read_store_file(path);
    slot = std::make_shared<Store>(runtime_, std::move(path), debounce, std::move(entries));
  }
  return slot;
}

void StoreService::write_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_)
      stores.push_back(store);
  }
  for (const auto& store : stores)
    (void)store->save();
}

}  // namespace quenbar::store
