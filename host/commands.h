/*
 * lumetra, the program: the commands as the command line runs them, over the layers below.
 *
 *   options    the one rule for what the command line gives: times, sizes and frame rates
 *              (options.cpp)
 *   render     `render` and through it `demo`: a sound file or the built-in demo to a video,
 *              a still, an image sequence or raw frames, with the progress shown (render.cpp)
 *   plugins    `plugins`: the bundles found and what each registered (plugins.cpp)
 *   live       `play`, `capture`, `capture --list-devices`: the live loop with the SDL window
 *              and sound devices (play.cpp)
 *   settings   the settings file of the user's own defaults (config.cpp)
 *   main.cpp   the command line itself
 *
 * Errors a user can act on are thrown as HostError, whose text is one line saying what is
 * wrong and what to do; main() prints it and exits 1 (2 for a command line that does not
 * parse).
 */
#ifndef LUMETRA_HOST_COMMANDS_H
#define LUMETRA_HOST_COMMANDS_H

#include "core/core.h"
#include "output/output.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

// ---- The one rule for times, sizes and frame rates ---------------------------------------

// Parses "90", "90.5", "1:30", "1:02:03.5" as seconds; nullopt for anything else.
std::optional<double> parseTime(const std::string& text);
// Parses "1280x720"; nullopt unless both are whole numbers.
std::optional<std::pair<long, long>> parseSize(const std::string& text);

// What is wrong with --size TEXT as a picture size, or "" when it is one: both sides whole
// numbers from 1 to kMaxSide (core.h). On "", width and height are set.
std::string sizeProblem(const std::string& text, int& width, int& height);
std::string sizeProblem(long width, long height);
// What is wrong with a time given as `name` (--start, ...), or "" when it is one; then into is set.
std::string timeProblem(const std::string& text, std::optional<double>& into, const char* name);
// What is wrong with --fps N, or "" when it is from 1 to kMaxFps (the live commands' rates).
std::string fpsProblem(int fps);
// What is wrong with --volume N, or "" when it is a percent from 0 to kMaxVolume.
constexpr int kMaxVolume = 100;
std::string volumeProblem(int volume);
// Parses a render's --fps: "60", "12.5", "29.97", "30000/1001" as an exact fraction in lowest
// terms (the rule for decimals is written where it is made, in options.cpp); nullopt for
// anything that is not a number. The range is not checked here.
std::optional<FrameRate> parseRate(const std::string& text);
// What is wrong with --crf TEXT (a number from 0 to kMaxCrf) or --preset NAME (one of
// kX264Presets), or "" when x264 takes it; then into is set.
std::string crfProblem(const std::string& text, double& into);
std::string presetProblem(const std::string& name);
// What is wrong with --speed TEXT (fast, balanced or small), or "" when it is one; then into is set.
std::string speedProblem(const std::string& text, Speed& into);
// What is wrong with a render's --fps TEXT, or "" when it is a rate from above 0 to kMaxFps with
// terms up to kMaxRateTerm (core.h); then into is set.
std::string rateProblem(const std::string& text, FrameRate& into);

// ---- The commands ------------------------------------------------------------------------

enum class Progress { Auto, Quiet };

struct RenderJob {
  std::vector<std::string> inputs;    // sound files; none for the built-in demo
  std::string output;                 // {name} stands for each input's name without its extension
  std::string format;                 // --format
  bool lossless = false;              // --lossless
  VideoFormat video;                  // size and background; the rate is fps or the output's default
  std::optional<FrameRate> fps;       // --fps
  std::optional<double> crf;          // --crf, for H.264 only
  std::optional<std::string> preset;  // --preset, for H.264 only
  std::optional<bool> chroma444;      // --chroma 444 (true) or 420, for H.264 only
  std::optional<Speed> speed;         // --speed, for H.264 only
  bool verbose = false;               // --verbose: say what the encoder is given
  double start = 0;                   // seconds
  std::optional<double> duration;     // seconds; to the end when absent
  std::optional<double> at;           // seconds, for a still
  Progress progress = Progress::Auto;
  std::vector<std::filesystem::path> plugins;  // --plugin; the default folders when empty
};

