// Raw frames: the window port's pixels as they are, to a file, a pipe or standard output.
#include "output/output_p.h"

#include <unistd.h>

namespace lumetra {

namespace {

class RawSink final : public FrameSink {
 public:
  explicit RawSink(const OutputTarget& target) {
    if (target.toStdout) {
      if (isatty(STDOUT_FILENO))
        throw HostError("raw frames would go to the terminal; pipe them into a program or give -o FILE");
      file_ = OutputFile::standardOutput();
    } else {
      file_ = std::make_unique<OutputFile>(target.path, target.path.string());
    }
  }
  void writeFrame(std::span<const std::uint32_t> pixels) override { file_->write(std::as_bytes(pixels)); }
  void finish() override { file_->commit(); }
  std::string describe() const override { return file_->what(); }
  bool writesInPlace() const override { return !file_->temporary(); }

 private:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace

std::unique_ptr<FrameSink> openRawSink(const OutputTarget& target) { return std::make_unique<RawSink>(target); }

}  // namespace lumetra
