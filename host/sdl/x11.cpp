// What the player does with the X server itself, apart from SDL: asks how large a window really
// is (screen.cpp says why), and keeps a request that meets a window already gone from ending
// the program. Xlib's macros (Expose, None, Status...) stay in this file.
#include "sdl/sdl_p.h"

#include <SDL_syswm.h>
#ifdef LUMETRA_HAVE_X11
#include <X11/Xlib.h>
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

#ifdef LUMETRA_HAVE_X11
namespace {

XErrorHandler gEarlierHandler = nullptr;

int tolerateVanishedWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return gEarlierHandler ? gEarlierHandler(display, error) : 0;
}

}  // namespace
#endif

// SDL wakes its event wait by sending a message to the window over a second connection of its
// own. When that message crosses the window's destruction (as the player quits), the server
// answers BadWindow on that connection, and Xlib's default handler ends the program with
// status 1 after it has done everything right; seen as "X Error of failed request: BadWindow
// (X_SendEvent)" on about one quit in ten on a loaded machine. A window gone is nothing to
// die of: BadWindow is let pass, every other error goes to the handler that was there.
// Installed when the window is made and again as it goes, in case SDL put back a handler it
// had kept from before in between.
void x11TolerateVanishedWindows() {
#ifdef LUMETRA_HAVE_X11
  const XErrorHandler was = XSetErrorHandler(&tolerateVanishedWindows);
  if (was != &tolerateVanishedWindows) gEarlierHandler = was;
#endif
}

}  // namespace lumetra
