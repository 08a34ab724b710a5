// The one question the player asks the X server itself, apart from SDL: how large a window
// really is (screen.cpp says why). Xlib's macros (Expose, None, Status...) stay in this file.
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

}  // namespace lumetra
