// `lumetra render` (and through it `demo`): the checks of its arguments, the frames sent
// through the frame step into a sink, the progress shown while it runs, and what an interrupt
// leaves (nothing, for a file).
#include "commands.h"
#include "render_p.h"
#include "sound/sound.h"
#include "visual/visual.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// The width of the terminal on standard error, read again at every update so that the bar
// follows a resize; 80 when it does not say.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Percent, frames per second and time left on a terminal, at most ten times a second, always
// within one line of the terminal (the bar shrinks, then goes, on a narrow one); nothing until
// the end otherwise.
class ProgressLine {
 public:
  ProgressLine(Progress mode, std::optional<std::int64_t> total)
      : quiet_(mode == Progress::Quiet),
        tty_(isatty(STDERR_FILENO) != 0),
        total_(total),
        begun_(std::chrono::steady_clock::now()) {}

  void update(std::int64_t frames) {
    if (quiet_ || !tty_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double elapsed = seconds(now);
    const double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
    // The last column stays empty: a line that reaches it wraps on many terminals.
    const std::size_t room = static_cast<std::size_t>(std::max(terminalColumns() - 1, 1));
    char text[160];
    std::string line;
    if (total_ && *total_ > 0) {
      const double part = std::min(1.0, static_cast<double>(frames) / static_cast<double>(*total_));
      const double left = fps > 0 ? static_cast<double>(*total_ - frames) / fps : 0;
      std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(part * 100));
      const std::string percent = text;
      std::snprintf(text, sizeof text, " %6.1f fps  %s left", fps, clockText(left).c_str());
      const std::string tail = text;
      constexpr std::size_t kMostBar = 30, kLeastBar = 10;
      const std::size_t fixed = percent.size() + tail.size() + 3;  // " [" and "]"
      if (room >= fixed + kLeastBar) {
        const std::size_t width = std::min(kMostBar, room - fixed);
        const auto filled = static_cast<std::size_t>(part * static_cast<double>(width));
        line = percent + " [" + std::string(filled, '#') + std::string(width - filled, '.') + "]" + tail;
      } else {
        line = percent + tail;
      }
    } else {
      std::snprintf(text, sizeof text, "%lld frames  %6.1f fps", static_cast<long long>(frames), fps);
      line = text;
    }
    if (line.size() > room) line.resize(room);
    std::fputs(("\r" + line + "\033[K").c_str(), stderr);
    drawn_ = true;
  }

  void done(std::int64_t frames, double soundSeconds, const std::string& where) {
    if (quiet_) return;
    if (drawn_) std::fputs("\r\033[K", stderr);
    const double elapsed = seconds(std::chrono::steady_clock::now());
    std::fprintf(stderr, "lumetra: rendered %lld frame%s (%.1f s of sound) to %s in %.1f s, %.1f fps\n",
                 static_cast<long long>(frames), frames == 1 ? "" : "s", soundSeconds, where.c_str(), elapsed,
                 elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0);
  }

  // Wipes the bar so that an error message starts on a clean line.
  ~ProgressLine() {
    if (drawn_ && !quiet_ && std::uncaught_exceptions() > 0) std::fputs("\r\033[K", stderr);
  }

 private:
  double seconds(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double>(t - begun_).count();
  }
  bool quiet_, tty_;
  std::optional<std::int64_t> total_;
  std::chrono::steady_clock::time_point begun_, shown_{};
  bool drawn_ = false;
};

std::int64_t toSamples(double seconds) { return static_cast<std::int64_t>(std::floor(seconds * kSampleRate)); }

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

