// `lumetra play` in a real window: a private X server (Xvfb) on a display of its own choosing,
// keys and clicks sent with xdotool, the window grabbed with FFmpeg's x11grab, SDL's dummy
// audio driver in place of a sound card. The scope is there and moves; after "F" it stands
// still; comma shows the settings window; a click on its flash check box lets the picture
// move again; Q quits with status 0.
#include "core/core.h"
#include "hosttest.h"
#include "xtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace lumetra;
using hosttest::quote;
using hosttest::run;

namespace {

using xtest::Child;
using xtest::have;
using xtest::sleepMs;

// 30 s of two loud sines whose frequencies have no small common divisor: the figure never
// comes back to the same picture while the test looks (220 and 331 Hz would repeat every second).
void writeTone(const std::filesystem::path& file) {
  hosttest::writeWav(file, 30LL * kSampleRate, [](std::int64_t i, int channel) {
    const double t = static_cast<double>(i) / kSampleRate;
    return static_cast<std::int16_t>(24000 * std::sin(2 * M_PI * (channel ? 330.37 : 220) * t));
  });
}

using xtest::Grab;

class LiveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb"))
      GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it): the real-window test needs an X server";
    ASSERT_TRUE(have("xdotool")) << "xdotool is missing; run tools/setup";
    ASSERT_TRUE(have("ffmpeg")) << "ffmpeg is missing; run tools/setup";
    display_ = std::make_unique<xtest::Display>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
  }

  // The pointer in the screen's corner, off the window (which opens in the middle): a window
  // opening under it would see it move in, and show the position bar for a while.
  void parkPointer() const { display_->run("xdotool mousemove 0 0"); }

  // The player's window, once its first notice is shown: SDL may make the window anew when it
  // changes its renderer, and a window found before that may be gone. "" when none appeared.
  std::string findPlayerWindow() const {
    if (!xtest::waitFor([&] { return log().find("lumetra: notice ") != std::string::npos; }, 20000)) return "";
    return display_->findWindow("^Lumetra");
  }

  // The window's picture, which must have been grabbed and be width x height.
  Grab grab(const std::string& window, int width, int height) const {
    const Grab g = display_->grab(window, dir_.path());
    EXPECT_EQ(g.failure, "") << "the window could not be grabbed";
    EXPECT_EQ(g.rgb.size(), static_cast<std::size_t>(width) * height * 3) << "the grab is not the window's size";
    return g;
  }

  std::string log() const { return hosttest::readFile(dir_ / "lumetra.log"); }

  hosttest::ScratchDir dir_;
  std::unique_ptr<xtest::Display> display_;
};

