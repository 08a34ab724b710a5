// The colour check behind bench/colour: how faithfully an H.264 4:2:0 file keeps the colours
// of lossless scope frames, and what our RGB to YUV conversion costs. Frames come and go as
// raw 8-bit RGB (rgb24), one after another, so that ffmpeg can feed and take them through pipes.
//
//   lumetra_colour stats W H REFERENCE NAME=DECODED...
//       For each decoded stream, measured against the reference frames: the lit pixels (not
//       black in the reference) and their mean and 5th-percentile green, mean red and blue;
//       the unlit pixels, the brightest red or blue and brightest green among them, and how
//       many of them are brighter than the goal allows (red or blue 24, green 80).
//   lumetra_colour speed W H REFERENCE [REPETITIONS]
//       toYuv420 over every reference frame against the plain conversion (each chroma sample
//       the mean of its 2x2 block, black blocks stored without arithmetic), timed frame by
//       frame in turns in the same run; prints the medians and their ratio.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "output/output.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openStream(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    std::fprintf(stderr, "lumetra_colour: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return f;
}

// One frame of rgb24; false at the end of the stream.
bool readFrame(std::FILE* f, std::vector<std::uint8_t>& rgb) {
  return std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
}

std::vector<std::uint32_t> toWords(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint32_t> words(rgb.size() / 3);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  return words;
}

struct Stats {
  std::string name;
  File file;
  std::uint64_t lit = 0, red = 0, green = 0, blue = 0;
  std::uint64_t greens[256] = {};
  int unlitRedBlue = 0, unlitGreen = 0;
  std::uint64_t unlitRedBlueOver = 0, unlitGreenOver = 0;  // unlit pixels past the goal's limits

  int greenPercentile(double p) const {
    const std::uint64_t want = static_cast<std::uint64_t>(p * static_cast<double>(lit));
    std::uint64_t seen = 0;
    for (int g = 0; g < 256; ++g) {
      seen += greens[g];
      if (seen > want) return g;
    }
    return 255;
  }
};

constexpr int kRedBlueLimit = 24, kGreenLimit = 80;

int stats(int width, int height, const std::string& reference, int count, char** streams) {
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
  File ref = openStream(reference);
  std::vector<Stats> all;
  for (int i = 0; i < count; ++i) {
    const std::string arg = streams[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "lumetra_colour: give each decoded stream as NAME=FILE\n");
      return 2;
    }
    Stats s;
    s.name = arg.substr(0, eq);
    s.file = openStream(arg.substr(eq + 1));
    all.push_back(std::move(s));
  }
  std::vector<std::uint8_t> want(bytes), got(bytes);
  int frames = 0;
  std::uint64_t lit = 0;
  while (readFrame(ref.get(), want)) {
    ++frames;
    for (std::size_t i = 0; i < bytes; i += 3) lit += (want[i] | want[i + 1] | want[i + 2]) != 0;
    for (Stats& s : all) {
      if (!readFrame(s.file.get(), got)) {
        std::fprintf(stderr, "lumetra_colour: %s ends before frame %d\n", s.name.c_str(), frames);
        return 1;
      }
      for (std::size_t i = 0; i < bytes; i += 3) {
        const int r = got[i], g = got[i + 1], b = got[i + 2];
        if (want[i] | want[i + 1] | want[i + 2]) {
          ++s.lit;
          s.red += static_cast<std::uint64_t>(r);
          s.green += static_cast<std::uint64_t>(g);
          s.blue += static_cast<std::uint64_t>(b);
          ++s.greens[g];
        } else {
          s.unlitRedBlue = std::max({s.unlitRedBlue, r, b});
          s.unlitGreen = std::max(s.unlitGreen, g);
          s.unlitRedBlueOver += std::max(r, b) > kRedBlueLimit;
          s.unlitGreenOver += g > kGreenLimit;
        }
      }
    }
  }
  for (Stats& s : all)
    if (readFrame(s.file.get(), got)) std::fprintf(stderr, "lumetra_colour: %s has more frames\n", s.name.c_str());
  const double unlit = static_cast<double>(static_cast<std::uint64_t>(frames) * width * height - lit);
  std::printf("%dx%d, %d frames: %llu pixels lit, %.0f unlit (the last two columns count unlit pixels past the goal)\n",
              width, height, frames, static_cast<unsigned long long>(lit), unlit);
  std::printf("  %-34s %28s   %s\n", "", "lit pixels", "unlit pixels");
  std::printf("  %-34s %7s %6s %7s %7s   %7s %6s %8s %8s\n", "output", "G mean", "G p5", "R mean", "B mean", "max R|B",
              "max G", "R|B > 24", "G > 80");
  for (const Stats& s : all) {
    const double n = static_cast<double>(std::max<std::uint64_t>(s.lit, 1));
    std::printf("  %-34s %7.1f %6d %7.1f %7.1f   %7d %6d %8llu %8llu\n", s.name.c_str(),
                static_cast<double>(s.green) / n, s.greenPercentile(0.05), static_cast<double>(s.red) / n,
                static_cast<double>(s.blue) / n, s.unlitRedBlue, s.unlitGreen,
                static_cast<unsigned long long>(s.unlitRedBlueOver), static_cast<unsigned long long>(s.unlitGreenOver));
  }
  std::printf("  %-34s %7s %6s %7s %7s   %7s %6s\n", "goal", ">= 220", "", "<= 40", "<= 40", "<= 24", "<= 80");
  return 0;
}

