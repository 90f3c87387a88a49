#include "settings/settings_decode.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/base/json_value_text.hpp"

namespace quenbar::settings {

namespace {

using Failure = Unexpected<std::string>;

constexpr std::size_t kFieldCount = 5;

using platform::describe_json_value;
using platform::json_quoted;

template <class Enum, std::size_t N>
Expected<Enum, std::string> decode_enum(const nlohmann::json& value, std::string_view key,
                                        const std::array<Enum, N>& variants,
                                        std::string_view (*name_of)(Enum) noexcept) {
  const auto allowed = [&] {
    std::string list;
    for (const auto variant : variants) {
      if (!list.empty())
        list += ", ";
      list += json_quoted(name_of(variant));
    }
    return list;
  };
  const auto by_name = [&](const std::string& name) -> Expected<Enum, std::string> {
    for (const auto variant : variants) {
      if (name_of(variant) == name)
        return variant;
    }
    return Failure{"unknown variant " + json_quoted(name) + " for " + json_quoted(key) +
                   ", expected one of " + allowed()};
  };

  if (value.is_string())
    return by_name(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) {
      return Failure{"invalid value for " + json_quoted(key) +
                     ": expected an object with exactly one key, found " +
                     std::to_string(value.size()) + " keys"};
    }
    const auto entry = value.begin();
    auto variant = by_name(entry.key());
    if (!variant)
      return variant;
    if (!entry.value().is_null()) {
      return Failure{"invalid value for " + json_quoted(key) + ": variant " +
                     json_quoted(entry.key()) + " takes no value, expected null, found " +
                     describe_json_value(entry.value())};
    }
    return variant;
  }
  return Failure{"invalid type for " + json_quoted(key) + ": expected one of " + allowed() +
                 " as a string or as an object with that one key, found " +
                 describe_json_value(value)};
}

Expected<std::uint64_t, std::string> decode_integer(const nlohmann::json& value,
                                                    std::string_view key, std::uint64_t max) {
  auto number = platform::decode_json_unsigned(value, max);
  if (!number) {
    auto& failure = number.error();
    return Failure{failure.category + " for " + json_quoted(key) + ": " + failure.detail};
  }
  return *number;
}

// Decodes the field with the given index (declaration order) into the record.
Status<std::string> decode_field(std::size_t index, const nlohmann::json& value,
                                 Settings& settings) {
  switch (index) {
    case 0: {
      auto mode = decode_enum(value, "targetMode",
                              std::array{TargetMode::Downloads, TargetMode::Desktop,
                                         TargetMode::Custom, TargetMode::Ask},
                              &target_mode_name);
      if (!mode)
        return Failure{std::move(mode).error()};
      settings.target_mode = *mode;
      return Ok{};
    }
    case 1:
      if (value.is_null()) {
        settings.custom_dir.reset();
      } else if (value.is_string()) {
        settings.custom_dir = value.get<std::string>();
      } else {
        return Failure{"invalid type for \"customDir\": expected a string or null, found " +
                       describe_json_value(value)};
      }
      return Ok{};
    case 2: {
      auto rule = decode_enum(value, "onConflict",
                              std::array{OnConflict::Skip, OnConflict::Replace, OnConflict::Rename},
                              &on_conflict_name);
      if (!rule)
        return Failure{std::move(rule).error()};
      settings.on_conflict = *rule;
      return Ok{};
    }
    case 3: {
      auto parallel = decode_integer(value, "parallel", std::numeric_limits<std::uint8_t>::max());
      if (!parallel)
        return Failure{std::move(parallel).error()};
      settings.parallel = static_cast<std::uint8_t>(*parallel);
      return Ok{};
    }
    default: {
      auto bandwidth =
          decode_integer(value, "bandwidthKbps", std::numeric_limits<std::uint64_t>::max());
      if (!bandwidth)
        return Failure{std::move(bandwidth).error()};
      settings.bandwidth_kbps = *bandwidth;
      return Ok{};
    }
  }
}

// The position here is the index that decode_field switches on, so reordering this table without
// the cases would decode a value under another key's rules.
constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {
    "targetMode", "customDir", "onConflict", "parallel", "bandwidthKbps"};

}  // namespace

Expected<Settings, std::string> settings_decode(const nlohmann::json& value) {
  Settings settings;
  if (value.is_object()) {
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      const auto found = value.find(std::string(kFieldKeys[index]));
      if (found == value.end())
        continue;
      if (auto field = decode_field(index, *found, settings); !field) {
        return Failure{std::move(field).error()};
      }
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > kFieldCount) {
      return Failure{"too many array elements: expected at most " + std::to_string(kFieldCount) +
                     ", found " + std::to_string(value.size())};
    }
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (auto field = decode_field(index, value[index], settings); !field) {
        return Failure{std::move(field).error()};
      }
    }
    return settings;
  }
  return Failure{"invalid type: expected the settings as an object or an array, found " +
                 describe_json_value(value)};
}

}  // namespace quenbar::settings
