// The colour conversion for H.264, judged by what a decoder shows: FFmpeg's conversion back to
// RGB repeats each chroma sample over its 2x2 block and clamps each channel to 0-255 (the model
// below does the same in doubles). Flat areas keep the exact BT.709 values; 1-pixel lines on
// black come back in their own colour; blocks without a lit pixel stay black and neutral;
// every block of random pictures decodes at least as close to the original as the plain
// conversion (BT.709 luma, mean chroma) would; nothing is written outside the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "output/output.h"

using namespace lumetra;

namespace {

// Planes with room around each row, filled with a marker that no conversion writes.
struct Planes {
  static constexpr std::uint8_t kMarker = 0xA5;
  static constexpr int kPad = 7;
  Planes(int width, int height)
      : w(width),
        h(height),
        cw((width + 1) / 2),
        ch((height + 1) / 2),
        yStride(width + kPad),
        cStride(cw + kPad),
        y(static_cast<std::size_t>(yStride) * height + kPad, kMarker),
        u(static_cast<std::size_t>(cStride) * ch + kPad, kMarker),
        v(u) {}
  YuvPlanes view() { return {y.data(), u.data(), v.data(), yStride, cStride, cStride}; }
  int luma(int x, int row) const { return y[static_cast<std::size_t>(row) * yStride + x]; }
  int cb(int x, int row) const { return u[static_cast<std::size_t>(row / 2) * cStride + x / 2]; }
  int cr(int x, int row) const { return v[static_cast<std::size_t>(row / 2) * cStride + x / 2]; }
  int w, h, cw, ch, yStride, cStride;
  std::vector<std::uint8_t> y, u, v;
};

constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

struct Rgb {
  double r, g, b;
};

Rgb rgbOf(std::uint32_t p) {
  return {static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF), static_cast<double>(p & 0xFF)};
}

struct Exact {
  double y, u, v;
};

// The BT.709 equations in doubles, limited range; chroma of the mean of the given pixels.
Exact exact(const std::vector<std::uint32_t>& px) {
  Rgb m{0, 0, 0};
  for (std::uint32_t p : px) {
    const Rgb c = rgbOf(p);
    m.r += c.r / px.size();
    m.g += c.g / px.size();
    m.b += c.b / px.size();
  }
  const double luma = kKr * m.r + kKg * m.g + kKb * m.b;
  return {16 + 219.0 / 255.0 * luma, 128 + 224.0 / 255.0 * (m.b - luma) / (2 * (1 - kKb)),
          128 + 224.0 / 255.0 * (m.r - luma) / (2 * (1 - kKr))};
}

// What the decoder shows for one luma sample and its block's chroma.
Rgb decode(double y, double u, double v) {
  const double l = 255.0 / 219.0 * (y - 16), cb = 255.0 / 224.0 * (u - 128), cr = 255.0 / 224.0 * (v - 128);
  auto clamp = [](double x) { return std::clamp(x, 0.0, 255.0); };
  return {clamp(l + 2 * (1 - kKr) * cr), clamp(l - 2 * kKb * (1 - kKb) / kKg * cb - 2 * kKr * (1 - kKr) / kKg * cr),
          clamp(l + 2 * (1 - kKb) * cb)};
}

