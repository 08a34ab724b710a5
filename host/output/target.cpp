// What -o and --format name, and the sink that writes it.
#include "output/output_p.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

OutputTarget parseOutput(const std::string& output, const std::string& format) {
  OutputTarget target;
  if (output.empty()) throw HostError("no output given; add -o FILE (for example -o out.mp4)");
  if (!format.empty() && format != "rawvideo")
    throw HostError("unknown --format \"" + format +
                    "\"; the only one is rawvideo (leave it out and -o's extension decides)");
  if (output == "-") {
    if (format != "rawvideo") throw HostError("-o - writes raw frames to standard output and needs --format rawvideo");
    target.kind = OutputKind::Raw;
    target.toStdout = true;
    return target;
  }
  target.path = output;
  if (format == "rawvideo") {
    target.kind = OutputKind::Raw;
    return target;
  }
  std::error_code ec;
  if (output.find('%') != std::string::npos) {
    if (!validPattern(output) || lowerCase(target.path.extension().string()) != ".png")
      throw HostError("the image sequence pattern \"" + output +
                      "\" must hold one %d (like %06d) in its file name and end in .png");
    target.kind = OutputKind::Sequence;
    return target;
  }
  const auto ext = lowerCase(target.path.extension().string());
  const bool singleFile = ext == ".mp4" || ext == ".mkv" || ext == ".png";
  if (output.back() == '/' || (!singleFile && fs::is_directory(target.path, ec))) {
    target.kind = OutputKind::Sequence;
    target.path = target.path / "%06d.png";
    return target;
  }
  // A name that says "one file" but is a folder would otherwise be filled with images.
  if (fs::is_directory(target.path, ec))
    throw HostError(output + " is a folder; give a file name, or " + output + "/ for an image sequence in it");
  if (ext == ".mp4") {
    target.kind = OutputKind::Video;
    target.container = "mp4";
  } else if (ext == ".mkv") {
    target.kind = OutputKind::Video;
    target.container = "matroska";
  } else if (ext == ".png") {
    target.kind = OutputKind::Still;
  } else {
    throw HostError("unknown output type " + (ext.empty() ? std::string("(no extension)") : "\"" + ext + "\"") +
                    " for " + output +
                    "; use .mp4, .mkv, .png, a folder/, a %06d.png pattern or -o - --format rawvideo");
  }
  return target;
}

bool SizeLimits::fits(int width, int height) const {
  if (width < minWidth || height < minHeight || width > maxWidth || height > maxHeight) return false;
  if (even && (width % 2 || height % 2)) return false;
  return !ffmpegFrames ||
         av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) == 0;
}

SizeLimits sizeLimits(const OutputTarget& target) {
  SizeLimits limits;
  if (target.kind == OutputKind::Video) {
    // libx264 takes sides up to 16384; 4:2:0 halves both, so they are even.
    limits.minWidth = limits.minHeight = 2;
    limits.maxWidth = limits.maxHeight = 16384;
    limits.even = true;
    limits.ffmpegFrames = true;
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
