// `lumetra render` interrupted: on SIGINT, SIGTERM or SIGHUP the render stops at the next
// frame, removes everything it wrote, says so in one line and exits with 128 + the signal; a
// second Ctrl-C ends it at once, still leaving no file under the output's name; an older
// image sequence in the output folder stays as it was.
#include "hosttest.h"
#include "xtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using hosttest::ScratchDir;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = LUMETRA_PROGRAM;

// lumetra with these arguments, what it prints into the log.
xtest::Child render(std::vector<std::string> args, const fs::path& log) {
  args.insert(args.begin(), kProgram);
  return xtest::Child(args, {}, log.string());
}

int exitStatus(xtest::Child& child) { return child.wait(30000).value_or(-1); }

// Two minutes of sound: far more than a render gets through before it is interrupted.
void makeLongInput(const fs::path& file) {
  ASSERT_TRUE(hosttest::makeSound(file, "sine=frequency=441:sample_rate=44100:duration=120", "-ac 2"));
}

// Whether something in `folder` (a temporary, a hidden staging folder) holds data yet.
bool writing(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(".") && e.is_regular_file(ec) && e.file_size(ec) > 0) return true;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().string().find(".lumetra-partial-") != std::string::npos && e.is_regular_file(ec)) return true;
  return false;
}

struct Row {
  const char* name;
  int signal;
  const char* output;  // in the scratch folder
  const char* format;  // --format, or ""
  bool olderSequence;  // the output folder holds three images of an earlier run
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class InterruptTest : public ::testing::TestWithParam<Row> {};

TEST_P(InterruptTest, StopsRemovesWhatItWroteAndSaysSo) {
  const Row& row = GetParam();
  ScratchDir dir;
  makeLongInput(dir / "in.wav");
  fs::create_directory(dir / "work");
  const fs::path work = dir / "work";
  if (row.olderSequence) {
    fs::create_directory(work / "frames");
    for (const char* name : {"000000.png", "000001.png", "000002.png"}) std::ofstream(work / "frames" / name) << name;
  }
  const auto before = ScratchDir::namesOf(work);
  std::vector<std::string> args{"render", (dir / "in.wav").string(), "-o", (work / row.output).string(), "--size",
                                "640x360"};
  if (*row.format) args.insert(args.end(), {"--format", row.format});
  auto child = render(args, dir / "err.log");
  ASSERT_TRUE(xtest::waitFor([&] { return writing(work); }, 30000))
      << "the render never started writing: " << hosttest::readFile(dir / "err.log");
  xtest::sleepMs(300);
  kill(child.pid(), row.signal);
  const int status = exitStatus(child);
  EXPECT_EQ(status, 128 + row.signal) << hosttest::readFile(dir / "err.log");
  EXPECT_EQ(hosttest::readFile(dir / "err.log"),
            "lumetra: interrupted; " + (work / row.output).string() + " was not written\n");
  EXPECT_EQ(ScratchDir::namesOf(work), before) << "everything the run wrote is gone";
  if (row.olderSequence) {
    EXPECT_EQ(ScratchDir::namesOf(work / "frames"),
              (std::vector<std::string>{"000000.png", "000001.png", "000002.png"}));
    EXPECT_EQ(hosttest::readFile(work / "frames" / "000001.png"), "000001.png") << "the older images are as they were";
  }
}

const Row kRows[] = {
    {"ctrl_c_during_an_mp4", SIGINT, "out.mp4", "", false},
    {"term_during_a_new_sequence", SIGTERM, "frames/", "", false},
    {"hangup_during_a_sequence_over_an_older_one", SIGHUP, "frames/", "", true},
    {"ctrl_c_during_raw_frames_to_a_file", SIGINT, "frames.raw", "rawvideo", false},
};

INSTANTIATE_TEST_SUITE_P(Interrupt, InterruptTest, ::testing::ValuesIn(kRows),
                         [](const auto& i) { return std::string(i.param.name); });

// An interrupt stops a batch of inputs as a whole: the file being written goes, the ones done
// before it stay, and the line says which.
TEST(Interrupt, ABatchStopsWholeAndKeepsWhatItFinished) {
  ScratchDir dir;
  ASSERT_TRUE(hosttest::makeSound(dir / "short.wav", "sine=frequency=441:sample_rate=44100:duration=1", "-ac 2"));
  makeLongInput(dir / "long.wav");
  fs::create_directory(dir / "work");
  const fs::path work = dir / "work";
  auto child = render({"render", (dir / "short.wav").string(), (dir / "long.wav").string(),
                       (dir / "never.wav").string(), "-o", (work / "{name}.mp4").string(), "--size", "640x360", "-q"},
                      dir / "err.log");
  ASSERT_TRUE(xtest::waitFor([&] { return fs::exists(work / "short.mp4") && writing(work); }, 30000))
      << hosttest::readFile(dir / "err.log");
  xtest::sleepMs(300);
  kill(child.pid(), SIGINT);
  EXPECT_EQ(exitStatus(child), 130) << hosttest::readFile(dir / "err.log");
  EXPECT_EQ(hosttest::readFile(dir / "err.log"),
            "lumetra: interrupted; " + (work / "long.mp4").string() +
                " was not written; finished before it: " + (work / "short.mp4").string() + "\n");
  EXPECT_EQ(ScratchDir::namesOf(work), std::vector<std::string>{"short.mp4"});
}

TEST(Interrupt, ASecondCtrlCEndsAtOnceWithNoFileUnderTheOutputsName) {
  ScratchDir dir;
  makeLongInput(dir / "in.wav");
  fs::create_directory(dir / "work");
  auto child =
      render({"render", (dir / "in.wav").string(), "-o", (dir / "work" / "out.mp4").string()}, dir / "err.log");
  ASSERT_TRUE(xtest::waitFor([&] { return writing(dir / "work"); }, 30000)) << hosttest::readFile(dir / "err.log");
  kill(child.pid(), SIGINT);
  kill(child.pid(), SIGINT);
  EXPECT_EQ(exitStatus(child), 130);
  EXPECT_TRUE(ScratchDir::namesOf(dir / "work").empty()) << "neither out.mp4 nor its temporary";
}

TEST(Interrupt, AWriteBlockedOnAFifoIsInterruptedToo) {
  ScratchDir dir;
  makeLongInput(dir / "in.wav");
  const auto fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that opens the FIFO and never reads: the render fills the pipe and waits.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto child =
      render({"render", (dir / "in.wav").string(), "-o", fifo.string(), "--format", "rawvideo", "--size", "640x360"},
             dir / "err.log");
  xtest::sleepMs(1500);
  kill(child.pid(), SIGINT);
  EXPECT_EQ(exitStatus(child), 130) << hosttest::readFile(dir / "err.log");
  const std::string said = hosttest::readFile(dir / "err.log");
  EXPECT_EQ(said.rfind("lumetra: interrupted after ", 0), 0u) << said;
  EXPECT_NE(said.find(" frames to " + fifo.string()), std::string::npos) << said;
  struct stat st {};
  lstat(fifo.c_str(), &st);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still a FIFO";
  close(reader);
}

}  // namespace
