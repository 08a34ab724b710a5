// `lumetra play` and `lumetra capture`: the bundle loaded, the window, the sound device and
// the live loop put together, and the list of capture devices.
#include "commands.h"
#include "live/live.h"
#include "sdl/sdl.h"

#include <algorithm>
#include <cstdio>
#include <random>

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

int runLive(const LiveOptions& options, LiveTransport& transport, Session& session, const std::string& title,
            bool captureMode) {
  const VisualRegistration& reg = session.plugins.visual->registration;
  const auto screen = openScreen(title, options.width, options.height, options.fullscreen, reg.minWindowWidth,
                                 reg.minWindowHeight, captureMode);
  LiveLoopOptions loop;
  loop.fps = options.fps;
  loop.stats = options.stats;
  loop.captureMode = captureMode;
  loop.volume = options.volume;
  LiveLoop(*session.visual, *screen, transport, loop).run();
  // 'clr ' goes out while the window and the bundle are still there.
  session.visual.reset();
  return 0;
}

}  // namespace

int runPlay(const LiveOptions& options) {
  std::vector<std::string> skipped;
  auto files = expandEntries(options.files, skipped);
  for (const auto& s : skipped) std::fprintf(stderr, "lumetra: skipping %s\n", s.c_str());
  if (files.empty() && !options.files.empty())
    throw HostError("nothing to play in what was given; name sound files, folders of them or playlists");
  if (options.shuffle) std::shuffle(files.begin(), files.end(), std::mt19937(std::random_device{}()));
  Session session = startVisual(options);
  // Without a sound device the music plays on a clock, silently, rather than not at all: the
  // pictures are the point of the player, and a machine without sound (a remote desktop, a
  // container) can still show them at the right pace.
  std::unique_ptr<SoundOutput> out;
  if (auto opened = openSoundOutput(options.verbose)) {
    out = std::move(*opened);
  } else {
    std::fprintf(stderr,
                 "lumetra: no sound output (%s); playing silently: check the sound settings, or see --verbose\n",
                 opened.error().message.c_str());
    out = silentOutput();
  }
  PlaylistTransport playlist(files, *out);
  const std::string title = "Lumetra: " + playlist.trackName();
  return runLive(options, playlist, session, title, false);
}

int runCapture(const LiveOptions& options) {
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
