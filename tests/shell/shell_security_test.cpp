// What the shell refuses: scripts and connections outside the page's policy, requests without
// the invoke key or from a page of another origin, navigation away from the application, and
// shell commands outside the window's capability.

#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/shell/page_script.hpp"
#include "platform/shell/shell_window.hpp"
#include "shell_fixture.hpp"

namespace quenbar::shell::testing {
namespace {

// Asks a running shell for things it must refuse and checks both the answer and that nothing got
// through. The tests run their bodies inside run_app, act as the page through js() or on the
// WebKit view directly, and then consult a second witness: the calls recorded by handler_, the
// request count of a loopback server, or signals of the view. That second look matters because an
// error text alone does not show that the work was left undone. The fixture's handler also records
// the page's own calls, so counts are taken by command name or from the end of the record.
class ShellSecurity : public ShellFixture {
 protected:
  // The calls of the test's own command; the page makes its own start-up calls meanwhile.
  int echo_calls() const {
    int count = 0;
    for (const auto& call : handler_->calls()) {
      count += call.command == "echo" ? 1 : 0;
    }
    return count;
  }
};

// A loopback HTTP server that counts what reaches it.
class CountingServer {
 public:
  CountingServer() {
    // The pattern matches every path, so a GET counts whatever URL it asks for.
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      // With this header a cross-origin fetch that got here would succeed in the page, so a
      // "refused" there cannot be blamed on the missing CORS permission.
      response.set_header("Access-Control-Allow-Origin", "*");
      response.set_content("reached", "text/plain");
    });
    // The port is chosen by the system and stored before the thread starts, so port() is valid as
    // soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the loop takes them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    // stop() makes listen_after_bind return, which lets the join finish. The join cannot be left
    // out: destroying a std::thread that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  httplib::Server server_;
  // Atomic because the server's threads increment it while the test's thread reads it.
  std::atomic<int> requests_{0};
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ShellSecurity, PolicyRefusesInlineScriptsAndConnections) {
  // Declared outside run_app so that it outlives the page and can still be asked for its count
  // after the loop has ended.
  CountingServer server;
  run_app([&](App&) {
    const auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/probe";
    // Makes three attempts: an inline script, a fetch of the loopback server and a fetch of the
    // page's own origin. The listener is installed first, since a violation reported before it
    // would be lost. The catch blocks turn a rejected fetch into a plain word that can be
    // returned.
    auto result = js(R"JS(
      window.__violations = [];
      document.addEventListener("securitypolicyviolation",
                                (e) => window.__violations.push(e.effectiveDirective));
      const inline = document.createElement("script");
      inline.textContent = "window.__inline = true;";
      document.head.appendChild(inline);
      let fetched = "fetched";
      try { await fetch(")JS" +
                     url + R"JS("); } catch (e) { fetched = "refused"; }
      let own = "fetched";
      try { await fetch("/index.html"); } catch (e) { own = "refused"; }
      return { fetched, own };
    )JS");
    EXPECT_EQ(result["fetched"], "refused");
    EXPECT_EQ(result["own"], "refused");  // connect-src names only the IPC channel
    // Violation events may arrive after the fetches have settled, hence the wait. It accepts more
    // than three, so that a surplus one shows up in the exact comparison below instead of as a
    // timeout.
    wait_until([&] { return js("return window.__violations.length;") >= 3; }, "the violations");
    EXPECT_EQ(js("return window.__inline === true;"), false);
    // Sorted because the order of arrival is not what is tested: the two fetches give
    // "connect-src" twice and the inline script gives "script-src-elem" once.
    auto violations = js("return window.__violations.sort();");
    EXPECT_EQ(violations,
              nlohmann::json::parse(R"(["connect-src","connect-src","script-src-elem"])"))
        << violations;
    // The page still works: the IPC channel is allowed.
    EXPECT_EQ(js("return await window.__QUENBAR__.invoke('plugin:app|version', {});"), "0.2.1");
  });
  // A fetch also rejects when a reply is withheld from the page after the request was sent; a
  // count of zero shows that no GET arrived at all.
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(ShellSecurity, RequestsWithoutTheKeyAreRefused) {
  run_app([&](App&) {
    // Posts straight to the message handler, bypassing invoke(), so that the messages can be
    // malformed in ways of the test's choosing.
    auto answers = js(R"JS(
      const post = (message) => window.webkit.messageHandlers.ipc.postMessage(message);
      return [
        await post(JSON.stringify({ cmd: "echo", args: {} })),
        await post(JSON.stringify({ key: "0".repeat(64), cmd: "echo", args: {} })),
        await post(JSON.stringify({ key: 7, cmd: "echo", args: {} })),
        await post({ cmd: "echo" }),
        await post("not json"),
        await post("[".repeat(1000) + "]".repeat(1000)),
      ];
    )JS");
    ASSERT_TRUE(answers.is_array());
    // In the order of the posts above. A key of the wrong type (7) counts as no key, while a
    // string of 64 zeros counts as a wrong one. The object is refused for not being text, before
    // its content matters. The 1000 nested brackets are well-formed JSON, so only their depth can
    // be the reason.
    const char* expected[] = {
        "IPC request refused: no invoke key", "IPC request refused: invalid invoke key",
        "IPC request refused: no invoke key", "IPC request refused: not JSON text",
        "IPC request refused: not JSON",      "IPC request refused: nested too deeply",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      // The replies are themselves JSON text inside the array, so each needs a second parse.
      EXPECT_EQ(nlohmann::json::parse(answers[i].get<std::string>()),
                nlohmann::json({{"err", expected[i]}}))
          << i;
    }
    EXPECT_EQ(echo_calls(), 0);
  });
}

// An emission hook sees the signal for any instance and takes no part in the decision. values[0]
// is the emitting view and values[1] the signal's first argument, the decision. Decisions of other
// kinds, such as those on responses, are passed over.
gboolean record_decision(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  auto* seen = static_cast<std::vector<std::string>*>(data);
  auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
  if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    seen->emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  // TRUE keeps the hook installed; FALSE would remove it after the first emission, and the later
  // targets would never be recorded.
  return TRUE;
}

TEST_F(ShellSecurity, NavigationAwayFromTheApplicationIsRefused) {
  run_app([&](App&) {
    std::vector<std::string> seen;
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(signal, 0, record_decision, &seen, nullptr);
    int started = 0;
    // Counts loads that really begin, as opposed to the hook, which records those that are merely
    // asked about.
    const gulong watch =
        g_signal_connect(view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_STARTED)
                             ++*static_cast<int*>(data);
                         }),
                         &started);
    // A global lives only as long as its document, so finding it at the end shows that the page
    // was neither replaced nor reloaded.
    js("window.__still_here = true;");
    // WebKit does not even ask for a page's own attempts to leave for another scheme; a load
    // that the shell itself is told to make shows the shell's rule.
    js("location.href = \"file:///etc/hostname\";");
    // Besides other schemes, the list has the application's own scheme with another host, and a
    // host that merely begins with "localhost": a rule that compared only the scheme or a prefix
    // of the address would let these through.
    for (const char* target :
         {"file:///etc/hostname", "http://127.0.0.1:9/", "quenbar://other/index.html",
          "quenbar://localhost.evil/index.html", "https://example.org/"}) {
      // The policy question comes asynchronously. Remembering the count makes the wait end on a
      // new entry, not on one left by the previous target.
      const auto before = seen.size();
      webkit_web_view_load_uri(view(), target);
      wait_until([&] { return seen.size() > before; }, target);
      EXPECT_EQ(seen.back(), target);
    }
    // The hook holds a pointer to seen and the handler one to started, both locals of this lambda,
    // so they must be detached before it returns.
    g_signal_remove_emission_hook(signal, hook);
    g_signal_handler_disconnect(view(), watch);
    // Refused before any load started, so the page is the one that was there.
    EXPECT_EQ(started, 0);
    // The && yields the address if the marker is still there and false otherwise, so one
    // comparison checks both.
    EXPECT_EQ(js("return window.__still_here === true && location.href;"),
              "quenbar://localhost/index.html");
  });
}

