// The colour conversion for the H.264 encoder: 0x00RRGGBB words to BT.709 YUV 4:2:0 in the
// limited range (luma 16-235, chroma 16-240), converted for what a decoder will show.
//
// Pictures of 1-pixel lines on black are the worst case for 4:2:0: a line lights one or two
// pixels of a 2x2 block, and the block's one chroma sample, taken as the mean of the four,
// keeps a quarter or a half of the line's colour, so the line comes back pale (green 0,255,0
// near 91,219,91) and the black pixels beside it tinted. Here a block is converted for the
// way FFmpeg turns the file back into RGB (`ffmpeg -i FILE out.png`): each chroma sample
// repeated over its 2x2 block, the BT.709 equations, each channel clamped to 0-255.
// - With the block's chroma fixed, each pixel gets the luma whose decoded RGB is nearest to
//   it (least squared error). Luma may go below 16: the clamp at 0 then swallows a colour's
//   chroma in the black pixels beside it.
// - In a block of black and colour, the chroma is the one, among the colour of each lit pixel
//   and the block's mean, that leaves the least error over the block. For a green line on
//   black that is the line's own colour: its pixels come back exact and the black ones
//   beside it at green 53 at most. Blocks without black keep the mean chroma, and their
//   luma is the better of two cheap choices rather than a full search.
// - Black is stored as luma 0, the bottom of the footroom, not 16: it still decodes to black,
//   and the encoder's small errors around the lines (ringing up to 16 steps) fall below black,
//   where the decoder's clamp hides them, instead of showing as grey or magenta haze.
// Flat blocks of any other colour keep the exact BT.709 values, rounded to nearest.
//
// A visualizer's picture is mostly black, so blocks of 8x2 black pixels are stored without
// arithmetic; blocks of black and one colour, the rest of a scope picture, take their samples
// from a small table made once per colour in each call.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "output/output.h"

