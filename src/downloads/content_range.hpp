#pragma once

// Reading the Content-Range header of a download's answer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenbar::downloads {

// The complete size a Content-Range value states: the text after its last "/" (all of it when
// there is none) as an unsigned decimal with at most one leading "+"; none for "*", for anything
// else, and for a value holding a byte outside 0x20–0x7E and tab.
std::optional<std::uint64_t> content_range_total(std::optional<std::string_view> header);

// The first byte position of a "bytes FIRST-LAST/TOTAL" value; none when the value has not that
// form.
std::optional<std::uint64_t> content_range_first(std::string_view header);

}  // namespace quenbar::downloads
