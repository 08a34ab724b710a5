// Playback as the visual messages see it, and the one frame step of the offline render and the
// live player.
#include "visual/visual.h"

#include <algorithm>

namespace lumetra {

// window_ holds kAnalysisWindow interleaved pairs and is reused for every frame.
PlaybackDriver::PlaybackDriver(VisualInstance& visual, FrameClock clock)
    : visual_(visual), clock_(clock), window_(static_cast<std::size_t>(kAnalysisWindow) * kChannels) {}

PlaybackDriver::~PlaybackDriver() = default;

void PlaybackDriver::start(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  visual_.play(track, stream);
  playing_ = true;
  // -1 matches no frame, so the first tick after starting always renders.
  lastFrame_ = -1;
}

void PlaybackDriver::changeTrack(const TrackInfoBlock* track, const StreamInfoBlock* stream) {
  visual_.changeTrack(track, stream);
  lastFrame_ = -1;
}

void PlaybackDriver::pause() {
  visual_.pause();
  playing_ = false;
}

void PlaybackDriver::resume() {
  visual_.unpause();
  playing_ = true;
  lastFrame_ = -1;
}

void PlaybackDriver::stop() {
  visual_.stop();
  playing_ = false;
}

// Paused or stopped, it sends idle instead; otherwise it renders only when the clamped position
// reaches a new frame number, and it answers whether a frame was rendered.
bool PlaybackDriver::tick(std::int64_t position, SampleHistory& history) {
  if (!playing_) {
    visual_.idle();
    return false;
  }
  const std::int64_t frame = clock_.frameAt(std::max<std::int64_t>(position, 0));
  if (frame == lastFrame_) return false;
  lastFrame_ = frame;
  // Renders at the frame's own sample position rather than the raw position, so the picture lines
  // up with the frame clock.
  renderAt(clock_.sampleAt(frame), history);
  return true;
}

void PlaybackDriver::renderAt(std::int64_t t, SampleHistory& history) {
  // Fill comes first so that the window ending at t holds decoded samples; anything not available
  // reads as silence.
  history.fill(t);
  history.window(t, window_);
  analyzer_.analyze(window_, data_);
  visual_.render(data_, clock_.milliseconds(t));
}

}  // namespace lumetra