TEST_F(ShellSecurity, APageOfAnotherOriginGetsNoInterfaceAndIsRefused) {
  run_app([&](App& app) {
    // Lets the foreign page in past the shell's navigation policy, as a bug elsewhere might.
    g_signal_handlers_block_matched(view(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    &shell_window());
    bool loaded = false;
    const gulong watch =
        g_signal_connect(view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(data) = true;
                         }),
                         &loaded);
    // Loads the given text under a foreign base address, which gives the page that origin without
    // needing a server.
    webkit_web_view_load_html(view(), "<html><body>foreign</body></html>",
                              "http://foreign.example/");
    wait_until([&] { return loaded; }, "the foreign page");
    g_signal_handler_disconnect(view(), watch);
    // The interface script was not injected here, so the test has to talk to the raw message
    // handler below.
    EXPECT_EQ(js("return typeof window.__QUENBAR__;"), "undefined");
    // Even the right key does not help a page of another origin.
    auto answer =
        js("return await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify("
           "{ key: \"" +
           app.impl().invoke_key + "\", cmd: \"echo\", args: {} }));");
    // The key is the right one, so the refusal can rest only on the page's origin.
    EXPECT_EQ(
        nlohmann::json::parse(answer.get<std::string>()),
        nlohmann::json({{"err", "IPC request refused: the page is not one of the application's"}}));
    // And events do not reach it.
    app.events()->emit("queue-changed", "[]");
    EXPECT_EQ(js("return window.__QUENBAR__ === undefined;"), true);
    EXPECT_EQ(echo_calls(), 0);
  });
}

