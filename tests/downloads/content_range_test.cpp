/*
 * Checks the two readers of a Content-Range header value, the total after the last slash and the
 * first byte position, which both give nothing where the number cannot be read.
 */
#include "downloads/content_range.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quenbar::downloads {
namespace {

TEST(ContentRangeTotal, ReadsTheTotalAfterTheLastSlash) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::uint64_t> total;
  };
  // 18446744073709551615 is 2^64 - 1, the largest total that fits; one more gives nothing instead
  // of wrapping round. One leading plus is taken, a space, tab or minus before the digits is not.
  for (const Case& c : std::vector<Case>{
           {"bytes 0-99/900", 900},
           {"bytes */900", 900},
           {"900", 900},
           {"bytes 0-99/+900", 900},
           {"bytes 0-99/*", std::nullopt},
           {"bytes 0-99/ 900", std::nullopt},
           {"bytes 0-99/900\x80", std::nullopt},
           {"bytes 0-99/900\t", std::nullopt},
           {"bytes\t0-99/900", 900},
           {"bytes 0-99/18446744073709551615", 18446744073709551615ULL},
           {"bytes 0-99/18446744073709551616", std::nullopt},
           {"bytes 0-99/", std::nullopt},
           {"bytes 0-99/+", std::nullopt},
           {"bytes 0-99/-5", std::nullopt},
           {"bytes 0-99/++9", std::nullopt},
           {std::nullopt, std::nullopt},
       }) {
    // The view points into c.header, and an absent header stays absent instead of turning into an
    // empty string.
    const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    EXPECT_EQ(content_range_total(header), c.total) << c.header.value_or("(none)");
  }
}

TEST(ContentRangeFirst, ReadsTheFirstBytePosition) {
  EXPECT_EQ(content_range_first("bytes 300-899/900"), 300U);
  EXPECT_EQ(content_range_first("bytes 0-899/900"), 0U);
  EXPECT_EQ(content_range_first("bytes */900"), std::nullopt);
  EXPECT_EQ(content_range_first("900"), std::nullopt);
}

}  // namespace
}  // namespace quenbar::downloads