// The sizes both the visualizer and the output's encoder take. A --size outside them is
// refused before any work, with the range and a size nearby that is itself in it.
void checkSize(const VideoFormat& v, const OutputTarget& target, const std::string& output, const Visual& visual) {
  if (auto problem = sizeProblem(v.width, v.height); !problem.empty()) throw HostError(problem);
  const VisualRegistration& reg = visual.registration;
  SizeLimits limits = sizeLimits(target, v.h264.fullChroma);
  limits.minWidth = std::max<int>(limits.minWidth, reg.minWindowWidth);
  limits.minHeight = std::max<int>(limits.minHeight, reg.minWindowHeight);
  limits.maxWidth = std::min<int>(limits.maxWidth, reg.maxWindowWidth);
  limits.maxHeight = std::min<int>(limits.maxHeight, reg.maxWindowHeight);
  if (!limits.fits(v.width, v.height)) {
    // The range that works here, then what narrows it: the visualizer's limits, the encoder's.
    std::string range = std::string(limits.even        ? "even sizes from "
                                    : limits.evenWidth ? "even widths, sizes from "
                                                       : "sizes from ") +
                        sizeText(limits.minWidth, limits.minHeight) + " to " +
                        sizeText(limits.maxWidth, limits.maxHeight);
    if (limits.ffmpegFrames) range += " (at most about 268 million pixels)";
    const SizeLimits encoder = sizeLimits(target, v.h264.fullChroma);
    const std::string why =
        "the visualizer \"" + visual.name + "\" draws from " + sizeText(reg.minWindowWidth, reg.minWindowHeight) +
        " to " + sizeText(reg.maxWindowWidth, reg.maxWindowHeight) +
        (target.kind == OutputKind::Video ? ", " + formatName(target) + " takes " +
                                                (encoder.even        ? "even sizes"
                                                 : encoder.evenWidth ? "even widths"
                                                                     : "sizes") +
                                                " up to " + sizeText(encoder.maxWidth, encoder.maxHeight)
                                          : std::string());
    // The nearest size inside: each side clamped (and made even, downwards unless that leaves
    // the range), then both scaled down together while the picture is too large as a whole.
    const auto side = [&](int value, int least, int most, bool even) {
      int s = std::clamp(value, least, most);
      if (even && s % 2) s = s - 1 >= least ? s - 1 : s + 1;
      return s;
    };
    const bool evenWidth = limits.even || limits.evenWidth;
    int w = side(v.width, limits.minWidth, limits.maxWidth, evenWidth),
        h = side(v.height, limits.minHeight, limits.maxHeight, limits.even);
    for (int step = 0; step < 64 && !limits.fits(w, h); ++step) {
      w = side(w * 15 / 16, limits.minWidth, limits.maxWidth, evenWidth);
      h = side(h * 15 / 16, limits.minHeight, limits.maxHeight, limits.even);
    }
    throw HostError("--size " + sizeText(v.width, v.height) + " cannot be used for " + output + ": " + range +
                    " work here (" + why + "); give for example --size " + sizeText(w, h));
  }
  // A frame must fit the machine: the frame itself, the encoder's pictures and the copies
  // along the way take about a dozen times its bytes.
  const double bytes = 4.0 * v.width * v.height;
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory > 0 && bytes * 12 > memory)
    throw HostError("a " + sizeText(v.width, v.height) + " frame needs more memory than this machine has (" +
                    std::to_string(static_cast<long long>(memory / 1048576)) + " MB); give a smaller --size");
}

namespace {

// What the user hears of a source that ended before its header said it would: one line,
// printed when the render wanted more than there was.
void warnIfCutShort(const SampleSource& source, std::int64_t decoded, std::int64_t endSample) {
  const auto length = source.length();
  // Encoders pad and trim a few milliseconds; a fifth of a second less is a file cut short.
  constexpr std::int64_t kSlack = kSampleRate / 5;
  if (!length || decoded + kSlack >= *length || decoded >= endSample) return;
  std::fprintf(stderr,
               "lumetra: warning: the sound of %s ends early, at %s of the %s its header gives (the file is cut "
               "short or damaged); rendered what there is\n",
               source.describe().c_str(), clockText(static_cast<double>(decoded) / kSampleRate).c_str(),
               clockText(static_cast<double>(*length) / kSampleRate).c_str());
}

}  // namespace

