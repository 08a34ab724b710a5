/*
 * Runs the real plug-in bundle behind a TestHost and gives its tests window ports, snapshots and
 * settings to work with. Window lays a port over guarded 32-bit pixels. Snapshot builds the
 * RenderData that render() passes in a render message. Settings overwrites two bytes found inside
 * the bundle and puts them back when destroyed. RenderTest's SetUp and TearDown create and destroy
 * these in a fixed order. SameImage compares what the plug-in drew against ExpectedScope, which is
 * the same picture drawn by the reference model.
 */
#include "render_fixture.h"

#include <cstring>
#include <sstream>

#include "bundle_symbols.h"
#include "reference.h"

namespace lumetra::test {

// The window is filled with kUntouched before the port exists, so any pixel the plug-in never
// stores can still be recognised. Throws if the port cannot be made.
Window::Window(Rect bounds, int32_t rowBytes) : pixels_(32, bounds, rowBytes) {
  pixels_.fill(kUntouched);
  port_ = LumetraNewWindowPort(pixels_.base(), pixels_.rowBytes(), &bounds);
  if (!port_) throw std::runtime_error("LumetraNewWindowPort failed");
}

Window::~Window() { LumetraDisposeWindowPort(port_); }

// Coordinates are the port's own, as given by the port's bounds, so the result lines up with a
// vector of width r.right - r.left.
std::vector<UInt32> Window::region(const Rect& r) const {
  std::vector<UInt32> out;
  for (int v = r.top; v < r.bottom; ++v)
    for (int h = r.left; h < r.right; ++h) out.push_back(at(h, v));
  return out;
}

// Both counts say two channels. Spectrum entry i of channel c holds i * 7 + c (channel 1, entry 3
// holds 22), wrapping at 256, so a scope that reads spectra would change its picture.
Snapshot::Snapshot() {
  data.numWaveformChannels = 2;
  data.numSpectrumChannels = 2;
  for (int c = 0; c < kVisualMaxDataChannels; ++c)
    for (int i = 0; i < kVisualNumSpectrumEntries; ++i) data.spectrumData[c][i] = static_cast<UInt8>(i * 7 + c);
}

// The memset runs after the constructor, so the counts and spectra are cleared along with the
// waveforms.
Snapshot Snapshot::Zero() {
  Snapshot s;
  std::memset(&s.data, 0, sizeof s.data);
  return s;
}

// Only the waveforms of channels 0 and 1 are written; the counts and the spectrum pattern from the
// constructor stay.
Snapshot Snapshot::Of(const std::function<UInt8(int)>& channel0, const std::function<UInt8(int)>& channel1) {
  Snapshot s;
  for (int i = 0; i < kVisualNumWaveformEntries; ++i) {
    s.data.waveformData[0][i] = channel0(i);
    s.data.waveformData[1][i] = channel1(i);
  }
  return s;
}

Snapshot Snapshot::Constant(UInt8 channel0, UInt8 channel1) {
  return Of([=](int) { return channel0; }, [=](int) { return channel1; });
}

// Entry 0 holds 0 and entry 511 holds 255, on both channels.
Snapshot Snapshot::Ramp() {
  auto ramp = [](int j) { return static_cast<UInt8>(j / 2); };
  return Of(ramp, ramp);
}

// The two pointers lead into the loaded bundle, and their values are saved here. TearDown
// therefore destroys Settings before the host unloads the bundle.
Settings::Settings(const TestHost& host)
    : color_(static_cast<UInt8*>(HiddenBundleObject(host, "gColorFlag"))),
      flash_(static_cast<UInt8*>(HiddenBundleObject(host, "gFlashFlag"))),
      savedColor_(*color_),
      savedFlash_(*flash_) {}

Settings::~Settings() {
  *color_ = savedColor_;
  *flash_ = savedFlash_;
}

// The current GWorld is recorded first so that TearDown can restore it. A failed ASSERT here ends
// SetUp before settings_ is made.
void RenderTest::SetUp() {
  GetGWorld(&startPort_, &startDevice_);
  host_ = std::make_unique<TestHost>();
  ASSERT_EQ(host_->initInstance(), noErr);
  ASSERT_NE(state(), nullptr);
  settings_ = std::make_unique<Settings>(*host_);
}

// Clears any armed world-allocation failure. Then the settings bytes are restored while the bundle
// is still loaded, the host is dropped, and finally the starting GWorld is restored.
void RenderTest::TearDown() {
  LumetraFailNthNewGWorld(0);
  settings_.reset();
  host_.reset();  // 'clr ' to the instance and the entry point, then unload
  SetGWorld(startPort_, startDevice_);
}

// Serves both 'show' and 'swin' ('swin' goes through swin()), since both carry the same port,
// rectangle and options fields.
OSStatus RenderTest::show(CGrafPtr port, Rect rect, UInt32 options, OSType message) {
  VisualMessageBlock block{};
  block.u.showWindowMessage.port = port;
  block.u.showWindowMessage.drawRect = rect;
  block.u.showWindowMessage.options = options;
  return host_->send(message, &block);
}

OSStatus RenderTest::render(const RenderData* data, UInt32 timeStamp) {
  VisualMessageBlock block{};
  block.u.renderMessage.renderData = data;
  block.u.renderMessage.timeStampID = timeStamp;
  return host_->send(kVisualPluginRenderMessage, &block);
}

// The block is zero-initialised, so any field the message reads is zero.
OSStatus RenderTest::send(OSType message) {
  VisualMessageBlock block{};
  return host_->send(message, &block);
}

// Reads the offscreen world row by row, stepping by its rowBytes and 4 bytes per pixel, and counts
// from its own top-left corner. memcpy avoids unaligned loads. An absent pixel map gives an empty
// vector.
std::vector<UInt32> RenderTest::worldPixels() const {
  std::vector<UInt32> out;
  PixMapHandle pm = GetGWorldPixMap(state()->offscreenWorld);
  if (!pm) return out;
  const Rect& b = (*pm)->bounds;
  for (int v = 0; v < b.bottom - b.top; ++v)
    for (int h = 0; h < b.right - b.left; ++h) {
      UInt32 p;
      std::memcpy(&p, GetPixBaseAddr(pm) + GetPixRowBytes(pm) * v + h * 4, 4);
      out.push_back(p);
    }
  return out;
}

::testing::AssertionResult SameImage(const std::vector<UInt32>& actual, const std::vector<UInt32>& expected,
                                     int width) {
  // A size mismatch is reported before any pixel. A flat index is turned back into a position:
  // with width 90, index 185 is column 5, row 2.
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " pixels, expected "
                                         << expected.size();
  for (size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      std::ostringstream out;
      out << "first difference at column " << i % width << ", row " << i / width << ": 0x" << std::hex << actual[i]
          << ", expected 0x" << expected[i];
      return ::testing::AssertionFailure() << out.str();
    }
  return ::testing::AssertionSuccess();
}

}  // namespace lumetra::test