namespace lumetra {

namespace {

// The BT.709 weights, scaled to the limited range and to 16 fractional bits.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr double kLuma = 219.0 / 255.0, kChroma = 224.0 / 255.0;
constexpr int fixed(double x) { return static_cast<int>(x * 65536.0 + (x < 0 ? -0.5 : 0.5)); }
constexpr int kYR = fixed(kLuma * kKr), kYG = fixed(kLuma * kKg), kYB = fixed(kLuma * kKb);
constexpr int kUR = fixed(-kChroma * kKr / (2 * (1 - kKb))), kUG = fixed(-kChroma * kKg / (2 * (1 - kKb))),
              kUB = fixed(kChroma * 0.5);
constexpr int kVR = fixed(kChroma * 0.5), kVG = fixed(-kChroma * kKg / (2 * (1 - kKr))),
              kVB = fixed(-kChroma * kKb / (2 * (1 - kKr)));

// The decoder's way back: RGB = kToRgb * (Y - 16) + the chroma's offsets, each clamped to 0-255.
constexpr float kToRgb = static_cast<float>(1 / kLuma);
constexpr float kRV = static_cast<float>(2 * (1 - kKr) / kChroma);
constexpr float kGU = static_cast<float>(-2 * kKb * (1 - kKb) / kKg / kChroma);
constexpr float kGV = static_cast<float>(-2 * kKr * (1 - kKr) / kKg / kChroma);
constexpr float kBU = static_cast<float>(2 * (1 - kKb) / kChroma);

constexpr std::uint32_t kColour = 0x00FFFFFF;  // the top byte is not part of a pixel's colour
constexpr std::uint8_t kBlackLuma = 0, kNeutral = 128;

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

inline std::uint8_t luma(std::uint32_t p) {
  if (p == 0) return kBlackLuma;
  return static_cast<std::uint8_t>((kYR * red(p) + kYG * green(p) + kYB * blue(p) + (16 << 16) + (1 << 15)) >> 16);
}

struct Chroma {
  std::uint8_t u, v;
};

// The chroma of the mean of four pixels, from the sums of their channels. Arithmetic shifts
// of negative sums round towards minus infinity, so the half added before the shift rounds to
// nearest either way.
inline Chroma chromaOfSums(int r, int g, int b) {
  return {static_cast<std::uint8_t>((kUR * r + kUG * g + kUB * b + (128 << 18) + (1 << 17)) >> 18),
          static_cast<std::uint8_t>((kVR * r + kVG * g + kVB * b + (128 << 18) + (1 << 17)) >> 18)};
}
inline Chroma chromaOf(std::uint32_t p) { return chromaOfSums(4 * red(p), 4 * green(p), 4 * blue(p)); }

// What a chroma pair adds to each channel of the decoded RGB.
struct Offsets {
  float r, g, b;
};
Offsets offsetsOf(Chroma c) {
  const float u = static_cast<float>(c.u - 128), v = static_cast<float>(c.v - 128);
  return {kRV * v, kGU * u + kGV * v, kBU * u};
}

float square(float x) { return x * x; }
float clamp255(float x) { return std::clamp(x, 0.0f, 255.0f); }

// The squared RGB error of pixel p decoded from luma y and chroma offsets c.
float errorAt(std::uint32_t p, int y, const Offsets& c) {
  const float t = kToRgb * static_cast<float>(y - 16);
  return square(clamp255(t + c.r) - static_cast<float>(red(p))) +
         square(clamp255(t + c.g) - static_cast<float>(green(p))) +
         square(clamp255(t + c.b) - static_cast<float>(blue(p)));
}

struct Fit {
  std::uint8_t y;
  float error;
};

// The luma that brings pixel p nearest to itself under chroma offsets c. The error is a sum
// of three clamped quadratics in the luma: its minimum lies where one of them reaches a clamp,
// or at the mean of the unclamped channels' wishes for some set of channels. Each such point is
// tried with the whole luma steps on either side. The plain luma (the BT.709 one, or black's)
// is tried first and kept on a tie, so the fit is never worse than it and black stays black.
Fit fitLuma(std::uint32_t p, const Offsets& c) {
  const float want[3] = {static_cast<float>(red(p)) - c.r, static_cast<float>(green(p)) - c.g,
                         static_cast<float>(blue(p)) - c.b};
  const float offset[3] = {c.r, c.g, c.b};
  float points[15];
  int n = 0;
  for (int set = 1; set < 8; ++set) {
    float sum = 0;
    int count = 0;
    for (int k = 0; k < 3; ++k)
      if (set & (1 << k)) {
        sum += want[k];
        ++count;
      }
    points[n++] = sum / static_cast<float>(count);
  }
  for (int k = 0; k < 3; ++k) {
    points[n++] = -offset[k];
    points[n++] = 255.0f - offset[k];
  }
  const std::uint8_t plain = luma(p);
  Fit best{plain, errorAt(p, plain, c)};
  for (int i = 0; i < n; ++i) {
    const int below = static_cast<int>(std::floor(points[i] / kToRgb + 16.0f));
    for (int y = std::clamp(below, 0, 255); y <= std::clamp(below + 1, 0, 255); ++y) {
      const float e = errorAt(p, y, c);
      if (e < best.error) best = {static_cast<std::uint8_t>(y), e};
    }
  }
  return best;
}

// The samples of a block of black and one colour, by the share of its pixels that are lit.
struct Samples {
  Chroma chroma;
  std::uint8_t lit, dark;  // luma of the lit and of the black pixels
};

// For one colour: the samples of a block of 2 or 4 pixels with 1, 2 or 3 of them lit (the
// shares 1/4, 1/2, 3/4; a block of 2 with 1 lit is the share 1/2 of a block of 4 with 2).
struct ColourEntry {
  std::uint32_t colour = ~0u;  // no colour: the top byte is never set in a key
  Samples byLit[3];
};

ColourEntry makeEntry(std::uint32_t colour) {
  ColourEntry e;
  e.colour = colour;
  const Chroma own = chromaOf(colour);
  const Offsets ownOffsets = offsetsOf(own);
  const std::uint8_t ownLuma = luma(colour);
  const float ownLit = errorAt(colour, ownLuma, ownOffsets);
  const Fit ownDark = fitLuma(0, ownOffsets);
  for (int lit = 1; lit <= 3; ++lit) {
    // The mean of `lit` pixels of the colour and 4 - lit black ones.
    const Chroma mean = chromaOfSums(lit * red(colour), lit * green(colour), lit * blue(colour));
    const Offsets meanOffsets = offsetsOf(mean);
    const Fit meanLit = fitLuma(colour, meanOffsets), meanDark = fitLuma(0, meanOffsets);
    const float keepOwn = static_cast<float>(lit) * ownLit + static_cast<float>(4 - lit) * ownDark.error;
    const float keepMean = static_cast<float>(lit) * meanLit.error + static_cast<float>(4 - lit) * meanDark.error;
    e.byLit[lit - 1] = keepOwn <= keepMean ? Samples{own, ownLuma, ownDark.y} : Samples{mean, meanLit.y, meanDark.y};
  }
  return e;
}

// The entries of the colours met in one call, looked up by a hash of the colour; a colour
// that falls on another's place replaces it.
class ColourTable {
 public:
  const ColourEntry& find(std::uint32_t colour) {
    ColourEntry& e = entries_[((colour * 0x9E3779B1u) >> 24) % kSize];
    if (e.colour != colour) e = makeEntry(colour);
    return e;
  }

