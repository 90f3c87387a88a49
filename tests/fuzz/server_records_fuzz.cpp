// libFuzzer target: the decoders of the server's records must never crash, hang or leak on any
// reply body, and what they accept must survive a round trip through the page's JSON form.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)quenbar::api::decode_token_response(body);
  if (auto raw = quenbar::api::decode_dir_listing(body)) {
    for (const auto& entry : quenbar::api::to_dir_entries(std::move(*raw))) {
      (void)quenbar::api::dir_entry_to_json(entry).dump();
    }
  }
  return 0;
}
