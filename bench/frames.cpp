// Frame helpers behind bench/e2e, bench/encoders and bench/colour.
//
//   lumetra_frames floor W H FRAMES
//       The drawing floor: for each of FRAMES frames, clears a W x H world of 32-bit pixels
//       (memset) and copies it out (memcpy), the two passes over memory that any renderer of
//       whole frames makes. Prints the seconds it took.
//   lumetra_frames yuv W H
//       Raw frames as lumetra writes them (--format rawvideo: native 0x00RRGGBB words, FFmpeg's
//       bgr0 on little-endian machines) from standard input, through the player's own RGB to
//       YUV conversion (toYuv420), as yuv420p on standard output: what lumetra's H.264 encoder
//       is given, so that an encoder run on these frames does the same work.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/output.h"

namespace {

int floor(int width, int height, long frames) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  auto* world = static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
  auto* window = static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
  if (!world || !window) {
    std::fprintf(stderr, "lumetra_frames: no memory for two %dx%d frames\n", width, height);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < frames; ++f) {
    std::memset(world, 0, bytes);
    // One pixel that changes, so that neither pass can be dropped or hoisted out of the loop.
    world[(static_cast<std::size_t>(f) * 4) % bytes] = static_cast<std::uint8_t>(f);
    std::memcpy(window, world, bytes);
    asm volatile("" : : "r"(window) : "memory");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  std::free(world);
  std::free(window);
  return 0;
}

int yuv(int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint32_t> frame(pixels);
  std::vector<std::uint8_t> y(pixels), u(static_cast<std::size_t>(cw) * ch), v(u.size());
  const lumetra::YuvPlanes planes{y.data(), u.data(), v.data(), width, cw, cw};
  while (std::fread(frame.data(), 4, pixels, stdin) == pixels) {
    lumetra::toYuv420(frame, width, height, planes);
    if (std::fwrite(y.data(), 1, y.size(), stdout) != y.size() ||
        std::fwrite(u.data(), 1, u.size(), stdout) != u.size() ||
        std::fwrite(v.data(), 1, v.size(), stdout) != v.size()) {
      std::fprintf(stderr, "lumetra_frames: cannot write the YUV frames\n");
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool ok = (command == "floor" && argc == 5) || (command == "yuv" && argc == 4);
  if (!ok) {
    std::fprintf(stderr, "usage: lumetra_frames floor W H FRAMES | yuv W H\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "lumetra_frames: give the size as two positive numbers\n");
    return 2;
  }
  if (command == "yuv") return yuv(width, height);
  const long frames = std::atol(argv[4]);
  if (frames <= 0) {
    std::fprintf(stderr, "lumetra_frames: give the number of frames as a positive number\n");
    return 2;
  }
  return floor(width, height, frames);
}
