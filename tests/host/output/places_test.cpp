// Where outputs go: a file is replaced only when complete, through a temporary beside it; a
// character device, a FIFO or a socket is written in place, in order, and stays what it was;
// a symbolic link is followed and stays; a folder is never taken for a file; an image
// sequence replaces an older one as a whole and touches nothing else in its folder.
#include "output/output.h"
#include "hosttest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

using namespace lumetra;
using hosttest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Every test here renders at 64x48, so one raw frame is 64 × 48 × 4 = 12288 bytes, the unit that
// rawBytes and the FIFO and socket checks count in.
const VideoFormat kFormat{64, 48, 10};

// Each pixel index is scrambled by one multiply, then n is added and the top byte masked to 0, so
// neighbouring pixels and successive frames differ and a wrong order or a dropped frame shows up
// in an exact comparison.
std::vector<std::uint32_t> frame(int n) {
  std::vector<std::uint32_t> f(std::size_t(kFormat.width) * kFormat.height);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = std::uint32_t(i * 2654435761u + n) & 0x00FFFFFF;
  return f;
}

// Writes n frames to the output and finishes it.
void render(const std::string& output, const std::string& format, int n, bool lossless = false) {
  // Frames 0 to n-1 go in in order; only the call to finish completes the output, as the
  // unfinished-sequence test below depends on.
  auto sink = openSink(parseOutput(output, format, lossless), kFormat);
  for (int i = 0; i < n; ++i) sink->writeFrame(frame(i));
  sink->finish();
}

// This is the exact byte stream a rawvideo output of render(..., n) should carry: the frames'
// words in memory order, back to back, e.g. n = 2 gives 24576 bytes.
std::string rawBytes(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    const auto f = frame(i);
    bytes.append(reinterpret_cast<const char*>(f.data()), f.size() * 4);
  }
  return bytes;
}

// The loop ends only when read returns 0 or -1, that is, once every writer has closed, so the
// reader futures finish only after the sink lets go of the pipe or socket.
std::string readAll(int fd) {
  std::string got;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
  return got;
}

// lstat does not follow a link, so a symbolic link reports S_IFLNK; if lstat fails, st stays
// zeroed and the result is 0, which matches no expected type.
mode_t typeOf(const fs::path& p) {
  struct stat st {};
  lstat(p.c_str(), &st);
  return st.st_mode & S_IFMT;
}

TEST(Places, ACharacterDeviceIsWrittenInPlaceAndStaysADevice) {
  ScratchDir dir;
  const auto device = dir / "mynull";
  // The null device's numbers, made under a name of our own: the test never writes the
  // machine's /dev/null, which a faulty player would replace.
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root here";
  // The first pass writes rawvideo straight to the device; the second writes an MP4 through a link
  // named mynull.mp4, since the output kind comes from the extension, not from what the path is.
  for (const char* format : {"rawvideo", ""}) {
    const std::string output = std::string(format).empty() ? (dir / "mynull.mp4").string() : device.string();
    if (std::string(format).empty()) fs::create_symlink(device, output);
    render(output, format, 3);
    // Checked after each pass: writing in place must not swap the device for a regular file.
    EXPECT_EQ(typeOf(device), mode_t(S_IFCHR)) << "still the device";
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"mynull", "mynull.mp4"})) << "no temporary, no file beside it";
}

TEST(Places, AFifoIsWrittenInOrderToItsReader) {
  ScratchDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    const char* format;
    std::string output;
    const char* codec;  // what a reader of the pipe gets
    bool lossless;
  } rows[] = {
      {"raw frames", "rawvideo", fifo.string(), "", false},
      {"an MP4, as fragments", "", (dir / "pipe.mp4").string(), "h264", false},
      {"a MOV file, as fragments", "", (dir / "pipe.mov").string(), "prores", false},
      {"WebM", "", (dir / "pipe.webm").string(), "vp9", false},
      {"a GIF", "", (dir / "pipe.gif").string(), "gif", false},
      {"lossless Matroska", "", (dir / "pipe.mkv").string(), "ffv1", true},
  };
  // Each link gives parseOutput an extension that picks a container, while the bytes still go into
  // the one FIFO.
  for (const char* link : {"pipe.mp4", "pipe.mov", "pipe.webm", "pipe.gif", "pipe.mkv"})
    fs::create_symlink(fifo, dir / link);
  for (const auto& r : rows) {
    // The reader is started before render, because opening a FIFO for writing waits until
    // something has it open for reading.
    auto reader = std::async(std::launch::async, [&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      std::string got = readAll(fd);
      close(fd);
      return got;
    });
    render(r.output, r.format, 3, r.lossless);
    // After 30 seconds a writer is opened and closed at once, which hands the stuck reader an end
    // of file so reader.get() returns instead of hanging the suite.
    if (reader.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << r.name << ": the reader of the FIFO got nothing";
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
    }
    const std::string got = reader.get();
    if (std::string(r.format) == "rawvideo") {
      EXPECT_EQ(got, rawBytes(3)) << r.name;
    } else {
      const auto copy = dir / "copy";
      // The piped bytes are copied to a regular file so ffprobe can count them; three frames in
      // must give three decodable frames out.
      std::ofstream(copy, std::ios::binary) << got;
      EXPECT_EQ(
          hosttest::probe(copy, "-count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames"),
          std::string(r.codec) + ",3\n")
          << r.name << ": a reader of the pipe gets a video it can play";
      fs::remove(copy);
    }
    EXPECT_EQ(typeOf(fifo), mode_t(S_IFIFO)) << r.name;
  }
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"pipe", "pipe.gif", "pipe.mkv", "pipe.mov", "pipe.mp4", "pipe.webm"}));
}

