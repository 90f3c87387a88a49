#include "lib/enqueue_args.hpp"

#include <limits>

#include "platform/base/json_value_text.hpp"

namespace quenbar::app {

namespace {

using platform::describe_json_value;
using platform::json_quoted;

constexpr std::string_view kRecord = "struct EnqueueItem";

Expected<std::string, std::string> path_of(const nlohmann::json& value) {
  if (!value.is_string())
    return unexpected("invalid type for \"path\": expected a string, found " +
                      describe_json_value(value));
  return value.get<std::string>();
}

Expected<bool, std::string> is_dir_of(const nlohmann::json& value) {
  if (!value.is_boolean())
    return unexpected("invalid type for \"isDir\": expected a boolean, found " +
                      describe_json_value(value));
  return value.get<bool>();
}

Expected<std::uint64_t, std::string> size_of(const nlohmann::json& value) {
  auto size = platform::decode_json_unsigned(value, std::numeric_limits<std::uint64_t>::max());
  if (!size)
    return unexpected(size.error().category + " for \"size\": " + size.error().detail);
  return *size;
}

Expected<downloads::EnqueueItem, std::string> decode_item(const nlohmann::json& value) {
  downloads::EnqueueItem item;
  const nlohmann::json* path = nullptr;
  const nlohmann::json* is_dir = nullptr;
  const nlohmann::json* size = nullptr;
  if (value.is_object()) {
    const auto find = [&value](const char* key) -> const nlohmann::json* {
      const auto found = value.find(key);
      return found == value.end() ? nullptr : &*found;
    };
    path = find("path");
    is_dir = find("isDir");
    size = find("size");
    if (path == nullptr)
      return unexpected("missing field \"path\" of " + std::string(kRecord));
    if (is_dir == nullptr)
      return unexpected("missing field \"isDir\" of " + std::string(kRecord));
  } else if (value.is_array()) {
    if (value.size() < 2) {
      return unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                        std::string(kRecord) + " with 3 elements");
    }
    if (value.size() > 3) {
      return unexpected("invalid length " + std::to_string(value.size()) +
                        ", expected fewer elements in array");
    }
    path = &value[0];
    is_dir = &value[1];
    size = value.size() == 3 ? &value[2] : nullptr;
  } else {
    return unexpected("invalid type: expected " + std::string(kRecord) +
                      " as an object or an array, found " + describe_json_value(value));
  }
  auto decoded_path = path_of(*path);
  if (!decoded_path)
    return unexpected(std::move(decoded_path).error());
  auto decoded_is_dir = is_dir_of(*is_dir);
  if (!decoded_is_dir)
    return unexpected(std::move(decoded_is_dir).error());
  item.path = std::move(*decoded_path);
  item.is_dir = *decoded_is_dir;
  if (size != nullptr) {
    auto decoded_size = size_of(*size);
    if (!decoded_size)
      return unexpected(std::move(decoded_size).error());
    item.size = *decoded_size;
  }
  return item;
}

}  // namespace

Argument<std::vector<downloads::EnqueueItem>> enqueue_items(const CommandArguments& args,
                                                            std::string_view key) {
  auto found = args.value(key);
  if (!found)
    return unexpected(std::move(found).error());
  const nlohmann::json& list = **found;
  if (!list.is_array()) {
    return unexpected(args.invalid(key, "invalid type: expected an array of " +
                                            std::string(kRecord) + ", found " +
                                            describe_json_value(list)));
  }
  std::vector<downloads::EnqueueItem> items;
  items.reserve(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) {
    auto item = decode_item(list[index]);
    if (!item)
      return unexpected(
          args.invalid(key, "element " + std::to_string(index) + ": " + item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace quenbar::app
