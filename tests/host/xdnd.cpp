#include "xdnd.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace xtest {

std::string fileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // The byte is unsigned, so each byte gives two hex digits, UTF-8 bytes included: a space
      // (0x20) becomes "%20".
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string dropFiles(const std::string& displayName, unsigned long window, const std::vector<std::string>& paths,
                      int ms) {
  ::Display* d = XOpenDisplay(displayName.c_str());
  if (!d) return "cannot open the display " + displayName;
  // Closes the connection on every return, the early error answers too; the source window goes
  // with it.
  struct Closer {
    ::Display* d;
    ~Closer() { XCloseDisplay(d); }
  } closer{d};
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");

  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* version = nullptr;
  // Reads one item of XdndAware as an atom; items == 0 means the property is absent.
  if (XGetWindowProperty(d, window, aware, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &version) != Success ||
      items == 0) {
    // The returned data is freed on both paths, since it may be set even when the read fails.
    if (version) XFree(version);
    return "the window takes no drops (it has no XdndAware property)";
  }
  XFree(version);

  const Window root = DefaultRootWindow(d);
  // The window is never mapped. It owns XdndSelection, so the target's request for the file list
  // comes to this connection, and its id heads every message.
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, source, CurrentTime);
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, window, &attributes);
  int x = 0, y = 0;
  Window child = None;
  // XdndPosition carries root coordinates, so the window's middle is translated: a 1024x768 window
  // at the origin gives (512, 384).
  XTranslateCoordinates(d, window, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  // Client messages in 32-bit format with five longs; l[0] is always the source window.
  auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = window;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
  };
  // Version 5 goes in the top byte of l[1]; bit 0 stays clear, so the uri-list type in l[2] is the
  // only type offered.
  send(enter, 5L << 24, static_cast<long>(uriList), 0, 0);
  // x goes in the high 16 bits and y in the low: (512, 384) packs to 0x02000180. The last long
  // asks for a copy.
  send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));

  std::string list;
  for (const auto& path : paths) list += fileUri(path) + "\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool dropped = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // With nothing queued, the loop waits up to 50 ms on the connection's socket, then checks the
    // deadline again.
    if (!XPending(d)) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // A status after the drop is ignored, so XdndDrop goes once; bit 0 of l[1] says whether the
    // target accepts.
    if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
      if (!(e.xclient.data.l[1] & 1)) return "the window refused the drop";
      send(drop, 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      XDestroyWindow(d, source);
      return "";
    } else if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& request = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      // Any other target, or a request with no property, gets a reply whose property is None,
      // which refuses it.
      if (request.target == uriList && request.property != None) {
        XChangeProperty(d, request.requestor, request.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
  }
  // The two failures show whether the loop stopped before or after the drop was sent.
  return dropped ? "the window took the drop but never said it had finished" : "the window never answered the drop";
}

}  // namespace xtest