double squaredError(const Rgb& a, const Rgb& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

double maxChannelError(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Picture {
  int w, h;
  std::vector<std::uint32_t> px;
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

Planes convert(const Picture& pic) {
  Planes p(pic.w, pic.h);
  toYuv420(pic.px, pic.w, pic.h, p.view());
  return p;
}

// The pixels of the 2x2 block of chroma sample (cx, cy): fewer at an odd right or bottom edge.
std::vector<std::pair<int, int>> blockAt(const Picture& pic, int cx, int cy) {
  std::vector<std::pair<int, int>> out;
  for (int y = 2 * cy; y < std::min(2 * cy + 2, pic.h); ++y)
    for (int x = 2 * cx; x < std::min(2 * cx + 2, pic.w); ++x) out.emplace_back(x, y);
  return out;
}

// Every row's padding and what follows the last row keep their marker.
void expectOnlyPlanesWritten(const Planes& p, const std::string& where) {
  for (int y = 0; y < p.h; ++y)
    for (int x = p.w; x < p.yStride; ++x)
      ASSERT_EQ(p.y[static_cast<std::size_t>(y) * p.yStride + x], Planes::kMarker) << where;
  for (int cy = 0; cy < p.ch; ++cy)
    for (int cx = p.cw; cx < p.cStride; ++cx) {
      ASSERT_EQ(p.u[static_cast<std::size_t>(cy) * p.cStride + cx], Planes::kMarker) << where;
      ASSERT_EQ(p.v[static_cast<std::size_t>(cy) * p.cStride + cx], Planes::kMarker) << where;
    }
  EXPECT_EQ(p.y.back(), Planes::kMarker) << where;
  EXPECT_EQ(p.u.back(), Planes::kMarker) << where;
  EXPECT_EQ(p.v.back(), Planes::kMarker) << where;
}

TEST(Yuv, FlatColoursKeepTheirValues) {
  struct Row {
    const char* name;
    std::uint32_t pixel;
    int y, u, v;
  };
  // Black is stored at luma 0, below the range's 16: it decodes to black all the same.
  const Row rows[] = {
      {"black", 0x000000, 0, 128, 128},         {"white", 0xFFFFFF, 235, 128, 128},
      {"red", 0xFF0000, 63, 102, 240},          {"green", 0x00FF00, 173, 42, 26},
      {"blue", 0x0000FF, 32, 240, 118},         {"grey", 0x808080, 126, 128, 128},
      {"darkest grey", 0x010101, 17, 128, 128}, {"top byte is not alpha", 0xFF000000, 0, 128, 128},
  };
  for (const Row& r : rows) {
    const Picture pic{2, 2, std::vector<std::uint32_t>(4, r.pixel)};
    const Planes p = convert(pic);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.luma(i % 2, i / 2), r.y) << r.name;
    EXPECT_EQ(p.u[0], r.u) << r.name;
    EXPECT_EQ(p.v[0], r.v) << r.name;
    const Rgb shown = decode(r.y, r.u, r.v), want = rgbOf(r.pixel & 0xFFFFFF);
    EXPECT_LE(maxChannelError(shown, want), 1.5) << r.name;  // the rounding of the samples
  }
}

// Pictures of flat 2x2 blocks of random colours (some black), odd sizes too: every sample
// within one step of the equations.
TEST(Yuv, FlatBlocksOfRandomColoursWithinOneStep) {
  std::mt19937 random(7);
  for (const auto& [w, h] : {std::pair{2, 2}, {16, 4}, {34, 10}, {17, 9}, {1, 1}}) {
    Picture pic{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(cw) * ch);
    for (auto& c : colours) c = random() % 3 == 0 ? 0 : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pic.px[static_cast<std::size_t>(y) * w + x] = colours[(y / 2) * cw + x / 2];
    const Planes p = convert(pic);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = pic.at(x, y);
        const Exact want = c == 0 ? Exact{0, 128, 128} : exact({c});
        const std::string where =
            std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(y);
        ASSERT_LE(std::abs(p.luma(x, y) - want.y), 1.0) << where;
        ASSERT_LE(std::abs(p.cb(x, y) - want.u), 1.0) << where;
        ASSERT_LE(std::abs(p.cr(x, y) - want.v), 1.0) << where;
      }
  }
}

// 1-pixel lines on black, the scope's picture. The plain conversion shows a green line near
// 91,219,91: the block's chroma is the mean of one or two green pixels and two or three black
// ones. Here the lit pixels come back in their own colour. The black pixels that share a block
// with them are as dark as the shared chroma allows: green's chroma adds 72.6 to the green
// channel and luma 0 takes 18.6 away, so they show green 54 at most; a colour whose chroma
// adds little to any channel (white, yellow, dim green) leaves them black. Blocks with no lit
// pixel are stored as black, whatever is beside them.
TEST(Yuv, LinesOnBlackKeepTheirColour) {
  struct Line {
    const char* name;
    int x0, y0, dx, dy, length;
  };
  const Line lines[] = {
      {"horizontal", 1, 3, 1, 0, 15},     {"vertical", 6, 0, 0, 1, 11}, {"diagonal", 0, 0, 1, 1, 11},
      {"antidiagonal", 16, 1, -1, 1, 10}, {"steep", 3, 0, 1, 2, 6},     {"edge column", 16, 0, 0, 1, 11},
  };
  struct Colour {
    const char* name;
    std::uint32_t pixel;
    double darkest;  // the brightest channel allowed in a black pixel beside the line
  };
  const Colour colours[] = {
      {"green", 0x00FF00, 54.5}, {"white", 0xFFFFFF, 0}, {"yellow", 0xFFFF00, 1}, {"dim green", 0x004000, 0}};
  for (const Colour& colour : colours)
    for (const Line& line : lines) {
      const std::string where = std::string(colour.name) + " " + line.name;
      Picture pic{17, 11, std::vector<std::uint32_t>(17 * 11, 0)};
      for (int i = 0, x = line.x0, y = line.y0; i < line.length; ++i, x += line.dx, y += line.dy)
        if (x >= 0 && x < pic.w && y >= 0 && y < pic.h) pic.px[static_cast<std::size_t>(y) * pic.w + x] = colour.pixel;
      const Planes p = convert(pic);
      for (int cy = 0; cy < p.ch; ++cy)
        for (int cx = 0; cx < p.cw; ++cx) {
          const auto block = blockAt(pic, cx, cy);
          const bool lit =
              std::any_of(block.begin(), block.end(), [&](auto xy) { return pic.at(xy.first, xy.second); });
          for (const auto& [x, y] : block) {
            const std::string at = where + " at " + std::to_string(x) + "," + std::to_string(y);
            if (!lit) {
              ASSERT_EQ(p.luma(x, y), 0) << at;
              ASSERT_EQ(p.cb(x, y), 128) << at;
              ASSERT_EQ(p.cr(x, y), 128) << at;
              continue;
            }
            const Rgb shown = decode(p.luma(x, y), p.cb(x, y), p.cr(x, y));
            if (pic.at(x, y)) ASSERT_LE(maxChannelError(shown, rgbOf(colour.pixel)), 2.0) << at;
            else ASSERT_LE(std::max({shown.r, shown.g, shown.b}), colour.darkest) << at;
          }
        }
    }
}

// Random pictures of several kinds, odd sizes included: each block decodes at least as close to
// the original as the plain conversion's samples would (within the rounding of one step), and
// nothing outside the planes is written.
TEST(Yuv, RandomPicturesNeverWorseThanThePlainConversion) {
  enum Kind { kScope, kSparse, kDense, kFewColours };
  const char* const kindNames[] = {"scope", "sparse", "dense", "few colours"};
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1},  {1, 2},   {3, 3},  {8, 2},
                                       {9, 2}, {17, 5}, {64, 36}, {33, 2}, {130, 7}};
  std::mt19937 random(20261211);
  for (const auto& [w, h] : sizes)
    for (const Kind kind : {kScope, kSparse, kDense, kFewColours}) {
      const std::uint32_t palette[] = {0x00FF00, 0xFF00FF, 0x2040FF, 0xFFFFFF, 0x808000};
      Picture pic{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
      const std::uint32_t scopeColour = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
      for (auto& px : pic.px) {
        const std::uint32_t black = random() % 2 ? 0xFF000000u : 0u;  // the top byte is no colour
        switch (kind) {
          case kScope: px = random() % 4 == 0 ? scopeColour : black; break;
          case kSparse: px = random() % 5 == 0 ? static_cast<std::uint32_t>(random()) : black; break;
          case kDense: px = static_cast<std::uint32_t>(random()); break;
          case kFewColours: px = random() % 3 == 0 ? black : palette[random() % 5]; break;
        }
      }
      const Planes p = convert(pic);
      const std::string where = std::to_string(w) + "x" + std::to_string(h) + " " + kindNames[kind];
      for (int cy = 0; cy < p.ch; ++cy)
        for (int cx = 0; cx < p.cw; ++cx) {
          const auto block = blockAt(pic, cx, cy);
          std::vector<std::uint32_t> colours;
          for (const auto& [x, y] : block) colours.push_back(pic.at(x, y));
          const Exact mean = exact(colours);
          double ours = 0, plain = 0;
          for (const auto& [x, y] : block) {
            const Rgb want = rgbOf(pic.at(x, y) & 0xFFFFFF);
            ours += squaredError(decode(p.luma(x, y), p.cb(x, y), p.cr(x, y)), want);
            plain +=
                squaredError(decode(std::round(exact({pic.at(x, y)}).y), std::round(mean.u), std::round(mean.v)), want);
          }
          const double n = static_cast<double>(block.size());
          ASSERT_LE(std::sqrt(ours / n), std::sqrt(plain / n) + 3.5) << where << " block " << cx << "," << cy;
        }
      expectOnlyPlanesWritten(p, where);
    }
}

