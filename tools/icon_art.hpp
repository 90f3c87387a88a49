#pragma once

// The program's icon, drawn from its geometry: a blue (#2563eb) square with rounded corners
// inside a 2-pixel transparent margin, and on it in white a downward arrow over a bar. The shapes
// are laid out on a 32 × 32 grid; any size is drawn by scaling that grid, and every pixel takes
// the covered share of its area, so diagonal and rounded edges get intermediate tones.

#include <cstdint>
#include <vector>

namespace quenbar::tools {

// size × size pixels, 8-bit RGBA (straight alpha), rows top to bottom.
std::vector<std::uint8_t> draw_icon(int size);

}  // namespace quenbar::tools
