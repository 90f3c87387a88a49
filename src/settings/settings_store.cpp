/*
 * Connects the record to the key-value store: loading goes through open, get, decode and
 * normalise, saving through normalise, open, set and save.
 */
#include "settings/settings_store.hpp"

#include "settings/settings_decode.hpp"
#include "settings/settings_json.hpp"

namespace quenbar::settings {

Expected<std::shared_ptr<store::Store>, std::string> settings_store_open(store::StoreService& app) {
  return app.open(kSettingsFileName, kSettingsWriteDebounce);
}

Settings settings_load(store::StoreService& app) {
  const auto store = settings_store_open(app);
  if (!store)
    return Settings{};
  const auto stored = (*store)->get(std::string(kSettingsKey));
  if (!stored)
    return Settings{};
  auto decoded = settings_decode(*stored);
  if (!decoded)
    return Settings{};
  return settings_normalize(std::move(decoded).value());
}

api::Result<Settings> settings_save(store::StoreService& app, const Settings& settings) {
  // Normalised before it is stored, so the stored and returned record is the one a load would
  // give: 9 parallel downloads are stored and returned as 5.
  auto normalized = settings_normalize(settings);
  const auto store = settings_store_open(app);
  if (!store)
    return unexpected(api::AppError::other(store.error()));
  (*store)->set(std::string(kSettingsKey), settings_to_stored_json(normalized));
  // The set above has to come first: save takes no record and writes what the store holds.
  if (auto saved = (*store)->save(); !saved) {
    return unexpected(api::AppError::other(std::move(saved).error()));
  }
  return normalized;
}

}  // namespace quenbar::settings
