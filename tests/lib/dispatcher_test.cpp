// Matching names and taking arguments: every rejection before a body runs, as one table.

#include <gmock/gmock.h>

#include "lib/app_fixture.hpp"
#include "lib/command_args.hpp"

namespace quenbar::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Sends command names and arguments through the fixture's dispatcher and checks what happens
// before a command's body does its work. A name outside the table is reported as unknown and gets
// no answer, while a known name with unusable arguments is claimed and answered with a rejection
// text. The answers arrive in the slot that dispatch() returns, either within the call or later
// from a runtime task, so the tests choose between peek() and wait(). No test here logs in, so the
// queues, the saved login and the session must still be untouched after the rejections.
class Dispatcher : public AppFixture {};

TEST_F(Dispatcher, NamesOutsideTheTableAreLeftToTheShellUnanswered) {
  using namespace std::string_view_literals;
  // Names must match exactly, including case, trailing space and newline. The sv suffix keeps
  // embedded zero bytes: the last name is 11 characters long, one more than "server_url", and a
  // comparison that stopped at the zero byte would wrongly accept it.
  for (const auto name : {"Queue"sv, "queue "sv, "list"sv, ""sv, "LOGIN"sv, "plugin:event|listen"sv,
                          "login\n"sv, "server_url\0x"sv, "server_url\0"sv}) {
    // Starts as true, so the false expected below must have come from the dispatcher.
    bool known = true;
    auto slot = dispatch(name, json::object(), &known);
    EXPECT_FALSE(known) << name;
    EXPECT_EQ(slot->answers(), 0) << name;
  }
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
}

// One row of the rejection table. The answer's text must contain the argument and the command,
// each in quotes, and all the fragments.
struct Rejected {
  const char* command;
  shell::CommandArgs args;
  std::vector<std::string> fragments;  // besides the argument's and the command's names
  const char* argument;
};

// Arguments in the byte form of CommandArgs. dispatch() passes them on unchanged, since only the
// JSON form goes through text and back.
shell::CommandArgs bytes() {
  return std::vector<std::uint8_t>{0x7b, 0x7d};
}

TEST_F(Dispatcher, ArgumentsThatCannotBeTakenAreRejectedWithAPlainTextAndNothingRuns) {
  const std::vector<Rejected> cases = {
      {"login",
       json{{"password", "p"}, {"remember", true}},
       {"misses the required key"},
       "username"},
      {"login", json{{"username", "u"}, {"remember", true}}, {"misses"}, "password"},
      {"login", json{{"username", "u"}, {"password", "p"}}, {"misses"}, "remember"},
      {"login",
       json{{"username", 5}, {"password", "p"}, {"remember", true}},
       {"invalid type", "expected a string", "the number 5"},
       "username"},
      {"login",
       json{{"username", "u"}, {"password", "p"}, {"remember", "yes"}},
       {"invalid type", "expected a boolean", "a string"},
       "remember"},
      // The first argument that fails is the one named.
      {"login",
       json{{"username", nullptr}, {"password", 1}},
       {"expected a string", "null"},
       "username"},
      {"login", json::array({"u", "p", true}), {"misses"}, "username"},
      {"login", bytes(), {"bytes payload"}, "username"},
      {"logout", json::object(), {"misses"}, "forget"},
      {"logout", json{{"forget", 0}}, {"expected a boolean", "the number 0"}, "forget"},
      {"logout", bytes(), {"bytes payload"}, "forget"},
      {"list_dir", json::object(), {"misses"}, "path"},
      {"list_dir", json{{"path", json::array({"/"})}}, {"an array"}, "path"},
      {"list_dir", json(nullptr), {"misses"}, "path"},
      {"save_settings", json::object(), {"misses"}, "settings"},
      {"save_settings",
       json{{"settings", {{"bandwidthKbps", 1.5}}}},
       {"\"bandwidthKbps\"", "fraction"},
       "settings"},
      {"save_settings", json{{"settings", {{"parallel", -1}}}}, {"out of range", "-1"}, "settings"},
      {"save_settings",
       json{{"settings", {{"onConflict", "ask"}}}},
       {"unknown variant", "\"ask\""},
       "settings"},
      {"save_settings", json{{"settings", "downloads"}}, {"a string"}, "settings"},
      {"save_settings", bytes(), {"bytes payload"}, "settings"},
      {"pause_download", json{{"id", "3"}}, {"invalid type", "a string"}, "id"},
      {"pause_download", json{{"id", -1}}, {"out of range", "-1"}, "id"},
      {"pause_download", json{{"id", 2.5}}, {"without fraction or exponent", "2.5"}, "id"},
      {"pause_download", json::object(), {"misses the required key"}, "id"},
      {"resume_download", json{{"id", "3"}}, {"a string"}, "id"},
      {"cancel_download", json{{"id", -1}}, {"out of range"}, "id"},
      {"cancel_download", bytes(), {"bytes payload"}, "id"},
      {"enqueue", json::object(), {"misses"}, "items"},
      {"enqueue", json{{"items", "/Musik"}}, {"expected an array of struct EnqueueItem"}, "items"},
      {"enqueue",
       json{{"items", {{{"path", "/a"}}}}},
       {"element 0", "missing field \"isDir\""},
       "items"},
      {"enqueue",
       json{{"items", json::array({json::array({"/a"})})}},
       {"invalid length 1, expected struct EnqueueItem with 3 elements"},
       "items"},
      {"enqueue",
       json{{"items", json::array({json::array({"/a", false, 1, 2})})}},
       {"invalid length 4, expected fewer elements in array"},
       "items"},
      {"enqueue",
       json{{"items", {{{"path", "/a"}, {"isDir", false}, {"size", -5}}}}},
       {"\"size\"", "out of range"},
       "items"},
      {"enqueue",
       json{{"items", json::array()}, {"target", 5}},
       {"expected a string or null"},
       "target"},
  };
  // dispatch() takes its arguments by value and reparses its own copy, so the row keeps the
  // original.
  for (const auto& rejected : cases) {
    SCOPED_TRACE(std::string(rejected.command) + " " +
                 (std::holds_alternative<json>(rejected.args) ? std::get<json>(rejected.args).dump()
                                                              : "bytes"));
    bool known = false;
    auto slot = dispatch(rejected.command, rejected.args, &known);
    // Bad arguments do not make a name unknown: the dispatcher still claims the call, which
    // obliges it to answer.
    ASSERT_TRUE(known);
    const auto answer = slot->wait();
    ASSERT_TRUE(answer);
    const std::string text = answer->plain();
    // For a login whose username is 5, the text must contain "username" in quotes as well as
    // command "login". The quotes keep a bare mention of either word from passing.
    EXPECT_THAT(text, AllOf(HasSubstr('"' + std::string(rejected.argument) + '"'),
                            HasSubstr("command \"" + std::string(rejected.command) + '"')))
        << answer->json;
    for (const auto& fragment : rejected.fragments)
      EXPECT_THAT(text, HasSubstr(fragment));
    EXPECT_EQ(slot->answers(), 1);
  }
  // No body ran: nothing reached the server, nothing was stored.
  EXPECT_EQ(server_->count(Endpoint::Any), 0u);
  EXPECT_FALSE(std::filesystem::exists(data_folder() / "settings.json"));
  // Neither count can make up for the other, so a sum of 0 means that the saved login was neither
  // written nor removed.
  EXPECT_EQ(fake_login_.writes + fake_login_.removes, 0);
  EXPECT_EQ(run(state_->api->session_user_name()), std::nullopt);
  EXPECT_EQ(downloads::downloads_snapshot(*state_->downloads).size(), 0u);
  EXPECT_EQ(uploads::uploads_snapshot(*state_->uploads).size(), 0u);
}