 private:
  static constexpr std::uint32_t kSize = 32;
  ColourEntry entries_[kSize];
};

// One block: up to four pixels (n is 1, 2 or 4) and where their luma goes.
void convertBlock(const std::uint32_t* px, std::uint8_t* const* ys, int n, std::uint8_t* u, std::uint8_t* v,
                  ColourTable& table) {
  std::uint32_t first = 0;  // the first lit pixel's colour
  int lit = 0;
  bool oneColour = true;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t p = px[i];
    if (p == 0) continue;
    if (lit++ == 0) first = p;
    else if (p != first) oneColour = false;
  }
  if (lit == 0) {
    for (int i = 0; i < n; ++i) *ys[i] = kBlackLuma;
    *u = *v = kNeutral;
    return;
  }
  if (lit == n && oneColour) {  // flat: the exact values
    const std::uint8_t y = luma(first);
    for (int i = 0; i < n; ++i) *ys[i] = y;
    const Chroma c = chromaOf(first);
    *u = c.u;
    *v = c.v;
    return;
  }
  if (oneColour) {
    const Samples& s = table.find(first).byLit[lit * (4 / n) - 1];
    for (int i = 0; i < n; ++i) *ys[i] = px[i] ? s.lit : s.dark;
    *u = s.chroma.u;
    *v = s.chroma.v;
    return;
  }
  int r = 0, g = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    r += red(px[i]);
    g += green(px[i]);
    b += blue(px[i]);
  }
  const Chroma mean = chromaOfSums(r * 4 / n, g * 4 / n, b * 4 / n);
  if (lit == n) {
    // Several colours and no black (edges and gradients of other pictures): the mean chroma,
    // and for each pixel the better of its BT.709 luma and the luma that is least squares
    // for it under that chroma when nothing clamps. Cheap, and never worse than the plain
    // conversion, which a full search would be too slow for on busy pictures.
    const Offsets c = offsetsOf(mean);
    for (int i = 0; i < n; ++i) {
      const std::uint8_t plain = luma(px[i]);
      const float t = (static_cast<float>(red(px[i]) + green(px[i]) + blue(px[i])) - c.r - c.g - c.b) / 3;
      const auto sharp = static_cast<std::uint8_t>(std::clamp(std::lround(t / kToRgb + 16.0f), 0L, 255L));
      *ys[i] = errorAt(px[i], sharp, c) < errorAt(px[i], plain, c) ? sharp : plain;
    }
    *u = mean.u;
    *v = mean.v;
    return;
  }
  // Black and several colours (crossing lines): the chroma of the mean or of a lit pixel,
  // whichever leaves the least error. Black pixels are best at luma 0 under any chroma (their
  // error only grows with the luma); each lit pixel gets its fitted luma.
  Chroma candidates[4];
  int count = 0;
  candidates[count++] = mean;
  for (int i = 0; i < n; ++i)
    if (px[i]) candidates[count++] = chromaOf(px[i]);
  float bestError = INFINITY;
  for (int k = 0; k < count; ++k) {
    const Offsets c = offsetsOf(candidates[k]);
    Fit fits[4];
    float error = 0;
    for (int i = 0; i < n; ++i) {
      fits[i] = px[i] ? fitLuma(px[i], c) : Fit{kBlackLuma, errorAt(0, kBlackLuma, c)};
      error += fits[i].error;
    }
    if (error < bestError) {
      bestError = error;
      for (int i = 0; i < n; ++i) *ys[i] = fits[i].y;
      *u = candidates[k].u;
      *v = candidates[k].v;
    }
  }
}

