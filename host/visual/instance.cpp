// The host side of one visualizer instance: each message with its block filled.
#include "visual/visual.h"

namespace lumetra {

namespace {

// The player's version in the platform's four bytes: major, then minor and bug fix as two
// nibbles, final release.
void setPlayerVersion(NumVersion& v) {
  v.majorRev = static_cast<UInt8>(LUMETRA_VERSION_MAJOR);
  v.minorAndBugRev = static_cast<UInt8>(((LUMETRA_VERSION_MINOR & 0xF) << 4) | (LUMETRA_VERSION_PATCH & 0xF));
  v.stage = kNumVersionFinalStage;
  v.nonRelRev = 0;
}

}  // namespace

Expected<std::unique_ptr<VisualInstance>> VisualInstance::create(LoadedBundle& bundle, const Visual& visual,
                                                                 MessageObserver observer) {
  std::unique_ptr<VisualInstance> instance(new VisualInstance);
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
  const OSStatus status = instance->send(kPluginInitMessage, &block);
  if (status != noErr) {
    // A record the handler made before its file specification failed is still its own to
    // release, so it gets its 'clr '; with no record there is nothing to end.
    instance->refCon_ = init.refCon;
    if (!instance->refCon_) instance->handler_ = nullptr;
    return Error{"visualizer \"" + visual.name + "\" did not start ('init' answered " + std::to_string(status) + ")"};
  }
  instance->refCon_ = init.refCon;
  return instance;
}

VisualInstance::~VisualInstance() {
  if (!handler_) return;
  if (shown_) hide();
  VisualMessageBlock block{};
  send(kPluginCleanupMessage, &block);
}

OSStatus VisualInstance::send(OSType message, VisualMessageBlock* block) {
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

}  // namespace lumetra
