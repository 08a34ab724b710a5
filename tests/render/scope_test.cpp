// The scope's pixels and flash mode through the real bundle.
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "render_fixture.h"

namespace lumetra::test {
namespace {

using ScopeTest = RenderTest;

// Every point of a zero snapshot is (0, 0), so all 511 segments cover the top-left pixel only. The
// rect is 50 rows by 80 columns.
TEST_F(ScopeTest, ZeroSnapshotIsBlackWithOneGreenPixelAtTheTopLeft) {
  const Rect rect = {0, 0, 50, 80};
  Window window(rect);
  ASSERT_EQ(show(window.port(), rect), noErr);
  ASSERT_EQ(render(Snapshot::Zero()), noErr);
  std::vector<UInt32> expected(50 * 80, kBlack);
  expected[0] = kGreen;
  EXPECT_TRUE(SameImage(window.region(rect), expected, 80));
}

// On a 300 by 200 world the ramp's first point is column 0, row 200, because channel 1 entry 511
// holds 255. Its last point is column 300, row 0.
TEST_F(ScopeTest, RisingRampRunsFromBottomLeftToTopRight) {
  const Rect rect = {0, 0, 200, 300};
  Window window(rect);
  ASSERT_EQ(show(window.port(), rect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  // Channel 1 is read backwards, so the first point is low on the left and the last high on
  // the right; every green pixel lies on the diagonal between them.
  int greens = 0;
  // Every pixel must be green or black, and every green one must lie within two rows of the line v
  // = 200 - h * 2/3.
  for (int v = 0; v < 200; ++v)
    for (int h = 0; h < 300; ++h) {
      const UInt32 p = window.at(h, v);
      ASSERT_TRUE(p == kGreen || p == kBlack) << h << "," << v;
      if (p != kGreen) continue;
      ++greens;
      const double onDiagonal = 200.0 - h * 200.0 / 300.0;
      EXPECT_LE(std::fabs(v - onDiagonal), 2.0) << h << "," << v;
    }
  // A connected line across 300 columns needs roughly one pixel per column, so 250 is a loose
  // lower bound.
  EXPECT_GT(greens, 250);
  // It starts at the bottom-left corner (its first points lie on row 200, just outside) and
  // ends at the top-right one.
  EXPECT_TRUE(window.at(0, 199) == kGreen || window.at(1, 199) == kGreen || window.at(1, 198) == kGreen);
  EXPECT_EQ(window.at(299, 0), kGreen);
  EXPECT_EQ(window.at(0, 0), kBlack);
  EXPECT_EQ(window.at(299, 199), kBlack);
}

// Each case puts every point at one constant sample pair, so the scope draws at most one green
// pixel. That pixel is -1, -1 when the scaled sample falls on or past the world's edge.
TEST_F(ScopeTest, SamplesMapToTheDocumentedColumnsAndRows) {
  struct Case {
    const char* name;
    int width, height;
    UInt8 channel0, channel1;
    int h, v;  // the one green pixel; -1 when it falls outside the world
  };
  // At width 300, sample 254 gives column 298, while 255 gives 300 and draws nothing visible. At
  // width 1023, sample 255 is expected at column 1022.
  const Case cases[] = {
      {"width 595, sample 27", 595, 4, 27, 0, 62, 0},    {"width 1023, sample 255", 1023, 4, 255, 0, 1022, 0},
      {"width 300, sample 255", 300, 4, 255, 0, -1, -1}, {"width 300, sample 254", 300, 4, 254, 0, 298, 0},
      {"height 595, sample 27", 4, 595, 0, 27, 0, 62},   {"height 200, sample 255", 4, 200, 0, 255, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One column and row more than the world on each side: the window shows any stray store.
    const Rect bounds = {-1, -1, static_cast<SInt16>(c.height + 1), static_cast<SInt16>(c.width + 1)};
    Window window(bounds);
    const Rect rect = {0, 0, static_cast<SInt16>(c.height), static_cast<SInt16>(c.width)};
    ASSERT_EQ(show(window.port(), rect), noErr);
    ASSERT_EQ(render(Snapshot::Constant(c.channel0, c.channel1)), noErr);
    // The loop covers the one-pixel border as well as the world itself.
    for (int v = -1; v <= c.height; ++v)
      for (int h = -1; h <= c.width; ++h) {
        const bool inside = v >= 0 && v < c.height && h >= 0 && h < c.width;
        const UInt32 expected = !inside ? kUntouched : (h == c.h && v == c.v) ? kGreen : kBlack;
        ASSERT_EQ(window.at(h, v), expected) << h << "," << v;
      }
  }
}

TEST_F(ScopeTest, SampleOfFullScaleOnWidth300SkipsColumn300) {
  // Point 0 at (0, 0), every later point at (300, 0): one segment along row 0 whose last
  // pixel lies one past the world.
  const Rect rect = {0, 0, 10, 300};
  Window window({0, 0, 10, 301});
  ASSERT_EQ(show(window.port(), rect), noErr);
  ASSERT_EQ(render(Snapshot::Of([](int k) { return k == 0 ? UInt8{0} : UInt8{255}; }, [](int) { return UInt8{0}; })),
            noErr);
  // Every column of row 0 must be green, from 0 to 299.
  for (int h = 0; h < 300; ++h) ASSERT_EQ(window.at(h, 0), kGreen) << h;
  // The window is one column wider than the world, so column 300 shows whether the segment's last
  // pixel was stored past the world.
  EXPECT_EQ(window.at(300, 0), kUntouched);
  for (int v = 1; v < 10; ++v)
    for (int h = 0; h < 300; ++h) ASSERT_EQ(window.at(h, v), kBlack) << h << "," << v;
}

// The window's pixels are read in port coordinates. In the second case the port starts at (300,
// 200), so the rect is placed in port coordinates, not as an offset from the port's corner. The
// one green pixel marks the rect's top-left, and nothing outside the rect may change.
TEST_F(ScopeTest, CopyLandsAtTheDestinationRectanglesOrigin) {
  struct Case {
    const char* name;
    Rect bounds;  // the window port's
    Rect rect;
  };
  const Case cases[] = {
      {"port at the origin", {0, 0, 120, 160}, {50, 20, 100, 100}},
      {"port away from the origin", {200, 300, 320, 460}, {250, 320, 300, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window(c.bounds);
    ASSERT_EQ(show(window.port(), c.rect), noErr);
    ASSERT_EQ(render(Snapshot::Zero()), noErr);
    for (int v = c.bounds.top; v < c.bounds.bottom; ++v)
      for (int h = c.bounds.left; h < c.bounds.right; ++h) {
        const bool inside = v >= c.rect.top && v < c.rect.bottom && h >= c.rect.left && h < c.rect.right;
        const UInt32 expected = !inside ? kUntouched : (h == c.rect.left && v == c.rect.top) ? kGreen : kBlack;
        ASSERT_EQ(window.at(h, v), expected) << h << "," << v;
      }
  }
}

TEST_F(ScopeTest, FlashModeShowsTheLastPictureDrawnBeforeIt) {
  const Rect rect = {0, 0, 60, 90};
  Window window(rect);
  ASSERT_EQ(show(window.port(), rect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  const std::vector<UInt32> ramp = window.region(rect);
  const Snapshot other = Snapshot::Constant(100, 30);

  settings_->setFlash(1);
  // Refilling the window shows that the flash-mode frame still copies the frozen picture to it,
  // instead of leaving the old one there.
  window.fill(kUntouched);
  ASSERT_EQ(render(other), noErr);
  EXPECT_TRUE(SameImage(window.region(rect), ramp, 90));
  ASSERT_EQ(send(kVisualPluginIdleMessage), noErr);  // stopped: a drawn frame, still frozen
  EXPECT_TRUE(SameImage(window.region(rect), ramp, 90));

  settings_->setFlash(0);
  ASSERT_EQ(render(other), noErr);
  std::vector<UInt32> expected(60 * 90, kBlack);
  // Integer arithmetic puts the point at row 30 * 60 / 255 = 7 and column 100 * 90 / 255 = 35,
  // which is index 7 * 90 + 35 = 665.
  expected[static_cast<size_t>(30 * 60 / 255) * 90 + 100 * 90 / 255] = kGreen;
  EXPECT_TRUE(SameImage(window.region(rect), expected, 90));
}

// The world was drawn before flash was set, so the world made by 'swin' during flash mode has no
// picture to show. The moved rect is 70 rows by 90 columns and stays black until flash ends.
TEST_F(ScopeTest, WorldMadeInFlashModeStaysBlackUntilItEnds) {
  Window window({0, 0, 100, 100});
  ASSERT_EQ(show(window.port(), {0, 0, 60, 90}), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  settings_->setFlash(1);
  const Rect moved = {10, 5, 80, 95};
  ASSERT_EQ(swin(window.port(), moved), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  EXPECT_TRUE(SameImage(window.region(moved), std::vector<UInt32>(70 * 90, kBlack), 90));
  settings_->setFlash(0);
  ASSERT_EQ(render(Snapshot::Zero()), noErr);
  std::vector<UInt32> expected(70 * 90, kBlack);
  expected[0] = kGreen;
  EXPECT_TRUE(SameImage(window.region(moved), expected, 90));
}

// A drawn frame may erase only the lines the frame before it drew instead of filling the whole
// world; whatever happened in between, the world must come out as a full fill would leave it.
// Each step is followed by a comparison of the whole world with the model's image.
TEST_F(ScopeTest, EveryFrameMatchesAFullFillWhateverCameBetween) {
  // Hide and FailedNewPlace leave no world, and Stray makes its own comparison, so these three
  // skip the per-step checks at the end of the loop.
  enum Kind { Draw, Idle, Update, Stop, Pause, Flash, Colour, SamePlace, NewPlace, Hide, FailedNewPlace, Stray };
  enum Figure { Small, Music, Noise, Zero };
  struct Step {
    const char* name;
    Kind kind;
    int arg = 0;  // the figure, the setting's value, or the rectangle's index
  };
  // A small figure covers well under a 50th of these worlds, so it is erased line by line;
  // noise covers more, so the frame after it fills.
  const Rect rects[] = {{0, 0, 360, 480}, {10, 20, 390, 530}, {40, 30, 420, 540}};
  // The steps run in this order and each one relies on the state left by those before it. For
  // example, the Idle step draws the snapshot that the Pause step before it cleared.
  const Step steps[] = {
      {"first frame of a new world", Draw, Small},
      {"a small figure after a small one", Draw, Small},
      {"music after a small figure", Draw, Music},
      {"a small figure after music", Draw, Small},
      {"noise after a small figure", Draw, Noise},
      {"a small figure after noise", Draw, Small},
      {"'vupd' copies only", Update},
      {"a frame after 'vupd'", Draw, Small},
      {"'show' of the same rectangle on another port", SamePlace, 0},
      {"a frame after it", Draw, Music},
      {"colour mode off", Colour, 0},
      {"a frame in grey mode", Draw, Small},
      {"colour mode on", Colour, 1},
      {"a frame in colour mode", Draw, Small},
      {"flash on", Flash, 1},
      {"a frame in flash mode keeps the picture", Draw, Noise},
      {"flash off", Flash, 0},
      {"the first frame after flash mode", Draw, Small},
      {"'vpau' clears the snapshot and copies", Pause},
      {"'null' draws the cleared snapshot", Idle},
      {"a frame after the cleared one", Draw, Music},
      {"a new size", NewPlace, 1},
      {"the first frame of the resized world", Draw, Small},
      {"the same size at another place", NewPlace, 2},
      {"the first frame of the moved world", Draw, Small},
      {"flash on", Flash, 1},
      {"a new world in flash mode", NewPlace, 1},
      {"a frame in flash mode: still black", Draw, Music},
      {"flash off", Flash, 0},
      {"the first frame after it", Draw, Small},
      {"'hide'", Hide},
      {"'show' of the rectangle before", NewPlace, 1},
      {"the first frame after 'show'", Draw, Music},
      {"'swin' whose world cannot be made", FailedNewPlace, 0},
      {"'swin' that makes it", NewPlace, 0},
      {"the first frame of it", Draw, Small},
      {"'vstp' clears the snapshot and copies", Stop},
      {"a frame after 'vstp'", Draw, Zero},
      {"a small figure after the cleared one", Draw, Small},
      {"a pixel nobody drew survives an erasing frame", Stray},
      {"a frame after it", Draw, Small},
  };

  // A fixed seed makes the jitter and noise the same on every run, so a failing step can be
  // reproduced.
  std::mt19937 random(7);
  auto figure = [&](int which, int frame) {
    std::uniform_int_distribution<int> any(0, 255), jitter(-1, 1);
    // p makes one full period across the 512 entries. Small swings only 4 ± 1 around 128, while
    // Music swings 100 and 80. The frame number shifts the phase, so consecutive frames differ.
    const double p = 2.0 * std::numbers::pi / double{kVisualNumWaveformEntries};
    // Rounds to the nearest integer and clips into 0..255.
    auto clamp = [](double v) { return static_cast<UInt8>(std::clamp(std::lround(v), 0L, 255L)); };
    switch (which) {
      case Small:
        return Snapshot::Of([&](int k) { return clamp(128 + 4 * std::sin(p * k + frame) + jitter(random)); },
                            [&](int k) { return clamp(128 + 4 * std::cos(p * k * 2 - frame) + jitter(random)); });
      case Music:
        return Snapshot::Of([&](int k) { return clamp(128 + 100 * std::sin(p * k * 3 + frame)); },
                            [&](int k) { return clamp(128 + 80 * std::cos(p * k * 2 - frame)); });
      case Noise:
        return Snapshot::Of([&](int) { return static_cast<UInt8>(any(random)); },
                            [&](int) { return static_cast<UInt8>(any(random)); });
      default: return Snapshot::Zero();
    }
  };

  // Both windows measure 420 by 540, large enough for every rect in rects.
  Window window({0, 0, 420, 540}), other({0, 0, 420, 540});
  CGrafPtr port = window.port();
  Rect rect = rects[0];
  ASSERT_EQ(show(port, rect), noErr);
  auto width = [&] { return rect.right - rect.left; };
  auto height = [&] { return rect.bottom - rect.top; };
  std::vector<UInt32> expected(static_cast<size_t>(width() * height()), kBlack);
  // The last snapshot is kept so that an Idle step can predict a redraw of it. Stop and Pause
  // reset it to zeros.
  RenderData snapshot{};
  bool flash = false;
  // A new world starts black whatever mode is on, so expected starts black as well.
  auto setWorld = [&](CGrafPtr newPort, Rect newRect, OSType message) {
    rect = newRect;
    port = newPort;
    ASSERT_EQ(show(port, rect, 0, message), noErr);
    expected.assign(static_cast<size_t>(width() * height()), kBlack);
  };

  for (size_t n = 0; n < std::size(steps); ++n) {
    const Step& step = steps[n];
    SCOPED_TRACE(step.name);
    switch (step.kind) {
      case Draw: {
        const Snapshot s = figure(step.arg, static_cast<int>(n));
        snapshot = s.data;
        ASSERT_EQ(render(s), noErr);
        // In flash mode the world keeps its picture, so expected stays as it was.
        if (!flash) expected = ExpectedScope(snapshot, width(), height());
        break;
      }
      case Idle:
        ASSERT_EQ(send(kVisualPluginIdleMessage), noErr);
        if (!flash) expected = ExpectedScope(snapshot, width(), height());
        break;
      // 'vupd' only copies, so neither the world nor expected changes.
      case Update: ASSERT_EQ(send(kVisualPluginUpdateMessage), noErr); break;
      case Stop:
      case Pause:
        ASSERT_EQ(send(step.kind == Stop ? kVisualPluginStopMessage : kVisualPluginPauseMessage), noErr);
        // Only the snapshot is cleared here. The picture stays until a later frame draws the zero
        // snapshot, with its single green pixel at the origin.
        snapshot = RenderData{};
        break;
      case Flash:
        flash = step.arg != 0;
        settings_->setFlash(static_cast<UInt8>(step.arg));
        break;
      // The scope's expected pixels do not depend on colour mode, so expected is left alone.
      case Colour: settings_->setColor(static_cast<UInt8>(step.arg)); break;
      case SamePlace:
        // The same rect on the other window keeps the world as it is. The check at the end of the
        // step requires that window to show the picture at once.
        port = port == window.port() ? other.port() : window.port();
        ASSERT_EQ(swin(port, rect), noErr);
        break;
      case NewPlace:
        // Sends 'swin' when state()->destPort is set and 'show' when it is not.
        setWorld(port, rects[step.arg],
                 state()->destPort ? kVisualPluginSetWindowMessage : kVisualPluginShowWindowMessage);
        break;
      case Hide:
        // After 'hide' there is no world to compare, so the checks at the end of the step are
        // skipped.
        ASSERT_EQ(send(kVisualPluginHideWindowMessage), noErr);
        ASSERT_EQ(state()->offscreenWorld, nullptr);
        continue;
      case FailedNewPlace:
        // Arms a world-allocation failure, so this 'swin' must fail and leave no world. TearDown
        // disarms it again with 0.
        LumetraFailNthNewGWorld(1);
        ASSERT_NE(swin(port, rects[step.arg]), noErr);
        ASSERT_EQ(state()->offscreenWorld, nullptr);
        continue;
      case Stray: {
        // Nothing but the renderer writes into its world; this pixel, put there behind its back
        // away from the figure, shows that the next frame erased lines instead of filling.
        PixMapHandle pm = GetGWorldPixMap(state()->offscreenWorld);
        // The stray value is neither green nor black, and pixel (5, 5) is far from the small
        // figure near the centre.
        const UInt32 stray = 0x00123456;
        std::memcpy(GetPixBaseAddr(pm) + GetPixRowBytes(pm) * 5 + 5 * 4, &stray, 4);
        const Snapshot s = figure(Small, static_cast<int>(n));
        snapshot = s.data;
        ASSERT_EQ(render(s), noErr);
        expected = ExpectedScope(snapshot, width(), height());
        expected[static_cast<size_t>(5 * width() + 5)] = stray;
        ASSERT_TRUE(SameImage(worldPixels(), expected, width())) << "step " << n;
        // The stray pixel is cleared so that later steps again expect black there.
        std::memset(GetPixBaseAddr(pm) + GetPixRowBytes(pm) * 5 + 5 * 4, 0, 4);
        expected[static_cast<size_t>(5 * width() + 5)] = kBlack;
        continue;
      }
    }
    // Every step that reaches this point must leave a world in place.
    ASSERT_NE(state()->offscreenWorld, nullptr);
    ASSERT_TRUE(SameImage(worldPixels(), expected, width())) << "step " << n;
    // After Flash and Colour steps only the world is compared, not the window.
    if (step.kind != Flash && step.kind != Colour) {
      const Window& shown = port == window.port() ? window : other;
      ASSERT_TRUE(SameImage(shown.region(rect), expected, width())) << "step " << n << ", the window";
    }
  }
}

// The colour ramp's stops, and its blend: stop i + (stop n - stop i) * (v mod 32) / 32.
RGBColor RampColor(UInt8 v) {
  // Eight stops; a value v uses stop v / 32 and blends toward the next by v mod 32 over 32, and
  // values 224 to 255 blend stop 7 into itself. For v = 100, i is 3 and f is 4, so red is (0x4000
  // * 28 + 0xB000 * 4) / 32 = 0x4E00.
  static const UInt16 stops[8][3] = {
      {0x0000, 0x0000, 0x4000}, {0x4000, 0x4000, 0xC000}, {0x0000, 0x8000, 0x0000}, {0x4000, 0xC000, 0x4000},
      {0xB000, 0x6000, 0x4000}, {0x8000, 0x4000, 0x2000}, {0x4000, 0x4000, 0x4000}, {0xC000, 0xC000, 0xC000},
  };
  const int i = v >> 5, n = i < 7 ? i + 1 : 7, f = v % 32;
  UInt16 c[3];
  for (int k = 0; k < 3; ++k) c[k] = static_cast<UInt16>((stops[i][k] * (32 - f) + stops[n][k] * f) / 32);
  return {c[0], c[1], c[2]};
}

// The level bytes are written straight into the plug-in's state before each frame. The grey case
// expects red and green of 200 * 512 mod 65536 = 36864 and blue of 3 * 512 = 1536. No frame is
// drawn before flash is set, so the window keeps the fresh world's black throughout.
TEST_F(ScopeTest, FlashModeGivesTheWorldTheLevelColourAsForeground) {
  struct Case {
    const char* name;
    UInt8 colorMode;
    UInt8 level2, level3;
    RGBColor expected;
  };
  const Case cases[] = {
      {"colour, level 0 (what the system has)", 1, 0, 0, RampColor(0)},
      {"colour, level 31", 1, 0, 31, RampColor(31)},
      {"colour, level 32: a stop", 1, 0, 32, RampColor(32)},
      {"colour, level 100", 1, 9, 100, RampColor(100)},
      {"colour, level 230: the last stop", 1, 0, 230, RampColor(230)},
      {"grey, levels 0", 0, 0, 0, {0, 0, 0}},
      {"grey, levels 3 and 200",
       0,
       3,
       200,
       {static_cast<UInt16>(200 * 512 % 65536), static_cast<UInt16>(200 * 512 % 65536), 3 * 512}},
  };
  Window window({0, 0, 20, 20});
  ASSERT_EQ(show(window.port(), {0, 0, 20, 20}), noErr);
  settings_->setFlash(1);
  for (const Case& c : cases) {
    settings_->setColor(c.colorMode);
    state()->levelBytes[2] = c.level2;
    state()->levelBytes[3] = c.level3;
    ASSERT_EQ(render(Snapshot::Ramp()), noErr);
    RGBColor fg;
    // Only the foreground is read; the background pointer is null.
    ASSERT_EQ(LumetraGetPortColors(state()->offscreenWorld, &fg, nullptr), noErr);
    EXPECT_EQ(fg.red, c.expected.red) << c.name;
    EXPECT_EQ(fg.green, c.expected.green) << c.name;
    EXPECT_EQ(fg.blue, c.expected.blue) << c.name;
  }
  EXPECT_TRUE(SameImage(window.region({0, 0, 20, 20}), std::vector<UInt32>(400, kBlack), 20));
}

}  // namespace
}  // namespace lumetra::test
