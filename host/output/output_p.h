// What the sinks of output/ share among themselves: the temporary names they write under and
// the sinks' constructors. Private to output/.
#ifndef LUMETRA_HOST_OUTPUT_P_H
#define LUMETRA_HOST_OUTPUT_P_H

#include "output/output.h"

#include <system_error>

namespace lumetra {

// A sequence pattern must hold exactly one %d conversion, with an optional zero flag and
// width (%d, %4d, %06d); %% stands for itself. Anything else would hand printf a conversion
// it has no argument for.
bool validPattern(const std::string& pattern);
// The name of image n of a pattern that validPattern accepted.
std::string patternName(const std::string& pattern, std::int64_t n);

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file);
// Throws HostError naming `output` when the folder of `file` does not exist.
void requireFolder(const std::filesystem::path& file, const std::string& output);
// The hidden temporary name beside a file: .NAME.partial-PID.
std::filesystem::path temporaryFor(const std::filesystem::path& file);
// Creates and removes a file at temp, so an unwritable place is reported before the long work
// rather than after it. Throws HostError naming `output`.
void probeWritable(const std::filesystem::path& temp, const std::string& output);

// A file being written under a temporary name: commit() renames it into place, destruction
// without commit removes it.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path final) : final_(std::move(final)), temp_(temporaryFor(final_)) {}
  ~PendingFile() {
    if (!committed_) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& final() const { return final_; }
  void commit() {
    std::error_code ec;
    std::filesystem::rename(temp_, final_, ec);
    if (ec) throw HostError("cannot put " + final_.string() + " in place (" + ec.message() + "); check the folder");
    committed_ = true;
  }

 private:
  std::filesystem::path final_, temp_;
  bool committed_ = false;
};

std::unique_ptr<FrameSink> openVideoSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openStillSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openSequenceSink(const OutputTarget& target, const VideoFormat& format);
std::unique_ptr<FrameSink> openRawSink(const OutputTarget& target);

}  // namespace lumetra

#endif