// Columns [from, to) of one pair of rows (b may be the same row as a, at an odd bottom).
void convertPair(const std::uint32_t* a, const std::uint32_t* b, int from, int to, std::uint8_t* ya, std::uint8_t* yb,
                 std::uint8_t* u, std::uint8_t* v, bool twoRows, ColourTable& table) {
  for (int x = from; x < to; x += 2) {
    const int columns = x + 1 < to ? 2 : 1;
    if (columns == 2 && twoRows) {
      // The usual block of a scope picture, black or black and one colour, without gathering.
      const std::uint32_t p0 = a[x] & kColour, p1 = a[x + 1] & kColour, q0 = b[x] & kColour, q1 = b[x + 1] & kColour;
      const std::uint32_t c = p0 | p1 | q0 | q1;  // the colour, if there is only one
      if (c == 0) {
        ya[x] = ya[x + 1] = yb[x] = yb[x + 1] = kBlackLuma;
        u[x / 2] = v[x / 2] = kNeutral;
        continue;
      }
      const int lit = (p0 != 0) + (p1 != 0) + (q0 != 0) + (q1 != 0);
      if (lit < 4 && (p0 == 0 || p0 == c) && (p1 == 0 || p1 == c) && (q0 == 0 || q0 == c) && (q1 == 0 || q1 == c)) {
        const Samples& s = table.find(c).byLit[lit - 1];
        ya[x] = p0 ? s.lit : s.dark;
        ya[x + 1] = p1 ? s.lit : s.dark;
        yb[x] = q0 ? s.lit : s.dark;
        yb[x + 1] = q1 ? s.lit : s.dark;
        u[x / 2] = s.chroma.u;
        v[x / 2] = s.chroma.v;
        continue;
      }
    }
    std::uint32_t px[4];
    std::uint8_t* ys[4];
    int n = 0;
    for (int i = 0; i < columns; ++i) {
      px[n] = a[x + i] & kColour;
      ys[n++] = ya + x + i;
    }
    if (twoRows)
      for (int i = 0; i < columns; ++i) {
        px[n] = b[x + i] & kColour;
        ys[n++] = yb + x + i;
      }
    convertBlock(px, ys, n, u + x / 2, v + x / 2, table);
  }
}

}  // namespace

void toYuv420(std::span<const std::uint32_t> pixels, int width, int height, const YuvPlanes& out) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return;
  ColourTable table;
  constexpr int kBlock = 8;  // columns of the black test; even, so blocks keep chroma pairs
  for (int y = 0; y < height; y += 2) {
    const bool twoRows = y + 1 < height;
    const std::uint32_t* a = pixels.data() + static_cast<std::size_t>(y) * width;
    const std::uint32_t* b = twoRows ? a + width : a;
    std::uint8_t* ya = out.y + static_cast<std::ptrdiff_t>(y) * out.yStride;
    std::uint8_t* yb = twoRows ? ya + out.yStride : ya;
    std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(y / 2) * out.uStride;
    std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(y / 2) * out.vStride;
    int x = 0;
    for (; x + kBlock <= width; x += kBlock) {
      std::uint32_t any = 0;
      for (int i = 0; i < kBlock; ++i) any |= a[x + i] | b[x + i];
      if ((any & kColour) == 0) {
        std::memset(ya + x, kBlackLuma, kBlock);
        if (twoRows) std::memset(yb + x, kBlackLuma, kBlock);
        std::memset(u + x / 2, kNeutral, kBlock / 2);
        std::memset(v + x / 2, kNeutral, kBlock / 2);
      } else {
        convertPair(a, b, x, x + kBlock, ya, yb, u, v, twoRows, table);
      }
    }
    convertPair(a, b, x, width, ya, yb, u, v, twoRows, table);
  }
}

void toYuv444(std::span<const std::uint32_t> pixels, int width, int height, const YuvPlanes& out) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return;
  // Every pixel has its own chroma: the exact BT.709 samples, and black as in 4:2:0 (luma 0),
  // so that the encoder's small errors around the lines fall below black there too.
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* ys = out.y + static_cast<std::ptrdiff_t>(y) * out.yStride;
    std::uint8_t* us = out.u + static_cast<std::ptrdiff_t>(y) * out.uStride;
    std::uint8_t* vs = out.v + static_cast<std::ptrdiff_t>(y) * out.vStride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x] & kColour;
      if (p == 0) {
        ys[x] = kBlackLuma;
        us[x] = vs[x] = kNeutral;
        continue;
      }
      const Chroma c = chromaOf(p);
      ys[x] = luma(p);
      us[x] = c.u;
      vs[x] = c.v;
    }
  }
}

}  // namespace lumetra
