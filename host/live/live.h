/*
 * The live player without its window system: the loop that turns the window's events and the
 * sound's progress into visual messages, and where the sound comes from.
 *
 *   loop       the window's events and the frames the sound has reached as visual messages;
 *              the notices, the position bar, the keys and the statistics (LiveLoop, loop.cpp)
 *   playlist   files, folders and playlists in order, or the built-in demo, out through a
 *              sound device or a silent clock (PlaylistTransport, playlist.cpp, entries.cpp)
 *   capture    what a capture device delivers, and the choice of that device
 *              (CaptureTransport, chooseCaptureDevice, capture.cpp)
 *
 * The window, the clock and the sound devices come in through the small interfaces below
 * (LiveScreen, SoundOutput, SoundInput), which sdl/ implements with SDL2 and the tests with a
 * script: nothing here links SDL.
 */
#ifndef LUMETRA_HOST_LIVE_H
#define LUMETRA_HOST_LIVE_H

#include "core/core.h"
#include "sound/sound.h"
#include "visual/visual.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

enum class LiveKey { Left, Right, Up, Down, Escape, FullscreenToggle };

// What the window tells the loop, already sorted: characters go to the plug-in first, keys
// straight to the player.
struct LiveEvent {
  enum class Kind { Character, Key, Resize, Expose, Pointer, Quit, Drop, Seek, Control };
  Kind kind = Kind::Quit;
  char character = 0;  // Character: printable ASCII, as typed (shift applied)
  LiveKey key = LiveKey::Left;
  bool repeat = false;        // Character, Key: sent again because the key is held
  int width = 0, height = 0;  // Resize: the new size of the picture in pixels
  // Pointer: the mouse moved or clicked (the overlay follows it, the position bar shows).
  std::string path{};   // Drop: a file dropped on the window (repeat: not the first of its drop)
  double fraction = 0;  // Seek: where on the position bar it was clicked, 0 to 1
  int control = 0;      // Control: the number of a toolkit control hit in the overlay, and
  int value = 0;        // its value after the hit
};

// What the loop wants shown over the picture, besides the toolkit's windows.
struct LiveStatus {
  bool help = false;                   // the list of shortcuts
  std::string notice;                  // a short line ("Paused", a track's name), empty for none
  std::string stats;                   // the frame time line of --stats, empty without it
  bool bar = false;                    // the position bar with `track`, elapsed and total time,
  double elapsed = 0, total = 0;       // in seconds; total 0 when unknown (nothing to click)
  const std::string* track = nullptr;  // the transport's own name, for the present() it is given to
};

// The window, the clock and the pacing. now() is microseconds on a monotonic clock.
class LiveScreen {
 public:
  virtual ~LiveScreen() = default;
  virtual std::pair<int, int> pixelSize() = 0;
  virtual std::optional<LiveEvent> poll() = 0;
  virtual std::int64_t now() = 0;
  // Waits until then, or less when an event comes.
  virtual void waitUntil(std::int64_t micros) = 0;
  // Shows the frame's pixels with the overlays; clicks on the toolkit's controls made in
  // the overlay are delivered to the platform before this returns.
  virtual void present(const FrameBuffer& frame, const LiveStatus& status) = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual bool fullscreen() const = 0;
  virtual void setTitle(const std::string&) {}
  // Whether the overlay needs another picture to finish what the pointer did (a click that
  // came and went within one picture is let go in the next).
  virtual bool wantsPicture() const { return false; }
  // How long the latest present() waited for the display (its refresh, or the server taking a
  // copy), in microseconds: not the player's work, so --stats shows it apart.
  virtual std::int64_t presentWait() const { return 0; }
  // What draws the window ("opengl", "software"), for --stats; empty when it does not say.
  virtual std::string drawer() const { return {}; }
};

// Where the sound of the live loop comes from and how far it has been heard.
class LiveTransport {
 public:
  enum class Pump { Going, TrackChanged, Ended };
  virtual ~LiveTransport() = default;
  // Keeps the sound going: queues what the device needs next, or takes in what was
  // captured. Answers whether the track changed or the last one ended.
  virtual Pump pump() = 0;
  // The sample being heard, counted from the start of the track.
  virtual std::int64_t position() = 0;
  virtual SampleHistory& history() = 0;
  virtual void setPaused(bool paused) = 0;
  // From the start of the current track after a stop (the first after the end); false when
  // nothing can be played.
  virtual bool restart() = 0;
  virtual void stop() = 0;
  // Moves by seconds (negative: back), kept inside the track; false when it cannot.
  virtual bool seek(double seconds) = 0;
  // Moves by whole tracks; true when another track is now current.
  virtual bool skip(int tracks) = 0;
  virtual const std::string& trackName() const = 0;  // the current track's, until it changes
  virtual const TrackInfoBlock& trackInfo() const = 0;
  virtual const StreamInfoBlock& streamInfo() const = 0;
  // The current track's length in pairs when known.
  virtual std::optional<std::int64_t> length() const { return std::nullopt; }
  // The gain of what is heard, 0 to 1 (only the playlist has a sound of its own to set).
  virtual bool setVolume(double) { return false; }
  virtual void setRepeat(bool) {}
  // Adds files at the end of the list (the first at once with playNow); true if any was.
  virtual bool append(const std::vector<std::string>&, bool /*playNow*/) { return false; }
};

// Sound out, as the playlist needs it: interleaved 44.1 kHz stereo pairs.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void queue(std::span<const std::int16_t> samples) = 0;
  // Pairs queued and not yet heard.
  virtual std::int64_t pending() = 0;
  virtual void setPaused(bool paused) = 0;
  // Forgets everything queued: pending() is 0 afterwards.
  virtual void clear() = 0;
  // The gain applied to what is heard from now on, 0 to 1.
  virtual void setVolume(double) {}
};

