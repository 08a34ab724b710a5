// What -o and --format name, and the sink that writes it.
#include "output/output_p.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// The video files, by extension. An .mkv is H.264 unless --lossless asks for FFV1.
struct VideoFile {
  const char* extension;
  const char* container;
  VideoCodec codec;
};
constexpr VideoFile kVideoFiles[] = {
    {".mp4", "mp4", VideoCodec::H264},   {".mkv", "matroska", VideoCodec::H264}, {".webm", "webm", VideoCodec::Vp9},
    {".mov", "mov", VideoCodec::ProRes}, {".gif", "gif", VideoCodec::Gif},
};

}  // namespace

OutputTarget parseOutput(const std::string& output, const std::string& format, bool lossless) {
  OutputTarget target;
  const auto refuseLossless = [&] {
    if (lossless)
      throw HostError(
          "--lossless writes FFV1 video with FLAC sound in a .mkv; give -o NAME.mkv (PNG images and "
          "raw frames are lossless already)");
  };
  if (output.empty()) throw HostError("no output given; add -o FILE (for example -o out.mp4)");
  if (!format.empty() && format != "rawvideo")
    throw HostError("unknown --format \"" + format +
                    "\"; the only one is rawvideo (leave it out and -o's extension decides)");
  if (output == "-") {
    if (format != "rawvideo") throw HostError("-o - writes raw frames to standard output and needs --format rawvideo");
    refuseLossless();
    target.kind = OutputKind::Raw;
    target.toStdout = true;
    return target;
  }
  target.path = output;
  if (format == "rawvideo") {
    refuseLossless();
    target.kind = OutputKind::Raw;
    return target;
  }
  std::error_code ec;
  if (output.find('%') != std::string::npos) {
    if (!validPattern(output) || lowerCase(target.path.extension().string()) != ".png")
      throw HostError("the image sequence pattern \"" + output +
                      "\" must hold one %d (like %06d) in its file name and end in .png");
    refuseLossless();
    target.kind = OutputKind::Sequence;
    return target;
  }
  const auto ext = lowerCase(target.path.extension().string());
  const VideoFile* video = nullptr;
  for (const auto& file : kVideoFiles)
    if (ext == file.extension) video = &file;
  const bool singleFile = video || ext == ".png";
  if (output.back() == '/' || (!singleFile && fs::is_directory(target.path, ec))) {
    refuseLossless();
    target.kind = OutputKind::Sequence;
    target.path = target.path / "%06d.png";
    return target;
  }
  // A name that says "one file" but is a folder would otherwise be filled with images.
  if (fs::is_directory(target.path, ec))
    throw HostError(output + " is a folder; give a file name, or " + output + "/ for an image sequence in it");
  if (video) {
    target.kind = OutputKind::Video;
    target.container = video->container;
    target.codec = video->codec;
    if (lossless && ext != ".mkv") refuseLossless();
    // FFV1 rather than x264 at qp 0: it keeps the exact RGB words (x264's 4:2:0 YUV would not,
    // and its RGB mode is read by few programs besides FFmpeg), every frame stands alone, so an
    // editor can cut anywhere, and it is the archive format that libraries and editors agree on.
    if (lossless) target.codec = VideoCodec::Ffv1;
  } else if (ext == ".png") {
    refuseLossless();
    target.kind = OutputKind::Still;
  } else {
    throw HostError("unknown output type " + (ext.empty() ? std::string("(no extension)") : "\"" + ext + "\"") +
                    " for " + output +
                    "; use .mp4, .mkv, .webm, .mov, .gif, .png, a folder/, a %06d.png pattern or -o - --format "
                    "rawvideo");
  }
  return target;
}

std::string formatName(const OutputTarget& target) {
  switch (target.kind) {
    case OutputKind::Still: return "a PNG still";
    case OutputKind::Sequence: return "PNG images";
    case OutputKind::Raw: return "raw frames";
    case OutputKind::Video: break;
  }
  switch (target.codec) {
    case VideoCodec::H264: return "H.264 video";
    case VideoCodec::Vp9: return "VP9 video";
    case VideoCodec::ProRes: return "ProRes 4444 video";
    case VideoCodec::Gif: return "a GIF";
    case VideoCodec::Ffv1: return "FFV1 video";
  }
  return "video";
}

bool takesAlpha(const OutputTarget& target) {
  if (target.kind == OutputKind::Still || target.kind == OutputKind::Sequence) return true;
  return target.kind == OutputKind::Video && (target.codec == VideoCodec::Vp9 || target.codec == VideoCodec::ProRes);
}

bool SizeLimits::fits(int width, int height) const {
  if (width < minWidth || height < minHeight || width > maxWidth || height > maxHeight) return false;
  if ((even || evenWidth) && width % 2) return false;
  if (even && height % 2) return false;
  return !ffmpegFrames ||
         av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) == 0;
}

SizeLimits sizeLimits(const OutputTarget& target, bool fullChroma) {
  SizeLimits limits;
  if (target.kind != OutputKind::Video) return limits;
  limits.ffmpegFrames = true;
  switch (target.codec) {
    case VideoCodec::H264:
      // libx264 takes sides up to 16384; 4:2:0 halves both, so they are even.
      limits.minWidth = limits.minHeight = 2;
      limits.maxWidth = limits.maxHeight = 16384;
      limits.even = !fullChroma;
      break;
    case VideoCodec::Vp9:
      // libvpx fails to allocate its buffers past 16384; odd sides are fine (chroma rounds up).
      limits.maxWidth = limits.maxHeight = 16384;
      break;
    case VideoCodec::ProRes:
      // 16-bit sides in the frame header; FFmpeg's ProRes encoders take only even widths.
      limits.evenWidth = true;
      break;
    case VideoCodec::Gif:  // 16-bit sides in the screen descriptor
    case VideoCodec::Ffv1: break;
  }
  return limits;
}

RateLimits rateLimits(const OutputTarget& target) {
  RateLimits limits;
  if (target.kind == OutputKind::Video && target.codec == VideoCodec::Gif) {
    // A GIF's frames last whole hundredths of a second, and browsers play frames of less than
    // 2/100 s at 1/10 s: at most 50 frames a second then, and 25 (4/100 s each) by default.
    limits.standard = 25;
    limits.most = 50;
  }
  return limits;
}

std::unique_ptr<FrameSink> openSink(const OutputTarget& target, const VideoFormat& format) {
  switch (target.kind) {
    case OutputKind::Video: return openVideoSink(target, format);
    case OutputKind::Still: return openStillSink(target, format);
    case OutputKind::Sequence: return openSequenceSink(target, format);
    case OutputKind::Raw: return openRawSink(target);
  }
  throw HostError("unknown output");
}

}  // namespace lumetra
