#include "platform/shell/page_script.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quenbar::shell {
namespace {

// Requests travel as JSON text {key, cmd, args} (or {key, cmd, bytes} for a byte payload); the
// answer is the JSON text of {"ok": value} or {"err": value}.
//
// Listeners stay on this side: "plugin:event|listen" sends only the event name, and the page's
// function is kept in `listeners` under the event name at once (an event may arrive before the
// id has come back) and gets its id when the answer arrives. emit() parses the payload text once
// and calls every listener of that event with {event, payload}.
constexpr char kScript[] = R"JS((() => {
  "use strict";
  const KEY = "@KEY@";
  const channel = window.webkit.messageHandlers.ipc;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  function request(cmd, args) {
    let text;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer
        ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      text = stringify({ key: KEY, cmd, bytes: Array.from(view) });
    } else {
      text = stringify({ key: KEY, cmd, args: args === undefined ? {} : args });
    }
    return post(text).then((answer) => {
      const envelope = parse(answer);
      if (Object.prototype.hasOwnProperty.call(envelope, "ok")) return envelope.ok;
      throw envelope.err;
    }, (failure) => {
      throw String(failure && failure.message !== undefined ? failure.message : failure);
    });
  }

  function listen(args) {
    const handler = args === null || typeof args !== "object" ? undefined : args.handler;
    if (typeof handler !== "function") {
      return Promise.reject("invalid args `handler` for command `listen`: expected a function");
    }
    const { handler: _dropped, ...rest } = args;
    const entry = { id: null, handler };
    const event = rest.event;
    if (typeof event === "string") {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(entry);
    }
    return request("plugin:event|listen", rest).then((id) => {
      entry.id = id;
      return id;
    }, (failure) => {
      const set = listeners.get(event);
      if (set !== undefined) set.delete(entry);
      throw failure;
    });
  }

  function unlisten(args) {
    if (args !== null && typeof args === "object") {
      const set = listeners.get(args.event);
      if (set !== undefined) {
        for (const entry of set) {
          if (entry.id === args.id) set.delete(entry);
        }
        if (set.size === 0) listeners.delete(args.event);
      }
    }
    return request("plugin:event|unlisten", args);
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (set === undefined) return;
    let value;
    try {
      value = typeof payload === "string" ? parse(payload) : payload;
    } catch (failure) {
      console.error("event " + event + " dropped: " + failure);
      return;
    }
    for (const entry of [...set]) {
      try {
        entry.handler({ event, payload: value });
      } catch (failure) {
        console.error(failure);
      }
    }
  }

  function invoke(cmd, args) {
    if (typeof cmd !== "string") return Promise.reject("invalid command name");
    if (cmd === "plugin:event|listen") return listen(args);
    if (cmd === "plugin:event|unlisten") return unlisten(args);
    try {
      return request(cmd, args);
    } catch (failure) {
      return Promise.reject(String(failure && failure.message !== undefined ? failure.message : failure));
    }
  }

  Object.defineProperty(window, "__QUENBAR__", {
    value: Object.freeze({ invoke, emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

std::string page_script(std::string_view invoke_key) {
  std::string script = kScript;
  const std::string placeholder = "@KEY@";
  script.replace(script.find(placeholder), placeholder.size(), invoke_key);
  return script;
}

std::string new_invoke_key() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Without a random source the key would be guessable; the shell cannot run safely.
      std::fputs("no random source for the IPC key\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string key;
  key.reserve(bytes.size() * 2);
  constexpr char kHex[] = "0123456789abcdef";
  for (const auto byte : bytes) {
    key += kHex[byte >> 4];
    key += kHex[byte & 0x0f];
  }
  return key;
}

}  // namespace quenbar::shell