// The three full-size planes of a 4:4:4 conversion, each row followed by a marker.
struct FullPlanes {
  static constexpr int kPad = 5;
  explicit FullPlanes(const Picture& pic)
      : stride(pic.w + kPad), y(static_cast<std::size_t>(stride) * pic.h, Planes::kMarker), u(y), v(y) {
    toYuv444(pic.px, pic.w, pic.h, YuvPlanes{y.data(), u.data(), v.data(), stride, stride, stride});
  }
  std::size_t at(int x, int row) const { return static_cast<std::size_t>(row) * stride + x; }
  int stride;
  std::vector<std::uint8_t> y, u, v;
};

// 4:4:4 (--chroma 444): every pixel its own samples, within one step of the equations, on any
// picture (random pixels of odd sizes), black at luma 0, nothing written past the planes' rows;
// a 1-pixel line on black keeps the exact values of a flat area, and the black beside it too.
TEST(Yuv, FullChromaGivesEveryPixelItsOwnColour) {
  std::mt19937 random(11);
  for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {33, 8}}) {
    Picture pic{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
    for (auto& p : pic.px) p = random() % 4 == 0 ? 0 : static_cast<std::uint32_t>(random());
    const FullPlanes full(pic);
    const int stride = full.stride;
    const auto &y = full.y, &u = full.u, &v = full.v;
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) {
        const std::size_t at = static_cast<std::size_t>(row) * stride + x;
        const std::uint32_t c = pic.at(x, row) & 0xFFFFFF;
        const Exact want = c == 0 ? Exact{0, 128, 128} : exact({c});
        const std::string where =
            std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(row);
        ASSERT_LE(std::abs(y[at] - want.y), 1.0) << where;
        ASSERT_LE(std::abs(u[at] - want.u), 1.0) << where;
        ASSERT_LE(std::abs(v[at] - want.v), 1.0) << where;
        if (c != 0) {
          EXPECT_LE(maxChannelError(decode(y[at], u[at], v[at]), rgbOf(c)), 2.0) << where;
        }
      }
    for (int row = 0; row < h; ++row)
      for (int x = w; x < stride; ++x) {
        const std::size_t at = static_cast<std::size_t>(row) * stride + x;
        ASSERT_EQ(y[at], Planes::kMarker);
        ASSERT_EQ(u[at], Planes::kMarker);
        ASSERT_EQ(v[at], Planes::kMarker);
      }
  }

  // The scope's green in a diagonal line across black, the values of FlatColoursKeepTheirValues.
  Picture line{9, 6, std::vector<std::uint32_t>(9 * 6, 0)};
  for (int i = 0; i < 6; ++i) line.px[static_cast<std::size_t>(i) * 9 + 1 + i] = 0x00FF00;
  const FullPlanes full(line);
  for (int row = 0; row < line.h; ++row)
    for (int x = 0; x < line.w; ++x) {
      const bool lit = line.at(x, row) != 0;
      const std::size_t at = full.at(x, row);
      const std::string where = "line at " + std::to_string(x) + "," + std::to_string(row);
      EXPECT_EQ(full.y[at], lit ? 173 : 0) << where;
      EXPECT_EQ(full.u[at], lit ? 42 : 128) << where;
      EXPECT_EQ(full.v[at], lit ? 26 : 128) << where;
    }
}

TEST(Yuv, TooFewPixelsWriteNothing) {
  const std::vector<std::uint32_t> pixels(15, 0x00FF00);
  Planes p(4, 4);
  toYuv420(pixels, 4, 4, p.view());
  for (std::uint8_t b : p.y) ASSERT_EQ(b, Planes::kMarker);
  for (std::uint8_t b : p.u) ASSERT_EQ(b, Planes::kMarker);
  for (std::uint8_t b : p.v) ASSERT_EQ(b, Planes::kMarker);
}

}  // namespace