RenderPlan planRender(const RenderJob& job) {
  if (job.inputs.size() > 1) throw HostError("one render takes one input");
  RenderPlan plan{job.inputs.empty() ? std::string() : job.inputs.front(),
                  parseOutput(job.output, job.format, job.lossless), job.video};
  const std::string& input = plan.input;
  const OutputTarget& target = plan.target;
  VideoFormat& video = plan.video;
  const RateLimits rates = rateLimits(target);
  video.fps = job.fps.value_or(rates.standard);
  if (video.fps.num <= 0 || video.fps.den <= 0 || video.fps.num * rates.most.den > rates.most.num * video.fps.den)
    throw HostError("--fps " + rateText(video.fps) + " is too fast for " + formatName(target) + "; give at most " +
                    rateText(rates.most) +
                    (target.codec == VideoCodec::Gif && target.kind == OutputKind::Video
                         ? " (its frames last whole hundredths of a second, and browsers slow down shorter ones)"
                         : ""));
  const bool h264 = target.kind == OutputKind::Video && target.codec == VideoCodec::H264;
  if ((job.crf || job.preset || job.chroma444 || job.speed) && !h264)
    throw HostError(std::string(job.crf      ? "--crf"
                                : job.preset ? "--preset"
                                : job.speed  ? "--speed"
                                             : "--chroma") +
                    " sets x264's H.264 encoding (.mp4, .mkv); " + job.output + " is " + formatName(target) +
                    ", which has its own fixed settings");
  if (job.crf) video.h264.crf = *job.crf;
  if (job.preset) video.h264.preset = *job.preset;
  if (job.speed) video.h264.speed = *job.speed;
  if (job.chroma444) video.h264.fullChroma = *job.chroma444;
  if (video.transparent && !takesAlpha(target))
    throw HostError("--background transparent needs an output with alpha: .mov (ProRes 4444), .webm (VP9) or PNG; " +
                    job.output + " is " + formatName(target) + ", which has none");
  if (!(job.start >= 0)) throw HostError("--start must not be negative");
  if (job.duration && !(*job.duration > 0)) throw HostError("--duration must be more than 0 seconds");
  if (job.at && !(*job.at >= 0)) throw HostError("--at must not be negative");
  if (job.at && target.kind != OutputKind::Still)
    throw HostError("--at picks the moment of a .png still; for a video or a sequence give --start and --duration");
  // The output replaces its file only at the end, by which time the input has been read;
  // still, a render over its own input would lose the sound, so it is refused up front.
  if (!input.empty() && !target.toStdout) {
    std::error_code ec;
    if (fs::equivalent(input, target.path, ec))
      throw HostError("the output " + target.path.string() + " is the input itself; choose another -o");
  }
  return plan;
}

std::string runRender(const RenderJob& job) {
  const RenderPlan plan = planRender(job);
  const PluginSet plugins = loadPlugins(job.plugins);
  checkSize(plan.video, plan.target, job.output, *plugins.visual);
  return renderPlanned(job, plan, plugins);
}

