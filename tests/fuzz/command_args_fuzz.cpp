// libFuzzer target: the argument decoding of every command the dispatcher knows, in the order its
// body takes them, and the Settings record of "save_settings". The page's JSON can be anything:
// each argument either decodes to exactly the value sent or gives the plain-text rejection that
// names it and the command, as valid UTF-8 (it becomes a JSON string); a bytes payload refuses
// every argument.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_args.hpp"
#include "lib/enqueue_args.hpp"
#include "platform/base/json_value_text.hpp"
#include "platform/base/utf8.hpp"
#include "settings/settings_decode.hpp"

namespace {

using quenbar::app::CommandArguments;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// records the abort as a crash for this input.
void require(bool condition) {
  if (!condition)
    std::abort();
}

// Each value selects one decoder and its checks in take(). A new kind needs a case there, or its
// arguments count as refused without any check.
enum class Kind { String, Boolean, Id, OptionalString, StringList, Settings, EnqueueItems };

struct Parameter {
  std::string_view key;
  Kind kind;
};

// The order of the parameters matters, because decoding ends at the first one refused and later
// ones are not looked at.
struct Signature {
  std::string_view command;
  std::vector<Parameter> parameters;
};

// The commands of src/lib/command_dispatcher.cpp with the arguments their bodies take, in order.
const std::vector<Signature>& signatures() {
  // Built on the first call and shared by later inputs. The string views point at literals, so
  // they stay valid. A command without parameters decodes nothing.
  static const std::vector<Signature> table = {
      {"login",
       {{"username", Kind::String}, {"password", Kind::String}, {"remember", Kind::Boolean}}},
      {"auto_login", {}},
      {"logout", {{"forget", Kind::Boolean}}},
      {"current_user", {}},
      {"list_dir", {{"path", Kind::String}}},
      {"enqueue", {{"items", Kind::EnqueueItems}, {"target", Kind::OptionalString}}},
      {"queue", {}},
      {"pause_download", {{"id", Kind::Id}}},
      {"resume_download", {{"id", Kind::Id}}},
      {"cancel_download", {{"id", Kind::Id}}},
      {"clear_finished", {}},
      {"get_settings", {}},
      {"save_settings", {{"settings", Kind::Settings}}},
      {"target_dir", {}},
      {"server_url", {}},
      {"has_saved_login", {}},
      {"enqueue_uploads", {{"paths", Kind::StringList}}},
      {"uploads", {}},
      {"cancel_upload", {{"id", Kind::Id}}},
      {"clear_uploads", {}},
      {"upload_endungen", {}},
  };
  return table;
}

// A rejection names the argument and the command and can be sent as JSON text.
void check_rejection(const std::string& text, std::string_view command, std::string_view key) {
  // For the key id of cancel_download the text has to begin: invalid argument "id" of command
  // "cancel_download": and then give a reason.
  const std::string head = "invalid argument " + quenbar::platform::json_quoted(key) +
                           " of command " + quenbar::platform::json_quoted(command) + ": ";
  // The strict comparison demands a reason after the colon; the head alone is not enough.
  require(text.starts_with(head) && text.size() > head.size());
  require(quenbar::platform::is_utf8(text));
}

// Looks the argument up in the raw call, independently of the decoder under test. Null means a
// bytes payload, JSON that is no object, or an absent key; a key sent as null gives a pointer to a
// JSON null instead. The pointer is valid as long as args is.
const nlohmann::json* sent(const quenbar::shell::CommandArgs& args, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&args);
  if (json == nullptr || !json->is_object())
    return nullptr;
  const auto found = json->find(key);
  return found == json->end() ? nullptr : &*found;
}

