// The window, frame and playback messages through the real bundle, checked on the pixels of
// the host's window port and on the instance record.
#include <algorithm>
#include <cstring>

#include "render_fixture.h"

namespace lumetra::test {
namespace {

// Drives the window, render, playback and idle messages through the fixture's show, swin, render
// and send helpers, then checks the instance record's fields, the live graphics-world and pointer
// counts, and the pixels of a Window port larger than the drawing rectangle. Tests send messages
// in a set order and compare window regions against expected frames with AllOf, ZeroFrame and
// SameImage, while UntouchedOutside catches any store outside the rectangle or into row padding.
// Tests that loop over cases call TearDown and SetUp themselves so that every case starts from a
// fresh instance.
constexpr Rect kRect = {0, 0, 200, 300};
constexpr Rect kWindowBounds = {0, 0, 240, 340};  // larger than kRect: stores past it would show

// Also true for an empty vector, since std::all_of holds vacuously when there is nothing to test.
bool AllOf(const std::vector<UInt32>& pixels, UInt32 value) {
  return std::all_of(pixels.begin(), pixels.end(), [&](UInt32 p) { return p == value; });
}

// The zero snapshot's frame: black, one green pixel at the top-left.
std::vector<UInt32> ZeroFrame(int width, int height) {
  // The size is widened to size_t before the multiply; 300 by 200 gives 60000 entries in row
  // order, index 0 being the top-left pixel.
  std::vector<UInt32> frame(static_cast<size_t>(width) * height, kBlack);
  frame[0] = kGreen;
  return frame;
}

// Every pixel of the window outside r still holds kUntouched.
::testing::AssertionResult UntouchedOutside(const Window& window, const Rect& r) {
  // Walks the window's whole pixel-map bounds, not just r, so a write anywhere in the window is
  // reported with its coordinates.
  const Rect& b = window.pixels().bounds();
  for (int v = b.top; v < b.bottom; ++v)
    for (int h = b.left; h < b.right; ++h) {
      // Half-open test, so r.bottom and r.right lie outside; an empty rectangle such as {0, 0, 0,
      // 0} makes every pixel outside, turning the check into "nothing was written at all".
      const bool inside = v >= r.top && v < r.bottom && h >= r.left && h < r.right;
      if (!inside && window.at(h, v) != kUntouched)
        return ::testing::AssertionFailure() << "pixel " << h << "," << v << " outside the rectangle was written";
    }
  // Row padding and the slack before the pixel data are not pixels, so at() cannot see them; the
  // guarded pixel map checks those bytes against their fill separately.
  if (!window.pixels().paddingUntouched()) return ::testing::AssertionFailure() << "row padding was written";
  return ::testing::AssertionSuccess();
}

using WindowTest = RenderTest;

// A first show stores port, rectangle and options in the record and makes one 32-bit world sized
// to the rectangle.
TEST_F(WindowTest, FirstShowMakesABlackWorldOfTheRectangle) {
  Window window(kWindowBounds);
  const long worlds = LumetraLiveGWorldCount();
  EXPECT_EQ(show(window.port(), kRect, 0x1234), noErr);
  VisualPluginState* s = state();
  EXPECT_EQ(s->destPort, window.port());
  EXPECT_TRUE(EqualRect(&s->destRect, &kRect));
  EXPECT_EQ(s->destOptions, 0x1234u);
  ASSERT_NE(s->offscreenWorld, nullptr);
  EXPECT_EQ(LumetraLiveGWorldCount(), worlds + 1);
  // Bounds {0, 0, 200, 300} are top, left, bottom, right: 300 pixels wide and 200 high, which is
  // why the comparisons in this file pass width 300.
  PixMapHandle pm = GetGWorldPixMap(s->offscreenWorld);
  const Rect bounds = {0, 0, 200, 300};
  EXPECT_TRUE(EqualRect(&(*pm)->bounds, &bounds));
  EXPECT_EQ((*pm)->pixelSize, 32);
  EXPECT_TRUE(AllOf(worldPixels(), kBlack));
  // The new world's black is copied to the window at once.
  EXPECT_TRUE(AllOf(window.region(kRect), kBlack));
  EXPECT_TRUE(UntouchedOutside(window, kRect));
}

// An equal rectangle on another port keeps the world, so the ramp drawn into the first window
// reappears in the second without a new render.
TEST_F(WindowTest, EqualRectangleOnAnotherPortKeepsTheWorldAndItsImage) {
  Window first(kWindowBounds), second(kWindowBounds);
  ASSERT_EQ(show(first.port(), kRect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  const GWorldPtr world = state()->offscreenWorld;
  const std::vector<UInt32> image = first.region(kRect);
  // If the ramp rendered all black, the later comparison could not tell a kept world from a fresh
  // black one.
  ASSERT_FALSE(AllOf(image, kBlack));

  EXPECT_EQ(swin(second.port(), kRect), noErr);
  EXPECT_EQ(state()->offscreenWorld, world);
  EXPECT_EQ(state()->destPort, second.port());
  EXPECT_TRUE(SameImage(second.region(kRect), image, 300));
  EXPECT_TRUE(UntouchedOutside(second, kRect));
}

// Same 200 by 300 size with a moved origin still counts as a new rectangle: the world is replaced,
// not kept.
TEST_F(WindowTest, SameSizeElsewhereMakesANewBlackWorld) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  const long worlds = LumetraLiveGWorldCount();
  // Refilled so the black seen afterwards can only come from the copy swin makes itself, not from
  // the earlier render.
  window.fill(kUntouched);

  const Rect moved = {10, 20, 210, 320};
  EXPECT_EQ(swin(window.port(), moved), noErr);
  // worlds was sampled after show, so an unchanged count means a replacement was made and the old
  // world released rather than leaked.
  EXPECT_EQ(LumetraLiveGWorldCount(), worlds);  // the old one was released
  EXPECT_TRUE(EqualRect(&state()->destRect, &moved));
  EXPECT_TRUE(AllOf(worldPixels(), kBlack));
  EXPECT_TRUE(AllOf(window.region(moved), kBlack));
  EXPECT_TRUE(UntouchedOutside(window, moved));
}

// Hide drops the port and world but keeps the rectangle, the last snapshot and the playing flag;
// later update and render messages must then write no pixel.
TEST_F(WindowTest, HideReleasesTheWorldAndLaterUpdatesDrawNothing) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  TrackInfoBlock track;
  StreamInfoBlock stream;
  // Non-zero patterns, so the zero checks after hide cannot pass by these records' bytes remaining
  // in the instance.
  std::memset(&track, 0x11, sizeof track);
  std::memset(&stream, 0x22, sizeof stream);
  VisualMessageBlock play{};
  play.u.playMessage.trackInfo = &track;
  play.u.playMessage.streamInfo = &stream;
  ASSERT_EQ(host_->send(kVisualPluginPlayMessage, &play), noErr);
  const Snapshot ramp = Snapshot::Ramp();
  ASSERT_EQ(render(ramp), noErr);
  const long worlds = LumetraLiveGWorldCount();

  EXPECT_EQ(send(kVisualPluginHideWindowMessage), noErr);
  VisualPluginState* s = state();
  EXPECT_EQ(s->destPort, nullptr);
  EXPECT_EQ(s->offscreenWorld, nullptr);
  // worlds was counted after show, so exactly one world goes away.
  EXPECT_EQ(LumetraLiveGWorldCount(), worlds - 1);
  EXPECT_TRUE(EqualRect(&s->destRect, &kRect));
  EXPECT_EQ(std::memcmp(&s->renderData, &ramp.data, sizeof ramp.data), 0);
  // Hide leaves playing at 1 even though the window is gone.
  EXPECT_EQ(s->playing, 1);
  const TrackInfoBlock noTrack{};
  const StreamInfoBlock noStream{};
  EXPECT_EQ(std::memcmp(&s->trackInfo, &noTrack, sizeof noTrack), 0);
  EXPECT_EQ(std::memcmp(&s->streamInfo, &noStream, sizeof noStream), 0);

  window.fill(kUntouched);
  EXPECT_EQ(send(kVisualPluginUpdateMessage), noErr);
  EXPECT_EQ(render(ramp), noErr);
  // The empty rectangle makes every window pixel count as outside, asserting that update and
  // render wrote nothing.
  EXPECT_TRUE(UntouchedOutside(window, {0, 0, 0, 0}));
}

// destRect still equals kRect after hide, yet the next show must build and copy a new black world
// instead of treating the rectangle as unchanged.
TEST_F(WindowTest, ShowAfterHideWithTheOldRectangleMakesANewWorld) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  ASSERT_EQ(send(kVisualPluginHideWindowMessage), noErr);
  // Ensures the black seen next comes from this show's copy.
  window.fill(kUntouched);
  EXPECT_EQ(show(window.port(), kRect), noErr);
  ASSERT_NE(state()->offscreenWorld, nullptr);
  EXPECT_TRUE(AllOf(worldPixels(), kBlack));
  EXPECT_TRUE(AllOf(window.region(kRect), kBlack));
}

TEST_F(WindowTest, CleanupWithoutHideReleasesTheWorldToo) {
  const long worlds = LumetraLiveGWorldCount();
  // Counted while the fixture's instance already exists, so after cleanup the pointer count drops
  // by exactly that record.
  const long blocks = LumetraLivePtrCount();
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  ASSERT_EQ(LumetraLiveGWorldCount(), worlds + 1);
  EXPECT_EQ(host_->cleanupInstance(), noErr);
  EXPECT_EQ(LumetraLiveGWorldCount(), worlds);
  EXPECT_EQ(LumetraLivePtrCount(), blocks - 1);  // the instance record
}

// With the next world creation made to fail, the plug-in must return memFullErr, forget port and
// world, keep the new rectangle, and put back the caller's current world.
TEST_F(WindowTest, FailedWorldAnswersThePlatformsStatusAndDropsTheWindow) {
  struct Case {
    const char* name;
    bool heldBefore;  // a window was held when the failing message came
    OSType message;
  };
  const Case cases[] = {
      {"first show", false, kVisualPluginShowWindowMessage},
      {"swin to a new rectangle", true, kVisualPluginSetWindowMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the fixture by hand gives each case a fresh instance inside one test; SCOPED_TRACE
    // tags failures with the case name.
    TearDown();
    SetUp();
    Window window(kWindowBounds), other(kWindowBounds);
    if (c.heldBefore) {
      ASSERT_EQ(show(window.port(), kRect), noErr);
      ASSERT_EQ(render(Snapshot::Ramp()), noErr);
    }
    window.fill(kUntouched);
    // Counted after any held world exists, so the swin case expects one fewer: the old world is
    // released even though its replacement failed.
    const long worlds = LumetraLiveGWorldCount();
    // The graphics world current when the host sends the message must be current afterwards.
    SetGWorld(other.port(), nullptr);
    CGrafPtr before = nullptr;
    GDHandle beforeDevice = nullptr;
    GetGWorld(&before, &beforeDevice);

    const Rect rect = {5, 5, 105, 205};
    // Only the first world creation after this call fails; the show further down, which expects
    // noErr, gets a world.
    LumetraFailNthNewGWorld(1);
    // The last argument picks the message to send, so one call drives both the show and the swin
    // case.
    EXPECT_EQ(show(window.port(), rect, 0, c.message), memFullErr);
    VisualPluginState* s = state();
    EXPECT_EQ(s->destPort, nullptr);
    EXPECT_EQ(s->offscreenWorld, nullptr);
    EXPECT_TRUE(EqualRect(&s->destRect, &rect));
    EXPECT_EQ(LumetraLiveGWorldCount(), worlds - (c.heldBefore ? 1 : 0));
    CGrafPtr after = nullptr;
    GDHandle afterDevice = nullptr;
    GetGWorld(&after, &afterDevice);
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterDevice, beforeDevice);

    // Nothing is drawn until a window is taken again.
    EXPECT_EQ(render(Snapshot::Ramp()), noErr);
    EXPECT_EQ(send(kVisualPluginUpdateMessage), noErr);
    EXPECT_TRUE(UntouchedOutside(window, {0, 0, 0, 0}));
    EXPECT_EQ(show(window.port(), rect), noErr);
    // Taking the window again builds a new black world and copies it.
    EXPECT_TRUE(AllOf(window.region(rect), kBlack));
  }
}

// A render with a null snapshot pointer still stores the timestamp, zeroes the stored snapshot and
// draws the zero frame.
TEST_F(WindowTest, RenderWithoutASnapshotClearsItAndStillDraws) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  EXPECT_EQ(render(nullptr, 77), noErr);
  EXPECT_EQ(state()->renderTimeStamp, 77u);
  const RenderData zero{};
  EXPECT_EQ(std::memcmp(&state()->renderData, &zero, sizeof zero), 0);
  // 300 wide and 200 high, the size of kRect.
  EXPECT_TRUE(SameImage(window.region(kRect), ZeroFrame(300, 200), 300));
}

