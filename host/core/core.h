/*
 * The player's core: what every layer of host/ shares and that needs nothing else.
 *
 *   errors       HostError (thrown: one line for the user, what is wrong and what to do) and
 *                Expected (answered where a failure is skipped rather than fatal)
 *   sound format kSampleRate and kChannels: everything the player hands around is 44.1 kHz
 *                interleaved 16-bit stereo
 *   frame clock  which sample each frame shows, in integers, at rates that are exact fractions
 *   text         clock times, lower-casing and rates, for messages and names
 *   interrupts   Ctrl-C, SIGTERM and SIGHUP noted instead of ending the program, so that a
 *                render stops at the next frame and removes what it wrote (interrupt.cpp)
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
#include <exception>
#include <filesystem>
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

// A frame rate as an exact fraction: num / den frames a second (60/1, 30000/1001). The command
// line makes them (host/options.cpp) in lowest terms, 0 < num / den <= kMaxFps, with num and den
// at most kMaxRateTerm, so that the frame clock's products stay inside 64 bits for more than
// two days of sound at any rate, and an encoder's time base (two ints) holds the rate exactly.
inline constexpr std::int64_t kMaxRateTerm = 1000000;
struct FrameRate {
  std::int64_t num = 60, den = 1;
  constexpr FrameRate() = default;
  // A whole number of frames a second reads as itself.
  constexpr FrameRate(std::int64_t perSecond) : num(perSecond) {}
  constexpr FrameRate(std::int64_t n, std::int64_t d) : num(n), den(d) {}
  constexpr double perSecond() const { return static_cast<double>(num) / static_cast<double>(den); }
  constexpr bool operator==(const FrameRate&) const = default;
};

// Frame n shows the audio up to sample floor(n * rate / fps). Everything is integer
// arithmetic on 64 bits from the frame number, never an accumulated step, so frame 10
// million lands on exactly the sample it should: nothing drifts over a whole song, live or
// offline. fps may be a fraction (num / den), e.g. 30000/1001.
class FrameClock {
 public:
  constexpr FrameClock(std::int64_t sampleRate, std::int64_t fpsNum, std::int64_t fpsDen = 1)
      : rate_(sampleRate), num_(fpsNum), den_(fpsDen) {}
  constexpr FrameClock(std::int64_t sampleRate, FrameRate fps) : FrameClock(sampleRate, fps.num, fps.den) {}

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

// A frame rate as the command line takes it back: "60", "30000/1001".
std::string rateText(FrameRate rate);

// ---- Interrupts --------------------------------------------------------------------------

// Thrown where work stops because of an interrupt; main() says so in one line and exits with
// 128 + the signal, as a shell reports a program a signal ended.
class Interrupted : public std::exception {
 public:
  explicit Interrupted(int signal, std::string message = "interrupted")
      : signal_(signal), message_(std::move(message)) {}
  int signal() const { return signal_; }
  // What the interrupt left, for the user: "interrupted; OUTPUT was not written".
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int signal_;
  std::string message_;
};

// While one lives, SIGINT, SIGTERM and SIGHUP no longer end the program: the first is noted
// for checkInterrupt() to act on. A second one ends the program at once (exit status 128 + the
// signal), after removing the files an EmergencyRemoval names, so that no partial file is left
// under a name the user gave. System calls the signal interrupts return EINTR rather than
// restart, so that a write blocked on a FIFO nobody reads is interrupted too.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// Throws Interrupted when a signal has been noted.
void checkInterrupt();

// A file that an at-once exit (the second Ctrl-C) removes, for as long as this lives: a
// temporary output being written. Up to a handful at a time; more are not removed that way.
class EmergencyRemoval {
 public:
  explicit EmergencyRemoval(const std::filesystem::path& file);
  ~EmergencyRemoval();
  EmergencyRemoval(const EmergencyRemoval&) = delete;
  EmergencyRemoval& operator=(const EmergencyRemoval&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace lumetra

#endif
