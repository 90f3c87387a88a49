#include "platform/base/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quenbar::platform {
namespace {

// The writer must give exactly the text of nlohmann's compact dump, which the rest of the
// program's replies use.
TEST(AppendJsonString, WritesWhatTheJsonLibraryWrites) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c)
    every_control.push_back(c);
  for (const std::string& text :
       {std::string(), std::string("plain"), std::string("quote \" and \\ backslash"),
        every_control, std::string("\x7f und \xc3\xbc \xe2\x80\xa6"), std::string("tail\n")}) {
    std::string out = "x";
    append_json_string(out, text);
    EXPECT_EQ(out, "x" + nlohmann::json(text).dump()) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quenbar::platform