// The render reads exactly sizeof(RenderData) bytes of the snapshot and changes renderData and the
// timestamp but not destOptions.
TEST_F(WindowTest, SnapshotIsCopiedWholeAndNothingBeyondIt) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect, 0xABCDEF01), noErr);
  // The record ends at a guard page: reading past its 2050 bytes would crash.
  GuardedBuffer record(sizeof(RenderData));
  const Snapshot ramp = Snapshot::Ramp();
  std::memcpy(record.data(), &ramp.data, sizeof ramp.data);
  std::memset(state()->levelBytes, 0, sizeof state()->levelBytes);
  // Captured after show, so the check sees whether render changed the options, not whether show
  // stored them.
  const UInt32 options = state()->destOptions;
  EXPECT_EQ(render(reinterpret_cast<const RenderData*>(record.data()), 5), noErr);
  EXPECT_EQ(std::memcmp(&state()->renderData, &ramp.data, sizeof ramp.data), 0);
  EXPECT_EQ(state()->destOptions, options);
  EXPECT_EQ(state()->renderTimeStamp, 5u);
}

// Stop and pause each clear the playing flag, the snapshot and the four level bytes, copy the
// world's last image to the window once, and leave the zero frame for the next idle.
TEST_F(WindowTest, StopOrPauseThenIdleDrawsTheZeroFrame) {
  for (OSType message : {kVisualPluginStopMessage, kVisualPluginPauseMessage}) {
    SCOPED_TRACE(fourCC(message));
    TearDown();
    SetUp();
    Window window(kWindowBounds);
    ASSERT_EQ(show(window.port(), kRect), noErr);
    // Unpause first, so the stop or pause message acts on a playing instance.
    ASSERT_EQ(send(kVisualPluginUnpauseMessage), noErr);
    ASSERT_EQ(render(Snapshot::Ramp()), noErr);
    const std::vector<UInt32> image = window.region(kRect);
    const UInt8 levels[4] = {1, 2, 3, 4};
    // Non-zero levels planted directly in the record, so their clearing by the message is visible.
    std::memcpy(state()->levelBytes, levels, sizeof levels);

    // Refilled so the image seen after the message must be a fresh copy from the world.
    window.fill(kUntouched);
    EXPECT_EQ(send(message), noErr);
    EXPECT_EQ(state()->playing, 0);
    const RenderData zero{};
    EXPECT_EQ(std::memcmp(&state()->renderData, &zero, sizeof zero), 0);
    const UInt8 noLevels[4] = {};
    EXPECT_EQ(std::memcmp(state()->levelBytes, noLevels, sizeof noLevels), 0);
    // The message itself copies the last image again; the world keeps it.
    EXPECT_TRUE(SameImage(window.region(kRect), image, 300));

    EXPECT_EQ(send(kVisualPluginIdleMessage), noErr);
    EXPECT_TRUE(SameImage(window.region(kRect), ZeroFrame(300, 200), 300));
    EXPECT_TRUE(UntouchedOutside(window, kRect));
  }
}