namespace lumetra::test {

// Builds the model image: a black fill, then 511 green lines between consecutive points. Point k
// takes its column from channel 0 entry k, and its row from channel 1 entry 511 - k, read
// backwards. The scale is width / 255, so a sample of 255 can land one column past the world.
std::vector<UInt32> ExpectedScope(const RenderData& data, int width, int height) {
  const Rect bounds = {0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  ref::Image image(32, bounds);
  ref::FillRectColor(image, 0, 0, height, width, RGBColor{0, 0, 0});
  // Scales rounded to single precision from a double quotient; products in single precision,
  // truncated toward zero.
  const float hScale = static_cast<float>(width / 255.0);
  const float vScale = static_cast<float>(height / 255.0);
  // Both the multiplication and the int conversion happen in single precision, and the conversion
  // truncates. The scope test expects sample 27 at width 595 to give column 62, not 63.
  auto point = [&](int k) {
    const float h = static_cast<float>(data.waveformData[0][k]) * hScale;
    const float v = static_cast<float>(data.waveformData[1][kVisualNumWaveformEntries - 1 - k]) * vScale;
    return std::pair<int, int>{static_cast<int>(h), static_cast<int>(v)};
  };
  for (int k = 1; k < kVisualNumWaveformEntries; ++k) {
    const auto [h0, v0] = point(k - 1);
    const auto [h1, v1] = point(k);
    ref::Line(image, 32, h0, v0, h1, v1, kGreen);
  }
  return image.pixels;
}

}  // namespace lumetra::test
