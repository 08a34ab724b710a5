/*
 * The player's core: what every layer of host/ shares and that needs nothing else.
 *
 *   errors       HostError (thrown: one line for the user, what is wrong and what to do) and
 *                Expected (answered where a failure is skipped rather than fatal)
 *   sound format kSampleRate and kChannels: everything the player hands around is 44.1 kHz
 *                interleaved 16-bit stereo
 *   frame clock  which sample each frame shows, in integers
 *   text         clock times and lower-casing, for messages and names
 *
 * The FFmpeg owners that the layers using FFmpeg share are in core/av.h, a target of their own
 * (lumetra_av), so that this header stays free of every library.
 *
 * The layers above, each a folder with one public header and one CMake target, dependencies
 * pointing one way:
 *   core <- sound (decode, history, analysis), output (sinks, YUV)
 *        <- visual (bundles, instance, the frame step) <- live (loop, transports; no SDL)
 *        <- sdl (screen, devices, overlay) <- the program (host/commands.h, main.cpp)
 */
#ifndef LUMETRA_HOST_CORE_H
#define LUMETRA_HOST_CORE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace lumetra {

// ---- Errors ------------------------------------------------------------------------------

// A failure the user can act on. The message is one line: what is wrong, then what to do.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Error {
  std::string message;
};

// A value or the reason there is none.
template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}
  Expected(Error error) : v_(std::move(error)) {}
  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// ---- The sound format and the frame clock ------------------------------------------------

inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;

// The limits of a picture: a side is a 16-bit coordinate of the platform's rectangles, and
// frames come at most a thousand a second. The command line checks what it is given against
// them (host/options.cpp); the layers below refuse anything beyond as a programming error.
inline constexpr int kMaxSide = 32767;
inline constexpr int kMaxFps = 1000;

// Frame n shows the audio up to sample floor(n * rate / fps). Everything is integer
// arithmetic on 64 bits from the frame number, never an accumulated step, so frame 10
// million lands on exactly the sample it should: nothing drifts over a whole song, live or
// offline. fps may be a fraction (num / den), e.g. 30000/1001.
class FrameClock {
 public:
  constexpr FrameClock(std::int64_t sampleRate, std::int64_t fpsNum, std::int64_t fpsDen = 1)
      : rate_(sampleRate), num_(fpsNum), den_(fpsDen) {}

  // The sample position frame n shows (the snapshot ends just before it). n >= 0.
  constexpr std::int64_t sampleAt(std::int64_t frame) const { return frame * rate_ * den_ / num_; }
  // The last frame whose sample position is at or before sample (the frame a live player
  // shows at that playback position). sample >= 0.
  constexpr std::int64_t frameAt(std::int64_t sample) const { return ceilDiv((sample + 1) * num_, rate_ * den_) - 1; }
  // How many frames start inside the first `samples` samples: those with sampleAt(n) < samples.
  constexpr std::int64_t framesIn(std::int64_t samples) const {
    return samples <= 0 ? 0 : ceilDiv(samples * num_, rate_ * den_);
  }
  // Milliseconds of playback at a sample position (rounded down), as 'vrnd' carries them;
  // wraps after 49 days like any 32-bit millisecond count.
  constexpr std::uint32_t milliseconds(std::int64_t sample) const {
    return static_cast<std::uint32_t>(sample * 1000 / rate_);
  }

 private:
  static constexpr std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
  std::int64_t rate_, num_, den_;
};

// ---- Text --------------------------------------------------------------------------------

// Seconds as a clock shows them, rounded to the nearest second: "0:05", "12:34", "1:02:03".
// Negative and not-a-number read as 0.
std::string clockText(double seconds);

// The text with ASCII letters in lower case (file extensions, device names).
std::string lowerCase(std::string text);

}  // namespace lumetra

#endif