std::vector<std::vector<std::uint32_t>> readAll(int width, int height, const std::string& reference) {
  File ref = openStream(reference);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::vector<std::vector<std::uint32_t>> frames;
  while (readFrame(ref.get(), rgb)) frames.push_back(toWords(rgb));
  return frames;
}

struct Picture {
  Picture(int width, int height)
      : w(width),
        h(height),
        cw((width + 1) / 2),
        ch((height + 1) / 2),
        y(static_cast<std::size_t>(width) * height),
        u(static_cast<std::size_t>(cw) * ch),
        v(u.size()) {}
  lumetra::YuvPlanes planes() { return {y.data(), u.data(), v.data(), w, cw, cw}; }
  int w, h, cw, ch;
  std::vector<std::uint8_t> y, u, v;
};

// ---- The plain conversion the speed is held to --------------------------------------------
// BT.709, limited range, 16-bit fixed point; each chroma sample the mean of its 2x2 block;
// blocks of 8x2 black pixels stored as black without arithmetic.

namespace plain {

constexpr int fixed(double x) { return static_cast<int>(x * 65536.0 + (x < 0 ? -0.5 : 0.5)); }
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb, kL = 219.0 / 255.0, kC = 224.0 / 255.0;
constexpr int kYR = fixed(kL * kKr), kYG = fixed(kL * kKg), kYB = fixed(kL * kKb);
constexpr int kUR = fixed(-kC * kKr / (2 * (1 - kKb))), kUG = fixed(-kC * kKg / (2 * (1 - kKb))), kUB = fixed(kC * 0.5);
constexpr int kVR = fixed(kC * 0.5), kVG = fixed(-kC * kKg / (2 * (1 - kKr))), kVB = fixed(-kC * kKb / (2 * (1 - kKr)));

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
inline std::uint8_t luma(std::uint32_t p) {
  return static_cast<std::uint8_t>((kYR * red(p) + kYG * green(p) + kYB * blue(p) + (16 << 16) + (1 << 15)) >> 16);
}
inline std::uint8_t chroma(int cr, int cg, int cb, int r, int g, int b) {
  return static_cast<std::uint8_t>((cr * r + cg * g + cb * b + (128 << 18) + (1 << 17)) >> 18);
}

void pair(const std::uint32_t* a, const std::uint32_t* b, int from, int to, std::uint8_t* ya, std::uint8_t* yb,
          std::uint8_t* u, std::uint8_t* v, bool twoRows) {
  for (int x = from; x < to; x += 2) {
    const bool two = x + 1 < to;
    const std::uint32_t p0 = a[x], p1 = two ? a[x + 1] : p0, q0 = b[x], q1 = two ? b[x + 1] : q0;
    ya[x] = luma(p0);
    if (two) ya[x + 1] = luma(p1);
    if (twoRows) {
      yb[x] = luma(q0);
      if (two) yb[x + 1] = luma(q1);
    }
    const int r = red(p0) + red(p1) + red(q0) + red(q1);
    const int g = green(p0) + green(p1) + green(q0) + green(q1);
    const int bl = blue(p0) + blue(p1) + blue(q0) + blue(q1);
    u[x / 2] = chroma(kUR, kUG, kUB, r, g, bl);
    v[x / 2] = chroma(kVR, kVG, kVB, r, g, bl);
  }
}

void convert(const std::vector<std::uint32_t>& pixels, int width, int height, const lumetra::YuvPlanes& out) {
  constexpr int kBlock = 8;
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
      if ((any & 0x00FFFFFF) == 0) {
        std::memset(ya + x, 16, kBlock);
        if (twoRows) std::memset(yb + x, 16, kBlock);
        std::memset(u + x / 2, 128, kBlock / 2);
        std::memset(v + x / 2, 128, kBlock / 2);
      } else {
        pair(a, b, x, x + kBlock, ya, yb, u, v, twoRows);
      }
    }
    pair(a, b, x, width, ya, yb, u, v, twoRows);
  }
}

}  // namespace plain

