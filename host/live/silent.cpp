// The sound output of a player without a sound device: nothing is heard, but what is queued
// is "played" at 44.1 kHz by the clock, so the pictures keep the pace the sound would have.
#include "live/live.h"

#include <algorithm>
#include <chrono>

namespace lumetra {

namespace {

class SilentOutput final : public SoundOutput {
 public:
  explicit SilentOutput(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}
  void queue(std::span<const std::int16_t> samples) override {
    advance();
    queued_ += static_cast<std::int64_t>(samples.size() / kChannels);
  }
  std::int64_t pending() override {
    advance();
    return queued_ - heard_;
  }
  void setPaused(bool paused) override {
    advance();
    paused_ = paused;
  }
  void clear() override {
    advance();
    queued_ = heard_;
  }

 private:
  // Hears what the clock says has passed since the last look, never more than was queued (an
  // underrun, as on a device: the position waits for the sound).
  void advance() {
    const std::int64_t now = clock_();
    if (!paused_) {
      carry_ += (now - mark_) * kSampleRate;
      heard_ = std::min(queued_, heard_ + carry_ / 1'000'000);
      carry_ %= 1'000'000;
      if (heard_ == queued_) carry_ = 0;
    }
    mark_ = now;
  }
  std::function<std::int64_t()> clock_;
  std::int64_t queued_ = 0, heard_ = 0, mark_ = 0, carry_ = 0;
  bool paused_ = true;
};

}  // namespace

std::unique_ptr<SoundOutput> silentOutput(std::function<std::int64_t()> clock) {
  if (!clock)
    clock = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  return std::make_unique<SilentOutput>(std::move(clock));
}

}  // namespace lumetra
