// The live loop: the window's events, the frames the sound has reached, the notices, the
// position bar and the statistics. Nothing here touches SDL; the window, the clock and the sound
// come in through the interfaces of live.h, so a test drives the same loop with a scripted
// screen and clock.
//
// What the visualizer is sent, by state:
//   playing  'vrnd' for each frame of the frame clock the sound reaches ('vupd' on an expose)
//   paused   nothing but 'vupd' on an expose: 'vpau' copied the last image again, and it stays
//            in the window port, so the paused picture is the last one drawn
//   stopped  'null' each time the window is drawn, which draws the visualizer's stopped picture
// Paused or stopped, the window is drawn only when something changes (an event, a notice or
// the position bar going away, the statistics line), as mpv does: a still picture costs no
// processor time.
#include "live/live.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

constexpr std::int64_t kSecond = 1'000'000;  // microseconds
constexpr std::int64_t kNoticeTime = 2 * kSecond;
constexpr std::int64_t kBarTime = 3 * kSecond;  // the position bar after the last pointer move or I
constexpr double kSeekStep = 5.0;               // seconds per arrow key
constexpr int kVolumeStep = 5;                  // percent per key

// The settings window's check boxes, by the numbers the visualizer gives them.
constexpr int kColourControl = 3;
constexpr int kFlashControl = 4;

const char* onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

class LiveLoop::Impl {
 public:
  Impl(VisualInstance& visual, LiveScreen& screen, LiveTransport& transport, LiveLoopOptions options)
      : visual_(visual),
        screen_(screen),
        transport_(transport),
        options_(options),
        clock_(kSampleRate, std::clamp(options.fps, 1, kMaxFps)),
        driver_(visual, clock_),
        volume_(std::clamp(options.volume, 0, 100)) {}
  void run();

 private:
  enum class State { Playing, Paused, Stopped };
  void handle(const LiveEvent& e);
  void character(char c, bool repeat);
  void shortcut(char c);
  void key(LiveKey k, bool repeat);
  void resize(int width, int height);
  void togglePause();
  void stop(const char* why);
  void drop(const LiveEvent& e);
  void seekTo(double fraction);
  void volume(int change);
  void applyVolume();
  void notice(std::string text);
  void showBar() { barUntil_ = screen_.now() + kBarTime; }
  void updateTitle();
  void statistics(std::int64_t begun, bool presented);

  VisualInstance& visual_;
  LiveScreen& screen_;
  LiveTransport& transport_;
  LiveLoopOptions options_;
  FrameClock clock_;
  PlaybackDriver driver_;
  std::unique_ptr<FrameBuffer> frame_;
  State state_ = State::Playing;
  LiveStatus status_;
  std::int64_t noticeUntil_ = 0, barUntil_ = 0;
  bool quit_ = false;
  bool dirty_ = true;  // something changed that the window does not show yet
  std::string title_;
  // What title_ was made from; no state yet before the first pass.
  std::string titleTrack_;
  std::optional<State> titleState_;
  // The visualizer's two modes as its keys and check boxes left them. The player cannot read
  // the plug-in's own bytes, so it keeps this note, from the plug-in's initial values (colour
  // on, flash off): a key the plug-in took flips one, a check box hit sets it to the box.
  bool colour_ = true, flash_ = false;
  int volume_ = 100;
  bool muted_ = false, repeat_ = false;
  // --stats: since statsFrom_, the pictures shown and the time spent on them.
  std::int64_t statsFrom_ = 0, busy_ = 0, worst_ = 0, drawing_ = 0, waiting_ = 0;
  int frames_ = 0;
};

LiveLoop::LiveLoop(VisualInstance& visual, LiveScreen& screen, LiveTransport& transport, LiveLoopOptions options)
    : impl_(std::make_unique<Impl>(visual, screen, transport, options)) {}

LiveLoop::~LiveLoop() = default;

void LiveLoop::run() { impl_->run(); }

void LiveLoop::Impl::notice(std::string text) {
  status_.notice = std::move(text);
  noticeUntil_ = screen_.now() + kNoticeTime;
  dirty_ = true;
}

