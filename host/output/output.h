/*
 * The player's outputs: where rendered frames (and, for video, the sound) go.
 *
 *   targets    what -o, --format and --lossless name: a video file, a still, an image sequence
 *              or raw frames, and the sizes and rates each takes (parseOutput, target.cpp)
 *   sinks      one per kind (openSink; video.cpp for every video format, images.cpp for PNG
 *              stills and sequences, raw.cpp for raw frames). A regular file is written under a
 *              temporary name beside it (beside the file a symbolic link points to) and renamed
 *              over it when complete; a device, FIFO or socket is written in place; a sink
 *              given up before finish() removes everything it wrote (files.cpp: OutputFile)
 *   YUV        the colour conversion of the H.264 and VP9 encoders (toYuv420, yuv.cpp); the
 *              other encoders' pictures (ProRes's 4:4:4, the GIF's palette, alpha) are made in
 *              pictures.cpp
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

// What a video file holds (the sound's encoding goes with it, see parseOutput).
enum class VideoCodec { H264, Vp9, ProRes, Gif, Ffv1 };

struct OutputTarget {
  OutputKind kind = OutputKind::Video;
  std::filesystem::path path;  // the file, folder or pattern as given; empty for stdout
  std::string container;       // FFmpeg's muxer for Video: "mp4", "matroska", "webm", "mov", "gif"
  VideoCodec codec = VideoCodec::H264;
  bool toStdout = false;
};

// From -o, --format and --lossless:
//   .mp4, .mkv  H.264 + AAC          .mkv with lossless: FFV1 on the exact RGB + FLAC
//   .webm       VP9 + Opus           .mov  ProRes 4444 + 16-bit PCM (what every editor reads)
//   .gif        a looping GIF of two colours (more for a visualizer that draws more), no sound
//   .png        a still              a path ending in "/", naming an existing folder, or a
//   pattern with a %d conversion in its file name (like frames/%06d.png): an image sequence
//   "-" with --format rawvideo: raw frames on standard output (with a file name, to that file).
// Throws HostError for anything else, for lossless with anything but .mkv, and for an existing
// folder given as a file (out.mp4 that is a folder).
OutputTarget parseOutput(const std::string& output, const std::string& format, bool lossless = false);

// What the output holds, for messages: "H.264 video", "a GIF", "PNG images", ...
std::string formatName(const OutputTarget& target);
// Whether it carries transparency (--background transparent): ProRes 4444, VP9 and PNG do.
bool takesAlpha(const OutputTarget& target);

// The picture sizes an output kind's encoder takes: sides from min to max, even ones only
// for 4:2:0 video, and for encoders that hold whole pictures in FFmpeg's frames no more than
// FFmpeg's largest picture (about 268 million padded pixels).
struct SizeLimits {
  int minWidth = 1, minHeight = 1;
  int maxWidth = kMaxSide, maxHeight = kMaxSide;
  bool even = false;       // both sides even
  bool evenWidth = false;  // the width even
  bool ffmpegFrames = false;
  bool fits(int width, int height) const;
};
// fullChroma: H.264 at 4:4:4, which takes odd sizes too.
SizeLimits sizeLimits(const OutputTarget& target, bool fullChroma = false);

// The frame rates an output takes, and the one it gets when none is given.
struct RateLimits {
  FrameRate standard = 60;
  FrameRate most = kMaxFps;
};
RateLimits rateLimits(const OutputTarget& target);

// x264's speed and quality for H.264 outputs. --speed picks a measured point of bench/encoders'
// table for the picture's size (x264Settings); --preset and --crf, when given, take the place
// of the point's own.
enum class Speed { Fast, Balanced, Small };
struct H264Quality {
  Speed speed = Speed::Balanced;
  std::optional<std::string> preset;
  std::optional<double> crf;
  // --chroma 444: H.264 High 4:4:4, every pixel with its own colour (no shared chroma); some
  // players cannot play it, so 4:2:0 is the default.
  bool fullChroma = false;
};
// What x264 is given for a picture of width x height.
struct X264Settings {
  std::string preset;
  double crf = 20;
  std::string params;  // x264-params: lumetra's tuning for pictures of thin lines, or "" for none
  int keySeconds = 5;  // a key frame every so many seconds of frames
  int threads = 1;     // x264's threads on this machine
};
X264Settings x264Settings(const H264Quality& quality, int width, int height);
// x264's presets, fastest first, and its range of crf for 8-bit video.
inline constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                               "medium",    "slow",      "slower",   "veryslow", "placebo"};
inline constexpr double kMaxCrf = 51;

struct VideoFormat {
  VideoFormat() = default;
  VideoFormat(int w, int h, FrameRate rate) : width(w), height(h), fps(rate) {}
  int width = 1280;
  int height = 720;
  FrameRate fps = 60;  // exact: the files' time base is 1 / fps where the container can hold it
  H264Quality h264;
  // Black is transparent: alpha 0 where the picture is black, opaque (the colour as drawn)
  // everywhere else. Only for outputs that takeAlpha().
  bool transparent = false;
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

// Reads an 8-bit RGB or RGBA PNG back as 0x00RRGGBB words (alpha dropped); for tests and tools.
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
// colours the H.264 files say they carry, chosen for what a decoder that repeats each chroma
// sample over its 2x2 block (FFmpeg's conversion to RGB) will show: each block decodes at
// least as close to its pixels as the plain conversion (BT.709 luma, mean chroma) would, and
// 1-pixel lines on black keep their colour. A block of one colour gets the exact BT.709
// values rounded to nearest, within one step, except black, which is stored as luma 0 (chroma
// 128) and decodes to black. Odd widths and heights work (the last blocks hold the pixels
// there are). Only the planes' width x height and chroma samples are written; `pixels` must
// hold width x height words, and nothing is written otherwise.
void toYuv420(std::span<const std::uint32_t> pixels, int width, int height, const YuvPlanes& out);
// The same at 4:4:4 (--chroma 444): three planes of width x height samples, every pixel with
// its own exact BT.709 values (black at luma 0 as above).
void toYuv444(std::span<const std::uint32_t> pixels, int width, int height, const YuvPlanes& out);

}  // namespace lumetra

#endif
