#pragma once

// The user's download settings: where downloads go, what happens when a local file of the same
// name exists, how many downloads run at once, and a bandwidth cap. No copy is kept between
// calls; every reader loads the record afresh from the settings store (settings_store.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenbar::settings {

// Where downloads go; see target_dir.hpp. The order is the value and must not change.
enum class TargetMode : std::uint8_t {
  Downloads,
  Desktop,
  Custom,
  Ask,
};

// What enqueueing does with a local file of the same name. The order is the value.
enum class OnConflict : std::uint8_t {
  Skip,
  Replace,
  Rename,
};

// Fields in declaration order, which is also the key order of the reply form. The defaults are
// the default record as a whole.
struct Settings {
  TargetMode target_mode = TargetMode::Downloads;
  // The folder for Custom, a local path as the user chose it; kept whatever the mode, never
  // checked (it need not exist or be absolute).
  std::optional<std::string> custom_dir;
  OnConflict on_conflict = OnConflict::Rename;
  // How many downloads may run at once; 1 to 5 after settings_normalize.
  std::uint8_t parallel = 2;
  // Cap for all downloads together in KiB per second; 0 means no cap. No upper bound.
  std::uint64_t bandwidth_kbps = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The JSON names: "downloads", "desktop", "custom", "ask" and "skip", "replace", "rename".
std::string_view target_mode_name(TargetMode mode) noexcept;
std::string_view on_conflict_name(OnConflict rule) noexcept;

// Applied to every decoded record, on load and on save:
// - "parallel" 0 becomes 1, 5 and above become 5;
// - Custom without a usable folder becomes Downloads, "customDir" left as it is. An empty
//   "customDir" counts as no folder: downloads resolved against an empty folder would land in
//   whatever the working folder of the process happens to be, and the settings dialog treats an
//   empty folder as none as well.
Settings settings_normalize(Settings settings);

}  // namespace quenbar::settings