// Called on every pass: the title is made again only when the track or the state it was made
// from has changed, so that a pass that changes neither allocates nothing.
void LiveLoop::Impl::updateTitle() {
  const std::string& track = transport_.trackName();
  if (titleState_ == state_ && titleTrack_ == track) return;
  titleState_ = state_;
  titleTrack_ = track;
  std::string title = "Lumetra: " + track;
  if (state_ == State::Paused) title += " (paused)";
  if (state_ == State::Stopped) title += " (stopped)";
  if (title == title_) return;
  title_ = std::move(title);
  screen_.setTitle(title_);
}

void LiveLoop::Impl::run() {
  const auto [width, height] = screen_.pixelSize();
  frame_ = std::make_unique<FrameBuffer>(width, height);
  if (const OSStatus s = visual_.show(frame_->port(), frame_->bounds()); s != noErr)
    throw HostError("the visualizer could not take a " + std::to_string(width) + "x" + std::to_string(height) +
                    " window (status " + std::to_string(s) + "); give a smaller --size");
  driver_.start(&transport_.trackInfo(), &transport_.streamInfo());
  if (volume_ != 100) applyVolume();
  transport_.setPaused(false);
  notice(transport_.trackName());
  statsFrom_ = screen_.now();

  const std::int64_t framePeriod = kSecond / std::clamp(options_.fps, 1, kMaxFps);
  while (!quit_) {
    while (auto e = screen_.poll()) {
      handle(*e);
      dirty_ = true;
      if (quit_) break;
    }
    if (quit_) break;
    const std::int64_t begun = screen_.now();

    switch (transport_.pump()) {
      case LiveTransport::Pump::TrackChanged:
        driver_.changeTrack(&transport_.trackInfo(), &transport_.streamInfo());
        notice(transport_.trackName());
        break;
      case LiveTransport::Pump::Ended:
        driver_.stop();
        state_ = State::Stopped;
        notice("Stopped (Space plays again)");
        break;
      case LiveTransport::Pump::Going: break;
    }
    updateTitle();

    const std::int64_t now = screen_.now();
    std::int64_t wake = now + kSecond;
    bool drew = false;
    if (state_ == State::Playing) {
      const std::int64_t position = transport_.position();
      drew = driver_.tick(position, transport_.history());
      if (drew) drawing_ += screen_.now() - now;
      // Wake when the sound reaches the next frame's sample, or a frame's time from now if
      // the device reports nothing new (a stall), so that events are still handled.
      const std::int64_t next = clock_.sampleAt(clock_.frameAt(position) + 1);
      wake = now + std::clamp<std::int64_t>((next - position) * kSecond / kSampleRate, 1000, framePeriod);
    }
    if (!status_.notice.empty()) {
      if (now >= noticeUntil_) {
        status_.notice.clear();
        dirty_ = true;
      } else {
        wake = std::min(wake, noticeUntil_);
      }
    }
    const bool bar = now < barUntil_ && !options_.captureMode;
    if (bar != status_.bar) dirty_ = true;
    if (bar) wake = std::min(wake, barUntil_);
    if (options_.stats) wake = std::min(wake, statsFrom_ + kSecond);

    const bool present = drew || dirty_ || screen_.wantsPicture();
    if (present) {
      // Stopped, each picture is the visualizer's own stopped one, drawn afresh by 'null'.
      if (state_ == State::Stopped) driver_.tick(0, transport_.history());
      dirty_ = false;
      status_.bar = bar;
      status_.track = bar ? &transport_.trackName() : nullptr;
      if (bar) {
        status_.elapsed = state_ == State::Stopped ? 0.0 : static_cast<double>(transport_.position()) / kSampleRate;
        const auto length = transport_.length();
        status_.total = length ? static_cast<double>(*length) / kSampleRate : 0.0;
      }
      screen_.present(*frame_, status_);
      // A click that came and went within this picture is let go in the next.
      if (screen_.wantsPicture()) wake = screen_.now();
    }
    if (options_.stats) statistics(begun, present);
    screen_.waitUntil(wake);
  }
  // Quitting stops the music first, as a player does, then takes the window away.
  if (state_ != State::Stopped) {
    transport_.stop();
    driver_.stop();
  }
  visual_.hide();
}

