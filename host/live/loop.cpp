// The live loop: the window's events, the frames the sound has reached, the notices and the
// statistics. Nothing here touches SDL; the window, the clock and the sound come in through the
// interfaces of live.h, so a test drives the same loop with a scripted screen and clock.
#include "live/live.h"

#include <algorithm>
#include <cstdio>

namespace lumetra {

namespace {

constexpr std::int64_t kSecond = 1'000'000;  // microseconds
constexpr double kSeekStep = 5.0;            // seconds per arrow key

}  // namespace

LiveLoop::LiveLoop(VisualInstance& visual, LiveScreen& screen, LiveTransport& transport, LiveLoopOptions options)
    : visual_(visual),
      screen_(screen),
      transport_(transport),
      options_(options),
      clock_(kSampleRate, std::clamp(options.fps, 1, kMaxFps)),
      driver_(visual, clock_) {}

LiveLoop::~LiveLoop() = default;

void LiveLoop::notice(std::string text) {
  status_.notice = std::move(text);
  noticeUntil_ = screen_.now() + 2 * kSecond;
}

void LiveLoop::run() {
  const auto [width, height] = screen_.pixelSize();
  frame_ = std::make_unique<FrameBuffer>(width, height);
  if (const OSStatus s = visual_.show(frame_->port(), frame_->bounds()); s != noErr)
    throw HostError("the visualizer could not take a " + std::to_string(width) + "x" + std::to_string(height) +
                    " window (status " + std::to_string(s) + "); give a smaller --size");
  driver_.start(&transport_.trackInfo(), &transport_.streamInfo());
  transport_.setPaused(false);
  notice(transport_.trackName());

  std::int64_t nextIdle = screen_.now();
  std::int64_t statsFrom = screen_.now(), busy = 0, worst = 0, drawing = 0, waiting = 0;
  int frames = 0;
  bool dirty = true;
  while (!quit_) {
    while (auto e = screen_.poll()) {
      handle(*e);
      dirty = true;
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

    const std::int64_t now = screen_.now();
    std::int64_t wake;
    bool drew = false;
    if (state_ == State::Playing) {
      const std::int64_t position = transport_.position();
      drew = driver_.tick(position, transport_.history());
      if (drew) drawing += screen_.now() - now;
      // Wake when the sound reaches the next frame's sample, or a frame's time from now if
      // the device reports nothing new (a stall), so that events are still handled.
      const std::int64_t next = clock_.sampleAt(clock_.frameAt(position) + 1);
      const std::int64_t framePeriod = kSecond / std::clamp(options_.fps, 1, kMaxFps);
      wake = now + std::clamp<std::int64_t>((next - position) * kSecond / kSampleRate, 1000, framePeriod);
    } else {
      if (now >= nextIdle) {
        driver_.tick(0, transport_.history());  // 'null'
        nextIdle = std::max(nextIdle + options_.idleMicros, now);
        drew = true;
      }
      wake = nextIdle;
    }
    if (!status_.notice.empty() && now >= noticeUntil_) {
      status_.notice.clear();
      dirty = true;
    }
    // The screen is drawn again only when there is something new: a frame, an event (the
    // overlay's windows follow the pointer) or a notice that went away.
    if (!drew && !dirty) {
      screen_.waitUntil(wake);
      continue;
    }
    dirty = false;
    screen_.present(*frame_, status_);

    if (options_.stats) {
      const std::int64_t spent = screen_.now() - begun - screen_.presentWait();
      waiting += screen_.presentWait();
      busy += spent;
      worst = std::max(worst, spent);
      ++frames;
      if (screen_.now() - statsFrom >= kSecond) {
        char line[200];
        // The frame time is the player's work for one picture: the sound kept going, the
        // visualizer's frame (analysis and drawing), the upload and the overlay. Handing the
        // picture to the display is shown apart, with what draws the window.
        std::snprintf(line, sizeof line,
                      "%dx%d  %d frames/s  frame time %.2f ms average (visualizer %.2f ms), %.2f ms worst, "
                      "present %.2f ms (%s)",
                      frame_->width(), frame_->height(), frames, static_cast<double>(busy) / frames / 1000.0,
                      static_cast<double>(drawing) / frames / 1000.0, static_cast<double>(worst) / 1000.0,
                      static_cast<double>(waiting) / frames / 1000.0, screen_.drawer().c_str());
        status_.stats = line;
        std::fprintf(stderr, "lumetra: %s\n", line);
        statsFrom = screen_.now();
        busy = worst = drawing = waiting = 0;
        frames = 0;
      }
    }
    screen_.waitUntil(wake);
  }
  // Quitting stops the music first, as a player does, then takes the window away.
  if (state_ != State::Stopped) {
    transport_.stop();
    driver_.stop();
  }
  visual_.hide();
}

void LiveLoop::handle(const LiveEvent& e) {
  switch (e.kind) {
    case LiveEvent::Kind::Character: character(e.character, e.repeat); break;
    case LiveEvent::Kind::Key: key(e.key, e.repeat); break;
    case LiveEvent::Kind::Resize: resize(e.width, e.height); break;
    case LiveEvent::Kind::Expose: visual_.update(); break;
    case LiveEvent::Kind::Pointer: break;
    case LiveEvent::Kind::Quit: quit_ = true; break;
  }
}

// A character goes to the plug-in first, as a key-down event (auto-key while the key
// repeats); only what it does not handle (-4) reaches the player's own shortcuts.
void LiveLoop::character(char c, bool repeat) {
  EventRecord record{};
  record.what = repeat ? autoKey : keyDown;
  record.message = static_cast<UInt8>(c);
  record.when = static_cast<UInt32>(screen_.now() / 16667);  // ticks of 1/60 s
  if (visual_.event(record) != unimpErr) return;
  // Held keys repeat only the plug-in's own toggles: a held Space or Q acts once.
  if (!repeat) shortcut(c);
}

void LiveLoop::shortcut(char c) {
  switch (c) {
    case ' ': togglePause(); break;
    case ',': visual_.configure(); break;
    case 'h':
    case 'H':
    case '?': status_.help = !status_.help; break;
    case 'q':
    case 'Q': quit_ = true; break;
    case 's':
    case 'S':
      if (state_ != State::Stopped) {
        transport_.stop();
        driver_.stop();
        state_ = State::Stopped;
        notice("Stopped (Space plays again)");
      }
      break;
    default: break;
  }
}

void LiveLoop::togglePause() {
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

void LiveLoop::key(LiveKey k, bool repeat) {
  switch (k) {
    case LiveKey::Left:
    case LiveKey::Right:
      if (state_ != State::Stopped && transport_.seek(k == LiveKey::Left ? -kSeekStep : kSeekStep))
        notice(clockText(static_cast<double>(transport_.position() / kSampleRate)));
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
// size. The old pixels stay until the plug-in has taken the new port.
void LiveLoop::resize(int width, int height) {
  if (width < 1 || height < 1 || (frame_ && width == frame_->width() && height == frame_->height())) return;
  auto next = std::make_unique<FrameBuffer>(width, height);
  visual_.setWindow(next->port(), next->bounds());
  frame_ = std::move(next);
}

}  // namespace lumetra
