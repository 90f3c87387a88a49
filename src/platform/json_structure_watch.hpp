#pragma once

// A SAX pass over JSON text that builds nothing. The readers of outside input use one before the
// real parse to check what nlohmann's DOM parser does not (a key given twice, the nesting depth);
// nlohmann's callback parser could do the same during the parse, but it takes quadratic time on
// long arrays of objects. A subclass overrides the events it watches; returning false stops the
// pass, and a syntax error always fails it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace quenbar {

class JsonStructureWatch : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace quenbar