// The frame time is the player's work for one picture: the sound kept going, the visualizer's
// frame (analysis and drawing), the upload and the overlay. Handing the picture to the display
// is shown apart, with what draws the window. Once a second, also while nothing is drawn
// ("0 frames/s"), so that a still player can be seen to be still.
void LiveLoop::Impl::statistics(std::int64_t begun, bool presented) {
  if (presented) {
    const std::int64_t spent = screen_.now() - begun - screen_.presentWait();
    waiting_ += screen_.presentWait();
    busy_ += spent;
    worst_ = std::max(worst_, spent);
    ++frames_;
  }
  if (screen_.now() - statsFrom_ < kSecond) return;
  char line[200];
  const double n = std::max(frames_, 1);
  std::snprintf(line, sizeof line,
                "%dx%d  %d frames/s  frame time %.2f ms average (visualizer %.2f ms), %.2f ms worst, "
                "present %.2f ms (%s)",
                frame_->width(), frame_->height(), frames_, static_cast<double>(busy_) / n / 1000.0,
                static_cast<double>(drawing_) / n / 1000.0, static_cast<double>(worst_) / 1000.0,
                static_cast<double>(waiting_) / n / 1000.0, screen_.drawer().c_str());
  std::fprintf(stderr, "lumetra: %s\n", line);
  if (status_.stats != line) {
    status_.stats = line;
    dirty_ = true;
  }
  statsFrom_ = screen_.now();
  busy_ = worst_ = drawing_ = waiting_ = 0;
  frames_ = 0;
}

void LiveLoop::Impl::handle(const LiveEvent& e) {
  switch (e.kind) {
    case LiveEvent::Kind::Character: character(e.character, e.repeat); break;
    case LiveEvent::Kind::Key: key(e.key, e.repeat); break;
    case LiveEvent::Kind::Resize: resize(e.width, e.height); break;
    case LiveEvent::Kind::Expose: visual_.update(); break;
    case LiveEvent::Kind::Pointer: showBar(); break;
    case LiveEvent::Kind::Quit: quit_ = true; break;
    case LiveEvent::Kind::Drop: drop(e); break;
    case LiveEvent::Kind::Seek: seekTo(e.fraction); break;
    case LiveEvent::Kind::Control:
      if (e.control == kColourControl) notice(std::string("Colour mode ") + onOff(colour_ = e.value != 0));
      if (e.control == kFlashControl) notice(std::string("Flash mode ") + onOff(flash_ = e.value != 0));
      break;
  }
}

// A character goes to the plug-in first, as a key-down event (auto-key while the key
// repeats); only what it does not handle (-4) reaches the player's own shortcuts.
void LiveLoop::Impl::character(char c, bool repeat) {
  EventRecord record{};
  record.what = repeat ? autoKey : keyDown;
  record.message = static_cast<UInt8>(c);
  record.when = static_cast<UInt32>(screen_.now() / 16667);  // ticks of 1/60 s
  if (visual_.event(record) != unimpErr) {
    // The visualizer's own keys toggle its modes, each repeat again.
    if (c == 'c' || c == 'C') notice(std::string("Colour mode ") + onOff(colour_ = !colour_));
    if (c == 'f' || c == 'F') notice(std::string("Flash mode ") + onOff(flash_ = !flash_));
    return;
  }
  // Volume keys repeat while held; of the others, a held key acts once.
  if (c == '9' || c == '-' || c == '0' || c == '+' || c == '=') {
    volume(c == '9' || c == '-' ? -kVolumeStep : kVolumeStep);
    return;
  }
  if (!repeat) shortcut(c);
}

void LiveLoop::Impl::shortcut(char c) {
  switch (c) {
    case ' ': togglePause(); break;
    case ',': visual_.configure(); break;
    case 'h':
    case 'H':
    case '?': status_.help = !status_.help; break;
    case 'i':
    case 'I': showBar(); break;
    case 'm':
    case 'M':
      if (options_.captureMode) break;
      muted_ = !muted_;
      applyVolume();
      notice(muted_ ? "Mute on" : "Mute off (volume " + std::to_string(volume_) + "%)");
      break;
    case 'r':
    case 'R':
      if (options_.captureMode) break;
      repeat_ = !repeat_;
      transport_.setRepeat(repeat_);
      notice(std::string("Repeat ") + onOff(repeat_));
      break;
    case 'q':
    case 'Q': quit_ = true; break;
    case 's':
    case 'S': stop("Stopped (Space plays again)"); break;
    default: break;
  }
}

void LiveLoop::Impl::stop(const char* why) {
  if (state_ == State::Stopped) return;
  transport_.stop();
  driver_.stop();
  state_ = State::Stopped;
  notice(why);
}

