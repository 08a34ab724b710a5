// PNG stills and image sequences, through libpng, and PNGs read back for tests and tools.
#include "output/output_p.h"

#include <png.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// The pixels as bytes R, G, B, and with `alpha` A: 0 where the pixel is black, 255 elsewhere
// (a transparent background), into `rgb`.
void toRgb(std::span<const std::uint32_t> pixels, bool alpha, std::vector<std::uint8_t>& rgb) {
  const std::size_t n = alpha ? 4 : 3;
  rgb.resize(pixels.size() * n);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgb[n * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[n * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[n * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    if (alpha) rgb[n * i + 3] = (pixels[i] & 0x00FFFFFF) ? 255 : 0;
  }
}

// What encodePng works in. A sink that makes many images of one size keeps it, so that after
// the first image none is allocated.
struct PngBuffers {
  std::vector<std::uint8_t> rgb;  // the pixels as bytes
  std::vector<std::uint8_t> png;  // room for the largest PNG of them
};

// The pixels as an 8-bit RGB (or RGBA, for a transparent background) PNG in memory, in
// `buffers.png` (valid until the next call); `fast` trades size for speed (zlib's fastest
// level), for sequences of many images. The image is compressed once, straight into room for
// libpng's bound on its size; only where that bound is short (it can wrap around on a 32-bit
// build) does libpng say how much it needs, and the image is written again.
std::span<const std::uint8_t> encodePng(std::span<const std::uint32_t> pixels, int width, int height, bool alpha,
                                        bool fast, const std::string& what, PngBuffers& buffers) {
  toRgb(pixels, alpha, buffers.rgb);
  const int stride = width * (alpha ? 4 : 3);
  auto& png = buffers.png;
  for (int attempt = 0; attempt < 2; ++attempt) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
    if (attempt == 0 && png.size() < PNG_IMAGE_PNG_SIZE_MAX(image)) png.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
    const bool written = png_image_write_to_memory(&image, png.data(), &size, 0, buffers.rgb.data(), stride, nullptr);
    png_image_free(&image);
    if (written) return std::span(png).first(size);
    // Failed with the size changed: the room was short, and `size` is what it takes.
    if (size <= png.size()) break;
    png.resize(size);
  }
  throw HostError("cannot make the PNG image for " + what + "; give a smaller --size");
}

// ---- PNG still -----------------------------------------------------------------------------

// The still is the last frame it is given, written when it finishes.
class StillSink final : public FrameSink {
 public:
  StillSink(const OutputTarget& target, const VideoFormat& format)
      : file_(std::make_unique<OutputFile>(target.path, target.path.string())), format_(format) {}
  void writeFrame(std::span<const std::uint32_t> pixels) override { frame_.assign(pixels.begin(), pixels.end()); }
  void finish() override {
    if (frame_.empty()) throw HostError("no frame was made for " + file_->what());
    PngBuffers buffers;
    const auto png =
        encodePng(frame_, format_.width, format_.height, format_.transparent, false, file_->what(), buffers);
    file_->write(std::as_bytes(png));
    file_->commit();
  }
  std::string describe() const override { return file_->what(); }
  bool writesInPlace() const override { return !file_->temporary(); }

 private:
  std::unique_ptr<OutputFile> file_;
  VideoFormat format_;
  std::vector<std::uint32_t> frame_;
};

// ---- PNG sequence --------------------------------------------------------------------------

// A sequence is replaced as a whole. Its images are written aside, into a hidden folder in the
// output folder (.lumetra-partial-PID), so that nothing appears under the pattern's names
// until the sequence is complete; then they are moved into place, and the numbered files of
// the same pattern that this run did not write (images of an earlier, longer run) are
// removed. Nothing else in the folder is touched. Given up before that, the hidden folder and
// a folder the sink made go again.
class SequenceSink final : public FrameSink {
 public:
  SequenceSink(const OutputTarget& target, const VideoFormat& format)
      : pattern_(target.path.string()), folder_(folderOf(target.path)), format_(format) {
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) {
      // A new folder is made only at the last level, as mkdir would.
      if (fs::exists(folder_, ec) || !fs::is_directory(folderOf(folder_), ec) || !fs::create_directory(folder_, ec))
        throw HostError("cannot make the folder " + folder_.string() + "; create it first or choose another -o");
      madeFolder_ = true;
    }
    staging_ = folder_ / (".lumetra-partial-" + std::to_string(getpid()));
    fs::remove_all(staging_, ec);
    if (!fs::create_directory(staging_, ec)) {
      const std::string why = ec ? ec.message() : "it exists";
      staging_.clear();
      removeMadeFolder();
      throw HostError("cannot write " + pattern_ + " (" + why + "); choose a folder you can write to");
    }
  }
  ~SequenceSink() override {
    if (finished_) return;
    std::error_code ec;
    if (!staging_.empty()) fs::remove_all(staging_, ec);
    removeMadeFolder();
  }
  void writeFrame(std::span<const std::uint32_t> pixels) override {
    const std::string name = fs::path(patternName(pattern_, next_)).filename().string();
    const auto png = encodePng(pixels, format_.width, format_.height, format_.transparent, true, pattern_, buffers_);
    OutputFile file(staging_ / name, pattern_);
    file.write(std::as_bytes(png));
    file.commit();
    ++next_;
  }
  void finish() override {
    for (std::int64_t n = 0; n < next_; ++n) {
      const std::string name = fs::path(patternName(pattern_, n)).filename().string();
      std::error_code ec;
      fs::rename(staging_ / name, folder_ / name, ec);
      if (ec) throw HostError("cannot put " + (folder_ / name).string() + " in place (" + ec.message() + ")");
    }
    finished_ = true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      const auto n = patternNumber(pattern_, entry.path().filename().string());
      std::error_code ignored;
      if (n && *n >= next_ && !entry.is_directory(ignored)) fs::remove(entry.path(), ignored);
    }
    fs::remove_all(staging_, ec);
  }
  std::string describe() const override { return pattern_ + " (" + std::to_string(next_) + " images)"; }

 private:
  void removeMadeFolder() {
    std::error_code ec;
    if (madeFolder_) fs::remove(folder_, ec);  // only while empty: never what others put there
  }
  std::string pattern_;
  fs::path folder_, staging_;
  VideoFormat format_;
  bool madeFolder_ = false;
  std::int64_t next_ = 0;
  bool finished_ = false;
  PngBuffers buffers_;  // kept from image to image
};

}  // namespace

std::unique_ptr<FrameSink> openStillSink(const OutputTarget& target, const VideoFormat& format) {
  return std::make_unique<StillSink>(target, format);
}

std::unique_ptr<FrameSink> openSequenceSink(const OutputTarget& target, const VideoFormat& format) {
  return std::make_unique<SequenceSink>(target, format);
}

std::optional<std::vector<std::uint32_t>> readPng(const fs::path& file, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  return pixels;
}

}  // namespace lumetra
