/*
 * The live player's window system, through SDL2 and Dear ImGui: the implementations of the
 * live loop's screen and sound devices.
 *
 *   screen     an SDL window with a renderer (the GPU's, or SDL's software renderer where GL
 *              would draw on the processor), its events sorted into what the loop acts on, and
 *              the picture shown through one texture updated in place (screen.cpp); over it the
 *              toolkit's windows (the settings window), the notices and the list of keys, drawn
 *              with Dear ImGui (overlay.cpp)
 *   sound      the output that `play` feeds and whose position paces the pictures, the capture
 *              devices of `capture` (monitor sources of the outputs listed too), and the alert
 *              sound of SysBeep (sound.cpp)
 *
 * Nothing of SDL shows in this header: the program asks for a LiveScreen, a SoundOutput or a
 * SoundInput and hands them to the live loop.
 */
#ifndef LUMETRA_HOST_SDL_H
#define LUMETRA_HOST_SDL_H

#include "live/live.h"

#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// The window, titled `title`, of width x height in the desktop's units (borderless on the
// desktop's own resolution when fullscreen), never smaller than minWidth x minHeight.
// captureMode leaves seeking and track keys out of the list of keys. Throws HostError when no
// window or renderer can be had.
std::unique_ptr<LiveScreen> openScreen(const std::string& title, int width, int height, bool fullscreen, int minWidth,
                                       int minHeight, bool captureMode);

// The default sound output, or the reason there is none as the sound system gave it (no advice
// of what to do: a caller that goes on without sound says that in its own line). What the sound
// libraries print while looking for it is shown only when verbose.
Expected<std::unique_ptr<SoundOutput>> openSoundOutput(bool verbose = false);

// SDL's sound system for as long as this lives, with the monitor sources of the outputs (what
// the speakers play) listed among the capture devices. Throws HostError when there is no
// sound system.
class CaptureDevices {
 public:
  CaptureDevices();
  ~CaptureDevices();
  CaptureDevices(const CaptureDevices&) = delete;
  CaptureDevices& operator=(const CaptureDevices&) = delete;
  std::vector<std::string> names() const;
  // The name of the default output, empty when the system does not say.
  std::string defaultOutput() const;
  // The sound system SDL talks to ("pulseaudio", "alsa", ...), empty when none.
  std::string driver() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The capture device of that name (empty: the system's default), capturing from the moment it
// is opened. Throws HostError when it cannot be opened.
std::unique_ptr<SoundInput> openCaptureDevice(const std::string& name);

}  // namespace lumetra

#endif
