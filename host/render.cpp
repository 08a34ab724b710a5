// `lumetra render` (and through it `demo`): the checks of its arguments, the frames sent
// through the frame step into a sink, and the progress shown while it runs.
#include "commands.h"
#include "sound/sound.h"
#include "visual/visual.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Percent, frames per second and time left on a terminal, at most ten times a second;
// nothing until the end otherwise.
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
    char line[160];
    if (total_ && *total_ > 0) {
      const double part = std::min(1.0, static_cast<double>(frames) / static_cast<double>(*total_));
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(part * kWidth);
      const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                              std::string(static_cast<std::size_t>(kWidth - filled), '.');
      const double left = fps > 0 ? static_cast<double>(*total_ - frames) / fps : 0;
      std::snprintf(line, sizeof line, "\r%3d%% [%s] %6.1f fps  %s left ", static_cast<int>(part * 100), bar.c_str(),
                    fps, clockText(left).c_str());
    } else {
      std::snprintf(line, sizeof line, "\r%lld frames  %6.1f fps ", static_cast<long long>(frames), fps);
    }
    std::fputs(line, stderr);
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

// A frame of width x height must fit the machine: the frame itself, the encoder's pictures
// and the copies along the way take about a dozen times its bytes.
void checkSize(const VideoFormat& v, OutputKind kind) {
  if (auto problem = sizeProblem(v.width, v.height); !problem.empty()) throw HostError(problem);
  if (kind == OutputKind::Video && (v.width % 2 || v.height % 2))
    throw HostError("H.264 needs an even width and height, not " + std::to_string(v.width) + "x" +
                    std::to_string(v.height) + "; give for example --size " + std::to_string(v.width & ~1) + "x" +
                    std::to_string(v.height & ~1));
  const double bytes = 4.0 * v.width * v.height;
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (memory > 0 && bytes * 12 > memory)
    throw HostError("a " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                    " frame needs more memory than this machine has (" +
                    std::to_string(static_cast<long long>(memory / 1048576)) + " MB); give a smaller --size");
  if (auto problem = fpsProblem(v.fps); !problem.empty()) throw HostError(problem);
}

}  // namespace

std::string runRender(const RenderJob& job) {
  const OutputTarget target = parseOutput(job.output, job.format);
  checkSize(job.video, target.kind);
  if (!(job.start >= 0)) throw HostError("--start must not be negative");
  if (job.duration && !(*job.duration > 0)) throw HostError("--duration must be more than 0 seconds");
  if (job.at && !(*job.at >= 0)) throw HostError("--at must not be negative");
  if (job.at && target.kind != OutputKind::Still)
    throw HostError("--at picks the moment of a .png still; for a video or a sequence give --start and --duration");
  // The output replaces its file only at the end, by which time the input has been read;
  // still, a render over its own input would lose the sound, so it is refused up front.
  if (!job.input.empty() && !target.toStdout) {
    std::error_code ec;
    if (fs::equivalent(job.input, target.path, ec))
      throw HostError("the output " + target.path.string() + " is the input itself; choose another -o");
  }

  std::unique_ptr<SampleSource> source;
  if (job.input.empty()) source = std::make_unique<DemoSignal>();
  else source = std::make_unique<AudioDecoder>(job.input);
  const std::int64_t startSample = toSamples(job.start);
  const auto length = source->length();
  if (length && startSample >= *length)
    throw HostError("--start " + clockText(job.start) + " is past the end of " + source->describe() + " (" +
                    clockText(static_cast<double>(*length) / kSampleRate) + " long)");
  std::int64_t endSample = job.duration ? startSample + std::max<std::int64_t>(1, toSamples(*job.duration))
                                        : std::numeric_limits<std::int64_t>::max();

  std::int64_t at = 0;
  if (target.kind == OutputKind::Still) {
    // The still shows one moment: --at, or the middle of what a render would cover.
    at = job.at ? toSamples(*job.at)
         : job.input.empty() && !job.duration
             ? toSamples(DemoSignal::kStillSeconds)
             : startSample + (std::min(endSample, length.value_or(startSample)) - startSample) / 2;
    if (length && at > *length)
      throw HostError("--at " + clockText(static_cast<double>(at) / kSampleRate) + " is past the end of " +
                      source->describe() + " (" + clockText(static_cast<double>(*length) / kSampleRate) + " long)");
  }

  // The output place is checked (and its temporary made) before the long work starts.
  auto sink = openSink(target, job.video);
  PluginSet plugins = loadPlugins(job.plugins);
  const VisualRegistration& reg = plugins.visual->registration;
  if (job.video.width < reg.minWindowWidth || job.video.height < reg.minWindowHeight ||
      job.video.width > reg.maxWindowWidth || job.video.height > reg.maxWindowHeight)
    throw HostError("the visualizer \"" + plugins.visual->name + "\" draws from " + std::to_string(reg.minWindowWidth) +
                    "x" + std::to_string(reg.minWindowHeight) + " to " + std::to_string(reg.maxWindowWidth) + "x" +
                    std::to_string(reg.maxWindowHeight) + "; give a --size in that range");

  FrameBuffer frame(job.video.width, job.video.height);
  auto created = VisualInstance::create(*plugins.bundle, *plugins.visual);
  if (!created) throw HostError(created.error().message);
  VisualInstance& visual = **created;
  if (const OSStatus s = visual.show(frame.port(), frame.bounds()); s != noErr)
    throw HostError("the visualizer could not take a " + std::to_string(job.video.width) + "x" +
                    std::to_string(job.video.height) + " window (status " + std::to_string(s) +
                    "); give a smaller --size");
  // The track and stream records are the host's own; the plug-in copies them and never looks
  // inside, so the player hands over zeroed ones.
  const TrackInfoBlock track{};
  const StreamInfoBlock stream{};
  const FrameClock clock(kSampleRate, job.video.fps);
  PlaybackDriver driver(visual, clock);
  driver.start(&track, &stream);

  SampleHistory history(*source);
  std::int64_t frames = 0;
  double soundSeconds = 0;

  if (target.kind == OutputKind::Still) {
    history.skipTo(at, kAnalysisWindow);
    driver.renderAt(at, history);
    sink->writeFrame(frame.pixels());
    frames = 1;
  } else {
    std::optional<std::int64_t> total;
    if (length) total = clock.framesIn(std::min(endSample, *length) - startSample);
    ProgressLine progress(job.progress, total);
    std::int64_t audioSent = startSample;
    history.skipTo(startSample, kAnalysisWindow);
    for (std::int64_t n = 0;; ++n) {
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
      }
      history.dropBefore(std::min(audioSent, t) - kAnalysisWindow);
      progress.update(frames);
    }
    if (frames == 0)
      throw HostError(source->describe() + " has no sound in the chosen range; check --start and --duration");
    history.fill(endSample == std::numeric_limits<std::int64_t>::max() ? history.available() : endSample);
    const std::int64_t soundEnd = std::min(history.available(), endSample);
    if (sink->wantsAudio()) sink->writeAudio(history.range(audioSent, soundEnd));
    soundSeconds = static_cast<double>(soundEnd - startSample) / kSampleRate;
    driver.stop();
    visual.hide();
    sink->finish();
    progress.done(frames, soundSeconds, sink->describe());
    return sink->describe();
  }
  driver.stop();
  visual.hide();
  sink->finish();
  if (job.progress != Progress::Quiet)
    std::fprintf(stderr, "lumetra: wrote the still to %s\n", sink->describe().c_str());
  return sink->describe();
}

}  // namespace lumetra
