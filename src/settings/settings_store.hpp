#pragma once

// The persistent copy of the Settings: the value under the key "settings" in the store file
// "settings.json" of the key-value store. No Settings object is kept between calls.
//
// Locking: settings_save takes the store's lock twice, one after the other (set, then save),
// never nested; a load on another thread may already see the new record in between. No other
// lock is held meanwhile.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/app_error.hpp"
#include "platform/expected.hpp"
#include "platform/store/store_service.hpp"
#include "settings/settings.hpp"

namespace quenbar::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSettingsKey = "settings";
inline constexpr std::chrono::milliseconds kSettingsWriteDebounce{100};

// The settings store, or the store's failure text ("unknown path" when the per-user data folder
// cannot be determined). The first open of a run reads the file; later opens share that store.
Expected<std::shared_ptr<store::Store>, std::string> settings_store_open(store::StoreService& app);

// Never fails and never writes: a store that cannot be opened, a missing key and a value that
// does not decode all give the default record as a whole. The result is normalised.
Settings settings_load(store::StoreService& app);

// Normalises the record, stores it under "settings" and writes the file at once. Fails with
// Other and the store's text ("unknown path", or the system's text of a file failure such as
// "Permission denied (os error 13)"). After a failed write the new record still stands in the
// store's memory, so later loads of the run see it and the delayed and final writes try again.
api::Result<Settings> settings_save(store::StoreService& app, const Settings& settings);

}  // namespace quenbar::settings
