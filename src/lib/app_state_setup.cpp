#include "lib/app_state_setup.hpp"

#include "settings/settings_store.hpp"

namespace quenbar::app {

std::shared_ptr<AppState> build_app_state(
    store::StoreService& app, runtime::Runtime& runtime, const runtime::Clock& clock,
    std::shared_ptr<shell::EventSink> events,
    const std::function<std::shared_ptr<api::ApiClient>()>& make_api) {
  const settings::Settings loaded = settings::settings_load(app);
  auto state = std::make_shared<AppState>();
  state->api = make_api();
  state->downloads = downloads::download_manager_new(events, state->api, runtime, clock, loaded);
  downloads::downloads_start_emitter(state->downloads);
  state->uploads = uploads::upload_manager_new(std::move(events), state->api, runtime, clock);
  return state;
}

}  // namespace quenbar::app
