// The capture transport: what a capture device delivers, as the picture's sound; and the choice
// of the device.
#include "live/live.h"

#include <algorithm>
#include <chrono>

namespace lumetra {

namespace {

// Hands the history what the device captured, as a source that never waits: the transport
// fills the history with exactly what is staged, so the history never reads past it and
// never takes the empty stage for the end.
class Feed final : public SampleSource {
 public:
  std::size_t read(std::span<std::int16_t> out) override {
    const std::size_t pairs = std::min(out.size(), staged.size()) / kChannels;
    std::copy_n(staged.begin(), pairs * kChannels, out.begin());
    staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(pairs * kChannels));
    return pairs;
  }
  std::optional<std::int64_t> length() const override { return std::nullopt; }
  std::string describe() const override { return "the capture device"; }
  std::vector<std::int16_t> staged;
};

constexpr std::int64_t kCaptureCushion = 1024;     // pairs, 23 ms
constexpr std::int64_t kCaptureMostBehind = 4096;  // pairs, 93 ms: more than any burst

}  // namespace

struct CaptureTransport::State {
  State(SoundInput& input, std::string deviceName, std::function<std::int64_t()> clockIn)
      : in(input), name(std::move(deviceName)), clock(std::move(clockIn)) {}
  SoundInput& in;
  std::string name;
  Feed feed;
  SampleHistory history{feed};
  std::function<std::int64_t()> clock;
  std::vector<std::int16_t> scratch = std::vector<std::int16_t>(8192 * kChannels);
  TrackInfoBlock track{};
  StreamInfoBlock stream{};
  // position(): where the shown clock was set and when, and the latest position shown.
  std::int64_t shownFrom = 0, shownAt = 0, shown = 0;
};

CaptureTransport::CaptureTransport(SoundInput& in, std::string deviceName, std::function<std::int64_t()> clock)
    : s_(std::make_unique<State>(in, std::move(deviceName), std::move(clock))) {
  if (!s_->clock)
    s_->clock = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  s_->feed.staged.reserve(s_->scratch.size());
  fillTrackInfo(s_->track, s_->name, std::string(), std::nullopt, 1, 1);
  fillStreamInfo(s_->stream, "44100 Hz stereo, captured from " + s_->name);
}

CaptureTransport::~CaptureTransport() = default;

SampleHistory& CaptureTransport::history() { return s_->history; }
const std::string& CaptureTransport::trackName() const { return s_->name; }
const TrackInfoBlock& CaptureTransport::trackInfo() const { return s_->track; }
const StreamInfoBlock& CaptureTransport::streamInfo() const { return s_->stream; }

LiveTransport::Pump CaptureTransport::pump() {
  State& s = *s_;
  for (;;) {
    const std::size_t pairs = s.in.read(s.scratch);
    if (pairs == 0) break;
    s.feed.staged.insert(s.feed.staged.end(), s.scratch.begin(),
                         s.scratch.begin() + static_cast<std::ptrdiff_t>(pairs * kChannels));
    s.history.fill(s.history.available() + static_cast<std::int64_t>(s.feed.staged.size() / kChannels));
  }
  // position() may be behind what has arrived; the window that ends there is kept.
  s.history.dropBefore(s.history.available() - kCaptureMostBehind - kAnalysisWindow);
  return Pump::Going;
}

// Captured sound comes in bursts, the sound server's blocks of 5 to 40 ms, unevenly. Shown
// as it arrives, the picture would move in steps at the bursts' rate (43 a second for blocks
// of 1024 pairs) whatever the frame rate. The position shown runs on the clock at the sound's
// rate instead, kCaptureCushion behind what has arrived, so that uneven bursts do not stop
// it. When it gets ahead of what has arrived, or more than kCaptureMostBehind behind (a
// stall, the device's clock drifting from ours), it is set a cushion behind again; it never
// goes back, so after getting ahead the picture holds still until the clock has caught up.
std::int64_t CaptureTransport::position() {
  State& s = *s_;
  const std::int64_t arrived = s.history.available();
  const std::int64_t now = s.clock();
  std::int64_t running = s.shownFrom + (now - s.shownAt) * kSampleRate / 1'000'000;
  if (running > arrived || arrived - running > kCaptureMostBehind) {
    s.shownFrom = std::max<std::int64_t>(arrived - kCaptureCushion, 0);
    s.shownAt = now;
    running = s.shownFrom;
  }
  s.shown = std::max(running, s.shown);
  return s.shown;
}

void CaptureTransport::setPaused(bool paused) { s_->in.setPaused(paused); }
bool CaptureTransport::restart() {
  s_->in.setPaused(false);
  return true;
}
void CaptureTransport::stop() { s_->in.setPaused(true); }

Expected<std::string> chooseCaptureDevice(const std::vector<std::string>& devices, const std::string& defaultOutput,
                                          const std::string& requested) {
  const auto listed = [&] {
    std::string list;
    for (const auto& d : devices) list += (list.empty() ? "\"" : ", \"") + d + "\"";
    return list.empty() ? std::string("none") : list;
  };
  if (!requested.empty()) {
    if (std::find(devices.begin(), devices.end(), requested) != devices.end()) return requested;
    std::vector<std::string> matches;
    for (const auto& d : devices)
      if (lowerCase(d).find(lowerCase(requested)) != std::string::npos) matches.push_back(d);
    if (matches.size() == 1) return matches.front();
    if (matches.empty())
      return Error{"no capture device is called \"" + requested + "\"; the devices are " + listed() +
                   " (see lumetra capture --list-devices)"};
    return Error{"\"" + requested + "\" names " + std::to_string(matches.size()) +
                 " capture devices; give more of the name (see lumetra capture --list-devices)"};
  }
  const std::string monitorPrefix = "Monitor of ";
  if (!defaultOutput.empty()) {
    const auto it = std::find(devices.begin(), devices.end(), monitorPrefix + defaultOutput);
    if (it != devices.end()) return *it;
  }
  for (const auto& d : devices)
    if (d.rfind(monitorPrefix, 0) == 0) return d;
  return std::string();
}

}  // namespace lumetra
