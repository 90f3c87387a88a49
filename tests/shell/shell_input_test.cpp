// What the shell takes from the page before any window is involved: the IPC request text and the
// open dialog's options. Both are outside input; every wrong shape gets a plain-text reason.

#include <gtest/gtest.h>

#include <string>

#include "platform/dialog/open_dialog.hpp"
#include "platform/shell/ipc_request.hpp"
#include "platform/shell/page_script.hpp"

namespace quenbar::shell {
namespace {

TEST(IpcRequest, RefusesEveryMalformedRequestWithItsReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // The reasons show the order of the checks: spaces one byte over the limit are not JSON either,
  // yet are refused for their size, so the size is looked at before parsing. The bracket case is
  // well-formed and fails for its depth alone, its 129 arrays inside the object making 130 levels.
  // A byte must be an integer from 0 to 255, so 256, -1, 1.5 and a string are refused.
  const Case cases[] = {
      {"", "IPC request refused: not JSON"},
      {"{\"key\": \"k\", \"cmd\": \"x\"", "IPC request refused: not JSON"},
      {"[]", "IPC request refused: not an object"},
      {"\"text\"", "IPC request refused: not an object"},
      {R"({"cmd": "x"})", "IPC request refused: no invoke key"},
      {R"({"key": 1, "cmd": "x"})", "IPC request refused: no invoke key"},
      {R"({"key": "k"})", "IPC request refused: no command name"},
      {R"({"key": "k", "cmd": ["x"]})", "IPC request refused: no command name"},
      {R"({"key": "k", "cmd": "x", "bytes": "AQI="})", "IPC request refused: invalid byte payload"},
      {R"({"key": "k", "cmd": "x", "bytes": [1, 256]})",
       "IPC request refused: invalid byte payload"},
      {R"({"key": "k", "cmd": "x", "bytes": [-1]})", "IPC request refused: invalid byte payload"},
      {R"({"key": "k", "cmd": "x", "bytes": [1.5]})", "IPC request refused: invalid byte payload"},
      {"{\"key\": \"k\", \"cmd\": \"x\", \"args\": " + std::string(129, '[') +
           std::string(129, ']') + "}",
       "IPC request refused: nested too deeply"},
      {std::string(kMaxRequestBytes + 1, ' '), "IPC request refused: larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ipc_request(c.text);
    // Cut to 80 characters because the largest case would print more than 64 MiB. error() needs a
    // refused request, hence the ASSERT.
    ASSERT_FALSE(parsed.has_value()) << c.text.substr(0, 80);
    EXPECT_EQ(parsed.error(), c.reason) << c.text.substr(0, 80);
  }
}

TEST(IpcRequest, TakesJsonArgumentsOrABytePayload) {
  auto plain = parse_ipc_request(R"({"key": "k1", "cmd": "login", "args": {"a": 1, "a": 2}})");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->key, "k1");
  EXPECT_EQ(plain->command, "login");
  EXPECT_EQ(std::get<nlohmann::json>(plain->args), nlohmann::json({{"a", 2}}));  // the last value

  // A request without args yields an empty object and not null.
  auto none = parse_ipc_request(R"({"key": "k", "cmd": "queue"})");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(std::get<nlohmann::json>(none->args), nlohmann::json::object());

  auto bytes = parse_ipc_request(R"({"key": "k", "cmd": "x", "bytes": [0, 7, 255]})");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args),
            (std::vector<std::uint8_t>{0, 7, 255}));

  // Exactly as deep as allowed.
  const std::string deep =
      "{\"key\": \"k\", \"cmd\": \"x\", \"args\": " + std::string(kMaxRequestDepth - 1, '[') +
      std::string(kMaxRequestDepth - 1, ']') + "}";
  // The outer object is the first level, so kMaxRequestDepth - 1 arrays inside it reach exactly
  // kMaxRequestDepth.
  EXPECT_TRUE(parse_ipc_request(deep).has_value());
}

TEST(PageScript, CarriesAFreshKeyAndNothingElseOfIt) {
  const auto first = new_invoke_key();
  const auto second = new_invoke_key();
  // Two hexadecimal digits a byte: 64 digits stand for 32 bytes.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
  const auto script = page_script(first);
  EXPECT_NE(script.find("const KEY = \"" + first + "\";"), std::string::npos);
  EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  // The second search starts one character after the first hit, so any further copy of the key
  // would be found.
  EXPECT_EQ(script.find(first, script.find(first) + 1), std::string::npos);  // written once
}

TEST(OpenDialogOptions, ReadsThePageOptionsAndRefusesWrongTypes) {
  auto full = dialog::parse_open_dialog_options(nlohmann::json::parse(
      R"({"directory": false, "multiple": true, "title": "Dateien wählen",
          "filters": [{"name": "Audio", "extensions": ["mp3", "flac"]}]})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_TRUE(full->multiple);
  EXPECT_FALSE(full->directory);
  EXPECT_EQ(full->title, "Dateien wählen");
  ASSERT_EQ(full->filters.size(), 1u);
  EXPECT_EQ(full->filters[0].name, "Audio");
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"mp3", "flac"}));

  // Missing options, a missing field and a null field all mean the default.
  for (const char* absent : {"null", "{}", R"({"title": null, "filters": null})"}) {
    auto parsed = dialog::parse_open_dialog_options(nlohmann::json::parse(absent));
    ASSERT_TRUE(parsed.has_value()) << absent;
    EXPECT_FALSE(parsed->multiple);
    EXPECT_FALSE(parsed->title.has_value());
  }
  // No type is converted: 1 is not taken for true, nor an object for a list of filters. A filter
  // without extensions is refused, as is one whose extension is not a string.
  for (const char* wrong :
       {"[]", R"({"directory": "yes"})", R"({"multiple": 1})", R"({"title": 5})",
        R"({"filters": {}})", R"({"filters": [{"name": "A"}]})",
        R"({"filters": [{"name": "A", "extensions": [3]}]})"}) {
    EXPECT_FALSE(dialog::parse_open_dialog_options(nlohmann::json::parse(wrong)).has_value())
        << wrong;
  }

  dialog::OpenDialogOptions one;
  // Nothing chosen gives null in both modes, not an empty array. Otherwise the mode decides the
  // shape: the default options give the chosen path as a plain string, and multiple gives an array
  // of paths.
  EXPECT_EQ(dialog::open_dialog_reply(one, {}), nullptr);
  EXPECT_EQ(dialog::open_dialog_reply(one, {"/a"}), "/a");
  dialog::OpenDialogOptions many;
  many.multiple = true;
  EXPECT_EQ(dialog::open_dialog_reply(many, {}), nullptr);
  EXPECT_EQ(dialog::open_dialog_reply(many, {"/a", "/b"}), nlohmann::json({"/a", "/b"}));
}

}  // namespace
}  // namespace quenbar::shell
