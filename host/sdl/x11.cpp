// What the player does with the X server itself, apart from SDL: asks how large a window really
// is (screen.cpp says why), and waits for the window's events. Xlib's macros (Expose, None,
// Status...) stay in this file.
#include "sdl/sdl_p.h"

#include <SDL_syswm.h>
#ifdef LUMETRA_HAVE_X11
#include <X11/Xlib.h>
#include <poll.h>
#endif

namespace lumetra {

std::optional<std::pair<int, int>> x11WindowSize(SDL_Window* window) {
#ifdef LUMETRA_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) && a.width > 0 && a.height > 0)
      return std::pair{a.width, a.height};
  }
#else
  (void)window;
#endif
  return std::nullopt;
}

// Waits for the window's events on the X connection itself rather than in SDL_WaitEventTimeout.
// While SDL waits there, every event it queues (the key it has just read, say) also sends a
// wake-up message to the window over a second connection of SDL's own. When that message
// crosses the window's destruction as the player quits, the server answers BadWindow, and the
// answer reaches Xlib's default handler as SDL closes down, which ends the program with status
// 1 after it has done everything right ("X Error of failed request: BadWindow (X_SendEvent)"
// on a serial number of that second connection, on about one quit in ten on a loaded machine;
// a handler of our own set earlier did not stop it). Waiting here sends no wake-up at all.
bool x11WaitForEvents(SDL_Window* window, int ms) {
#ifdef LUMETRA_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // What the server has sent already is taken in first; then the socket is watched.
  SDL_PumpEvents();
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XPending(info.info.x11.display) > 0) return true;
  pollfd watched{ConnectionNumber(info.info.x11.display), POLLIN, 0};
  poll(&watched, 1, ms);
  return true;
#else
  (void)window;
  (void)ms;
  return false;
#endif
}

}  // namespace lumetra