std::string renderPlanned(const RenderJob& job, const RenderPlan& plan, const PluginSet& plugins) {
  const std::string& input = plan.input;
  const OutputTarget& target = plan.target;
  const VideoFormat& video = plan.video;
  // From here on an interrupt stops the work at the next frame; what was written is removed.
  const InterruptScope interrupts;
  std::unique_ptr<SampleSource> source;
  if (input.empty()) source = std::make_unique<DemoSignal>();
  else source = std::make_unique<AudioDecoder>(input);
  const std::int64_t startSample = toSamples(job.start);
  const auto length = source->length();
  if (length && *length == 0)
    throw HostError(source->describe() + " has no sound in it (its header gives no samples); give another file");
  if (length && startSample >= *length)
    throw HostError("--start " + clockText(job.start) + " is past the end of " + source->describe() + " (" +
                    clockText(static_cast<double>(*length) / kSampleRate) + " long)");
  std::int64_t endSample = job.duration ? startSample + std::max<std::int64_t>(1, toSamples(*job.duration))
                                        : std::numeric_limits<std::int64_t>::max();

  std::int64_t at = 0;
  if (target.kind == OutputKind::Still) {
    // The still shows one moment: --at, or the middle of what a render would cover.
    at = job.at ? toSamples(*job.at)
         : input.empty() && !job.duration
             ? toSamples(DemoSignal::kStillSeconds)
             : startSample + (std::min(endSample, length.value_or(startSample)) - startSample) / 2;
    if (length && at > *length)
      throw HostError("--at " + clockText(static_cast<double>(at) / kSampleRate) + " is past the end of " +
                      source->describe() + " (" + clockText(static_cast<double>(*length) / kSampleRate) + " long)");
  }

  // The output place is checked (and its temporary made) before the long work starts.
  if (job.verbose && target.kind == OutputKind::Video && target.codec == VideoCodec::H264) {
    const X264Settings x264 = x264Settings(video.h264, video.width, video.height);
    char crf[32];
    std::snprintf(crf, sizeof crf, "%g", x264.crf);
    std::fprintf(stderr,
                 "lumetra: %s: H.264 by x264 at %dx%d, preset %s, crf %s, x264-params \"%s\", a key frame every %d s, "
                 "%d threads\n",
                 target.path.c_str(), video.width, video.height, x264.preset.c_str(), crf, x264.params.c_str(),
                 x264.keySeconds, x264.threads);
  }
  auto sink = openSink(target, video);
  std::int64_t frames = 0;
  try {
    FrameBuffer frame(video.width, video.height);
    auto created = VisualInstance::create(*plugins.bundle, *plugins.visual);
    if (!created) throw HostError(created.error().message);
    VisualInstance& visual = **created;
    if (const OSStatus s = visual.show(frame.port(), frame.bounds()); s != noErr)
      throw HostError("the visualizer could not take a " + sizeText(video.width, video.height) + " window (status " +
                      std::to_string(s) + "); give a smaller --size");
    // The track and stream records are the host's own; the plug-in copies them and never looks
    // inside, so the player hands over zeroed ones.
    const TrackInfoBlock track{};
    const StreamInfoBlock stream{};
    const FrameClock clock(kSampleRate, video.fps);
    PlaybackDriver driver(visual, clock);
    driver.start(&track, &stream);
    SampleHistory history(*source);

    if (target.kind == OutputKind::Still) {
      history.skipTo(at, kAnalysisWindow);
      history.fill(at + 1);
      if (history.ended() && history.available() == 0)
        throw HostError(source->describe() + " has no sound in it; give another file");
      driver.renderAt(at, history);
      sink->writeFrame(frame.pixels());
      frames = 1;
      driver.stop();
      visual.hide();
      sink->finish();
      if (job.progress != Progress::Quiet)
        std::fprintf(stderr, "lumetra: wrote the still to %s\n", sink->describe().c_str());
      return sink->describe();
    }

    std::optional<std::int64_t> total;
    if (length) total = clock.framesIn(std::min(endSample, *length) - startSample);
    ProgressLine progress(job.progress, total);
    std::int64_t audioSent = startSample;
    history.skipTo(startSample, kAnalysisWindow);
    for (std::int64_t n = 0;; ++n) {
      checkInterrupt();
      const std::int64_t t = startSample + clock.sampleAt(n);
      if (t >= endSample) break;
      history.fill(t + 1);
      if (history.available() <= t) break;  // the sound ended before this frame
      driver.renderAt(t, history);
      sink->writeFrame(frame.pixels());
      ++frames;
      if (sink->wantsAudio()) {
        const std::int64_t upTo = std::min(history.available(), endSample);
        sink->writeAudio(history.range(audioSent, upTo));
        audioSent = std::max(audioSent, upTo);
      } else {
        audioSent = t;  // nothing waits to be sent: only the next frames' windows are kept
      }
      history.dropBefore(std::min(audioSent, t) - kAnalysisWindow);
      progress.update(frames);
    }
    if (frames == 0) {
      if (startSample == 0 && history.ended() && history.available() == 0)
        throw HostError(source->describe() + " has no sound in it; give another file");
      throw HostError(source->describe() + " has no sound in the chosen range; check --start and --duration");
    }
    history.fill(endSample == std::numeric_limits<std::int64_t>::max() ? history.available() : endSample);
    const std::int64_t soundEnd = std::min(history.available(), endSample);
    if (sink->wantsAudio()) sink->writeAudio(history.range(audioSent, soundEnd));
    const double soundSeconds = static_cast<double>(soundEnd - startSample) / kSampleRate;
    driver.stop();
    visual.hide();
    checkInterrupt();
    sink->finish();
    if (history.ended()) warnIfCutShort(*source, history.available(), endSample);
    progress.done(frames, soundSeconds, sink->describe());
    return sink->describe();
  } catch (const Interrupted& stopped) {
    // The sink goes first, taking its temporary files with it, so that the line below is true.
    const bool inPlace = sink->writesInPlace();
    const std::string where = sink->describe();
    sink.reset();
    throw Interrupted(stopped.signal(), inPlace ? "interrupted after " + std::to_string(frames) + " frame" +
                                                      (frames == 1 ? "" : "s") + " to " + where
                                                : "interrupted; " + job.output + " was not written");
  }
}

}  // namespace lumetra