TEST_F(ShellSecurity, ShellCommandsOutsideTheCapabilityAreRefused) {
  run_app([&](App&) {
    // One call and its expected outcome: ok chooses between a resolved and a rejected promise, and
    // value is what it carries. The value is JSON because most refusals are strings but the one
    // from "login" is an object with a code and a message.
    struct Case {
      const char* cmd;
      const char* args;  // JavaScript
      bool ok;
      nlohmann::json value;
    };
    const Case cases[] = {
        {"plugin:window|set_title", "{title: 'x'}", false,
         R"(command "plugin:window|set_title" not allowed)"},
        {"plugin:window|start_dragging", "{}", false,
         R"(command "plugin:window|start_dragging" not allowed)"},
        {"plugin:dialog|message", "{message: 'x'}", false,
         R"(command "plugin:dialog|message" not allowed)"},
        {"plugin:dialog|save", "{}", false, R"(command "plugin:dialog|save" not allowed)"},
        {"plugin:store|set", "{}", false, R"(command "plugin:store|set" not allowed)"},
        {"plugin:nothing", "{}", false, R"(command "plugin:nothing" not allowed)"},
        {"plugin:window|set_size", "{width: 'wide', height: 400}", false,
         R"(invalid argument "width" of command "plugin:window|set_size": expected a number of logical pixels from 1 to 16384)"},
        {"plugin:window|set_resizable", "{}", false,
         R"(invalid argument "value" of command "plugin:window|set_resizable": missing required key "value")"},
        {"plugin:event|listen", "{event: 'x'}", false,
         "invalid args `handler` for command `listen`: expected a function"},
        {"plugin:event|listen", "{event: 'a b', handler: () => {}}", false,
         R"(invalid argument "event" of command "plugin:event|listen": expected an event name of letters, digits, '-', '/', ':' and '_')"},
        {"plugin:app|version", "{}", true, "0.2.1"},
        {"plugin:app|identifier", "{}", true, "app.quenbar.client"},
        {"echo", "{a: [1, 'zwei']}", true, nlohmann::json::parse(R"({"a":[1,"zwei"]})")},
        {"echo", "new Uint8Array([1, 2, 3])", true, "bytes"},
        {"login", "{}", false, {{"code", "other"}, {"message", "recorded login"}}},
        {"unknown_to_program", "{}", false, R"(command "unknown_to_program" not found)"},
    };
    for (const auto& c : cases) {
      // The arguments are pasted in as source, which lets a case pass a function or a Uint8Array
      // that JSON could not express. The try block turns either outcome into an object with a
      // single key, "ok" or "err".
      auto result = js(std::string("try { return {ok: await window.__QUENBAR__.invoke(\"") + c.cmd +
                       "\", " + c.args + ")}; } catch (e) { return {err: e}; }");
      EXPECT_EQ(result, nlohmann::json({{c.ok ? "ok" : "err", c.value}})) << c.cmd << " " << c.args;
    }
    std::vector<std::string> reached;
    for (const auto& call : handler_->calls()) {
      reached.push_back(call.command);
    }
    // Only the program's commands reach its handler; the page's own start-up calls come first.
    ASSERT_GE(reached.size(), 4u);
    // "unknown_to_program" is among them although it fails: its "not found" comes after the
    // handler was asked, whereas the "not allowed" commands listed before the echo calls end in
    // the shell.
    EXPECT_EQ(std::vector<std::string>(reached.end() - 4, reached.end()),
              (std::vector<std::string>{"echo", "echo", "login", "unknown_to_program"}));
  });
}

}  // namespace
}  // namespace quenbar::shell::testing
