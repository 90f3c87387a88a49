// libFuzzer target: the readers of local input that the user or another program can change — a
// settings value as stored or sent by the page, the saved login's text, and "user-dirs.dirs" —
// must never crash or hang, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "creds/credentials.hpp"
#include "platform/userdirs/user_dirs.hpp"
#include "settings/settings_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_discarded()) {
    if (auto settings = quenbar::settings::settings_decode(value)) {
      (void)quenbar::settings::settings_normalize(*settings);
    }
  }

  if (auto credentials = quenbar::creds::decode_credentials(text)) {
    (void)quenbar::creds::encode_credentials(*credentials);
  }

  (void)quenbar::userdirs::user_dir_from_text(text, "DOWNLOAD", "/home/anna");
  (void)quenbar::userdirs::user_dir_from_text(text, "DESKTOP", "/home/anna");
  return 0;
}
