/*
 * Reads JSON text in two passes. The first lets a watch follow the nesting and stop at a record
 * key given twice; the second parses the same text again into the value handed out, which could no
 * longer show the repetition. json_to_u64 then takes single numbers from such a value.
 */
#include "api/strict_json.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/json_structure_watch.hpp"

namespace quenbar::api {

namespace {

// Watches the keys of the record objects.
class RepeatedKeyWatch final : public JsonStructureWatch {
 public:
  RepeatedKeyWatch(int record_level, std::initializer_list<std::string_view> keys)
      : record_level_(record_level), keys_(keys) {}

  bool repeated() const noexcept { return repeated_; }

  bool start_object(std::size_t) override {
    // Arrays count as levels too: in [{"name":1}] the array is level 1 and the object level 2.
    // Clearing here lets the next record use the same keys again, while objects nested deeper
    // leave the list alone.
    if (++depth_ == record_level_)
      seen_.clear();
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == record_level_ && std::find(keys_.begin(), keys_.end(), key) != keys_.end()) {
      if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) {
        repeated_ = true;
        return false;  // stops the pass
      }
      seen_.push_back(key);
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }

 private:
  int record_level_;
  // Refers to the caller's list without copying it, so a watch must not outlive the
  // parse_strict_json call.
  std::initializer_list<std::string_view> keys_;
  int depth_ = 0;
  std::vector<std::string> seen_;
  bool repeated_ = false;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(
    std::string_view text, int record_level, std::initializer_list<std::string_view> record_keys) {
  // nlohmann skips a UTF-8 byte-order mark; only whitespace may stand around the value.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::nullopt;
  RepeatedKeyWatch watch(record_level, record_keys);
  if (!nlohmann::json::sax_parse(text, &watch) || watch.repeated())
    return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded())
    return std::nullopt;
  return value;
}

std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value) {
  // The parser gives this type to plain non-negative integers that fit; 18446744073709551616
  // becomes a float and is refused. A value built in code from a signed int is refused as well,
  // even when positive.
  if (!value.is_number_unsigned())
    return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace quenbar::api
