// PNG stills and image sequences, through libpng, and PNGs read back for tests and tools.
#include "output/output_p.h"

#include <png.h>

#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

std::vector<std::uint8_t> toRgb(std::span<const std::uint32_t> pixels) {
  std::vector<std::uint8_t> rgb(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  return rgb;
}

bool writePngFile(const fs::path& file, std::span<const std::uint32_t> pixels, int width, int height, bool fast) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
  const auto rgb = toRgb(pixels);
  const int ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr);
  png_image_free(&image);
  return ok != 0;
}

// ---- PNG still -----------------------------------------------------------------------------

class StillSink final : public FrameSink {
 public:
  StillSink(const OutputTarget& target, const VideoFormat& format) : file_(target.path), format_(format) {
    requireFolder(target.path, target.path.string());
    probeWritable(file_.temp(), target.path.string());
  }
  // The still is the last frame it is given.
  void writeFrame(std::span<const std::uint32_t> pixels) override { frame_.assign(pixels.begin(), pixels.end()); }
  void finish() override {
    if (frame_.empty()) throw HostError("no frame was made for " + file_.final().string());
    if (!writePngFile(file_.temp(), frame_, format_.width, format_.height, false))
      throw HostError("cannot write " + file_.final().string() + "; check the folder and the free space");
    file_.commit();
  }
  std::string describe() const override { return file_.final().string(); }

 private:
  PendingFile file_;
  VideoFormat format_;
  std::vector<std::uint32_t> frame_;
};

// ---- PNG sequence --------------------------------------------------------------------------

class SequenceSink final : public FrameSink {
 public:
  SequenceSink(const OutputTarget& target, const VideoFormat& format)
      : pattern_(target.path.string()), format_(format) {
    const fs::path folder = folderOf(target.path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      // A new folder is made only at the last level, as mkdir would.
      if (!fs::is_directory(folderOf(folder), ec) || !fs::create_directory(folder, ec))
        throw HostError("cannot make the folder " + folder.string() + "; create it first or choose another -o");
      madeFolder_ = folder;
    }
    probeWritable(temporaryFor(patternName(pattern_, 0)), pattern_);
  }
  ~SequenceSink() override {
    if (finished_) return;
    std::error_code ec;
    for (const auto& f : written_) fs::remove(f, ec);
    if (!madeFolder_.empty()) fs::remove(madeFolder_, ec);
  }
  void writeFrame(std::span<const std::uint32_t> pixels) override {
    PendingFile file(patternName(pattern_, next_++));
    if (!writePngFile(file.temp(), pixels, format_.width, format_.height, true))
      throw HostError("cannot write " + file.final().string() + "; check the folder and the free space");
    file.commit();
    written_.push_back(file.final());
  }
  void finish() override { finished_ = true; }
  std::string describe() const override { return pattern_ + " (" + std::to_string(written_.size()) + " images)"; }

 private:
  std::string pattern_;
  VideoFormat format_;
  fs::path madeFolder_;
  std::vector<fs::path> written_;
  std::int64_t next_ = 0;
  bool finished_ = false;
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
