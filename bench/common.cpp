// Buffers, the bundle, and the figures the line benchmarks draw.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>

#include "bench.h"

namespace lumetra::bench {

// Row bytes are width times depth over eight: 1920x1080 at 32 bits gives 7680 bytes a row and
// 8294400 in all, with no padding between rows.
Buffer::Buffer(Size size, int depth) : size_(size), depth_(depth), rowBytes_(size.width * depth / 8) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the count is rounded up to
  // the next 64 bytes.
  bytes_ = static_cast<uint8_t*>(std::aligned_alloc(64, (byteCount() + 63) / 64 * 64));
  if (!bytes_) throw std::runtime_error("no memory for a " + size.name() + " buffer");
  // Only the pixel bytes are zeroed, so every buffer starts black.
  std::memset(bytes_, 0, byteCount());
  const Rect b = bounds();
  map_ = LumetraNewPixMap(bytes_, static_cast<SInt16>(depth), &b, rowBytes_, nullptr);
  if (!map_) throw std::runtime_error("no pixel map for a " + size.name() + " buffer");
}

Buffer::~Buffer() {
  LumetraDisposePixMap(map_);
  std::free(bytes_);
}

void Buffer::randomize(uint32_t seed) {
  std::mt19937 random(seed);
  // Whole 32-bit words only: a tail shorter than four bytes keeps its zeros.
  for (size_t i = 0; i + 4 <= byteCount(); i += 4) {
    const uint32_t r = random();
    std::memcpy(bytes_ + i, &r, 4);
  }
}

void* BundleSymbol(const char* name) {
  // A function-local static, so the library is opened on the first call only; an empty or unset
  // variable falls back to the built-in directory.
  static void* library = [] {
    const char* dir = std::getenv("LUMETRA_BUNDLE_DIR");
    const std::string path =
        std::string(dir && *dir ? dir : LUMETRA_BUNDLE_DIR) + "/Contents/Linux/" + LUMETRA_BUNDLE_EXECUTABLE + ".so";
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than
    // mid-benchmark.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load the bundle: ") + dlerror());
    return handle;
  }();
  return dlsym(library, name);
}

void LissajousWaveform(uint8_t channel0[512], uint8_t channel1[512]) {
  const double step = 2.0 * std::numbers::pi / 512.0;
  for (int k = 0; k < 512; ++k) {
    // Channel 0 makes five periods over the 512 samples and channel 1 four, shifted by 0.7
    // radians. The values run from 0.5 to 254.5, which lround takes to 1 and 255.
    channel0[k] = static_cast<uint8_t>(std::lround(127.5 + 127.0 * std::sin(step * 5.0 * k)));
    channel1[k] = static_cast<uint8_t>(std::lround(127.5 + 127.0 * std::sin(step * 4.0 * k + 0.7)));
  }
}

std::vector<Segment> ScopeSegments(Size size) {
  uint8_t c0[512], c1[512];
  LissajousWaveform(c0, c1);
  return ScopeSegments(size, c0, c1);
}

std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> Snapshots(Figure figure) {
  // A fixed seed, so both contenders of a figure get identical snapshots; noise and full-scale
  // samples draw from this one generator.
  std::mt19937 random(60);
  std::uniform_int_distribution<int> noise(-6, 6), any(0, 255);
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> snapshots;
  const int count = figure == Figure::Steady ? 1 : 60;
  for (int f = 0; f < count; ++f) {
    std::vector<uint8_t> c0(512), c1(512);
    if (figure == Figure::Steady) {
      LissajousWaveform(c0.data(), c1.data());
    } else {
      const double step = 2.0 * std::numbers::pi / 512.0;
      for (int k = 0; k < 512; ++k) {
        auto sample = [&](double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); };
        if (figure == Figure::Noise) {
          c0[k] = static_cast<uint8_t>(any(random));
          c1[k] = static_cast<uint8_t>(any(random));
        } else {
          // Channel 0 cycles through 1 to 5 periods (f % 5) and channel 1 through 1 to 3 (f % 3),
          // with phases drifting per frame.
          c0[k] = sample(128 + 110 * std::sin(step * k * (1 + f % 5) + 0.1 * f) + noise(random));
          c1[k] = sample(128 + 90 * std::cos(step * k * (1 + f % 3) - 0.2 * f) + noise(random));
        }
      }
    }
    snapshots.emplace_back(std::move(c0), std::move(c1));
  }
  return snapshots;
}

std::vector<Segment> ScopeSegments(Size size, const uint8_t* c0, const uint8_t* c1) {
  // The scale is computed in double, then narrowed to float; the cast in each lambda truncates
  // toward zero.
  const float sh = static_cast<float>(size.width / 255.0);
  const float sv = static_cast<float>(size.height / 255.0);
  auto x = [&](int k) { return static_cast<SInt16>(static_cast<float>(c0[k]) * sh); };
  auto y = [&](int k) { return static_cast<SInt16>(static_cast<float>(c1[511 - k]) * sv); };
  std::vector<Segment> segments;
  // Each segment joins sample k - 1 to sample k, giving 511 from 512 samples.
  for (int k = 1; k < 512; ++k) segments.push_back({x(k - 1), y(k - 1), x(k), y(k)});
  return segments;
}

std::vector<Segment> RandomSegments(Size size) {
  // Fixed seed; every endpoint lies inside the frame.
  std::mt19937 random(511);
  std::uniform_int_distribution<int> h(0, size.width - 1), v(0, size.height - 1);
  std::vector<Segment> segments;
  for (int k = 0; k < 511; ++k) {
    const SInt16 h0 = SInt16(h(random)), v0 = SInt16(v(random)), h1 = SInt16(h(random)), v1 = SInt16(v(random));
    segments.push_back({h0, v0, h1, v1});
  }
  return segments;
}

std::vector<std::string>& RegistrationOrder() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace lumetra::bench