TEST(Places, ASocketIsConnectedToAndWrittenInOrder) {
  ScratchDir dir;
  const auto path = dir / "sock";
  // The listener is bound and listening before render runs, so the sink has something to connect
  // to at the socket's path.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  auto reader = std::async(std::launch::async, [&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::string got = readAll(fd);
    close(fd);
    return got;
  });
  render(path.string(), "rawvideo", 2);
  if (reader.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "nothing connected to the socket";
    // A throwaway connection releases a blocked accept; readAll then sees an immediate end and the
    // comparison fails, not hangs.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);  // lets the reader go
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  }
  EXPECT_EQ(reader.get(), rawBytes(2));
  // Closed only after get, so accept has had its chance to run.
  close(listener);
  EXPECT_EQ(typeOf(path), mode_t(S_IFSOCK));
}

TEST(Places, ALinkIsFollowedAndItsFileReplacedWhileTheLinkStays) {
  ScratchDir dir;
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real" / "still.png") << "an older picture";
  // An unusual mode, so that the later check shows the replacement copied it instead of taking a
  // default.
  fs::permissions(dir / "real" / "still.png", fs::perms(0640));
  fs::create_symlink("real/still.png", dir / "link.png");
  // The target real/new.png does not exist yet, so this link dangles until render makes its file.
  fs::create_symlink("real/new.png", dir / "dangling.png");
  render((dir / "link.png").string(), "", 1);
  render((dir / "dangling.png").string(), "", 1);
  EXPECT_EQ(typeOf(dir / "link.png"), mode_t(S_IFLNK));
  EXPECT_EQ(typeOf(dir / "dangling.png"), mode_t(S_IFLNK));
  int w = 0, h = 0;
  EXPECT_EQ(readPng(dir / "real" / "still.png", w, h), frame(0)) << "the file the link names is replaced";
  EXPECT_EQ(readPng(dir / "real" / "new.png", w, h), frame(0)) << "a dangling link's file is made";
  EXPECT_EQ(fs::status(dir / "real" / "still.png").permissions() & fs::perms::all, fs::perms(0640))
      << "the replaced file keeps its permissions";
  EXPECT_EQ(ScratchDir::namesOf(dir / "real"), (std::vector<std::string>{"new.png", "still.png"}));
}

TEST(Places, AFolderIsNeverTakenForAFile) {
  ScratchDir dir;
  for (const char* name : {"out.mp4", "still.png", "frames.raw"}) {
    // A folder with a file inside stands where the output file would go; render must refuse with
    // "is a folder" and leave keep untouched.
    fs::create_directory(dir / name);
    std::ofstream(dir / name / "keep") << "mine";
    try {
      render((dir / name).string(), std::string(name) == "frames.raw" ? "rawvideo" : "", 1);
      ADD_FAILURE() << name << " was written";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ScratchDir::namesOf(dir / name), std::vector<std::string>{"keep"}) << name;
  }
}

TEST(Places, ASequenceReplacesAnOlderOneAndNothingElse) {
  ScratchDir dir;
  // The first run leaves 000000.png to 000029.png; the shorter second run must remove 000012 to
  // 000029 but keep the three files added in between.
  render((dir / "frames/").string(), "", 30);
  std::ofstream(dir / "frames" / "notes.txt") << "mine";
  std::ofstream(dir / "frames" / "7.png") << "not of the pattern";
  std::ofstream(dir / "frames" / "0000012.png") << "seven digits: not of the pattern either";
  render((dir / "frames/").string(), "", 12);
  std::vector<std::string> want;
  for (int n = 0; n < 12; ++n)
    want.push_back(std::string(6 - std::to_string(n).size(), '0') + std::to_string(n) + ".png");
  want.push_back("0000012.png");
  want.push_back("7.png");
  want.push_back("notes.txt");
  // Sorted because namesOf lists the folder in sorted order.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ScratchDir::namesOf(dir / "frames"), want);
  int w = 0, h = 0;
  EXPECT_EQ(readPng(dir / "frames" / "000011.png", w, h), frame(11));
}

TEST(Places, AnUnfinishedSequenceLeavesTheOlderOneAsItWas) {
  ScratchDir dir;
  render((dir / "f%03d.png").string(), "", 5);
  const auto before = dir.names();
  {
    // The sink is destroyed at the end of the block without finish, i.e. given up.
    auto sink = openSink(parseOutput((dir / "f%03d.png").string(), ""), kFormat);
    // Frames 100 to 107 differ from the older 0 to 4, so any overwrite would change f004.png.
    for (int i = 0; i < 8; ++i) sink->writeFrame(frame(100 + i));
  }
  EXPECT_EQ(dir.names(), before);
  int w = 0, h = 0;
  EXPECT_EQ(readPng(dir / "f004.png", w, h), frame(4));
}

}  // namespace
