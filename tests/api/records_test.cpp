#include "api/records.hpp"

#include <gtest/gtest.h>

namespace quenbar::api {
namespace {

std::optional<std::vector<DirEntry>> listing(std::string_view body) {
  auto raw = decode_dir_listing(body);
  if (!raw)
    return std::nullopt;
  return to_dir_entries(std::move(*raw));
}

TEST(TokenResponse, AcceptedForms) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"access_token":"t1"})", "t1"},
      {R"({"access_token":"t2","expires_in":900,"extra":{"access_token":1}})", "t2"},
      {" \n[\"t3\"]\t ", "t3"},
      {R"({"other":1,"other":2,"access_token":"t4"})", "t4"},
  };
  for (const auto& [body, token] : cases) {
    const auto decoded = decode_token_response(body);
    ASSERT_TRUE(decoded) << body;
    EXPECT_EQ(decoded->access_token, token);
  }
}

TEST(TokenResponse, RejectedForms) {
  const char* cases[] = {
      "",
      "<html>Anmeldung</html>",
      R"({"access_token":"t1")",
      R"({"access_token":"t1"} x)",
      "\xEF\xBB\xBF{\"access_token\":\"t1\"}",
      R"({"access_token":"t1","access_token":"t2"})",
      R"({"access_token":5})",
      R"({"token":"t1"})",
      R"(["t1","t2"])",
      R"([])",
      R"("t1")",
      "null",
  };
  for (const char* body : cases)
    EXPECT_FALSE(decode_token_response(body)) << body;
}

TEST(DirListing, ModeBitsSizesAndDefaults) {
  const auto entries = listing(R"([
    {"name":"a","size":123,"mode":2147483648},
    {"name":"link-to-file","size":5,"mode":134217728},
    {"name":"link-to-dir","size":5,"mode":2281701376},
    {"name":"high-bit","size":77,"mode":4294967296},
    {"name":"bare"},
    {"name":"dated","size":1,"mode":420,"last_modified":"2024-05-01T10:00:00Z","x":[1,2]},
    {"name":"nulldate","last_modified":null},
    ["arr"],
    ["arr-dir", 9, 2147484141, "2020-01-01"],
    {"name":"max","size":18446744073709551615}
  ])");
  ASSERT_TRUE(entries);
  const std::vector<DirEntry> expected = {
      {"a", 0, true, std::nullopt},
      {"link-to-dir", 0, true, std::nullopt},
      {"high-bit", 77, false, std::nullopt},
      {"bare", 0, false, std::nullopt},
      {"dated", 1, false, "2024-05-01T10:00:00Z"},
      {"nulldate", 0, false, std::nullopt},
      {"arr", 0, false, std::nullopt},
      {"arr-dir", 0, true, "2020-01-01"},
      {"max", 18446744073709551615u, false, std::nullopt},
  };
  EXPECT_EQ(*entries, expected);
}

TEST(DirListing, EmptyArrayIsAnEmptyList) {
  const auto entries = listing(" [ ] ");
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST(DirListing, BadRepliesDoNotDecode) {
  const char* cases[] = {
      "",
      R"({"entries":[]})",
      "<!DOCTYPE html><html></html>",
      R"([{"name":"a"}] trailing)",
      R"([{"name":"a"})",
      R"([{"size":1}])",
      R"([{"name":1}])",
      R"([{"name":"a","size":-1}])",
      R"([{"name":"a","size":1.5}])",
      R"([{"name":"a","size":2.0}])",
      R"([{"name":"a","size":1e3}])",
      R"([{"name":"a","size":18446744073709551616}])",
      R"([{"name":"a","mode":"2147483648"}])",
      R"([{"name":"a","last_modified":5}])",
      R"([{"name":"a","name":"b"}])",
      R"([{"name":"a","size":1,"size":2}])",
      R"([[]])",
      R"([["a",1,2,null,"extra"]])",
      R"([["a",-1]])",
      R"([42])",
      R"([null])",
      "\"[]\"",
      "[\"\xff\"]",
  };
  for (const char* body : cases)
    EXPECT_FALSE(decode_dir_listing(body)) << body;
}

TEST(DirListing, DeeplyNestedOrHugeRepliesFailOrPassWithoutCrashing) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(decode_dir_listing(deep));
  EXPECT_FALSE(decode_dir_listing(std::string(100000, '[')));
  std::string big = "[";
  for (int i = 0; i < 200000; ++i)
    big += R"({"name":"f)" + std::to_string(i) + R"(","size":1},)";
  big.back() = ']';
  const auto entries = listing(big);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 200000u);
}

TEST(DirEntryJson, KeyOrderAndNull) {
  EXPECT_EQ(dir_entry_to_json({"Über uns", 0, true, std::nullopt}).dump(),
            R"({"name":"Über uns","size":0,"isDir":true,"lastModified":null})");
  EXPECT_EQ(dir_entry_to_json({"a.mp3", 12, false, "2024"}).dump(),
            R"({"name":"a.mp3","size":12,"isDir":false,"lastModified":"2024"})");
}

}  // namespace
}  // namespace quenbar::api
