// The command line's parts, each adding its commands and options to the one CLI11 parser that
// main.cpp runs. Private to the program.
#ifndef LUMETRA_HOST_CLI_P_H
#define LUMETRA_HOST_CLI_P_H

#include "commands.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// ---- The live commands: play, capture and demo --play (live_cli.cpp) -----------------------

struct LiveCommands {
  LiveOptions options;
  std::string size = "1280x720";
  std::string configFile;  // --config: read before the parse (readSettings), kept here for --help
  bool listDevices = false;
  bool demoPlay = false;
  CLI::App* play = nullptr;
  CLI::App* capture = nullptr;
};

// Adds `play` and `capture`, and the live options of `demo --play` but its --fps (main.cpp adds
// the demo's own, which its render takes too).
void addLiveCommands(CLI::App& app, CLI::App& demo, LiveCommands& live);
// The settings file's keys of the live commands: size, fullscreen, fps, volume.
std::vector<ConfigKey> liveSettings(LiveCommands& live);
// Runs the live command that was asked for: answers its exit status, or nullopt when no live
// command was asked for.
std::optional<int> runLiveCommands(LiveCommands& live, CLI::App& demo,
                                   const std::vector<std::filesystem::path>& plugins);

// ---- Usage (usage.cpp) -------------------------------------------------------------------

// The one line (without "lumetra: ") that says what is wrong with a command line CLI11 could
// not parse, and what to do.
std::string usageProblem(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv);
// `lumetra help` and `lumetra help COMMAND`: the help text to print; nullopt when the command
// line is not a request for help (or names no command: that is a usage error).
std::optional<std::string> helpText(const CLI::App& app, int argc, char** argv);

}  // namespace lumetra

#endif