// Reads the id straight from CommandArguments, without a dispatcher or a task. The number's JSON
// type decides, not its value: 3.0 is whole but held as floating point, so it is refused like 2.5,
// and 1e30 gets that same message rather than the one about range.
TEST_F(Dispatcher, AnIdMustBeAnUnsigned64BitNumber) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"id", "3"}}, "found a string"},
      {json{{"id", -1}}, "out of range"},
      {json{{"id", 2.5}}, "without fraction or exponent"},
      {json{{"id", 3.0}}, "without fraction or exponent"},
      {json{{"id", 1e30}}, "without fraction or exponent"},
      {json{{"id", true}}, "a boolean"},
      {json::object(), "misses the required key \"id\""},
  };
  for (const auto& [args, fragment] : cases) {
    const app::CommandArguments arguments("pause_download", args);
    const auto id = arguments.id("id");
    ASSERT_FALSE(id) << args.dump();
    EXPECT_THAT(id.error(),
                AllOf(HasSubstr("\"id\""), HasSubstr("\"pause_download\""), HasSubstr(fragment)));
  }
  // The largest unsigned 64-bit value, 2^64 - 1. Going through a signed integer or a double on the
  // way would not preserve it, as a double rounds it up to 2^64.
  const app::CommandArguments largest("pause_download",
                                      json::parse(R"({"id":18446744073709551615})"));
  EXPECT_EQ(largest.id("id").value(), 18446744073709551615u);
  const app::CommandArguments from_bytes("pause_download", bytes());
  EXPECT_THAT(from_bytes.id("id").error(), HasSubstr("bytes payload"));
}

TEST_F(Dispatcher, SynchronousCommandsAnswerInsideTheCallAndAsynchronousOnesFromTheirTask) {
  for (const char* name : {"server_url", "get_settings", "has_saved_login"}) {
    auto slot = dispatch(name, json::object());
    // peek() does not wait, so an answer found here was given before dispatch() returned.
    const auto answer = slot->peek();
    ASSERT_TRUE(answer) << name << " did not answer before handle() returned";
    EXPECT_EQ(answer->thread, std::this_thread::get_id()) << name;
  }
  // The rejection of a bad argument, too, comes from the task.
  for (const char* name : {"current_user", "list_dir", "auto_login"}) {
    // An empty object lacks the path that list_dir requires, so its answer is a rejection, and the
    // thread check below covers that case too.
    auto slot = dispatch(name, json::object());
    const auto answer = slot->wait();
    ASSERT_TRUE(answer) << name;
    EXPECT_NE(answer->thread, std::this_thread::get_id()) << name;
    EXPECT_EQ(slot->answers(), 1);
  }
}

TEST_F(Dispatcher, KeysThatACommandDoesNotReadAreIgnored) {
  EXPECT_EQ(call("server_url", json{{"x", 1}}).value(), server_->base_url());
  // A command without named arguments takes none, so a bytes payload does not matter to it.
  const auto answer = dispatch("current_user", bytes())->wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
  // Nobody has logged in, so the command succeeds with JSON null instead of being rejected.
  EXPECT_EQ(answer->value(), nullptr);
}

}  // namespace
}  // namespace quenbar::testing
