// The live commands on the command line: `play`, `capture` and `demo --play`.
#include "cli_p.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// The same keys as the README's table and the list on screen (H).
constexpr const char* kPlayKeys =
    "Keys:\n"
    "  Space                pause, resume (play again when stopped)\n"
    "  Left, Right          back, forward 5 seconds\n"
    "  Up, Down             previous, next track\n"
    "  S                    stop\n"
    "  I, moving the mouse  the position bar (click it to seek)\n"
    "  9, 0 (or -, +)       volume down, up\n"
    "  M                    mute\n"
    "  R                    repeat the list\n"
    "  , (comma)            the visualizer's settings window\n"
    "  C, F                 the visualizer's colour and flash modes\n"
    "  F11, double click    fullscreen\n"
    "  H or ?               the list of keys on screen\n"
    "  Q, Escape            quit\n"
    "Letters go to the visualizer first; only those it does not use reach the keys above.\n"
    "Files dropped on the window join the list, and the first of them plays at once.\n";

}  // namespace

// Each row ties a key of the settings file to the same field of live that the matching
// command-line option writes. A value read from the file therefore sits where the option would put
// it, and a later option overwrites it. The size row only judges the text: sizeProblem's width and
// height go to throwaway locals, and an empty string means the value is taken. The real conversion
// waits for runLiveCommands.
std::vector<ConfigKey> liveSettings(LiveCommands& live) {
  return {
      textSetting("size", live.size,
                  [](const std::string& v) -> std::string {
                    int w = 0, h = 0;
                    return sizeProblem(v, w, h).empty()
                               ? std::string()
                               : "\"" + v + "\" is not a size from 1x1 to " + std::to_string(kMaxSide) + "x" +
                                     std::to_string(kMaxSide) + ", like 1280x720";
                  }),
      flagSetting("fullscreen", live.options.fullscreen),
      numberSetting("fps", live.options.fps, 1, kMaxFps),
      numberSetting("volume", live.options.volume, 0, kMaxVolume),
  };
}

// All three commands bind the same LiveCommands fields. Whichever one the parse picks leaves its
// values in live for runLiveCommands to read.
void addLiveCommands(CLI::App& app, CLI::App& demo, LiveCommands& live) {
  app.add_option("--config", live.configFile,
                 "The settings file to read instead of $XDG_CONFIG_HOME/lumetra/lumetra.conf (key = value lines: "
                 "size, fullscreen, fps, volume, plugin, crf, preset, speed); options given here win over it")
      ->type_name("FILE");
  // The returned pointer is kept so that runLiveCommands can test *live.play to see whether this
  // subcommand was the one given.
  live.play = app.add_subcommand("play",
                                 "Play sound files in a window with the visualizer (the built-in demo when no file "
                                 "is given)");
  live.play
      ->add_option("files", live.options.files,
                   "Sound files, folders (their sound files in name order), .m3u/.m3u8/.pls playlists, or - "
                   "for standard input; played in order")
      ->type_name("FILES...");
  // capture_default_str puts the field's value at this moment into --help. This call runs before
  // the settings file is read.
  live.play->add_option("--volume", live.options.volume, "Volume, 0 to 100")->type_name("N")->capture_default_str();
  live.play->add_flag("--shuffle", live.options.shuffle, "Play the list in a random order");
  live.play->footer(kPlayKeys);
  live.capture = app.add_subcommand("capture",
                                    "Show what the machine plays (the monitor of the default output), or a "
                                    "microphone, live in a window");
  // The name is passed on as typed; the capture code matches it against the device names.
  live.capture->add_option("--device", live.options.device, "The capture device: its name, or a part of it")
      ->type_name("NAME");
  // With --list-devices, runLiveCommands lists the devices and returns before any size, fps or
  // volume check.
  live.capture->add_flag("--list-devices", live.listDevices, "List the capture devices and which one is the default");
  // The demo's --fps is its render's too, so main.cpp gives it one that takes rates as render's
  // does; play and capture take a whole number.
  for (CLI::App* c : {live.play, live.capture, &demo}) {
    c->add_option("--size", live.size, "Window size (in the desktop's units)")->type_name("WxH")->capture_default_str();
    c->add_flag("--fullscreen", live.options.fullscreen, "Start fullscreen (borderless; F11 toggles)");
    if (c != &demo)
      c->add_option("--fps", live.options.fps, "Pictures per second, 1 to 1000")->type_name("N")->capture_default_str();
    c->add_flag("--stats", live.options.stats, "Show and print the time each frame takes");
  }
  // Capture has no --verbose; only play and the demo look for an output device.
  for (CLI::App* c : {live.play, &demo})
    c->add_flag("--verbose", live.options.verbose, "Show the sound system's own messages while a device is looked for");
  demo.add_flag("--play", live.demoPlay, "Show the demo live in a window with its sound instead of writing files");
}

// nullopt means none of play, capture or demo --play was chosen, and main goes on to the offline
// commands. Any other value is the exit status.
std::optional<int> runLiveCommands(LiveCommands& live, CLI::App& demo, const std::vector<fs::path>& plugins) {
  // Converting a CLI::App to bool tells whether that subcommand was parsed, so --play counts only
  // when given after demo.
  const bool demoPlay = demo && live.demoPlay;
  if (!*live.play && !*live.capture && !demoPlay) return std::nullopt;
  if (*live.capture && live.listDevices) return listCaptureDevices();
  // Values out of range are usage errors, as render's are: one line, status 2.
  std::string problem = sizeProblem(live.size, live.options.width, live.options.height);
  if (problem.empty()) problem = fpsProblem(live.options.fps);
  if (problem.empty()) problem = volumeProblem(live.options.volume);
  if (!problem.empty()) {
    std::fprintf(stderr, "lumetra: %s\n", problem.c_str());
    return 2;
  }
  live.options.plugins = plugins;
  // Clearing the files makes runPlay play the built-in demo, as play does when no file is given.
  if (demoPlay) live.options.files.clear();
  // require_subcommand(1) in main allows only one subcommand. Anything that is not capture is play
  // or demo --play, and both go to runPlay.
  return *live.capture ? runCapture(live.options) : runPlay(live.options);
}

}  // namespace lumetra
