#include "lib/startup/app_setup.hpp"

#include "lib/app_state_setup.hpp"
#include "lib/fatal_error.hpp"

namespace quenbar::app {

Status<std::string> app_setup(shell::App& app) {
  store::StoreService* store = app.store();
  if (store == nullptr)
    fatal_error("the key-value store plugin is not registered");
  runtime::Runtime& runtime = app.runtime();
  auto state = build_app_state(*store, runtime, runtime::SteadyClock::instance(), app.events(),
                               [&runtime] { return api::ApiClient::api_client_new(runtime); });
  (void)app.state().manage(std::move(state));
  return Ok{};
}

}  // namespace quenbar::app
