// What the sinks of output/ share among themselves: the place an output file goes, the names
// of an image sequence, and the sinks' constructors. Private to output/.
#ifndef LUMETRA_HOST_OUTPUT_P_H
#define LUMETRA_HOST_OUTPUT_P_H

#include "output/output.h"

#include <cstddef>
#include <optional>
#include <span>

namespace lumetra {

// A sequence pattern must hold exactly one %d conversion, with an optional zero flag and
// width (%d, %4d, %06d), in its file name; %% stands for itself. Anything else would hand
// printf a conversion it has no argument for.
bool validPattern(const std::string& pattern);
// The name of image n of a pattern that validPattern accepted.
std::string patternName(const std::string& pattern, std::int64_t n);
// The number n whose patternName is exactly `name` (a file name, no folder), if there is one.
std::optional<std::int64_t> patternNumber(const std::string& pattern, const std::string& name);

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file);
// The hidden temporary name beside a file: .NAME.partial-PID.
std::filesystem::path temporaryFor(const std::filesystem::path& file);

// One output file, from opening to commit. Where it goes is decided once, when it is opened:
//   - a regular file, or a name nothing has yet: written under a temporary name beside it and
//     renamed over it by commit(), keeping an existing file's permissions; a symbolic link is
//     followed, and the file it points to is replaced that way while the link stays;
//   - a character device, a FIFO or a socket: written in place, in order (a FIFO's open waits
//     for its reader; a socket is connected to); commit() only closes it;
//   - a folder: refused.
// Destroyed without commit(), it closes and removes its temporary file (an at-once exit
// removes it too). Errors are HostError naming the output as the user gave it.
class OutputFile {
 public:
  // path: the output as given; what: its name in messages.
  OutputFile(const std::filesystem::path& path, const std::string& what);
  // Standard output, written in place.
  static std::unique_ptr<OutputFile> standardOutput();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Written under a temporary name (a regular file that can be read back and seeked).
  bool temporary() const { return !temp_.empty(); }
  const std::filesystem::path& temp() const { return temp_; }
  // Writes all of `bytes`, going on after interrupted calls; throws HostError when the place
  // takes no more (a full disk, a reader that went away).
  void write(std::span<const std::byte> bytes);
  // Closes the file (checking that everything reached it) and, for a temporary, renames it
  // into place.
  void commit();
  const std::string& what() const { return what_; }

 private:
  OutputFile() = default;
  std::string what_;
  std::filesystem::path final_, temp_;
  int fd_ = -1;
  bool ownsFd_ = true;
  bool committed_ = false;
  std::unique_ptr<EmergencyRemoval> emergency_;
};

// ---- Pictures for the encoders (pictures.cpp) ----------------------------------------------

// The alpha of a transparent background: 0 where a pixel is black, 255 elsewhere.
void alphaPlane(std::span<const std::uint32_t> pixels, int width, int height, std::uint8_t* alpha, int stride);

// 16-bit planes (10 significant bits), each row `stride` bytes from the last; a may be null.
struct Planes16 {
  std::uint16_t *y, *u, *v, *a;
  int yStride, uStride, vStride, aStride;
};
// The words as BT.709 YUV 4:4:4 in the limited range at 10 bits, rounded to nearest (ProRes's
// input), and when `a` is given the alpha of a transparent background (0 or 1023).
void toYuv444Ten(std::span<const std::uint32_t> pixels, int width, int height, const Planes16& out);

// The palette of a GIF frame: black first, then each colour in the order it is met, up to 256;
// past 256 (never for the scope, which draws one colour on black) a colour takes the nearest
// entry. Entries are FFmpeg's 0xAARRGGBB, opaque.
class Palette {
 public:
  Palette();
  // Each pixel's index, rows of `stride` bytes.
  void map(std::span<const std::uint32_t> pixels, int width, int height, std::uint8_t* indices, int stride);
  const std::uint32_t* colours() const { return colours_; }

 private:
  std::uint8_t indexOf(std::uint32_t colour);
  std::uint32_t colours_[256];
  int count_ = 1;
};

std::unique_ptr<FrameSink> openVideoSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openStillSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openSequenceSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openRawSink(const OutputTarget& target);

}  // namespace lumetra

#endif