// Idle draws nothing when there is no window, and nothing while playing even with a window and a
// rendered snapshot.
TEST_F(WindowTest, IdleWhilePlayingOrWithoutAWindowDrawsNothing) {
  EXPECT_EQ(send(kVisualPluginIdleMessage), noErr);  // stopped, no window
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  ASSERT_EQ(send(kVisualPluginUnpauseMessage), noErr);
  ASSERT_EQ(render(Snapshot::Ramp()), noErr);
  window.fill(kUntouched);
  EXPECT_EQ(send(kVisualPluginIdleMessage), noErr);
  EXPECT_TRUE(UntouchedOutside(window, {0, 0, 0, 0}));
}

// With the allocator armed to fail its next allocation, render, update, pause, idle and an
// equal-rectangle swin run; a null probe afterwards proves none of them allocated.
TEST_F(WindowTest, FramesAllocateNothing) {
  Window window(kWindowBounds);
  ASSERT_EQ(show(window.port(), kRect), noErr);
  const Snapshot ramp = Snapshot::Ramp();
  // A failure armed for the next allocation must still be pending after the frames.
  LumetraFailNthAllocation(1);
  EXPECT_EQ(render(ramp), noErr);
  EXPECT_EQ(send(kVisualPluginUpdateMessage), noErr);
  EXPECT_EQ(send(kVisualPluginPauseMessage), noErr);
  EXPECT_EQ(send(kVisualPluginIdleMessage), noErr);
  EXPECT_EQ(swin(window.port(), kRect), noErr);
  // Had any message allocated, the armed failure would be spent and this probe would get memory.
  Ptr probe = NewPtrClear(1);
  EXPECT_EQ(probe, nullptr) << "a frame allocated memory";
  DisposePtr(probe);
  // Disarms the failure before the rest of the test runs.
  LumetraFailNthAllocation(0);
  // Pause then idle left the zero frame in the world, and the equal swin copied it to the window
  // again.
  EXPECT_TRUE(SameImage(window.region(kRect), ZeroFrame(300, 200), 300));
}

