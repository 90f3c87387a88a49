/*
 * Turns the page's text into an IpcRequest in two passes: a streaming pass that builds no tree and
 * stops at the depth limit, then the real parse. The size is checked before both, and the first
 * check that fails returns its own text.
 */
#include "platform/shell/ipc_request.hpp"

#include <cstdint>
#include <vector>

#include "platform/json_structure_watch.hpp"

namespace quenbar::shell {
namespace {

// Counts the objects and arrays now open. Returning false from a callback makes sax_parse stop and
// return false.
class DepthWatch final : public JsonStructureWatch {
 public:
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool too_deep() const noexcept { return too_deep_; }

 private:
  bool enter() {
    // Level 128 is still accepted; opening level 129 sets the flag.
    if (++depth_ > kMaxRequestDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Expected<IpcRequest, std::string> parse_ipc_request(std::string_view text) {
  if (text.size() > kMaxRequestBytes) {
    return unexpected(std::string("IPC request refused: larger than 64 MiB"));
  }
  DepthWatch watch;
  if (!nlohmann::json::sax_parse(text, &watch)) {
    // Bad syntax and too much depth both end the pass with false; the flag tells them apart.
    return unexpected(std::string(watch.too_deep() ? "IPC request refused: nested too deeply"
                                                   : "IPC request refused: not JSON"));
  }
  // With exceptions off, a failed parse would give a discarded value, which is no object and is
  // refused below.
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return unexpected(std::string("IPC request refused: not an object"));
  }
  IpcRequest request;
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string()) {
    return unexpected(std::string("IPC request refused: no invoke key"));
  }
  request.key = key->get<std::string>();
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return unexpected(std::string("IPC request refused: no command name"));
  }
  request.command = cmd->get<std::string>();

  // When a message has both "bytes" and "args", the bytes win and "args" is ignored.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) {
      return unexpected(std::string("IPC request refused: invalid byte payload"));
    }
    std::vector<std::uint8_t> payload;
    payload.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      // The type is tested before the value is read: -1 and 1.0 are not unsigned numbers, and 256
      // is out of range.
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        return unexpected(std::string("IPC request refused: invalid byte payload"));
      }
      payload.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    request.args = std::move(payload);
  } else if (const auto args = message.find("args"); args != message.end()) {
    request.args = std::move(*args);
  } else {
    // A command sent without arguments gets an empty object, not null.
    request.args = nlohmann::json::object();
  }
  return request;
}

}  // namespace quenbar::shell
