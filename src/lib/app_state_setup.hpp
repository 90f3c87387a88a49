#pragma once

// What the setup hook builds: the one AppState, from the stored settings, in a fixed order.
//
//   1. the Settings from the store (the defaults when there are none or they do not decode);
//   2. the ApiClient with its one HTTP client and no session (the process ends when the HTTP
//      client cannot be built);
//   3. the DownloadManager with the settings' parallel limit, conflict rule and bandwidth, its
//      rate limiter starting from the clock's reading;
//   4. the "queue-changed" emitter, detached, running until the process ends;
//   5. the UploadManager.
// The settings' target mode and folder are not kept: the commands that need them read the store
// afresh. Nothing of it is ever destroyed while the process runs.

#include <functional>
#include <memory>

#include "api/api_client.hpp"
#include "lib/app_state.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/event_sink.hpp"
#include "platform/store/store_service.hpp"

namespace quenbar::app {

// `make_api` is step 2; the program passes ApiClient::api_client_new, tests their own server's.
std::shared_ptr<AppState> build_app_state(
    store::StoreService& app, runtime::Runtime& runtime, const runtime::Clock& clock,
    std::shared_ptr<shell::EventSink> events,
    const std::function<std::shared_ptr<api::ApiClient>()>& make_api);

}  // namespace quenbar::app