// Every message in the list must copy to the window, leave the window port's colours at black
// foreground and white background, and give back the host's current world.
TEST_F(WindowTest, EveryFrameThatCopiedLeavesBlackOnWhiteAndRestoresTheWorld) {
  Window window(kWindowBounds), current(kWindowBounds);
  struct Step {
    const char* name;
    std::function<OSStatus()> send;
  };
  const Snapshot ramp = Snapshot::Ramp();
  // The steps run in order on one instance, each relying on the state the earlier ones left, such
  // as the window taken by show.
  const Step steps[] = {
      {"show", [&] { return show(window.port(), kRect); }},
      {"vrnd", [&] { return render(ramp); }},
      {"vupd", [&] { return send(kVisualPluginUpdateMessage); }},
      {"swin, equal rectangle", [&] { return swin(window.port(), kRect); }},
      {"swin, new rectangle",
       [&] {
         // A new rectangle, so destRect moves to 1,1 and the copy check below looks there.
         return swin(window.port(), {1, 1, 101, 101});
       }},
      {"vpau", [&] { return send(kVisualPluginPauseMessage); }},
      {"null", [&] { return send(kVisualPluginIdleMessage); }},
      {"vstp", [&] { return send(kVisualPluginStopMessage); }},
  };
  for (const Step& step : steps) {
    // Colours the frame must replace, and a current world it must give back.
    SetGWorld(window.port(), nullptr);
    ForeColor(redColor);
    BackColor(blueColor);
    SetGWorld(current.port(), nullptr);
    window.fill(kUntouched);
    EXPECT_EQ(step.send(), noErr) << step.name;
    // The top-left pixel of the current rectangle no longer holding kUntouched is taken as proof
    // that a copy happened.
    EXPECT_NE(window.at(state()->destRect.left, state()->destRect.top), kUntouched) << step.name << ": no copy";
    RGBColor fg, bg;
    ASSERT_EQ(LumetraGetPortColors(window.port(), &fg, &bg), noErr);
    EXPECT_TRUE(fg.red == 0 && fg.green == 0 && fg.blue == 0) << step.name;
    EXPECT_TRUE(bg.red == 0xFFFF && bg.green == 0xFFFF && bg.blue == 0xFFFF) << step.name;
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    EXPECT_EQ(port, current.port()) << step.name;
  }
}

}  // namespace
}  // namespace lumetra::test