TEST_F(LiveWindow, PlayKeysSettingsAndQuit) {
  writeTone(dir_ / "tone.wav");
  parkPointer();
  // Under the sanitizers the player is still checked for bad memory use and undefined
  // behaviour, but not for leaks: the window system's libraries (D-Bus, the GL driver, which
  // is unloaded before the end) keep blocks for the life of the process, and their stacks
  // cannot be told apart from ours. The loop's own leaks are checked by the loop tests.
  Child player({LUMETRA_PROGRAM, "play", (dir_ / "tone.wav").string(), "--size", "640x360"},
               {"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=dummy", "LUMETRA_TRACE_OVERLAY=1",
                "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
               (dir_ / "lumetra.log").string());
  const std::string window = findPlayerWindow();
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << log();
  const auto key = [&](const std::string& k) {
    const auto r = display_->run("xdotool key --window " + window + " " + k);
    ASSERT_EQ(r.status, 0) << r.output;
  };
  // The track's name is shown for the first two seconds; the comparisons start after it.
  sleepMs(2600);

  const Grab a = grab(window, 640, 360);
  sleepMs(400);
  const Grab b = grab(window, 640, 360);
  EXPECT_GT(a.greenPixels(), 500) << "no scope in the window";
  EXPECT_GT(b.greenPixels(), 500) << "no scope in the window";
  EXPECT_FALSE(a == b) << "the scope does not move\n" << log();

  key("F");
  sleepMs(400);
  const Grab c = grab(window, 640, 360);
  sleepMs(1000);
  const Grab d = grab(window, 640, 360);
  EXPECT_GT(c.greenPixels(), 500);
  // Above the bottom's notices ("Flash mode on" goes after two seconds).
  EXPECT_TRUE(c.sameRows(d, 290)) << "after F the picture still moves";

  key("comma");
  sleepMs(500);
  const Grab e = grab(window, 640, 360);
  // Where the overlay drew the flash check box, from its own trace.
  const std::string text = log();
  const auto line = text.find("control 'cbox' 4 \"");
  ASSERT_NE(line, std::string::npos) << "the settings window was not drawn\n" << text;
  const auto at = text.find("\" at ", line);
  int bx = 0, by = 0, bw = 0, bh = 0;
  ASSERT_TRUE(at != std::string::npos &&
              std::sscanf(text.c_str() + at, "\" at %d %d size %d %d", &bx, &by, &bw, &bh) == 4)
      << text;
  EXPECT_GT(e.otherPixels(bx, by, bw, bh), d.otherPixels(bx, by, bw, bh) + 100)
      << "nothing drawn where the flash check box is";

  // The box itself is at the start of the control's frame.
  const auto click = display_->run("xdotool mousemove --window " + window + " " + std::to_string(bx + bh / 2) + " " +
                                   std::to_string(by + bh / 2) + " click 1");
  ASSERT_EQ(click.status, 0) << click.output;
  sleepMs(500);
  const Grab f = grab(window, 640, 360);
  sleepMs(400);
  const Grab g = grab(window, 640, 360);
  EXPECT_FALSE(f == g) << "the click on the flash check box did not release the picture";

  // xdotool may complain that the window went before the key was let go: that is the quit.
  display_->run("xdotool key --window " + window + " q");
  const auto status = player.wait(15000);
  ASSERT_TRUE(status.has_value()) << "Q did not quit\n" << log();
  EXPECT_EQ(*status, 0) << log();
}

// A window made larger is filled by a picture of its new size, and --stats says so, naming
// what draws the window: an X server without a GPU gets SDL's software renderer, not a GL
// that would draw on the processor.
TEST_F(LiveWindow, ResizedWindowIsFilledAndStatsNameTheDrawer) {
  Child player({LUMETRA_PROGRAM, "demo", "--play", "--stats", "--size", "640x360"},
               {"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=dummy", "LUMETRA_TRACE_OVERLAY=1",
                "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
               (dir_ / "lumetra.log").string());
  const std::string window = findPlayerWindow();
  ASSERT_FALSE(window.empty()) << "no window appeared\n" << log();
  sleepMs(500);
  const auto resize = display_->run("xdotool windowsize --sync " + window + " 800 450");
  ASSERT_EQ(resize.status, 0) << resize.output;
  sleepMs(1800);
  const Grab big = grab(window, 800, 450);
  // The scope reaches into the part of the window that the first size did not have.
  int outside = 0;
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x) {
      const auto* p = &big.rgb[(static_cast<std::size_t>(y) * big.width + x) * 3];
      outside += (x >= 640 || y >= 360) && p[1] > 100 && p[0] < 100 && p[2] < 100;
    }
  EXPECT_GT(outside, 20) << "the picture does not fill the resized window\n" << log();
  const std::string text = log();
  EXPECT_NE(text.find("lumetra: 800x450  "), std::string::npos) << "no frame time at the new size\n" << text;
  EXPECT_NE(text.find("(software)"), std::string::npos) << "the window is not drawn by SDL's software renderer\n"
                                                        << text;
  display_->run("xdotool key --window " + window + " q");
  const auto status = player.wait(15000);
  ASSERT_TRUE(status.has_value()) << "Q did not quit\n" << log();
  EXPECT_EQ(*status, 0) << log();
}

// What goes wrong before a window can be shown: one line saying what and what to do, and
// the exit status of the command line.
TEST(LiveCommands, ErrorsAreOneLine) {
  struct Row {
    const char* name;
    std::string command;
    int status;
    const char* says;
  };
  const std::string program = quote(LUMETRA_PROGRAM);
  const Row rows[] = {
      {"missing file", "SDL_AUDIODRIVER=dummy " + program + " play /nonexistent/song.flac", 1, "no such file"},
      {"empty window size", program + " play --size 0x0", 2, "--size"},
      {"capture device that is not there", "SDL_AUDIODRIVER=dummy " + program + " capture --device 'no such device'", 1,
       "--list-devices"},
      {"no display named",
       "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy " + program + " play", 1, "window"},
      {"no display at all",
       "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy " + program + " play", 1,
       "no display"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto out = run(r.command);
    EXPECT_EQ(out.status, r.status) << out.output;
    EXPECT_NE(out.output.find(r.says), std::string::npos) << out.output;
    // Libraries probing for a display may add lines of their own; lumetra says one thing.
    std::size_t ours = 0;
    for (std::size_t at = out.output.find("lumetra"); at != std::string::npos;
         at = out.output.find("\nlumetra", at + 1))
      ++ours;
    EXPECT_EQ(ours, 1u) << out.output;
  }
}

}  // namespace
