/*
 * The player's outputs: where rendered frames (and, for video, the sound) go.
 *
 *   targets    what -o and --format name: a video file, a still, an image sequence or raw
 *              frames (parseOutput, target.cpp)
 *   sinks      one per kind (openSink; video.cpp for H.264 + AAC, images.cpp for PNG stills
 *              and sequences, raw.cpp for raw frames). A regular file is written under a
 *              temporary name beside it (beside the file a symbolic link points to) and renamed
 *              over it when complete; a device, FIFO or socket is written in place; a sink
 *              given up before finish() removes everything it wrote (files.cpp: OutputFile)
 *   YUV        the colour conversion of the H.264 encoder (toYuv420, yuv.cpp)
 *
 * Frames arrive as spans of 0x00RRGGBB words; nothing here knows the bundle's ABI or SDL.
 * Uses FFmpeg (libavformat, libavcodec) and libpng.
 */
#ifndef LUMETRA_HOST_OUTPUT_H
#define LUMETRA_HOST_OUTPUT_H

#include "core/core.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

enum class OutputKind { Video, Still, Sequence, Raw };

struct OutputTarget {
  OutputKind kind = OutputKind::Video;
  std::filesystem::path path;  // the file, folder or pattern as given; empty for stdout
  std::string container;       // "mp4" or "matroska" for Video
  bool toStdout = false;
};

// From -o and --format: .mp4 and .mkv are H.264+AAC video, .png a still, a path ending in
// "/" or naming an existing folder, or a pattern with a %d conversion in its file name (like
// frames/%06d.png), an image sequence, "-" with --format rawvideo raw frames on standard
// output (--format rawvideo with a file name writes them to that file). Throws HostError for
// anything else, and for an existing folder given as a file (out.mp4 that is a folder).
OutputTarget parseOutput(const std::string& output, const std::string& format);

// The picture sizes an output kind's encoder takes: sides from min to max, even ones only
// for 4:2:0 video, and for encoders that hold whole pictures in FFmpeg's frames no more than
// FFmpeg's largest picture (about 268 million padded pixels).
struct SizeLimits {
  int minWidth = 1, minHeight = 1;
  int maxWidth = kMaxSide, maxHeight = kMaxSide;
  bool even = false;
  bool ffmpegFrames = false;
  bool fits(int width, int height) const;
};
SizeLimits sizeLimits(const OutputTarget& target);

struct VideoFormat {
  int width = 1280;
  int height = 720;
  FrameRate fps = 60;  // exact: the files' time base is 1 / fps where the container can hold it
};

// Where frames (and, for video, the sound) go. finish() completes the output and puts it in
// place; a sink destroyed without finish() removes everything it wrote.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // pixels: width x height words as FrameBuffer holds them.
  virtual void writeFrame(std::span<const std::uint32_t> pixels) = 0;
  virtual bool wantsAudio() const { return false; }
  // Interleaved 44.1 kHz stereo, in order, from the first frame's position on.
  virtual void writeAudio(std::span<const std::int16_t>) {}
  virtual void finish() = 0;
  // Where the result is, for messages.
  virtual std::string describe() const = 0;
  // Whether it writes straight to where it goes (standard output, a device, a FIFO, a socket),
  // so that what was written cannot be taken back when the work stops early.
  virtual bool writesInPlace() const { return false; }
};

// Throws HostError when the place cannot be written or the encoder cannot be opened.
std::unique_ptr<FrameSink> openSink(const OutputTarget& target, const VideoFormat& format);

// Reads an 8-bit RGB or RGBA PNG back as 0x00RRGGBB words; for tests and tools.
std::optional<std::vector<std::uint32_t>> readPng(const std::filesystem::path& file, int& width, int& height);

// One picture in 8-bit YUV 4:2:0: a plane of width x height luma samples and two planes of
// ceil(width/2) x ceil(height/2) chroma samples, each row `stride` bytes from the last.
struct YuvPlanes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  int yStride, uStride, vStride;
};

// The words 0x00RRGGBB (rows of `width`, no gaps) as BT.709 YUV in the limited range, the
// colours the H.264 files say they carry. Each chroma sample is the mean of its 2x2 block, or
// of the pixels there are at an odd right or bottom edge. Samples are the exact values of
// the BT.709 equations rounded to nearest, within one step. `pixels` must hold width x height
// words; nothing is written otherwise.
void toYuv420(std::span<const std::uint32_t> pixels, int width, int height, const YuvPlanes& out);

}  // namespace lumetra

#endif
