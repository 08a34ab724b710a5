// What -o and --format name, and the sink that writes it.
#include "output/output_p.h"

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
      throw HostError("the image sequence pattern \"" + output + "\" must hold one %d (like %06d) and end in .png");
    target.kind = OutputKind::Sequence;
    return target;
  }
  if (output.back() == '/' || fs::is_directory(target.path, ec)) {
    target.kind = OutputKind::Sequence;
    target.path = target.path / "%06d.png";
    return target;
  }
  const auto ext = lowerCase(target.path.extension().string());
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
