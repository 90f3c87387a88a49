#include "api/strict_json.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace quenbar::api {

namespace {

// Watches the keys of the record objects during a SAX pass. (nlohmann's callback parser could do
// the same during the DOM parse, but it is quadratic on long arrays.)
class RepeatedKeyWatch final : public nlohmann::json_sax<nlohmann::json> {
 public:
  RepeatedKeyWatch(int record_level, std::initializer_list<std::string_view> keys)
      : record_level_(record_level), keys_(keys) {}

  bool repeated() const noexcept { return repeated_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (++depth_ == record_level_) seen_.clear();
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == record_level_ &&
        std::find(keys_.begin(), keys_.end(), key) != keys_.end()) {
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int record_level_;
  std::initializer_list<std::string_view> keys_;
  int depth_ = 0;
  std::vector<std::string> seen_;
  bool repeated_ = false;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(
    std::string_view text, int record_level, std::initializer_list<std::string_view> record_keys) {
  RepeatedKeyWatch watch(record_level, record_keys);
  if (!nlohmann::json::sax_parse(text, &watch) || watch.repeated()) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace quenbar::api