// Plays nothing at the pace of the clock (the steady clock when empty): the player's output
// when there is no sound device, so that the pictures keep the sound's pace.
std::unique_ptr<SoundOutput> silentOutput(std::function<std::int64_t()> clock = {});

// Sound in: the pairs captured since the last call, without waiting.
class SoundInput {
 public:
  virtual ~SoundInput() = default;
  virtual std::size_t read(std::span<std::int16_t> out) = 0;
  virtual void setPaused(bool paused) = 0;
};

// What the command line names, as the files to play, in order: a folder gives its sound files
// (by extension) in name order, a playlist (.m3u, .m3u8, .pls) the entries it lists (relative
// ones from the playlist's folder; URLs other than file:// are left out), "-"
// stays "-" (standard input), anything else stays as it is for the decoder to judge. What is
// left out is said in `skipped`, one line each.
std::vector<std::string> expandEntries(const std::vector<std::string>& args, std::vector<std::string>& skipped);

// The files in order, each opened when its turn comes (one that cannot be decoded is named on
// stderr and passed over); no files plays the built-in demo. Sound is queued 150 ms ahead, the
// next file right behind the one before (no gap); the track changes when its first sample is
// heard. A track's name is "artist - title" from its tags, its title, or its file name.
class PlaylistTransport final : public LiveTransport {
 public:
  // Throws HostError when no entry can be opened.
  PlaylistTransport(std::vector<std::string> files, SoundOutput& out);
  ~PlaylistTransport() override;
  Pump pump() override;
  std::int64_t position() override;
  SampleHistory& history() override { return *current_.history; }
  void setPaused(bool paused) override;
  bool restart() override;
  void stop() override;
  bool seek(double seconds) override;
  bool skip(int tracks) override;
  const std::string& trackName() const override { return current_.name; }
  const TrackInfoBlock& trackInfo() const override { return track_; }
  const StreamInfoBlock& streamInfo() const override { return stream_; }
  std::optional<std::int64_t> length() const override;
  bool setVolume(double gain) override;
  void setRepeat(bool on) override { repeat_ = on; }
  bool append(const std::vector<std::string>& files, bool playNow) override;

 private:
  struct Entry {
    std::size_t index = 0;
    std::string name;
    std::unique_ptr<SampleSource> source;
    std::unique_ptr<SampleHistory> history;  // over source, so declared after it
  };
  bool load(std::size_t index, int direction, Entry& into);
  bool open(std::size_t index, int direction);  // makes it current, from its start
  void describe();
  bool finished() const;  // the current track has handed out all it has
  void queueFrom(Entry& entry, std::int64_t from, std::int64_t to, std::int64_t offset);
  std::vector<std::string> files_;
  SoundOutput& out_;
  Entry current_;
  Entry next_;                  // queued behind the current one once that has given all it has
  std::int64_t queuedEnd_ = 0;  // in the current track's positions: just after the last pair queued
  std::int64_t boundary_ = 0;   // where the next track starts, in the same positions
  bool stopped_ = false;
  bool ended_ = false;  // stopped because the list ran out: Space starts it again from the top
  bool repeat_ = false;
  TrackInfoBlock track_{};
  StreamInfoBlock stream_{};
};

// What a capture device delivers, as the picture's sound. The position is the number of
// pairs captured: each frame shows the latest sound in.
class CaptureTransport final : public LiveTransport {
 public:
  // position() runs on clock: microseconds on a monotonic clock (the steady clock when empty).
  CaptureTransport(SoundInput& in, std::string deviceName, std::function<std::int64_t()> clock = {});
  ~CaptureTransport() override;
  Pump pump() override;
  std::int64_t position() override;
  SampleHistory& history() override;
  void setPaused(bool paused) override;
  bool restart() override;
  void stop() override;
  bool seek(double) override { return false; }
  bool skip(int) override { return false; }
  const std::string& trackName() const override;
  const TrackInfoBlock& trackInfo() const override;
  const StreamInfoBlock& streamInfo() const override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

struct LiveLoopOptions {
  int fps = 60;
  bool stats = false;        // measure the frame time and show it (and print it each second)
  bool captureMode = false;  // no seeking, track or volume keys
  int volume = 100;          // percent
};

// The live loop: 'show' with the window's size, 'vply', then until a quit: the window's
// events, 'vrnd' for each frame the sound has reached while playing, 'ctrk' and 'vstp' as
// tracks change and end; on a quit 'vstp' if still playing, then 'hide'. Paused or stopped it
// draws only when something changes (loop.cpp says what it sends then).
class LiveLoop {
 public:
  LiveLoop(VisualInstance& visual, LiveScreen& screen, LiveTransport& transport, LiveLoopOptions options);
  ~LiveLoop();
  // Throws HostError when the plug-in refuses the window.
  void run();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The capture device `capture` opens, from the names SDL lists (monitor sources included):
//   - requested not empty: the device of exactly that name, else the one device whose name
//     contains it (letter case ignored); an error naming the choices when none or several do;
//   - else the monitor of the default output ("Monitor of " + its name) where there is one,
//     else the first monitor listed, so that what the machine plays is shown rather than a
//     microphone; else "" (the system's default capture device).
Expected<std::string> chooseCaptureDevice(const std::vector<std::string>& devices, const std::string& defaultOutput,
                                          const std::string& requested);

}  // namespace lumetra

#endif
