// What the SDL parts share among themselves: the owners of SDL's subsystems, devices, window
// and renderer, the sound devices, the window with its events, and the overlay that draws the
// toolkit's windows. Private to sdl/.
#ifndef LUMETRA_HOST_SDL_P_H
#define LUMETRA_HOST_SDL_P_H

#include "sdl/sdl.h"

#include <SDL.h>

#include <imgui.h>

#include <cfloat>
#include <deque>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// A failure of SDL: what() is the line for the user, reason() SDL's own words for it
// (SDL_GetError), for a caller that goes on without what failed and says so in its own line.
class SdlError : public HostError {
 public:
  SdlError(const std::string& line, std::string reason) : HostError(line), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// SDL_Init of one subsystem for the owner's life; throws SdlError.
class SdlSubsystem {
 public:
  explicit SdlSubsystem(Uint32 flags);
  ~SdlSubsystem();
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;

 private:
  Uint32 flags_;
};

// The window's size as the X server has it, when SDL draws on X11 (x11.cpp); nullopt elsewhere.
std::optional<std::pair<int, int>> x11WindowSize(SDL_Window* window);
// Waits up to ms for the window's events on X11 (x11.cpp says why not in SDL); false elsewhere,
// having waited for nothing.
bool x11WaitForEvents(SDL_Window* window, int ms);

// stderr sent to /dev/null from construction to restore() (or destruction), unless the
// sound's messages were asked for (sound.cpp says why).
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr() { restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  void restore();

 private:
  int saved_ = -1;
};

// An open audio device, closed with its owner.
class AudioDevice {
 public:
  AudioDevice() = default;
  explicit AudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  ~AudioDevice() { reset(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  void reset(SDL_AudioDeviceID id = 0) {
    if (id_) SDL_CloseAudioDevice(id_);
    id_ = id;
  }
  SDL_AudioDeviceID id() const { return id_; }

 private:
  SDL_AudioDeviceID id_ = 0;
};

// The sound card's output, fed from a ring of one second that SDL's callback drains. The
// heard position is what the callback handed the device, less what of its latest buffer has
// not been played by now (at the device's rate since that callback): smooth between the
// callbacks, and never counting silence played in an underrun.
class SdlSoundOutput final : public SoundOutput {
 public:
  // Opens the default output device; throws SdlError when there is none.
  SdlSoundOutput();
  ~SdlSoundOutput() override;
  void queue(std::span<const std::int16_t> samples) override;
  std::int64_t pending() override;
  void setPaused(bool paused) override;
  void clear() override;
  void setVolume(double gain) override;

 private:
  static void callback(void* self, Uint8* stream, int bytes);
  QuietStderr quiet_;  // while SDL's sound system starts; the constructor restores it
  SdlSubsystem audio_{SDL_INIT_AUDIO};
  AudioDevice device_;
  std::vector<std::int16_t> ring_;   // 2 x capacity samples
  std::size_t capacity_ = 0;         // pairs
  std::size_t head_ = 0, fill_ = 0;  // pairs; guarded by the device lock
  std::int64_t queued_ = 0, consumed_ = 0, lastReal_ = 0;
  Uint64 lastCallback_ = 0;
  bool paused_ = true;
  float gain_ = 1.0f;  // guarded by the device lock
};

// A capture device in SDL's queue mode; read() takes what has been captured.
class SdlSoundInput final : public SoundInput {
 public:
  // name empty: the system's default capture device. Throws HostError when it cannot open.
  explicit SdlSoundInput(const std::string& name);
  ~SdlSoundInput() override;
  std::size_t read(std::span<std::int16_t> out) override;
  void setPaused(bool paused) override;

 private:
  SdlSubsystem audio_{SDL_INIT_AUDIO};
  AudioDevice device_;
};

// The alert sound: a short tone on a device of its own, opened at the first beep.
class Beeper {
 public:
  void beep();

 private:
  std::unique_ptr<SdlSubsystem> audio_;
  AudioDevice device_;
  bool failed_ = false;
};

// Draws the toolkit's visible windows, the player's notices, the position bar and the list of
// keys with Dear ImGui through the window's renderer, over what is drawn already, fed with the
// pointer from SDL's events. Clicks on a window's controls are collected while drawing and
// delivered to the platform afterwards, one control hit each.
class Overlay {
 public:
  // Throws HostError when ImGui cannot be set up on the renderer.
  Overlay(SDL_Window* window, SDL_Renderer* renderer, bool captureMode);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
  // Answers whether the overlay took the event (a click or drag on one of its windows).
  bool processEvent(const SDL_Event& event);
  // Where on the position bar drawn last the window's point (x, y) is, 0 to 1; nullopt when
  // it is not on the bar.
  std::optional<double> barHit(int x, int y) const;
  // Draws one frame's overlays, laid out on viewWidth x viewHeight of the window's units; the
  // caller presents.
  void draw(const LiveStatus& status, int viewWidth, int viewHeight);
  // The controls hit in the pictures drawn since the last call: each its number and its
  // value after the hit.
  std::vector<std::pair<int, int>> takeHits();
  // A button was shown held that has been let go since: one more picture lets ImGui see it.
  bool wantsPicture() const;

 private:
  void render(const ImDrawData* data);
  void drawToolkitWindows();
  void drawHelp();
  float drawBar(const LiveStatus& status);
  void traceOnce(const std::string& line);
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* font_ = nullptr;
  bool captureMode_;
  std::vector<std::pair<void*, int>> clicks_;  // ControlRefs hit this frame, with their numbers
  std::vector<std::pair<int, int>> hits_;
  // The pointer as SDL's events left it, in the window's units.
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  bool held_[3] = {}, pressed_[3] = {}, shownDown_[3] = {};
  float wheel_ = 0;
  Uint64 last_ = 0;
  bool barShown_ = false;
  int barLeft_ = 0, barRight_ = 0, barTop_ = 0, barBottom_ = 0;
  // LUMETRA_TRACE_OVERLAY: print where windows and controls are drawn, and each notice shown.
  bool trace_ = false;
  std::vector<std::string> traced_;
  std::string tracedNotice_;
};

// The SDL window with a renderer (the GPU's, or SDL's software renderer where GL would draw
// on the processor): the picture is a texture of the frame's size, updated in place from the
// window port's pixels each frame (made again only when the size changes).
class SdlScreen final : public LiveScreen {
 public:
  // Throws HostError when no window or renderer can be had.
  SdlScreen(const std::string& title, int width, int height, bool fullscreen, int minWidth, int minHeight,
            bool captureMode);
  ~SdlScreen() override;
  std::pair<int, int> pixelSize() override;
  std::optional<LiveEvent> poll() override;
  std::int64_t now() override;
  void waitUntil(std::int64_t micros) override;
  void present(const FrameBuffer& frame, const LiveStatus& status) override;
  void setFullscreen(bool on) override;
  bool fullscreen() const override { return fullscreen_; }
  void setTitle(const std::string& title) override;
  bool wantsPicture() const override;
  std::int64_t presentWait() const override { return swapWait_; }
  std::string drawer() const override { return rendererName_; }

 private:
  void translate(const SDL_Event& e);
  std::pair<int, int> viewSize();
  struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  };
  struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  };
  // Declared in the order they are made; destroyed the other way round.
  SdlSubsystem video_{SDL_INIT_VIDEO};
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<Overlay> overlay_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  std::string rendererName_;
  int textureWidth_ = 0, textureHeight_ = 0;
  std::deque<LiveEvent> events_;
  std::pair<int, int> reported_{0, 0};
  std::pair<int, int> view_{1, 1};  // the window's real size in its units, as pixelSize() last saw it
  bool dropStarted_ = false;
  bool lastKeyRepeat_ = false;
  bool fullscreen_ = false;
  std::int64_t swapWait_ = 0;
  long beeps_ = 0;
  Beeper beeper_;
};

}  // namespace lumetra

#endif