// Takes one argument; gives false when it was refused (which ends the command's decoding).
bool take(const CommandArguments& args, const quenbar::shell::CommandArgs& raw,
          const Parameter& parameter) {
  const nlohmann::json* value = sent(raw, parameter.key);
  // Needed beside value, since sent() gives null both for a bytes payload and for an absent key,
  // and an optional argument may be absent but must not be accepted from bytes.
  const bool bytes = std::holds_alternative<std::vector<std::uint8_t>>(raw);
  // Checks the wording and gives false, so each case can return it directly.
  const auto refused = [&](const std::string& text) {
    check_rejection(text, args.command(), parameter.key);
    return false;
  };
  switch (parameter.kind) {
    case Kind::String: {
      auto got = args.string(parameter.key);
      if (!got)
        return refused(got.error());
      // The null and type checks come first, because get() on a missing or differently typed value
      // would fail by itself.
      require(!bytes && value != nullptr && value->is_string() &&
              *got == value->get<std::string>());
      return true;
    }
    case Kind::Boolean: {
      auto got = args.boolean(parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes && value != nullptr && value->is_boolean() && *got == value->get<bool>());
      return true;
    }
    case Kind::Id: {
      auto got = args.id(parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes && value != nullptr && value->is_number_integer());
      // JSON integers are stored as unsigned or signed, and each is read in its own type. The sign
      // is tested before the cast: -1 would otherwise become 18446744073709551615 and match an id
      // of that value.
      require(value->is_number_unsigned()
                  ? value->get<std::uint64_t>() == *got
                  : value->get<std::int64_t>() >= 0 &&
                        static_cast<std::uint64_t>(value->get<std::int64_t>()) == *got);
      return true;
    }
    case Kind::OptionalString: {
      auto got = args.optional_string(parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes);
      // An absent key and a JSON null both count as no value; anything else that is accepted has
      // to be the string sent.
      if (got->has_value())
        require(value != nullptr && value->is_string() && **got == value->get<std::string>());
      else
        require(value == nullptr || value->is_null());
      return true;
    }
    case Kind::StringList: {
      auto got = args.string_list(parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes && value != nullptr && value->is_array() && got->size() == value->size());
      // Equal sizes are already required, so comparing by index also proves that the order was
      // kept.
      for (std::size_t index = 0; index < got->size(); ++index)
        require((*value)[index] == (*got)[index]);
      return true;
    }
    case Kind::EnqueueItems: {
      auto got = quenbar::app::enqueue_items(args, parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes && value != nullptr && value->is_array() && got->size() == value->size());
      for (std::size_t index = 0; index < got->size(); ++index) {
        const auto& record = (*value)[index];
        // A record is either an object with a "path" or an array with the path first. The const
        // operator[] inserts nothing and needs the element to exist, so this relies on the decoder
        // having accepted the record.
        const auto& path = record.is_object() ? record["path"] : record[0];
        require(path.is_string() && path.get<std::string>() == (*got)[index].path);
      }
      return true;
    }
    case Kind::Settings: {
      auto got = args.value(parameter.key);
      if (!got)
        return refused(got.error());
      require(!bytes && value != nullptr && **got == *value);
      // Settings are decoded in two stages: the raw value first, then its fields. An error of the
      // second stage is worded by args.invalid(), so it has to pass the same check as the others.
      auto decoded = quenbar::settings::settings_decode(**got);
      if (!decoded)
        return refused(args.invalid(parameter.key, decoded.error()));
      const auto normal = quenbar::settings::settings_normalize(*decoded);
      require(normal.parallel >= 1 && normal.parallel <= 5);
      // Normalizing a second time must change nothing, so a record that is saved and loaded again
      // stays the same.
      require(quenbar::settings::settings_normalize(normal) == normal);
      return true;
    }
  }
  // Each kind above returns by itself; this line is for a value outside the enum.
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quenbar::shell::CommandArgs raw;
  // A leading 0xFF stands for a call that carried a bytes payload.
  if (size > 0 && data[0] == 0xFF) {
    // No JSON text begins with FF, so the marker takes no JSON input away. It is not part of the
    // payload: a lone FF gives an empty one.
    raw = std::vector<std::uint8_t>(data + 1, data + size);
  } else {
    // With exceptions off, bad JSON comes back as a discarded value, and the input is skipped
    // because no call could carry it.
    auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
      return 0;
    raw = std::move(value);
  }
  // One input is tried against each command, so a single object with several keys can reach many
  // decoders at once.
  for (const auto& signature : signatures()) {
    const CommandArguments args(std::string(signature.command), raw);
    for (const auto& parameter : signature.parameters) {
      // Leaves this command's parameters only, as its body would stop there; the next command
      // starts afresh with the same input.
      if (!take(args, raw, parameter))
        break;
    }
  }
  return 0;
}
