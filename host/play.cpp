// `lumetra play` and `lumetra capture`: the bundle loaded, the window, the sound device and
// the live loop put together, and the list of capture devices.
#include "commands.h"
#include "live/live.h"
#include "sdl/sdl.h"

#include <cstdio>

namespace lumetra {

namespace {

struct Session {
  PluginSet plugins;
  std::unique_ptr<VisualInstance> visual;
};

Session startVisual(const LiveOptions& options) {
  Session s;
  s.plugins = loadPlugins(options.plugins);
  auto created = VisualInstance::create(*s.plugins.bundle, *s.plugins.visual);
  if (!created) throw HostError(created.error().message);
  s.visual = std::move(*created);
  return s;
}

void checkOptions(const LiveOptions& o) {
  if (auto problem = sizeProblem(o.width, o.height); !problem.empty()) throw HostError(problem);
  if (auto problem = fpsProblem(o.fps); !problem.empty()) throw HostError(problem);
}

int runLive(const LiveOptions& options, LiveTransport& transport, Session& session, const std::string& title,
            bool captureMode) {
  const VisualRegistration& reg = session.plugins.visual->registration;
  const auto screen = openScreen(title, options.width, options.height, options.fullscreen, reg.minWindowWidth,
                                 reg.minWindowHeight, captureMode);
  LiveLoopOptions loop;
  loop.fps = options.fps;
  loop.stats = options.stats;
  loop.captureMode = captureMode;
  LiveLoop(*session.visual, *screen, transport, loop).run();
  // 'clr ' goes out while the window and the bundle are still there.
  session.visual.reset();
  return 0;
}

}  // namespace

int runPlay(const LiveOptions& options) {
  checkOptions(options);
  Session session = startVisual(options);
  const auto out = openSoundOutput();
  PlaylistTransport playlist(options.files, *out);
  const std::string title = "Lumetra: " + playlist.trackName();
  return runLive(options, playlist, session, title, false);
}

int runCapture(const LiveOptions& options) {
  checkOptions(options);
  const CaptureDevices devices;
  auto chosen = chooseCaptureDevice(devices.names(), devices.defaultOutput(), options.device);
  if (!chosen) throw HostError(chosen.error().message);
  Session session = startVisual(options);
  const auto in = openCaptureDevice(*chosen);
  const std::string name = chosen->empty() ? std::string("the default capture device") : *chosen;
  std::fprintf(stderr, "lumetra: listening to %s\n", name.c_str());
  CaptureTransport capture(*in, name);
  return runLive(options, capture, session, "Lumetra: " + name, true);
}

int listCaptureDevices() {
  const CaptureDevices devices;
  const auto names = devices.names();
  auto chosen = chooseCaptureDevice(names, devices.defaultOutput(), std::string());
  const std::string driver = devices.driver();
  std::printf("Capture devices (%s):\n", driver.empty() ? "no sound system" : driver.c_str());
  if (names.empty()) std::printf("  none listed; capture uses the system's default\n");
  for (const auto& n : names) std::printf("  %s %s\n", chosen && *chosen == n ? "*" : " ", n.c_str());
  if (chosen && !chosen->empty()) std::printf("* is what lumetra capture listens to without --device.\n");
  else std::printf("Without --device, lumetra capture listens to the system's default capture device.\n");
  return 0;
}

}  // namespace lumetra
