// The live commands on the command line: `play`, `capture` and `demo --play`.
#include "cli_p.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace lumetra {

void addLiveCommands(CLI::App& app, CLI::App& demo, LiveCommands& live) {
  live.play = app.add_subcommand("play",
                                 "Play sound files in a window with the visualizer (the built-in demo when no file "
                                 "is given). Keys: Space pause, arrows seek and change track, comma settings, "
                                 "F11 fullscreen, H help, Q quit");
  live.play->add_option("files", live.options.files, "Sound files, played in order")->type_name("FILES...");
  live.capture = app.add_subcommand("capture",
                                    "Show what the machine plays (the monitor of the default output), or a "
                                    "microphone, live in a window");
  live.capture->add_option("--device", live.options.device, "The capture device: its name, or a part of it")
      ->type_name("NAME");
  live.capture->add_flag("--list-devices", live.listDevices, "List the capture devices and which one is the default");
  for (CLI::App* c : {live.play, live.capture, &demo}) {
    c->add_option("--size", live.size, "Window size (in the desktop's units)")->type_name("WxH")->capture_default_str();
    c->add_flag("--fullscreen", live.options.fullscreen, "Start fullscreen (borderless; F11 toggles)");
    c->add_option("--fps", live.options.fps, "Pictures per second, 1 to 1000")->type_name("N")->capture_default_str();
    c->add_flag("--stats", live.options.stats, "Show and print the time each frame takes");
  }
  demo.add_flag("--play", live.demoPlay, "Show the demo live in a window with its sound instead of writing files");
}

std::optional<int> runLiveCommands(LiveCommands& live, CLI::App& demo, const std::vector<fs::path>& plugins) {
  const bool demoPlay = demo && live.demoPlay;
  if (!*live.play && !*live.capture && !demoPlay) return std::nullopt;
  if (*live.capture && live.listDevices) return listCaptureDevices();
  if (const std::string problem = sizeProblem(live.size, live.options.width, live.options.height); !problem.empty()) {
    std::fprintf(stderr, "lumetra: %s\n", problem.c_str());
    return 2;
  }
  live.options.plugins = plugins;
  if (demoPlay) live.options.files.clear();
  return *live.capture ? runCapture(live.options) : runPlay(live.options);
}

}  // namespace lumetra
