// Where output files go: the place an -o names, resolved once (a file written under a
// temporary name and renamed, or a device, FIFO or socket written in place), and the names
// of an image sequence.
#include "output/output_p.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Where the one %d conversion of a valid pattern is: its prefix and suffix in the file name.
struct PatternParts {
  std::string prefix, suffix;
  int width = 0;
  bool zeros = false;
};

std::optional<PatternParts> splitPattern(const std::string& fileName) {
  PatternParts parts;
  bool found = false;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] != '%') {
      (found ? parts.suffix : parts.prefix) += fileName[i];
      continue;
    }
    if (i + 1 < fileName.size() && fileName[i + 1] == '%') {
      (found ? parts.suffix : parts.prefix) += '%';
      ++i;
      continue;
    }
    if (found) return std::nullopt;
    std::size_t j = i + 1;
    while (j < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[j]))) ++j;
    if (j >= fileName.size() || fileName[j] != 'd' || j - i > 4) return std::nullopt;
    const std::string flags = fileName.substr(i + 1, j - i - 1);
    parts.zeros = !flags.empty() && flags[0] == '0';
    parts.width = flags.empty() ? 0 : std::stoi(flags);
    found = true;
    i = j;
  }
  if (!found) return std::nullopt;
  return parts;
}

std::string errorText() { return std::strerror(errno); }

}  // namespace

bool validPattern(const std::string& pattern) {
  const fs::path path(pattern);
  // The folder part holds no conversion: every image goes to one folder.
  if (path.parent_path().string().find('%') != std::string::npos) return false;
  return splitPattern(path.filename().string()).has_value();
}

std::string patternName(const std::string& pattern, std::int64_t n) {
  char name[4096];
  // The pattern was checked by validPattern: one integer conversion and nothing else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(name, sizeof name, pattern.c_str(), static_cast<int>(n));
#pragma GCC diagnostic pop
  return name;
}

std::optional<std::int64_t> patternNumber(const std::string& pattern, const std::string& name) {
  const auto parts = splitPattern(fs::path(pattern).filename().string());
  if (!parts || name.size() <= parts->prefix.size() + parts->suffix.size() || !name.starts_with(parts->prefix) ||
      !name.ends_with(parts->suffix))
    return std::nullopt;
  const std::string digits =
      name.substr(parts->prefix.size(), name.size() - parts->prefix.size() - parts->suffix.size());
  if (digits.size() > 9) return std::nullopt;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const std::int64_t n = std::stoll(digits);
  // Only the name this pattern would give n (so 7.png is not image 7 of %06d.png).
  if (fs::path(patternName(pattern, n)).filename().string() != name) return std::nullopt;
  return n;
}

fs::path folderOf(const fs::path& file) {
  auto folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

fs::path temporaryFor(const fs::path& file) {
  return folderOf(file) / ("." + file.filename().string() + ".partial-" + std::to_string(getpid()));
}

// ---- OutputFile --------------------------------------------------------------------------

OutputFile::OutputFile(const fs::path& path, const std::string& what) : what_(what) {
  // A symbolic link (or a chain of them) is followed to the file it names; the links stay.
  fs::path place = path;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(place.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hops == 40) throw HostError("cannot write " + what + ": its symbolic links go round in a circle; fix the link");
    std::error_code ec;
    const fs::path target = fs::read_symlink(place, ec);
    if (ec) throw HostError("cannot write " + what + " (" + ec.message() + ")");
    place = target.is_absolute() ? target : folderOf(place) / target;
  }

  struct stat st {};
  mode_t mode = 0666;
  bool replaces = false;
  if (stat(place.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      throw HostError(what + " is a folder; give a file name, or FOLDER/ or NAME%06d.png for an image sequence");
    if (S_ISBLK(st.st_mode))
      throw HostError(what + " is a disk device; lumetra writes only files, FIFOs and character devices there");
    if (S_ISSOCK(st.st_mode)) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string& text = place.native();
      if (fd_ < 0 || text.size() >= sizeof address.sun_path) throw HostError("cannot connect to the socket " + what);
      std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
      while (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) {
          checkInterrupt();
          continue;
        }
        throw HostError("cannot connect to the socket " + what + " (" + errorText() + "); is a program listening?");
      }
      final_ = place;
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      // A character device or a FIFO: written in place. A FIFO's open waits for its reader.
      while ((fd_ = open(place.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
        if (errno == EINTR) {
          checkInterrupt();
          continue;
        }
        throw HostError("cannot write " + what + " (" + errorText() + ")");
      }
      final_ = place;
      return;
    }
    mode = st.st_mode & 07777;
    replaces = true;
  } else if (errno != ENOENT) {
    throw HostError("cannot write " + what + " (" + errorText() + "); check the path");
  }

  const fs::path folder = folderOf(place);
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw HostError("cannot write " + what + ": the folder " + folder.string() + " does not exist; create it first");
  final_ = place;
  temp_ = temporaryFor(place);
  unlink(temp_.c_str());  // one left by a process of the same number long gone
  fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) {
    const std::string why = errorText();
    temp_.clear();
    throw HostError("cannot write " + what + " (" + why + "); choose a folder you can write to");
  }
  emergency_ = std::make_unique<EmergencyRemoval>(temp_);
  // The new file keeps the old one's permissions, whatever the umask.
  if (replaces) fchmod(fd_, mode);
}

std::unique_ptr<OutputFile> OutputFile::standardOutput() {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->what_ = "standard output";
  out->fd_ = STDOUT_FILENO;
  out->ownsFd_ = false;
  return out;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && ownsFd_) close(fd_);
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

void OutputFile::write(std::span<const std::byte> bytes) {
  const std::byte* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    // A signal cuts a write to a full pipe short (or makes it fail with EINTR); an interrupt
    // then ends the work here rather than waiting for a reader that may never read.
    checkInterrupt();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE)
      throw HostError("the program reading " + what_ + " stopped reading; nothing more is sent");
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
      throw HostError("cannot write " + what_ + " (" + errorText() + "); is the disk full?");
    if (n <= 0) throw HostError("cannot write " + what_ + " (" + (n < 0 ? errorText() : "nothing was taken") + ")");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  if (fd_ >= 0 && ownsFd_) {
    const int r = close(fd_);
    fd_ = -1;
    if (r != 0) throw HostError("cannot finish " + what_ + " (" + errorText() + "); is the disk full?");
  }
  if (!temp_.empty()) {
    if (rename(temp_.c_str(), final_.c_str()) != 0)
      throw HostError("cannot put " + what_ + " in place (" + errorText() + "); check the folder");
  }
  committed_ = true;
  emergency_.reset();
}

}  // namespace lumetra
