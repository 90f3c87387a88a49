#pragma once

// The program's commands driven headless: the local archive server, an ApiClient on it with a
// clock the test drives, a settings store in a temporary data folder, and the dispatcher with a
// recording fake of the shell's reply. The saved login is a fake store unless a suite that runs
// on a private bus hands in the real Secret Service.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/api_fixture.hpp"
#include "creds/fake_secret_store.hpp"
#include "lib/app_state.hpp"
#include "lib/app_state_setup.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/recording_reply.hpp"
#include "platform/store/store_service.hpp"
#include "store/temp_env.hpp"

namespace quenbar::testing {

class AppFixture : public ApiFixture {
 protected:
  AppFixture() : AppFixture(fake_login_, fake_login_probe_) {}
  AppFixture(secrets::SecretStore& saved_login, secrets::SecretStore& saved_login_probe)
      : context_{runtime_, app_, [this] { return state_; }, saved_login, saved_login_probe} {
    env_.set("HOME", (home_.path() / "home").string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
    // The setup steps of the program, with this test's server and clock.
    state_ = app::build_app_state(app_, runtime_, clock_, events_, [this] {
      http::ServerConfig config = config_for(server_->base_url());
      // Transfers held by a stalled server wait far longer than any test.
      config.read_timeout = std::chrono::minutes(5);
      return std::shared_ptr<api::ApiClient>(make_client(std::move(config)));
    });
  }
  // Stops the runtime first, so no delayed store write outlives the temporary folders.
  ~AppFixture() override { runtime_.shutdown(); }

  // Hands the call to the dispatcher; the slot receives its answer. JSON arguments travel as
  // text first, as from the page: a number without sign is then unsigned, as the shell gives it.
  std::shared_ptr<AnswerSlot> dispatch(std::string_view command, shell::CommandArgs args,
                                       bool* known = nullptr) {
    if (auto* json = std::get_if<nlohmann::json>(&args))
      *json = nlohmann::json::parse(json->dump());
    auto slot = std::make_shared<AnswerSlot>();
    const bool handled =
        dispatcher_.handle(command, std::move(args), std::make_unique<RecordingReply>(slot));
    if (known != nullptr)
      *known = handled;
    return slot;
  }

  // Calls a known command and waits for its answer.
  Answer call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
    bool known = false;
    auto slot = dispatch(command, std::move(args), &known);
    EXPECT_TRUE(known) << command;
    auto answer = slot->wait();
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Answer{false, "\"no answer\"", {}});
  }

  void log_in_through_api() {
    const auto result = run(state_->api->login_and_store_session(kUser, kPassword));
    ASSERT_TRUE(result) << result.error();
    server_->clear_requests();
  }

  std::filesystem::path data_folder() const { return home_.path() / "data" / "app.quenbar.client"; }

  TempDir home_;
  ScopedEnv env_;
  store::StoreService app_{runtime_};
  FakeSecretStore fake_login_;
  FakeSecretStore fake_login_probe_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::shared_ptr<app::AppState> state_;
  app::CommandContext context_;
  app::CommandDispatcher dispatcher_{context_};
};

}  // namespace quenbar::testing