// The gain follows the cube of the volume, as mpv's does: each step sounds about as large as
// the one before, where a straight line would change little at the top and much at the bottom.
void LiveLoop::Impl::applyVolume() {
  const double v = muted_ ? 0.0 : volume_ / 100.0;
  transport_.setVolume(v * v * v);
}

void LiveLoop::Impl::volume(int change) {
  if (options_.captureMode) return;
  volume_ = std::clamp(volume_ + change, 0, 100);
  muted_ = false;
  applyVolume();
  notice("Volume " + std::to_string(volume_) + "%");
}

void LiveLoop::Impl::togglePause() {
  switch (state_) {
    case State::Playing:
      transport_.setPaused(true);
      driver_.pause();
      state_ = State::Paused;
      notice("Paused");
      break;
    case State::Paused:
      transport_.setPaused(false);
      driver_.resume();
      state_ = State::Playing;
      notice(transport_.trackName());
      break;
    case State::Stopped:
      if (transport_.restart()) {
        driver_.start(&transport_.trackInfo(), &transport_.streamInfo());
        state_ = State::Playing;
        notice(transport_.trackName());
      }
      break;
  }
}

// Files dropped on the window join the list (a dropped folder or playlist as on the command
// line); the first of a drop plays at once.
void LiveLoop::Impl::drop(const LiveEvent& e) {
  std::vector<std::string> skipped;
  const auto files = expandEntries({e.path}, skipped);
  for (const auto& s : skipped) std::fprintf(stderr, "lumetra: skipping %s\n", s.c_str());
  const bool playNow = !e.repeat;
  if (!transport_.append(files, playNow)) return;
  if (!playNow) {
    notice("Added " + std::filesystem::path(e.path).filename().string());
    return;
  }
  switch (state_) {
    case State::Stopped: driver_.start(&transport_.trackInfo(), &transport_.streamInfo()); break;
    case State::Paused:
      driver_.resume();
      driver_.changeTrack(&transport_.trackInfo(), &transport_.streamInfo());
      break;
    case State::Playing: driver_.changeTrack(&transport_.trackInfo(), &transport_.streamInfo()); break;
  }
  state_ = State::Playing;
  notice(transport_.trackName());
}

// A click on the position bar: the place in the track at that fraction of its length.
void LiveLoop::Impl::seekTo(double fraction) {
  const auto length = transport_.length();
  if (state_ == State::Stopped || !length || *length <= 0) return;
  const double target = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(*length) / kSampleRate;
  if (transport_.seek(target - static_cast<double>(transport_.position()) / kSampleRate))
    notice(clockText(static_cast<double>(transport_.position()) / kSampleRate));
  showBar();
}

void LiveLoop::Impl::key(LiveKey k, bool repeat) {
  switch (k) {
    case LiveKey::Left:
    case LiveKey::Right:
      if (state_ != State::Stopped && transport_.seek(k == LiveKey::Left ? -kSeekStep : kSeekStep)) {
        notice(clockText(static_cast<double>(transport_.position()) / kSampleRate));
        showBar();
      }
      break;
    case LiveKey::Up:
    case LiveKey::Down:
      if (repeat || state_ == State::Stopped) break;
      // Down goes to the next entry of the list, Up to the one before, as in a list on screen.
      if (transport_.skip(k == LiveKey::Down ? +1 : -1)) {
        driver_.changeTrack(&transport_.trackInfo(), &transport_.streamInfo());
        notice(transport_.trackName());
      }
      break;
    case LiveKey::Escape: quit_ = true; break;
    case LiveKey::FullscreenToggle:
      if (!repeat) screen_.setFullscreen(!screen_.fullscreen());
      break;
  }
}

// Every size change reaches the plug-in as 'swin' with a port over new pixels of the new
// size. The old pixels stay until the plug-in has taken the new port. Paused, the plug-in has
// no picture of the new size to copy: the window shows what 'swin' leaves (its offscreen
// world, made anew) until playing goes on; sending a frame would break the pause's rule.
void LiveLoop::Impl::resize(int width, int height) {
  if (width < 1 || height < 1 || (frame_ && width == frame_->width() && height == frame_->height())) return;
  auto next = std::make_unique<FrameBuffer>(width, height);
  visual_.setWindow(next->port(), next->bounds());
  frame_ = std::move(next);
}

}  // namespace lumetra
