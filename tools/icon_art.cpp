#include "icon_art.hpp"

#include <algorithm>
#include <cmath>

namespace quenbar::tools {
namespace {

// Every pixel is sampled on a grid of kSamples × kSamples points.
constexpr int kSamples = 16;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlue{0x25, 0x63, 0xeb};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// Grid units (one pixel of the 32 × 32 icon); x to the right, y down, 0 at the top left corner,
// so column c and row r (counted from 1) cover [c - 1, c] × [r - 1, r].
bool in_rounded_rect(double x, double y, double left, double top, double right, double bottom,
                     double radius) {
  if (x < left || x >= right || y < top || y >= bottom) {
    return false;
  }
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool in_square(double x, double y) {
  return in_rounded_rect(x, y, 2, 2, 30, 30, 5);
}

// The arrow: a shaft in columns 16 and 17 from row 7 down into the head, and a head that is 16
// pixels wide in row 14 (columns 9 to 24) and narrows to its tip at the bottom of row 22.
bool in_arrow(double x, double y) {
  if (x >= 15 && x < 17 && y >= 6 && y < 14) {
    return true;
  }
  if (y < 13 || y >= 22) {
    return false;
  }
  const double half_width = 8.0 * (22.0 - y) / 9.0;
  return std::abs(x - 16.0) < half_width;
}

// The bar in rows 25 and 26, columns 9 to 24, its ends slightly rounded.
bool in_bar(double x, double y) {
  return in_rounded_rect(x, y, 8, 24, 24, 26, 0.75);
}

std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) *
                                 4);
  const double unit = 32.0 / size;  // grid units per pixel
  constexpr double total = kSamples * kSamples;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int square = 0;
      int white = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) * unit;
          const double y = (py + (sy + 0.5) / kSamples) * unit;
          if (in_square(x, y)) {
            ++square;
            if (in_arrow(x, y) || in_bar(x, y)) {
              ++white;
            }
          }
        }
      }
      // The white share of the square's covered part; the square's coverage is the alpha.
      const double mix = square == 0 ? 0.0 : white / static_cast<double>(square);
      auto* pixel = &rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(size) +
                           static_cast<std::size_t>(px)) *
                          4];
      pixel[0] = channel(kBlue.r + (kWhite.r - kBlue.r) * mix);
      pixel[1] = channel(kBlue.g + (kWhite.g - kBlue.g) * mix);
      pixel[2] = channel(kBlue.b + (kWhite.b - kBlue.b) * mix);
      pixel[3] = channel(255.0 * square / total);
      if (square == 0) {
        pixel[0] = pixel[1] = pixel[2] = 0;
      }
    }
  }
  return rgba;
}

}  // namespace quenbar::tools