// Renders the one input (or the demo, with none) to job.output; answers where it went. Throws
// HostError (and Interrupted) as it stops.
std::string runRender(const RenderJob& job);
// `lumetra render`: every input to its own output (batch.cpp); answers the exit status. One
// input is runRender's, its errors thrown; several go on past a file that fails, each failure
// said in one line, and answer 1 when any failed.
int runRenders(const RenderJob& job);
// `lumetra plugins`: prints the bundles found and what each registered; answers the exit status.
int runPlugins(const std::vector<std::filesystem::path>& places);

struct LiveOptions {
  std::vector<std::string> files;  // play: files, folders, playlists, "-"; empty for the built-in demo
  int width = 1280, height = 720;
  bool fullscreen = false;
  int fps = 60;
  bool stats = false;
  int volume = 100;      // play: percent
  bool shuffle = false;  // play: the list in a random order
  bool verbose = false;  // the sound system's own messages too
  std::string device;    // capture: a device name, empty for the default choice
  std::vector<std::filesystem::path> plugins;
};

// `lumetra play`, `lumetra capture`, `lumetra capture --list-devices`: exit statuses. The
// size, fps and volume are taken as the command line checked them (sizeProblem, fpsProblem,
// volumeProblem: usage errors there).
int runPlay(const LiveOptions& options);
int runCapture(const LiveOptions& options);
int listCaptureDevices();

// ---- The settings file -------------------------------------------------------------------

// The player's settings file: the user's own defaults for the options, the way cava and mpv
// keep theirs. $XDG_CONFIG_HOME/lumetra/lumetra.conf (~/.config/lumetra/lumetra.conf when
// XDG_CONFIG_HOME is not set), or the file --config names. One `key = value` a line; blank
// lines and lines starting with '#' are skipped; a value may be quoted with "".
//
// Each key is a row of a table (ConfigKey) that sets the variable the command line's option
// is bound to. The file is read before the command line is parsed, so an option given on the
// command line always wins. A command adds its keys by adding rows, e.g. play's volume:
//
//   settings.push_back(numberSetting("volume", live.options.volume, 0, kMaxVolume));
//
// The visualizer's own settings are not kept: nothing of the plug-in is saved between runs.
//

struct ConfigKey {
  std::string name;  // as written in the file
  // Takes the value's text: answers what is wrong with it (one phrase, "" when it was taken).
  std::function<std::string(const std::string& value)> set;
};

// Rows for the usual kinds of value.
ConfigKey numberSetting(std::string name, int& into, int lowest, int highest);
ConfigKey flagSetting(std::string name, bool& into);  // yes/no, true/false, on/off, 1/0
// check answers what is wrong with a value ("" when nothing); none: any text.
ConfigKey textSetting(std::string name, std::string& into, std::function<std::string(const std::string&)> check = {});
// Each line of the key adds one (repeatable, like the option).
ConfigKey listSetting(std::string name, std::vector<std::string>& into);

// $XDG_CONFIG_HOME/lumetra/lumetra.conf, or ~/.config/lumetra/lumetra.conf; empty when neither
// XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path defaultConfigFile();

// Applies every line of the file through its key. Throws HostError at the first bad line, one
// line naming the file, the line's number and the key: "FILE:LINE: KEY: what is wrong; fix or
// remove the line" (a key of no row: the known keys are listed).
void readConfig(const std::filesystem::path& file, std::span<const ConfigKey> keys);

// The settings file of a command line: the one --config FILE (or --config=FILE) names, which
// must exist, else the default one when it exists; then read through the keys. Answers an
// exit status when the file is bad (its one line printed on stderr), else nullopt.
std::optional<int> readSettings(int argc, char** argv, std::span<const ConfigKey> keys);

}  // namespace lumetra

#endif
