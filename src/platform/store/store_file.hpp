#pragma once

// The on-disk form of one store: a single JSON object of named values.
//
// Written pretty-printed: each entry on its own line, two spaces deeper than the line that opens
// its object, a blank after each colon, closing braces on their own line, no line break after the
// last brace, "{}" for a store without entries. Text is written as UTF-8 as it is; text that is
// not valid UTF-8 (it can only come from the program itself) is written with U+FFFD in place of
// the bad bytes instead of failing.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace quenbar::store {

// Deeper nesting than this makes a file count as unreadable. The JSON library copies and writes
// values recursively, so a small file of nothing but brackets would otherwise overflow the stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

// The entries of the file: always an object. A missing or unreadable file, text that is not
// JSON, a value that is not an object, and nesting deeper than kMaxNestingDepth all give the
// empty object; they are not failures, the store simply starts empty. Blocking.
nlohmann::json read_store_file(const std::filesystem::path& path);

// The exact bytes of the file for the given entries.
std::string format_store(const nlohmann::json& entries);

}  // namespace quenbar::store