int speed(int width, int height, const std::string& reference, int repetitions) {
  const auto frames = readAll(width, height, reference);
  if (frames.empty()) {
    std::fprintf(stderr, "lumetra_colour: no frames in %s\n", reference.c_str());
    return 1;
  }
  Picture p(width, height);
  // The thread's own processor time: on a shared machine the moments this thread waits for
  // a core are not counted against whichever conversion was running.
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  auto time = [&](bool mine, const std::vector<std::uint32_t>& f) {
    const double start = now();
    if (mine) lumetra::toYuv420(f, width, height, p.planes());
    else plain::convert(f, width, height, p.planes());
    return now() - start;
  };
  // Each repetition converts every frame with both, one right after the other and in turns
  // first, so that both meet the same moments of a shared machine; its totals are kept.
  std::vector<double> ours, theirs;
  for (int i = -1; i < repetitions; ++i) {  // the first round only warms up
    double o = 0, t = 0;
    for (std::size_t n = 0; n < frames.size(); ++n) {
      if ((n + static_cast<std::size_t>(i + 1)) % 2 == 0) {
        o += time(true, frames[n]);
        t += time(false, frames[n]);
      } else {
        t += time(false, frames[n]);
        o += time(true, frames[n]);
      }
    }
    if (i < 0) continue;
    ours.push_back(o);
    theirs.push_back(t);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  const double count = static_cast<double>(frames.size());
  const double o = ours[ours.size() / 2] / count, t = theirs[theirs.size() / 2] / count;
  std::printf(
      "%dx%d conversion over %zu frames, median of %d runs: toYuv420 %.1f us/frame, plain mean-chroma %.1f us/frame, "
      "ratio %.2f (fastest runs: %.2f)\n",
      width, height, frames.size(), repetitions, o * 1e6, t * 1e6, o / t, ours.front() / theirs.front());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc < 5 || (command != "stats" && command != "speed")) {
    std::fprintf(stderr,
                 "usage: lumetra_colour stats W H REFERENCE NAME=DECODED... | speed W H REFERENCE [REPETITIONS]\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "lumetra_colour: give the size as two positive numbers\n");
    return 2;
  }
  if (command == "stats") return stats(width, height, argv[4], argc - 5, argv + 5);
  return speed(width, height, argv[4], argc > 5 ? std::max(1, std::atoi(argv[5])) : 31);
}
