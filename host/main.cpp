// lumetra: the command line. Parses the arguments, runs one command, and turns a HostError
// into one line on stderr and exit status 1 (usage errors exit with 2).
#include "cli_p.h"
#include "commands.h"
#include "sound/sound.h"

extern "C" {
#include <libavutil/log.h>
}

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The raw words are written in the machine's byte order. On little-endian, 0x00RRGGBB is stored
// low byte first, so B comes first in the stream.
#define LUMETRA_RAW_BYTES "which on this little-endian build is the bytes B, G, R, 0 (FFmpeg's -pix_fmt bgr0)"
#else
#define LUMETRA_RAW_BYTES "which on this big-endian build is the bytes 0, R, G, B (FFmpeg's -pix_fmt 0rgb)"
#endif
// The macro is a string literal, so it joins the text around it at compile time into one constant.
constexpr const char* kRawNote =
    "Raw frames (-o - --format rawvideo) are the window port's pixels as they are: 4 bytes a pixel, "
    "the native 32-bit word 0x00RRGGBB, " LUMETRA_RAW_BYTES
    ", rows top to bottom with no padding, "
    "one frame after another, WIDTH x HEIGHT x 4 bytes each.";

}  // namespace

// The order of steps is fixed: the settings file is read, then `help` is handled, then the
// arguments are parsed. After that come plugins, the live commands, the demo and finally render.
// Each step returns an exit status as soon as it has one.
int main(int argc, char** argv) {
  // FFmpeg's own chatter would drown the one line an error gets; what fails is reported here.
  av_log_set_level(AV_LOG_QUIET);
  // A reader of the raw frames that goes away is an error to report, not a signal to die of.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{
      "lumetra: an X-Y oscilloscope music visualizer. Renders sound files to video with the "
      "visualizer bundle.",
      "lumetra"};
  app.set_version_flag("--version", "lumetra " LUMETRA_VERSION_TEXT);
  // Exactly one subcommand is needed; none, or two, is a parse error that ends with status 2.
  app.require_subcommand(1);
  // fallthrough lets options of the main app, such as --plugin and --config, also be given after
  // the subcommand's name.
  app.fallthrough();
  // The paths are kept as text while parsing and turned into filesystem paths only after a
  // successful parse.
  std::vector<std::string> pluginArgs;
  app.add_option("--plugin", pluginArgs,
                 "A visualizer bundle, or a folder of bundles, to use instead of the default ones (repeatable)")
      ->type_name("PATH");
  app.footer(
      "Without --plugin, bundles are looked for in this order: the folders of $LUMETRA_PLUGIN_PATH (separated by "
      "colons), $XDG_DATA_HOME/lumetra/plugins (~/.local/share/lumetra/plugins), lumetra/plugins in each folder of "
      "$XDG_DATA_DIRS (/usr/local/share:/usr/share), the installation's own plug-ins folder, and the build folder "
      "when run from a build tree. `lumetra plugins` lists them.");

  // One job collects every render option. The demo copies it twice, once for its video and once
  // for its still.
  RenderJob job;
  bool quiet = false;
  // These are kept as text and converted after the parse. An empty string means the option was not
  // given, and the job keeps its own default. The one exception is the size, which starts at
  // 1280x720.
  std::string sizeText = "1280x720", startText, durationText, atText, fpsText, demoFpsText, crfText, presetText;
  std::string background = "black";
  std::string chromaText, speedText;
  bool verbose = false;

  auto* render = app.add_subcommand("render", "Render sound files to videos, stills, image sequences or raw frames");
  render
      ->add_option("input", job.inputs,
                   "The sound files (WAV, FLAC, MP3, Ogg, M4A, ... anything FFmpeg reads); with several, each goes to "
                   "its own output (see -o)")
      ->required()
      ->type_name("INPUT");
  render
      ->add_option(
          "-o,--output", job.output,
          "Where to: FILE.mp4 or FILE.mkv (H.264 + AAC), FILE.webm (VP9 + Opus), FILE.mov (ProRes 4444 + PCM, for "
          "editors), FILE.gif (looping, no sound), FILE.png (a still), FOLDER/ or NAME%06d.png (a PNG for every "
          "frame, numbered from 0), or - (raw frames on standard output, with --format rawvideo). {name} stands for "
          "each input's name without its extension; with several inputs -o needs {name}, or is a folder that gets "
          "NAME.mp4 for each")
      ->required()
      ->type_name("OUTPUT");
  render->add_option("--format", job.format, "rawvideo: raw frames instead of what -o's extension says")
      ->type_name("FORMAT");
  render->add_flag("--lossless", job.lossless,
                   "For a .mkv: FFV1 video of the exact pixels with FLAC sound, instead of H.264 + AAC");
  render->add_option("--size", sizeText, "Frame size in pixels")->type_name("WxH")->capture_default_str();
  render
      ->add_option("--fps", fpsText,
                   "Frames per second, above 0 and up to 1000: a whole number (60), a decimal (12.5) or a fraction "
                   "(30000/1001); 23.976, 29.97, 59.94 and the like are the NTSC rates 24000/1001, 30000/1001, "
                   "60000/1001 (default 60; for a .gif 25, at most 50)")
      ->type_name("RATE");
  render
      ->add_option("--speed", speedText,
                   "H.264: fast, balanced (the default) or small, measured points for the picture's size: balanced is "
                   "x264's ultrafast at crf 20, quick with the lines' colour kept; fast is as quick with smaller "
                   "files and paler lines (crf 26, 28 at 4K); small is the smallest files that keep the colour, "
                   "slower (tuned veryfast at crf 20, superfast at crf 28 at 4K). --verbose says what x264 gets")
      ->type_name("SPEED");
  render
      ->add_option("--crf", crfText,
                   "H.264 quality, x264's constant rate factor: 0 (best) to 51 (smallest), in place of --speed's")
      ->type_name("NUMBER");
  render
      ->add_option("--preset", presetText,
                   "H.264 speed, x264's preset in place of --speed's: ultrafast, superfast, veryfast, faster, fast, "
                   "medium, slow, slower, veryslow or placebo (any but ultrafast gets lumetra's tuning for thin "
                   "lines)")
      ->type_name("NAME");
  render
      ->add_option("--chroma", chromaText,
                   "H.264 colour: 420 (default; each 2x2 block of pixels shares its colour, what every player "
                   "plays) or 444 (H.264 High 4:4:4: every pixel keeps its exact colour, but some players, "
                   "browsers and phones among them, cannot play it)")
      ->type_name("420|444");
  render
      ->add_option("--background", background,
                   "black, or transparent: black becomes transparent (alpha 0) for overlaying the scope on other "
                   "footage; .mov (ProRes 4444 with alpha), .webm (VP9 with alpha) and PNG")
      ->type_name("COLOUR")
      ->capture_default_str();
  render->add_option("--start", startText, "Where in the sound to begin (seconds or m:ss; default 0)")
      ->type_name("TIME");
  render->add_option("--duration", durationText, "How much to render (seconds or m:ss; default to the end)")
      ->type_name("TIME");
  render->add_option("--at", atText, "For a .png still: the moment shown (default the middle)")->type_name("TIME");
  render->add_flag("-q,--quiet", quiet, "No progress bar and no summary line");
  render->add_flag("--verbose", verbose, "Also say what each file's encoder is given (x264's preset, crf and options)");
  render->footer(kRawNote);

  auto* demo = app.add_subcommand("demo",
                                  "Render the built-in demo (25 s of Lissajous figures) to lumetra-demo.mp4 "
                                  "and lumetra-demo.png in the current folder");
  demo->add_flag("-q,--quiet", quiet, "No progress bar and no summary line");

  auto* plugins = app.add_subcommand("plugins", "List the visualizer bundles found and what each registered");
  LiveCommands live;
  // The live options go on before the demo's own --fps. The loop in addLiveCommands skips --fps
  // for the demo, and the option added here takes rates instead.
  addLiveCommands(app, *demo, live);
  // The demo renders, so its --fps takes rates as render's does, and hands `demo --play` a whole
  // number (see below).
  demo->add_option("--fps", demoFpsText,
                   "Frames per second: as for render (default 60); --play takes a whole number from 1 to 1000")
      ->type_name("RATE");
  // The settings file, read before the parse so that the command line wins (commands.h).
  std::vector<ConfigKey> settings = liveSettings(live);
  // The plugin row fills the same pluginArgs as --plugin. An explicit --plugin then overwrites
  // what the file gave.
  settings.push_back(listSetting("plugin", pluginArgs));
  // The H.264 defaults of render and demo: quietly the defaults of other formats' renders too,
  // where --speed, --crf and --preset are refused (they have settings of their own). Each row
  // sets the job's own H.264 settings, and only with a value it takes (the *Problem functions
  // set nothing when they refuse).
  H264Quality& h264 = job.video.h264;
  // The value is parsed into a local, so h264.crf changes only when crfProblem accepts it.
  settings.push_back({"crf", [&h264](const std::string& value) {
                        double crf = 0;
                        std::string problem = crfProblem(value, crf);
                        if (problem.empty()) h264.crf = crf;
                        return problem;
                      }});
  settings.push_back({"preset", [&h264](const std::string& value) {
                        std::string problem = presetProblem(value);
                        if (problem.empty()) h264.preset = value;
                        return problem;
                      }});
  settings.push_back({"speed", [&h264](const std::string& value) { return speedProblem(value, h264.speed); }});
  // readSettings runs before app.parse so that the parse can overwrite what the file set. A
  // returned status means the program ends with it; nullopt means go on.
  if (const auto status = readSettings(argc, argv, settings)) return *status;

  // `help` is not a registered subcommand, so it is handled before the parse. helpText returning
  // nothing means the word after help named no command.
  if (argc >= 2 && std::string(argv[1]) == "help") {
    if (const auto text = helpText(app, argc, argv)) {
      std::fputs(text->c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr,
                 "lumetra: unknown command \"%s\"; the commands are render, demo, plugins, play and capture (see "
                 "lumetra --help)\n",
                 argv[2]);
    return 2;
  }
  try {
    // CLI11 reports --help, --help-all and --version by throwing. The first three handlers below
    // print what was asked for through app.exit and return its status.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Any other parse error becomes one line from usageProblem and exit status 2.
    std::fprintf(stderr, "lumetra: %s\n", usageProblem(e, app, argc, argv).c_str());
    return 2;
  }

  std::vector<fs::path> pluginPaths(pluginArgs.begin(), pluginArgs.end());
  // A usage problem of a value: one line, status 2.
  const auto usage = [](const std::string& problem) {
    std::fprintf(stderr, "lumetra: %s\n", problem.c_str());
    return 2;
  };
  try {
    // plugins is handled first and ignores every render or live option.
    if (*plugins) return runPlugins(pluginPaths);
    // The demo's --fps is parsed as a rate for its render. With --play it must also be a whole
    // number: 60 parses to 60/1 and is taken, while 29.97 becomes 30000/1001 and is refused.
    if (*demo && !demoFpsText.empty()) {
      FrameRate rate;
      if (const std::string problem = rateProblem(demoFpsText, rate); !problem.empty()) return usage(problem);
      job.fps = rate;
      if (live.demoPlay) {
        if (rate.den != 1) return usage("demo --play shows whole numbers of pictures a second; give --fps like 60");
        live.options.fps = static_cast<int>(rate.num);
      }
    }
    // This runs after the demo's rate is known, so demo --play already carries its fps into
    // live.options.
    if (const auto status = runLiveCommands(live, *demo, pluginPaths)) return *status;

    job.plugins = pluginPaths;
    // Quiet hides the progress line and the summary; Auto leaves the choice to ProgressLine, which
    // draws a bar only on a terminal.
    job.progress = quiet ? Progress::Quiet : Progress::Auto;
    // The demo reads its size from live.size, the --size shared with demo --play, not from
    // render's sizeText.
    if (*demo) {
      // --size and --fps are the demo's for its render too, not only for --play.
      if (const std::string problem = sizeProblem(live.size, job.video.width, job.video.height); !problem.empty())
        return usage(problem);
      // runRender is called directly with no input file, so it takes its sound from the built-in
      // demo signal.
      RenderJob video = job;
      video.inputs.clear();
      video.output = "lumetra-demo.mp4";
      const auto movie = runRender(video);
      RenderJob still = job;
      still.inputs.clear();
      still.output = "lumetra-demo.png";
      // Only the video shows progress; the still would otherwise print a second report.
      still.progress = Progress::Quiet;
      const auto picture = runRender(still);
      // Passing an error code means a failing current_path gives an empty path in the message
      // instead of an exception.
      std::error_code ec;
      const auto here = fs::current_path(ec);
      // %04.1f pads the seconds to two digits, so a still time of 7.5 prints as 0:07.5.
      std::printf("The demo is in %s:\n  %s  (H.264 video with its sound, 25 s)\n  %s  (a still at 0:%04.1f)\n",
                  here.c_str(), movie.c_str(), picture.c_str(), DemoSignal::kStillSeconds);
      return 0;
    }

    // Each check below runs only while problem is empty, so the first bad option is the one
    // reported. Some assignments run even when the check just failed, but a problem returns before
    // the job is used.
    std::string problem = sizeProblem(sizeText, job.video.width, job.video.height);
    if (problem.empty() && !fpsText.empty()) {
      FrameRate rate;
      problem = rateProblem(fpsText, rate);
      job.fps = rate;
    }
    if (problem.empty() && !crfText.empty()) {
      double crf = 0;
      problem = crfProblem(crfText, crf);
      job.crf = crf;
    }
    if (problem.empty() && !presetText.empty()) {
      problem = presetProblem(presetText);
      job.preset = presetText;
    }
    if (problem.empty() && !speedText.empty()) {
      Speed speed{};
      problem = speedProblem(speedText, speed);
      job.speed = speed;
    }
    job.verbose = verbose;
    if (problem.empty() && !chromaText.empty()) {
      // Only the exact strings 420 and 444 are accepted; anything else is refused.
      if (chromaText != "420" && chromaText != "444") problem = "--chroma takes 420 or 444, not \"" + chromaText + "\"";
      job.chroma444 = chromaText == "444";
    }
    if (problem.empty() && background != "black" && background != "transparent")
      problem = "--background takes black or transparent, not \"" + background + "\"";
    // Any value other than transparent leaves the background black. A wrong value has already set
    // problem by this point.
    job.video.transparent = background == "transparent";
    // t is a local because job.start is a plain double; a missing value falls back to 0.
    std::optional<double> t;
    if (problem.empty() && !startText.empty()) {
      problem = timeProblem(startText, t, "--start");
      job.start = t.value_or(0);
    }
    if (problem.empty() && !durationText.empty()) problem = timeProblem(durationText, job.duration, "--duration");
    if (problem.empty() && !atText.empty()) problem = timeProblem(atText, job.at, "--at");
    if (!problem.empty()) return usage(problem);
    // runRenders takes the whole input list. The single-input runRender is called directly only
    // for the demo.
    return runRenders(job);
  } catch (const HostError& e) {
    // A HostError carries its own one-line message; it gets status 1.
    std::fprintf(stderr, "lumetra: %s\n", e.what());
    return 1;
  } catch (const Interrupted& e) {
    std::fprintf(stderr, "lumetra: %s\n", e.what());
    // Exit statuses follow the shell convention for death by signal: an interrupt by SIGINT,
    // signal 2, exits with 130.
    return 128 + e.signal();
  } catch (const std::bad_alloc&) {
    // Memory runs out mostly with large frames or long renders, hence the advice in the message.
    std::fprintf(stderr, "lumetra: out of memory; give a smaller --size or a shorter --duration\n");
    return 1;
  }
}
