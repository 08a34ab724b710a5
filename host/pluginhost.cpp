// The host side of one visualizer instance, and the frame buffer its window port is made over.
#include "host.h"
#include "host_p.h"

#include <algorithm>
#include <new>

namespace lumetra {

// Passes the bundle path's native string to the platform and returns its status unchanged.
OSStatus registerBundleWithPlatform(const std::filesystem::path& bundle) {
  // The visualizer finds its own resources (the settings window) by its identifier.
  return LumetraRegisterBundle(bundle.c_str());
}

// ---- VisualInstance ----------------------------------------------------------------------

namespace {

// The player's version in the platform's four bytes: major, then minor and bug fix as two
// nibbles, final release.
void setPlayerVersion(NumVersion& v) {
  v.majorRev = static_cast<UInt8>(LUMETRA_VERSION_MAJOR);
  // Minor and bug fix keep only their low four bits each: version 1.2.3 gives majorRev 1 and
  // minorAndBugRev 0x23.
  v.minorAndBugRev = static_cast<UInt8>(((LUMETRA_VERSION_MINOR & 0xF) << 4) | (LUMETRA_VERSION_PATCH & 0xF));
  v.stage = kNumVersionFinalStage;
  v.nonRelRev = 0;
}

}  // namespace

Expected<std::unique_ptr<VisualInstance>> VisualInstance::create(LoadedBundle& bundle, const Visual& visual,
                                                                 MessageObserver observer) {
  std::unique_ptr<VisualInstance> instance(new VisualInstance);
  // handler_ must be set before send, which calls it. The bundle becomes the cookie the visualizer
  // hands back to LoadedBundle::hostCallback.
  instance->handler_ = visual.registration.handlerProc;
  instance->observer_ = std::move(observer);
  VisualMessageBlock block{};
  auto& init = block.u.initMessage;
  init.messageMajorVersion = kHostCallBlockMajorVersion;
  init.messageMinorVersion = kHostCallBlockMinorVersion;
  setPlayerVersion(init.appVersion);
  init.appCookie = &bundle;
  init.appProc = &LoadedBundle::hostCallback;
  init.options = 0;
  // On success the handler writes its record into init.refCon, and every later message passes that
  // value back through send.
  const OSStatus status = instance->send(kPluginInitMessage, &block);
  if (status != noErr) {
    // A record the handler made before its file specification failed is still its own to
    // release, so it gets its 'clr '; with no record there is nothing to end.
    instance->refCon_ = init.refCon;
    // Clearing handler_ makes the destructor skip 'clr ' when the instance is dropped on return.
    if (!instance->refCon_) instance->handler_ = nullptr;
    return Error{"visualizer \"" + visual.name + "\" did not start ('init' answered " + std::to_string(status) + ")"};
  }
  instance->refCon_ = init.refCon;
  return instance;
}

VisualInstance::~VisualInstance() {
  // A null handler_ means 'init' failed without a record, so nothing is sent. A shown window gets
  // 'hide' before 'clr '.
  if (!handler_) return;
  if (shown_) hide();
  VisualMessageBlock block{};
  send(kPluginCleanupMessage, &block);
}

OSStatus VisualInstance::send(OSType message, VisualMessageBlock* block) {
  // Every message, 'init' and 'clr ' included, goes through here, so the observer, when set, sees
  // each message with the handler's status.
  const OSStatus status = handler_(message, block, refCon_);
  if (observer_) observer_(message, status);
  return status;
}

OSStatus VisualInstance::show(GrafPtr port, const Rect& rect, UInt32 options) {
  VisualMessageBlock block{};
  block.u.showWindowMessage.port = port;
  block.u.showWindowMessage.drawRect = rect;
  block.u.showWindowMessage.options = options;
  const OSStatus status = send(kVisualPluginShowWindowMessage, &block);
  // Only a successful 'show' marks the window shown, so a failed one gets no 'hide' from the
  // destructor.
  shown_ = status == noErr;
  return status;
}

OSStatus VisualInstance::setWindow(GrafPtr port, const Rect& rect, UInt32 options) {
  VisualMessageBlock block{};
  block.u.setWindowMessage.port = port;
  block.u.setWindowMessage.drawRect = rect;
  block.u.setWindowMessage.options = options;
  // A failed 'swin' leaves the plug-in without a window; 'hide' is still sent at the end,
  // which it answers harmlessly, so shown_ stays set either way.
  const OSStatus status = send(kVisualPluginSetWindowMessage, &block);
  shown_ = true;
  return status;
}

OSStatus VisualInstance::hide() {
  VisualMessageBlock block{};
  // Cleared before sending, so even a failed 'hide' is not sent again by the destructor.
  shown_ = false;
  return send(kVisualPluginHideWindowMessage, &block);
}

OSStatus VisualInstance::play(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  VisualMessageBlock block{};
  block.u.playMessage.trackInfo = track;
  block.u.playMessage.streamInfo = stream;
  return send(kVisualPluginPlayMessage, &block);
}

OSStatus VisualInstance::changeTrack(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  VisualMessageBlock block{};
  block.u.changeTrackMessage.trackInfo = track;
  block.u.changeTrackMessage.streamInfo = stream;
  return send(kVisualPluginChangeTrackMessage, &block);
}

OSStatus VisualInstance::pause() {
  VisualMessageBlock block{};
  return send(kVisualPluginPauseMessage, &block);
}

OSStatus VisualInstance::unpause() {
  VisualMessageBlock block{};
  return send(kVisualPluginUnpauseMessage, &block);
}

OSStatus VisualInstance::stop() {
  VisualMessageBlock block{};
  return send(kVisualPluginStopMessage, &block);
}

OSStatus VisualInstance::render(const RenderData& data, UInt32 timeStampMs) {
  VisualMessageBlock block{};
  block.u.renderMessage.renderData = &data;
  block.u.renderMessage.timeStampID = timeStampMs;
  return send(kVisualPluginRenderMessage, &block);
}

OSStatus VisualInstance::update() {
  VisualMessageBlock block{};
  return send(kVisualPluginUpdateMessage, &block);
}

OSStatus VisualInstance::idle() {
  VisualMessageBlock block{};
  return send(kVisualPluginIdleMessage, &block);
}

OSStatus VisualInstance::configure() {
  VisualMessageBlock block{};
  return send(kVisualPluginConfigureMessage, &block);
}

OSStatus VisualInstance::event(const EventRecord& e) {
  VisualMessageBlock block{};
  block.u.eventMessage.event = &e;
  return send(kVisualPluginEventMessage, &block);
}

// ---- PlaybackDriver ----------------------------------------------------------------------

PlaybackDriver::PlaybackDriver(VisualInstance& visual, FrameClock clock)
    : visual_(visual),
      clock_(clock),
      analyzer_(std::make_unique<Analyzer>()),
      window_(static_cast<std::size_t>(kAnalysisWindow) * kChannels) {}

PlaybackDriver::~PlaybackDriver() = default;

void PlaybackDriver::start(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  visual_.play(track, stream);
  playing_ = true;
  // Resetting lastFrame_ lets the next tick render the frame at the new position even if its
  // number equals the last one drawn.
  lastFrame_ = -1;
}

void PlaybackDriver::changeTrack(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  visual_.changeTrack(track, stream);
  lastFrame_ = -1;
}

void PlaybackDriver::pause() {
  visual_.pause();
  // With playing_ false, tick sends 'idle' instead of rendering.
  playing_ = false;
}

void PlaybackDriver::resume() {
  visual_.unpause();
  playing_ = true;
  lastFrame_ = -1;
}

void PlaybackDriver::stop() {
  visual_.stop();
  playing_ = false;
}

// Returns true only when a frame was rendered. Negative positions count as 0, and a position
// inside the frame already drawn does nothing. Otherwise the history is filled up to the frame's
// first sample t, the window at t is copied out and analysed into data_, and that goes to the
// visual stamped with t in milliseconds.
bool PlaybackDriver::tick(std::int64_t position, SampleHistory& history) {
  if (!playing_) {
    visual_.idle();
    return false;
  }
  const std::int64_t frame = clock_.frameAt(std::max<std::int64_t>(position, 0));
  if (frame == lastFrame_) return false;
  lastFrame_ = frame;
  const std::int64_t t = clock_.sampleAt(frame);
  history.fill(t);
  history.window(t, window_);
  analyzer_->analyze(window_, data_);
  visual_.render(data_, clock_.milliseconds(t));
  return true;
}

// ---- FrameBuffer -------------------------------------------------------------------------

FrameBuffer::FrameBuffer(int width, int height) : width_(width), height_(height) {
  // Checked before allocating, so an impossible size gives a message naming --size rather than a
  // failed allocation.
  if (width < 1 || height < 1 || width > 32767 || height > 32767)
    throw HostError("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                    " cannot be made; give --size between 1x1 and 32767x32767");
  try {
    // The pixels start at zero, which is black. An allocation failure becomes a HostError.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  } catch (const std::bad_alloc&) {
    throw HostError("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                    " frame; give a smaller --size");
  }
  const Rect rect = bounds();
  // Each row is width 32-bit words, so its byte stride is width * 4. The port is made over
  // pixels_' storage, so resizing pixels_ later would leave the port pointing at freed memory.
  port_ = LumetraNewWindowPort(pixels_.data(), static_cast<SInt32>(width) * 4, &rect);
  if (!port_)
    throw HostError("the platform could not make a " + std::to_string(width) + "x" + std::to_string(height) +
                    " window port; give a smaller --size");
}

// Members are destroyed after this body runs, so the port is disposed of before the pixel memory
// it was made over.
FrameBuffer::~FrameBuffer() { LumetraDisposeWindowPort(port_); }

}  // namespace lumetra
