// `lumetra play` as a user meets it, in a real window: a private X server (Xvfb), keys and the
// pointer from xdotool, pictures grabbed with FFmpeg's x11grab, a private PulseAudio server
// with a null sink where the sound itself matters (else SDL's dummy driver). Every wait is for
// a condition, with a generous timeout, so that a loaded machine is slow rather than wrong.
#include "core/core.h"
#include "hosttest.h"
#include "xtest.h"
#ifdef LUMETRA_HAVE_X11
#include "xdnd.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace lumetra;
using hosttest::quote;
using xtest::Grab;
using xtest::sleepMs;
using xtest::waitFor;

namespace {

// Two sines whose frequencies have no small common divisor, so that the figure does not
// come back to the same picture while a test looks.
void writeTone(const std::filesystem::path& file, double seconds, double gain = 1.0) {
  hosttest::writeWav(file, static_cast<std::int64_t>(seconds * kSampleRate), [gain](std::int64_t i, int channel) {
    const double t = static_cast<double>(i) / kSampleRate;
    return static_cast<std::int16_t>(gain * 24000 * std::sin(2 * M_PI * (channel ? 330.37 : 220) * t));
  });
}

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xtest::have("Xvfb"))
      GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it): the real-window tests need an X server";
    ASSERT_TRUE(xtest::have("xdotool")) << "xdotool is missing; run tools/setup";
    ASSERT_TRUE(xtest::have("ffmpeg")) << "ffmpeg is missing; run tools/setup";
    display_ = std::make_unique<xtest::Display>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
  }

  // Starts the player with these arguments; sound through SDL's dummy driver unless env says
  // otherwise; standard input from `input`, or from /dev/null when it is empty. Answers the
  // window, "" when none appeared.
  std::string start(std::vector<std::string> args, std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"},
                    const std::filesystem::path& input = {}) {
    args.insert(args.begin(), LUMETRA_PROGRAM);
    parkPointer();
    // The sanitizers check the player for bad memory use, not for the leaks of the window
    // system's libraries (see window_test.cpp).
    env.push_back("DISPLAY=" + display_->name());
    env.push_back("LUMETRA_TRACE_OVERLAY=1");
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    // No settings file of the machine's user is read.
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    player_ = xtest::Child(args, env, (dir_ / "lumetra.log").string(), input.string());
    return findPlayerWindow();
  }
  // The player's window, once its first picture is drawn: SDL makes the window anew when it
  // changes its renderer from GL to its own (screen.cpp), and the first one found may be gone.
  std::string findPlayerWindow() {
    window_.clear();
    if (waitLog("lumetra: notice ")) window_ = display_->findWindow("^Lumetra");
    return window_;
  }
  // The pointer in the screen's corner, off the window (which opens in the middle): a window
  // opening under it would see it move in, and show the position bar for a while.
  void parkPointer() { display_->run("xdotool mousemove 0 0"); }
  void key(const std::string& k) {
    const auto r = display_->run("xdotool key --window " + window_ + " " + k);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  void pointer(const std::string& command) {
    const auto r = display_->run("xdotool " + command);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  std::string title() const { return display_->windowName(window_); }
  bool waitTitle(const std::string& wanted, int ms = 20000) const {
    return waitFor([&] { return title() == wanted; }, ms);
  }
  bool waitLog(const std::string& wanted, int ms = 20000) const {
    return waitFor([&] { return log().find(wanted) != std::string::npos; }, ms);
  }
  std::string log() const { return hosttest::readFile(dir_ / "lumetra.log"); }
  Grab grab() const { return display_->grab(window_, dir_.path()); }
  void quit() {
    // xdotool may complain that the window went before the key was let go: that is the quit.
    display_->run("xdotool key --window " + window_ + " q");
    const auto status = player_.wait(20000);
    ASSERT_TRUE(status.has_value()) << "Q did not quit\n" << log();
    EXPECT_EQ(*status, 0) << log();
  }
  // Where the overlay last drew something named in its trace: "window \"Lumetra Settings\"",
  // "control 'bttn' 5".
  struct Place {
    int x = -1, y = -1, w = 0, h = 0;
  };
  Place lastPlace(const std::string& what) const {
    const std::string text = log();
    Place p;
    for (auto at = text.find("lumetra: " + what); at != std::string::npos; at = text.find("lumetra: " + what, at + 1)) {
      const auto line = text.substr(at, text.find('\n', at) - at);
      const auto place = line.find(" at ", line.find(what) + what.size());
      if (place != std::string::npos) std::sscanf(line.c_str() + place, " at %d %d size %d %d", &p.x, &p.y, &p.w, &p.h);
    }
    return p;
  }

  hosttest::ScratchDir dir_;
  std::unique_ptr<xtest::Display> display_;
  xtest::Child player_;
  std::string window_;
};

// The title names the file playing, and says when it is paused or stopped; after a stop,
// Space plays the file that was playing, not the first of the list.
TEST_F(PlayerWindow, TitleFollowsTheTrackPauseAndStop) {
  xtest::PulseServer pulse(dir_ / "pulse");
  ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start\n" << pulse.log();
  writeTone(dir_ / "intro.wav", 1.5);
  writeTone(dir_ / "complete.wav", 30);
  ASSERT_FALSE(
      start({"play", (dir_ / "intro.wav").string(), (dir_ / "complete.wav").string(), "--size", "480x270"}, pulse.env())
          .empty())
      << "no window appeared\n"
      << log();
  EXPECT_TRUE(waitTitle("Lumetra: complete")) << "title: " << title() << "\n" << log();
  key("space");
  EXPECT_TRUE(waitTitle("Lumetra: complete (paused)")) << "title: " << title();
  key("space");
  EXPECT_TRUE(waitTitle("Lumetra: complete")) << "title: " << title();
  key("s");
  EXPECT_TRUE(waitTitle("Lumetra: complete (stopped)")) << "title: " << title();
  EXPECT_TRUE(waitLog("lumetra: notice \"Stopped")) << "S showed no notice\n" << log();
  key("space");
  EXPECT_TRUE(waitTitle("Lumetra: complete"))
      << "Space after S did not play the current file again; title: " << title();
  quit();
}

// A paused player keeps its last picture; a stopped one shows what the visualizer draws
// when stopped (its snapshot cleared: the scope shrinks to a point).
TEST_F(PlayerWindow, PauseKeepsThePicture) {
  writeTone(dir_ / "tone.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "tone.wav").string(), "--size", "480x270"}).empty()) << log();
  ASSERT_TRUE(waitFor([&] { return grab().greenPixels() > 500; }, 20000)) << "no scope in the window\n" << log();
  key("space");
  ASSERT_TRUE(waitLog("lumetra: notice \"Paused\"")) << log();
  sleepMs(500);
  const Grab paused = grab();
  EXPECT_GT(paused.greenPixels(), 500) << "pausing blanked the picture";
  sleepMs(700);
  EXPECT_TRUE(grab().sameRows(paused, 200)) << "the picture changes while paused";
  key("s");
  EXPECT_TRUE(waitFor([&] { return grab().greenPixels() < 50; }, 10000)) << "the stopped picture still shows a scope";
  quit();
}

// The settings window is dragged by its title with the pointer, with or without a window
// manager, and its Done button shows that the pointer is over it.
class SettingsWindow : public PlayerWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsWindow, DragsByItsTitleAndShowsHover) {
  const bool windowManager = GetParam();
  xtest::Child wm;
  if (windowManager) {
    if (!xtest::have("openbox"))
      GTEST_SKIP() << "openbox is not installed (tools/setup installs it): no window manager to test under";
    wm = xtest::Child({"openbox"}, {"DISPLAY=" + display_->name(), "HOME=" + dir_.path().string()},
                      (dir_ / "openbox.log").string());
    ASSERT_TRUE(waitFor(
        [&] {
          return display_->run("xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") != std::string::npos;
        },
        20000))
        << "openbox did not start\n"
        << hosttest::readFile(dir_ / "openbox.log");
  }
  writeTone(dir_ / "tone.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "tone.wav").string(), "--size", "640x360"}).empty()) << log();
  key("comma");
  ASSERT_TRUE(waitLog("control 'bttn' 5")) << "the settings window was not drawn\n" << log();
  const Place before = lastPlace("window \"Lumetra Settings\"");
  ASSERT_GE(before.x, 0) << log();

  // Hover: the Done button's shade changes when the pointer is over it. Each move is a
  // pointer warp (an absolute move), as a test or a remote desktop makes them.
  const Place done = lastPlace("control 'bttn' 5");
  pointer("mousemove --window " + window_ + " 5 5");
  sleepMs(400);
  const long away = grab().sum(done.x, done.y, done.w, done.h);
  pointer("mousemove --window " + window_ + " " + std::to_string(done.x + done.w / 2) + " " +
          std::to_string(done.y + done.h / 2));
  EXPECT_TRUE(waitFor([&] { return grab().sum(done.x, done.y, done.w, done.h) > away + 500; }, 5000))
      << "the Done button does not show the pointer over it";

  // Drag by the title bar, in steps, and let go.
  const int fromX = before.x + 40, fromY = before.y + 8;
  pointer("mousemove --window " + window_ + " " + std::to_string(fromX) + " " + std::to_string(fromY));
  sleepMs(200);
  pointer("mousedown 1");
  for (int step = 1; step <= 4; ++step) {
    sleepMs(150);
    pointer("mousemove --window " + window_ + " " + std::to_string(fromX - 20 * step) + " " +
            std::to_string(fromY - 15 * step));
  }
  sleepMs(200);
  pointer("mouseup 1");
  EXPECT_TRUE(waitFor(
      [&] {
        const Place after = lastPlace("window \"Lumetra Settings\"");
        return after.x == before.x - 80 && after.y == before.y - 60;
      },
      5000))
      << "the settings window did not follow the pointer\n"
      << log();
  quit();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, SettingsWindow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WindowManager" : "NoWindowManager"; });

// Without a window manager nothing answers the request for fullscreen: the window keeps its
// size, and so must the picture, the settings window and the list of keys.
TEST_F(PlayerWindow, LayoutFollowsTheWindowWhenFullscreenIsRefused) {
  writeTone(dir_ / "tone.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "tone.wav").string(), "--size", "640x360"}).empty()) << log();
  ASSERT_TRUE(waitFor([&] { return grab().greenPixels() > 500; }, 20000)) << log();
  key("F11");
  sleepMs(1000);
  const auto [width, height] = display_->windowSize(window_);
  key("comma");
  ASSERT_TRUE(waitLog("control 'bttn' 5")) << log();
  const Place settings = lastPlace("window \"Lumetra Settings\"");
  EXPECT_NEAR(settings.x + settings.w / 2, width / 2, 2) << "the settings window is not in the middle of the window";
  EXPECT_NEAR(settings.y + settings.h / 2, height / 2, 2) << "the settings window is not in the middle of the window";
  const long before = grab().otherPixels(width - 120, 20, 100, 100);
  key("h");
  // The list of keys stands at the right edge of the window.
  EXPECT_TRUE(waitFor([&] { return grab().otherPixels(width - 120, 20, 100, 100) > before + 150; }, 5000))
      << "the list of keys is not at the right edge of the " << width << "x" << height << " window";
  quit();
}

// With no sound output the player says so in one line and plays silently at the sound's
// pace; what the sound libraries say about it is not shown.
TEST_F(PlayerWindow, NoSoundDeviceGivesOneLineAndPlaysOnTheClock) {
  writeTone(dir_ / "first.wav", 2);
  writeTone(dir_ / "second.wav", 30);
  std::ofstream(dir_ / "client.conf") << "autospawn = no\n";
  // No PulseAudio (its server is not there and is not started), no sound card for ALSA.
  ASSERT_FALSE(start({"play", (dir_ / "first.wav").string(), (dir_ / "second.wav").string(), "--size", "480x270"},
                     {"SDL_AUDIODRIVER=", "PULSE_SERVER=unix:" + (dir_ / "no-such-socket").string(),
                      "PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string(), "AUDIODEV=/nonexistent"})
                   .empty())
      << "no window appeared\n"
      << log();
  const auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return grab().greenPixels() > 500; }, 20000)) << "no picture\n" << log();
  const Grab a = grab();
  sleepMs(300);
  EXPECT_FALSE(grab() == a) << "the picture does not move";
  ASSERT_TRUE(waitTitle("Lumetra: second")) << "the second file never started; title " << title() << "\n" << log();
  // The first file lasts 2 seconds of the clock: not over before that.
  EXPECT_GT(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(1500));
  quit();
  std::vector<std::string> lines;
  std::stringstream in(log());
  // Every line but the overlay's trace.
  const char* const kTrace[] = {"lumetra: notice ", "lumetra: control ", "lumetra: window ", "lumetra: bar "};
  for (std::string line; std::getline(in, line);)
    if (std::none_of(std::begin(kTrace), std::end(kTrace), [&](const char* t) { return line.rfind(t, 0) == 0; }))
      lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << log();
  EXPECT_EQ(lines[0].rfind("lumetra: no sound output", 0), 0u) << lines[0];
}

// Stopped, the player draws only when something changes: --stats counts the pictures.
TEST_F(PlayerWindow, StoppedPlayerDoesNotRedraw) {
  writeTone(dir_ / "short.wav", 1);
  ASSERT_FALSE(start({"play", (dir_ / "short.wav").string(), "--size", "480x270", "--stats"}).empty()) << log();
  ASSERT_TRUE(waitLog("lumetra: notice \"Stopped")) << "the file did not end\n" << log();
  // The notice fades after two seconds; from then on nothing changes.
  sleepMs(3000);
  const std::size_t from = log().size();
  sleepMs(3000);
  const std::string later = log().substr(from);
  int lines = 0;
  std::stringstream in(later);
  for (std::string line; std::getline(in, line);) {
    int w = 0, h = 0, frames = 0;
    if (std::sscanf(line.c_str(), "lumetra: %dx%d  %d frames/s", &w, &h, &frames) != 3) continue;
    ++lines;
    EXPECT_LE(frames, 2) << "the stopped player keeps drawing: " << line;
  }
  EXPECT_GE(lines, 1) << "no statistics while stopped\n" << log();
  quit();
}

// C and F are the visualizer's keys; the player says what they did.
TEST_F(PlayerWindow, ColourAndFlashKeysGiveNotices) {
  writeTone(dir_ / "tone.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "tone.wav").string(), "--size", "480x270"}).empty()) << log();
  ASSERT_TRUE(waitLog("lumetra: notice \"tone\"")) << log();
  key("c");
  EXPECT_TRUE(waitLog("lumetra: notice \"Colour mode off\"")) << log();
  key("f");
  EXPECT_TRUE(waitLog("lumetra: notice \"Flash mode on\"")) << log();
  key("c");
  EXPECT_TRUE(waitLog("lumetra: notice \"Colour mode on\"")) << log();
  quit();
}

// The sound itself, as a private PulseAudio server's null sink hears it: the volume keys and
// mute change it, --volume sets where it starts.
TEST_F(PlayerWindow, VolumeKeysAndMuteChangeWhatIsHeard) {
  xtest::PulseServer pulse(dir_ / "pulse");
  ASSERT_TRUE(pulse.ready()) << "the private PulseAudio server did not start\n" << pulse.log();
  if (!xtest::have("parec")) GTEST_SKIP() << "parec is not installed (tools/setup installs pulseaudio-utils)";
  writeTone(dir_ / "tone.wav", 60, 0.5);
  ASSERT_FALSE(
      start({"play", (dir_ / "tone.wav").string(), "--size", "320x180", "--volume", "90"}, pulse.env()).empty())
      << log();
  // The loudness of what the sink plays over about a second, as the RMS of its samples. parec
  // may take a while to start on a loaded machine: a recording of too little is made again.
  const auto loudness = [&] {
    const auto file = dir_ / "heard.raw";
    for (int attempt = 0; attempt < 4; ++attempt) {
      hosttest::run(
          pulse.withEnv("timeout 2.5 parec --device=lumetra_test.monitor --format=s16le --rate=44100 "
                        "--channels=2 --raw > " +
                        quote(file.string())));
      const std::string bytes = hosttest::readFile(file);
      const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
      const std::size_t n = bytes.size() / 2;
      if (n < 2 * kSampleRate / 2) continue;  // less than half a second
      double sum = 0;
      // The second half: the first may still hold what played before the key.
      for (std::size_t i = n / 2; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
      return std::sqrt(sum / static_cast<double>(n - n / 2));
    }
    return -1.0;
  };
  ASSERT_TRUE(waitLog("lumetra: notice \"tone\"")) << log();
  const double at90 = loudness();
  // 24000 x 0.5 full scale, at 0.9 cubed: about 6200 RMS.
  EXPECT_GT(at90, 3000) << "nothing heard at --volume 90\n" << log() << pulse.log();
  for (int i = 0; i < 4; ++i) key("9");
  ASSERT_TRUE(waitLog("lumetra: notice \"Volume 70%\"")) << log();
  const double at70 = loudness();
  // (0.7 / 0.9) cubed: about 0.47 of the loudness.
  EXPECT_GT(at70, at90 * 0.3);
  EXPECT_LT(at70, at90 * 0.65);
  key("m");
  ASSERT_TRUE(waitLog("lumetra: notice \"Mute on\"")) << log();
  EXPECT_LT(loudness(), 50) << "muted, and still heard";
  quit();
}

// Sound from standard input, named by its tags.
TEST_F(PlayerWindow, StandardInputNamedByItsTags) {
  ASSERT_TRUE(hosttest::makeSound(dir_ / "tagged.flac", "aevalsrc=0.7*sin(2*PI*220*t)|0.7*sin(2*PI*330.37*t):d=20",
                                  "-metadata title=Night -metadata artist=Band"));
  ASSERT_FALSE(start({"play", "-", "--size", "320x180"}, {"SDL_AUDIODRIVER=dummy"}, dir_ / "tagged.flac").empty())
      << log();
  EXPECT_TRUE(waitTitle("Lumetra: Band - Night")) << "title: " << title() << "\n" << log();
  EXPECT_TRUE(waitFor([&] { return grab().greenPixels() > 100; }, 10000)) << "no scope\n" << log();
  quit();
}

// Moving the pointer shows the position bar; a click on it seeks there.
TEST_F(PlayerWindow, PositionBarSeeksWhereClicked) {
  writeTone(dir_ / "tone.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "tone.wav").string(), "--size", "480x270"}).empty()) << log();
  ASSERT_TRUE(waitLog("lumetra: notice \"tone\"")) << log();
  pointer("mousemove --window " + window_ + " 100 100");
  ASSERT_TRUE(waitLog("lumetra: bar at ")) << "no position bar after the pointer moved\n" << log();
  const Place bar = lastPlace("bar");
  // Three quarters along: 22.5 s of the 30, shown rounded as 0:23 (or a frame later).
  pointer("mousemove --window " + window_ + " " + std::to_string(bar.x + bar.w * 3 / 4) + " " +
          std::to_string(bar.y + bar.h / 2) + " click 1");
  EXPECT_TRUE(waitFor(
      [&] {
        const auto l = log();
        return l.find("notice \"0:22\"") != std::string::npos || l.find("notice \"0:23\"") != std::string::npos;
      },
      10000))
      << log();
  quit();
}

// Files dropped on the window as a file manager drops them (XDND): the first plays at once,
// the others join the end of the list and follow it.
TEST_F(PlayerWindow, DroppedFilesPlayAtOnceAndJoinTheList) {
#ifndef LUMETRA_HAVE_X11
  GTEST_SKIP() << "built without Xlib's headers (libx11-dev): no drag source to drop files with";
#else
  writeTone(dir_ / "first.wav", 30);
  writeTone(dir_ / "dropped one.wav", 1.5);
  writeTone(dir_ / "dropped-two.wav", 30);
  ASSERT_FALSE(start({"play", (dir_ / "first.wav").string(), "--size", "480x270"}).empty()) << log();
  ASSERT_TRUE(waitTitle("Lumetra: first")) << "title: " << title() << "\n" << log();
  const std::string problem =
      xtest::dropFiles(display_->name(), std::stoul(window_),
                       {(dir_ / "dropped one.wav").string(), (dir_ / "dropped-two.wav").string()});
  ASSERT_EQ(problem, "") << log();
  EXPECT_TRUE(waitTitle("Lumetra: dropped one")) << "the first dropped file did not start; title: " << title() << "\n"
                                                 << log();
  EXPECT_TRUE(waitTitle("Lumetra: dropped-two"))
      << "the second dropped file did not follow the first; title: " << title() << "\n"
      << log();
  quit();
#endif
}

}  // namespace
