// `lumetra play` and `lumetra capture`: the bundle loaded, the window, the sound device and
// the live loop put together, and the list of capture devices.
#include "live_p.h"

#include <cstdio>

namespace lumetra {

namespace {

// Members are destroyed in reverse order, so visual goes before plugins: an instance still held
// here when a Session ends gets its 'clr ' while its bundle is loaded.
struct Session {
  PluginSet plugins;
  std::unique_ptr<VisualInstance> visual;
};

// Loads the plug-ins named by the options, then makes one instance of the chosen visual from its
// bundle. A failed create becomes a HostError carrying the create's own message.
Session startVisual(const LiveOptions& options) {
  Session s;
  s.plugins = loadPlugins(options.plugins);
  auto created = VisualInstance::create(*s.plugins.bundle, *s.plugins.visual);
  if (!created) throw HostError(created.error().message);
  s.visual = std::move(*created);
  return s;
}

// Runs before anything is loaded or opened, so a bad option fails at once. For example, 0x720,
// 20000x720 or --fps 0 each throw with the accepted range.
void checkSize(const LiveOptions& o) {
  if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384)
    throw HostError("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                    " cannot be shown; give a width and height from 1 to 16384, like 1280x720");
  if (o.fps < 1 || o.fps > 1000)
    throw HostError("--fps " + std::to_string(o.fps) + " is out of range; give a whole number from 1 to 1000, like 60");
}

// The window gets the visual's minimum size from its registration. The screen is a local, so it
// closes at return, after the instance is reset below. Failures reach the caller as exceptions,
// and 0 is the only value returned.
int runLive(const LiveOptions& options, LiveTransport& transport, Session& session, const std::string& title,
            bool captureMode) {
  const VisualRegistration& reg = session.plugins.visual->registration;
  SdlScreen screen(title, options.width, options.height, options.fullscreen, reg.minWindowWidth, reg.minWindowHeight,
                   captureMode);
  LiveLoopOptions loop;
  loop.fps = options.fps;
  loop.stats = options.stats;
  loop.captureMode = captureMode;
  LiveLoop(*session.visual, screen, transport, loop).run();
  // 'clr ' goes out while the window and the bundle are still there.
  session.visual.reset();
  return 0;
}

}  // namespace

int runPlay(const LiveOptions& options) {
  checkSize(options);
  Session session = startVisual(options);
  SdlSoundOutput out;
  // The playlist holds a reference to out, which is declared first and so outlives it. The title
  // takes the track name at the moment the playlist is made.
  PlaylistTransport playlist(options.files, out);
  const std::string title = "Lumetra: " + playlist.trackName();
  return runLive(options, playlist, session, title, false);
}

// Monitor sources (what an output plays) are listed as capture devices only when asked for,
// before the sound system starts.
void includeMonitors() { SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1"); }

int runCapture(const LiveOptions& options) {
  checkSize(options);
  // The device is chosen before the bundle loads, so an unknown --device fails early. The audio
  // subsystem stays up until return, and an empty choice means the default capture device.
  includeMonitors();
  SdlSubsystem audio(SDL_INIT_AUDIO);
  auto chosen = chooseCaptureDevice(captureDeviceNames(), defaultOutputName(), options.device);
  if (!chosen) throw HostError(chosen.error().message);
  Session session = startVisual(options);
  const auto in = openCaptureDevice(*chosen);
  const std::string name = chosen->empty() ? std::string("the default capture device") : *chosen;
  std::fprintf(stderr, "lumetra: listening to %s\n", name.c_str());
  CaptureTransport capture(*in, name);
  return runLive(options, capture, session, "Lumetra: " + name, true);
}

int listCaptureDevices() {
  includeMonitors();
  SdlSubsystem audio(SDL_INIT_AUDIO);
  const auto names = captureDeviceNames();
  auto chosen = chooseCaptureDevice(names, defaultOutputName(), std::string());
  // SDL_GetCurrentAudioDriver gives null when no driver is active, hence the fallback text.
  std::printf("Capture devices (%s):\n", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no sound system");
  if (names.empty()) std::printf("  none listed; capture uses the system's default\n");
  for (const auto& n : names) std::printf("  %s %s\n", chosen && *chosen == n ? "*" : " ", n.c_str());
  if (chosen && !chosen->empty()) std::printf("* is what lumetra capture listens to without --device.\n");
  else std::printf("Without --device, lumetra capture listens to the system's default capture device.\n");
  return 0;
}

}  // namespace lumetra
