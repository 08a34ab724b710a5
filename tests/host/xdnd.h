// Dropping files on a window as a file manager does: the XDND protocol (version 5) from a
// source window of the test's own, so that the player's drop handling is tried through the X
// server and SDL, not only from the event it makes. Xlib stays in xdnd.cpp: its macros (Bool,
// None, Status) would clash with the tests' own names.
#pragma once

#include <string>
#include <vector>

namespace xtest {

// A file:// URI of an absolute path, every byte but the unreserved ones and '/' escaped.
std::string fileUri(const std::string& path);

// Drops `paths` (absolute) on the middle of `window` of the X display `displayName`: enter
// with text/uri-list, a position, the drop once the window says it takes it, the list when it
// asks for the selection. Answers "" when the window said it finished with the drop, else
// what went wrong.
std::string dropFiles(const std::string& displayName, unsigned long window, const std::vector<std::string>& paths,
                      int ms = 15000);

}  // namespace xtest
