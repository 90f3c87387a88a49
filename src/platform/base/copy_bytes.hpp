#pragma once

// Copies of transfer data that stay fast on every processor. glibc copies a block of a few KiB or
// more with `rep movsb`, which some processors (AMD Zen among them) run about twenty times slower
// when the target lies a few bytes above the source modulo the page size. A transfer copies its
// data piece after piece with one such distance between its buffers for the whole transfer, so
// one that happens to get a bad one would spend a third of its time copying. At such a distance
// these copy in slices below the size from which glibc uses `rep movsb`; at any other they are
// plain memcpy.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenbar::platform {

// memcpy(to, from, size) for blocks that do not overlap.
void copy_bytes(char* to, const char* from, std::size_t size) noexcept;

// to.append(from), copied as copy_bytes does; for a string that has the room already.
void append_bytes(std::string& to, std::string_view from);

}  // namespace quenbar::platform
