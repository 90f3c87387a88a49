// The shell for real: the embedded page in a WebKit window on Xvfb, reached through the asset
// scheme and the IPC bridge exactly as the program's page reaches them.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/shell/embedded_assets.hpp"
#include "platform/shell/event_hub.hpp"
#include "platform/shell/shell_window.hpp"
#include "shell_fixture.hpp"

namespace quenbar::shell::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64_decode(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

// Fetches `path` in the page and gives status, headers and the body as base64.
constexpr char kFetch[] = R"JS(
  const response = await fetch(path);
  const bytes = new Uint8Array(await response.arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return { status: response.status, type: response.headers.get("Content-Type"),
           csp: response.headers.get("Content-Security-Policy"), body: btoa(binary) };
)JS";

// The page's policy allows it no fetch() of its own origin (connect-src names only the IPC
// channel), so the assets are fetched from an isolated world of the test, outside the policy.
constexpr char kProbe[] = "quenbar-test";

using ShellPage = ShellFixture;

TEST_F(ShellPage, ServesTheThreeAssetsByteForByteWithThePolicy) {
  const int code = run_app([&](App& app) {
    const std::filesystem::path dist = QUENBAR_WEB_DIST;
    std::vector<std::string> served;
    for (const auto& entry : web_assets().entries()) {
      served.emplace_back(entry.path);
      auto reply = js("const path = " + nlohmann::json(entry.path).dump() + ";" + kFetch, kProbe);
      ASSERT_TRUE(reply.is_object()) << entry.path;
      EXPECT_EQ(reply["status"], 200) << entry.path;
      EXPECT_EQ(reply["csp"], app.context().config.content_security_policy) << entry.path;
      EXPECT_EQ(base64_decode(reply["body"]), read_file(dist / std::string(entry.path).substr(1)))
          << entry.path;
      const std::string type = reply["type"];
      const std::string path(entry.path);
      EXPECT_EQ(type, path.ends_with(".html") ? "text/html; charset=utf-8"
                      : path.ends_with(".js") ? "text/javascript; charset=utf-8"
                                              : "text/css; charset=utf-8");
    }
    std::vector<std::string> expected;
    for (const auto& file : std::filesystem::recursive_directory_iterator(dist)) {
      if (file.is_regular_file()) {
        expected.push_back("/" + std::filesystem::relative(file.path(), dist).generic_string());
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(served, expected);
    EXPECT_EQ(served.size(), 3u);

    for (const char* missing : {"/INDEX.html", "/index.htm", "/", "/assets/", "/missing.js"}) {
      auto reply = js(std::string("const path = \"") + missing + "\";" + kFetch, kProbe);
      EXPECT_EQ(reply["status"], 404) << missing;
      EXPECT_EQ(reply["body"], "") << missing;
    }
    wait_until([&] { return js("return document.querySelector('form') !== null;") == true; },
               "the login view");
    js("await new Promise((resolve) => requestAnimationFrame(() => "
       "requestAnimationFrame(resolve)));");
    screenshot("shell-login-view");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ShellPage, EventListenerThroughTheInjectedScriptGetsEmittedEvents) {
  run_app([&](App& app) {
    auto id = js(R"JS(
      window.__got = [];
      return await window.__QUENBAR__.invoke("plugin:event|listen",
          { event: "queue-changed", handler: (record) => window.__got.push(record) });
    )JS");
    ASSERT_TRUE(id.is_number_unsigned());
    // From another thread, as the transfer lists emit.
    auto sink = app.events();
    std::thread([sink] { sink->emit("queue-changed", R"([{"id":1,"name":"a \"b\""}])"); }).join();
    sink->emit("uploads-changed", "[]");  // nobody listens: dropped in the page
    wait_until([&] { return js("return window.__got.length;") == 1; }, "the event");
    EXPECT_EQ(js("return window.__got[0];"),
              nlohmann::json::parse(
                  R"({"event":"queue-changed","payload":[{"id":1,"name":"a \"b\""}]})"));

    // After unlisten the function is gone on the page's side too.
    js("await window.__QUENBAR__.invoke('plugin:event|unlisten', {event: 'queue-changed', id: " +
       id.dump() +
       "}); window.__barrier = 0; await window.__QUENBAR__.invoke('plugin:event|listen',"
       " {event: 'barrier', handler: () => { window.__barrier += 1; }});");
    sink->emit("queue-changed", "[]");
    sink->emit("barrier", "null");
    wait_until([&] { return js("return window.__barrier;") == 1; }, "the barrier event");
    EXPECT_EQ(js("return window.__got.length;"), 1);
  });
}

// A page slower than the lists' ticks gets the newest list once the one on its way has arrived,
// instead of every list in a line that the native side would have to keep; a list of the other
// kind is not held back.
TEST_F(ShellPage, ASlowPageGetsTheNewestListInsteadOfALineOfOldOnes) {
  run_app([&](App& app) {
    js(R"JS(
      window.__lists = [];
      window.__uploads = -1;
      await window.__QUENBAR__.invoke("plugin:event|listen",
          { event: "queue-changed", handler: (record) => window.__lists.push(record.payload.n) });
      await window.__QUENBAR__.invoke("plugin:event|listen",
          { event: "uploads-changed", handler: (record) => { window.__uploads = record.payload.n; } });
    )JS");
    auto sink = app.events();
    const std::string padding(64 * 1024, 'x');
    // On the main thread, so none of these has arrived before the last is emitted.
    for (int n = 0; n < 200; ++n) {
      sink->emit("queue-changed", "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + padding + "\"}");
    }
    sink->emit("uploads-changed", R"({"n":7})");
    wait_until(
        [&] {
          return js("return window.__lists.at(-1) ?? -1;") == 199 &&
                 js("return window.__uploads;") == 7;
        },
        "the newest lists");
    EXPECT_EQ(js("return window.__lists;"), nlohmann::json::parse("[0,199]"));
  });
}

// The arguments of a call into the page are freed after it: the call takes their floating
// reference (left floating, every event's whole list stayed in memory for good).
TEST_F(ShellPage, ACallIntoThePageTakesTheFloatingReferenceOfItsArguments) {
  run_app([&](App&) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "value", g_variant_new_string("x"));
    GVariant* arguments = g_variant_builder_end(&builder);
    g_variant_ref(arguments);  // ours, to look at it afterwards
    call_page_function(view(), "return value;", arguments, nullptr, nullptr);
    EXPECT_FALSE(g_variant_is_floating(arguments));
    g_variant_unref(arguments);
  });
}

}  // namespace
}  // namespace quenbar::shell::testing
