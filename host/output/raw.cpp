// Raw frames: the window port's pixels as they are, to a file or standard output.
#include "output/output_p.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumetra {

namespace {

class RawSink final : public FrameSink {
 public:
  RawSink(const OutputTarget& target) {
    if (target.toStdout) {
      if (isatty(STDOUT_FILENO))
        throw HostError("raw frames would go to the terminal; pipe them into a program or give -o FILE");
      fd_ = STDOUT_FILENO;
      return;
    }
    requireFolder(target.path, target.path.string());
    file_.emplace(target.path);
    owned_ = std::fopen(file_->temp().c_str(), "wb");
    if (!owned_)
      throw HostError("cannot write " + target.path.string() + " (" + std::strerror(errno) +
                      "); choose a folder you can write to");
    fd_ = fileno(owned_);
  }
  ~RawSink() override {
    if (owned_) std::fclose(owned_);
  }
  void writeFrame(std::span<const std::uint32_t> pixels) override {
    const auto* p = reinterpret_cast<const char*>(pixels.data());
    std::size_t left = pixels.size_bytes();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE)
        throw HostError("the program reading the raw frames stopped reading; nothing more is sent");
      if (n <= 0) throw HostError(std::string("cannot write the raw frames (") + std::strerror(errno) + ")");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void finish() override {
    if (!file_) return;
    const int r = std::fclose(owned_);
    owned_ = nullptr;
    if (r != 0) throw HostError("cannot finish " + file_->final().string() + "; is the disk full?");
    file_->commit();
  }
  std::string describe() const override { return file_ ? file_->final().string() : "standard output"; }

 private:
  std::optional<PendingFile> file_;
  std::FILE* owned_ = nullptr;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<FrameSink> openRawSink(const OutputTarget& target) { return std::make_unique<RawSink>(target); }

}  // namespace lumetra
