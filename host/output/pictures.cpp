// The pictures the encoders other than H.264 take, made from the 0x00RRGGBB words: the alpha
// plane of a transparent background, ProRes's 10-bit 4:4:4 YUV, the GIF's palette and indices.
#include "output/output_p.h"

#include <algorithm>
#include <cstring>

namespace lumetra {

namespace {

inline bool lit(std::uint32_t p) { return (p & 0x00FFFFFF) != 0; }

// BT.709 in the limited range at 10 bits (luma 64-940, chroma 64-960), the colours the files
// say they carry, as exact equations rounded to nearest.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;

inline std::uint16_t tenBits(double x) { return static_cast<std::uint16_t>(std::clamp(x + 0.5, 0.0, 1023.0)); }

}  // namespace

void alphaPlane(std::span<const std::uint32_t> pixels, int width, int height, std::uint8_t* alpha, int stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* out = alpha + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) out[x] = lit(row[x]) ? 255 : 0;
  }
}

void toYuv444Ten(std::span<const std::uint32_t> pixels, int width, int height, const Planes16& out) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const auto line = [&](std::uint16_t* plane, int stride) {
      return reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(plane) +
                                              static_cast<std::ptrdiff_t>(y) * stride);
    };
    std::uint16_t* ys = line(out.y, out.yStride);
    std::uint16_t* us = line(out.u, out.uStride);
    std::uint16_t* vs = line(out.v, out.vStride);
    std::uint16_t* as = out.a ? line(out.a, out.aStride) : nullptr;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      if (as) as[x] = lit(p) ? 1023 : 0;
      if (!lit(p)) {  // most of a scope's picture: black needs no arithmetic
        ys[x] = 64;
        us[x] = vs[x] = 512;
        continue;
      }
      const double r = ((p >> 16) & 0xFF) / 255.0, g = ((p >> 8) & 0xFF) / 255.0, b = (p & 0xFF) / 255.0;
      const double luma = kKr * r + kKg * g + kKb * b;
      ys[x] = tenBits(64 + 876 * luma);
      us[x] = tenBits(512 + 896 * (b - luma) / (2 * (1 - kKb)));
      vs[x] = tenBits(512 + 896 * (r - luma) / (2 * (1 - kKr)));
    }
  }
}

Palette::Palette() {
  // Black is always there, first (count_ starts at 1).
  std::fill(std::begin(colours_), std::end(colours_), 0xFF000000u);
}

void Palette::map(std::span<const std::uint32_t> pixels, int width, int height, std::uint8_t* indices, int stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint32_t last = 0;
    std::uint8_t lastIndex = 0;  // runs of one colour (black, the lines) skip the search
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x] & 0x00FFFFFF;
      if (p != last) {
        last = p;
        lastIndex = indexOf(p);
      }
      out[x] = lastIndex;
    }
  }
}

std::uint8_t Palette::indexOf(std::uint32_t colour) {
  for (int i = 0; i < count_; ++i)
    if ((colours_[i] & 0x00FFFFFF) == colour) return static_cast<std::uint8_t>(i);
  if (count_ < 256) {
    colours_[count_] = 0xFF000000 | colour;
    return static_cast<std::uint8_t>(count_++);
  }
  // A visualizer that draws more than 256 colours: the nearest one there is.
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < count_; ++i) {
    long distance = 0;
    for (int shift : {0, 8, 16}) {
      const long d = channel(colours_[i], shift) - channel(colour, shift);
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace lumetra
