// The toolkit: constant strings, bundles by identifier, interface files, windows, controls,
// control-hit events and the alert sound, with the host-facing half that lists windows and
// clicks controls.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit_p.h"

// Keeps the toolkit's state in global singly linked lists: interned constant strings, registered
// bundles, and windows in the order they were made, each window with its control array and handler
// list. A bundle is registered by reading and parsing its Contents/Info. An interface file is read
// from Contents/Resources and parsed by ParseNib, and CreateWindowFromNib copies a named window
// description into a new window at the end of gWindows. The host lists visible windows and their
// controls, and LumetraClickControl delivers a control-hit event to that window's handlers, newest
// first, until one returns something other than eventNotHandledErr. All blocks go through
// ToolkitAllocate and ToolkitRelease, which keep a live count. A window disposed during a delivery
// is unlinked at once but freed only when the delivery ends.
struct LumetraString {
  LumetraString* next;
  size_t length;
  char* text;  // the bytes just after the record
};

// kBundleValueMax caps one Info value in bytes; kBundleInfoMax caps the whole Info file, and a
// larger file reads as too long.
enum { kBundleValueMax = 255, kBundleInfoMax = 4096 };

// Registering an identifier that is already present overwrites this record in place, so FindBundle
// sees at most one record per identifier.
struct LumetraBundle {
  LumetraBundle* next;
  LumetraBundleInfo info;  // identifier is the key
  char path[kLumetraFileSpecPathMax];
  unsigned long registration;  // which registration set path: the latest wins a lookup by path
};

// The record and its type list share one block, so releasing the record frees both.
struct LumetraEventHandler {
  LumetraEventHandler* next;  // installed earlier
  EventHandlerUPP proc;
  void* userData;
  ItemCount typeCount;
  EventTypeSpec* types;  // just after the record
};

struct LumetraEventTarget {
  LumetraWindow* window;
  LumetraEventHandler* handlers;  // the latest installed first
};

// Controls sit in one array owned by the window, so a ControlRef is the address of an element and
// lasts as long as the window's array.
struct LumetraControl {
  LumetraWindow* owner;
  UInt32 kind;
  ControlID id;
  char title[kNibTitleMax + 1];
  Rect frame;
  // Starts at zero from the zeroing allocator; a click flips it between 0 and 1 for a check box.
  SInt16 value;
};

struct LumetraWindow {
  LumetraWindow* next;  // made later
  LumetraEventTarget target;
  char title[kNibTitleMax + 1];
  SInt16 width;
  SInt16 height;
  bool visible;
  // A counter rather than a flag, so a handler that clicks another control of the same window
  // nests deliveries correctly.
  int dispatching;      // events being delivered to its handlers right now
  bool disposePending;  // DisposeWindow came during a delivery
  ItemCount controlCount;
  LumetraControl* controls;
};

// A control hit, on the stack of LumetraClickControl for the length of the delivery.
struct LumetraEvent {
  EventTypeSpec type;
  ControlRef directObject;
};

// Passed to each handler proc as its call reference; it holds only the handler being called.
struct LumetraEventHandlerCall {
  LumetraEventHandler* handler;
};

namespace {

// Blocks from ToolkitAllocate not yet given back to ToolkitRelease.
long gLiveBlocks = 0;
LumetraString* gStrings = nullptr;
LumetraBundle* gBundles = nullptr;
unsigned long gRegistrations = 0;   // registrations so far, to stamp each
LumetraWindow* gWindows = nullptr;  // in the order they were made
// Written only by SysBeep, read by the host through LumetraBeepCount and LumetraLastBeep.
long gBeepCount = 0;
short gLastBeep = 0;

// kReadMissing covers a failed open, a file that is not regular and a read error; each caller maps
// the results to its own status codes.
enum ReadResult { kReadDone, kReadMissing, kReadTooLong, kReadNoMemory };

// Reads a whole regular file of at most maxBytes into a fresh toolkit block (NUL-terminated,
// for the caller to release).
ReadResult ReadSmallFile(const char* path, size_t maxBytes, char** outText, size_t* outLength) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kReadMissing;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kReadMissing;
  }
  // Room for maxBytes + 1 bytes read plus a NUL; the block comes zeroed, so the text is terminated
  // without writing one.
  auto* text = static_cast<char*>(ToolkitAllocate(maxBytes + 2));
  if (!text) {
    close(fd);
    return kReadNoMemory;
  }
  // Read one byte past the limit, so that a longer file is noticed whatever fstat said.
  size_t length = 0;
  // Each read asks only for what is left of maxBytes + 1. With a 4096 limit, a 5000-byte file
  // stops at 4097 bytes and is reported too long.
  while (length <= maxBytes) {
    ssize_t got = read(fd, text + length, maxBytes + 1 - length);
    // An interrupted read is retried, not treated as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      ToolkitRelease(text);
      return kReadMissing;
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  if (length > maxBytes) {
    ToolkitRelease(text);
    return kReadTooLong;
  }
  *outText = text;
  *outLength = length;
  return kReadDone;
}

// Newline is not blank because lines are split on it; '\r' is, so CRLF lines trim cleanly.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Values of up to kBundleValueMax bytes are copied into the record's fields with a NUL, so the
// fields need kBundleValueMax + 1 bytes; this checks identifier.
static_assert(sizeof(LumetraBundleInfo::identifier) == kBundleValueMax + 1, "values fit the record");
using InfoValues = LumetraBundleInfo;

// Contents/Info: one "key = value" a line (see LumetraRegisterBundle in platform.h).
bool ParseInfo(const char* text, size_t length, InfoValues* values) {
  // An embedded NUL fails the file, since the filled fields are later used as C strings. Beyond
  // that, identifier and executable are required and version may stay empty.
  if (std::memchr(text, '\0', length)) return false;
  size_t start = 0;
  while (start < length) {
    const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
    size_t end = newline ? static_cast<size_t>(newline - text) : length;
    size_t first = start;
    size_t last = end;
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    // On a last line without a newline this passes length, which ends the loop.
    start = end + 1;
    // '#' starts a comment only as the first non-blank character of a line.
    if (first == last || text[first] == '#') continue;
    const char* equals = static_cast<const char*>(std::memchr(text + first, '=', last - first));
    // Any other line without '=' makes the whole file malformed.
    if (!equals) return false;
    size_t keyEnd = static_cast<size_t>(equals - text);
    size_t valueStart = keyEnd + 1;
    while (keyEnd > first && IsBlank(text[keyEnd - 1])) --keyEnd;
    while (valueStart < last && IsBlank(text[valueStart])) ++valueStart;
    // Example: "  version = 1.2 " trims to key "version" (7 bytes) and value "1.2" (3 bytes).
    size_t keyLength = keyEnd - first;
    size_t valueLength = last - valueStart;
    // An empty key, an empty value or a value over 255 bytes is malformed.
    if (keyLength == 0 || valueLength == 0 || valueLength > kBundleValueMax) return false;
    // Control characters other than tab are rejected inside a value.
    for (size_t i = valueStart; i < last; ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x20 && text[i] != '\t') return false;
    }
    auto isKey = [&](const char* key) {
      return keyLength == std::strlen(key) && std::memcmp(text + first, key, keyLength) == 0;
    };
    // Keys match exactly, case included.
    char* slot = isKey("identifier")   ? values->identifier
                 : isKey("executable") ? values->executable
                 : isKey("version")    ? values->version
                                       : nullptr;
    if (!slot) continue;  // keys of later versions are ignored
    // A repeated key is malformed; this relies on the caller passing zeroed values.
    if (slot[0] != '\0') return false;
    std::memcpy(slot, text + valueStart, valueLength);
    slot[valueLength] = '\0';
  }
  // The executable is a file inside Contents/Linux, never a path leading elsewhere.
  return values->identifier[0] != '\0' && values->executable[0] != '\0' &&
         std::strchr(values->executable, '/') == nullptr;
}

// A linear search on the exact identifier.
LumetraBundle* FindBundle(const char* identifier) {
  for (LumetraBundle* b = gBundles; b; b = b->next) {
    if (std::strcmp(b->info.identifier, identifier) == 0) return b;
  }
  return nullptr;
}

// Compares addresses only and never reads the pointer, so a disposed or unknown window gives null.
LumetraWindow* FindWindow(const LumetraWindow* window) {
  for (LumetraWindow* w = gWindows; w; w = w->next) {
    if (w == window) return w;
  }
  return nullptr;
}

// The control array may be null for a window without controls; ToolkitRelease ignores null.
void FreeWindow(LumetraWindow* window) {
  for (LumetraEventHandler* h = window->target.handlers; h;) {
    LumetraEventHandler* next = h->next;
    ToolkitRelease(h);
    h = next;
  }
  ToolkitRelease(window->controls);
  ToolkitRelease(window);
}

bool HandlerTakes(const LumetraEventHandler* handler, const EventTypeSpec& type) {
  for (ItemCount k = 0; k < handler->typeCount; ++k) {
    if (handler->types[k].eventClass == type.eventClass && handler->types[k].eventKind == type.eventKind) return true;
  }
  return false;
}

// A plain file name: no separator, not "." or "..", no longer than a name in the format.
bool IsPlainName(const char* name) {
  // The length cap keeps the composed .nib path inside the caller's buffer.
  size_t length = std::strlen(name);
  return length > 0 && length <= kNibNameMax && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

}  // namespace

// Blocks come zeroed, and a request for zero bytes still gets one byte, so success always means a
// counted non-null block. When PlatformAllocationAllowed says no, null is returned and nothing is
// counted.
void* ToolkitAllocate(size_t bytes) {
  if (!PlatformAllocationAllowed()) return nullptr;
  void* block = std::calloc(1, bytes > 0 ? bytes : 1);
  if (block) ++gLiveBlocks;
  return block;
}

// Null is ignored and does not touch the count.
void ToolkitRelease(void* block) {
  if (!block) return;
  --gLiveBlocks;
  std::free(block);
}

extern "C" {

// ---- Strings

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  // Identical text returns the same record, so equal constant strings compare equal as pointers;
  // nothing here releases these records.
  if (!cStr) return nullptr;
  size_t length = std::strlen(cStr);
  for (LumetraString* s = gStrings; s; s = s->next) {
    if (s->length == length && std::memcmp(s->text, cStr, length) == 0) return s;
  }
  // Guards the header + text + NUL sum against wrapping.
  if (length > SIZE_MAX - sizeof(LumetraString) - 1) return nullptr;
  auto* s = static_cast<LumetraString*>(ToolkitAllocate(sizeof(LumetraString) + length + 1));
  if (!s) return nullptr;
  // The text lives in the same block, just past the header.
  s->text = reinterpret_cast<char*>(s + 1);
  std::memcpy(s->text, cStr, length + 1);
  s->length = length;
  s->next = gStrings;
  gStrings = s;
  return s;
}

// A null string reads as empty.
const char* LumetraStringText(CFStringRef string) { return string ? string->text : ""; }

// ---- Bundles

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  return bundleID ? FindBundle(bundleID->text) : nullptr;
}

OSStatus LumetraRegisterBundle(const char* bundlePath) {
  if (!bundlePath) return paramErr;
  size_t pathLength = std::strlen(bundlePath);
  // The path must be shorter than kLumetraFileSpecPathMax so the copy into bundle->path fits with
  // its NUL.
  if (pathLength == 0 || pathLength >= kLumetraFileSpecPathMax) return paramErr;
  char infoPath[kLumetraFileSpecPathMax + 32];
  std::snprintf(infoPath, sizeof infoPath, "%s/Contents/Info", bundlePath);

  char* text = nullptr;
  size_t length = 0;
  // A file over kBundleInfoMax counts as malformed, not missing.
  switch (ReadSmallFile(infoPath, kBundleInfoMax, &text, &length)) {
    case kReadDone: break;
    case kReadMissing: return bundleInfoNotFoundErr;
    case kReadTooLong: return bundleInfoMalformedErr;
    case kReadNoMemory: return memFullErr;
  }
  InfoValues values = {};
  bool wellFormed = ParseInfo(text, length, &values);
  // Released before the result is checked, so both paths free it.
  ToolkitRelease(text);
  if (!wellFormed) return bundleInfoMalformedErr;

  // A folder whose Info now names a new identifier gets a second record. Example: folder A
  // registered as x (stamp 1), then as y (stamp 2), leaves two records, and a lookup by path gives
  // y.
  LumetraBundle* bundle = FindBundle(values.identifier);
  if (!bundle) {
    bundle = static_cast<LumetraBundle*>(ToolkitAllocate(sizeof(LumetraBundle)));
    if (!bundle) return memFullErr;
    bundle->next = gBundles;
    gBundles = bundle;
  }
  bundle->info = values;
  std::memcpy(bundle->path, bundlePath, pathLength + 1);
  bundle->registration = ++gRegistrations;
  return noErr;
}

OSStatus LumetraGetBundleInfo(const char* bundlePath, LumetraBundleInfo* info) {
  if (!bundlePath || !info) return paramErr;
  // One folder may have been registered under several identifiers (its Info changed between
  // loads); what it says now is what its latest registration read.
  const LumetraBundle* latest = nullptr;
  for (const LumetraBundle* b = gBundles; b; b = b->next) {
    if (std::strcmp(b->path, bundlePath) == 0 && (!latest || b->registration > latest->registration)) latest = b;
  }
  if (!latest) return bundleInfoNotFoundErr;
  *info = latest->info;
  return noErr;
}

// gRegistrations is not reset, so later stamps keep growing.
void LumetraUnregisterAllBundles(void) {
  while (gBundles) {
    LumetraBundle* next = gBundles->next;
    ToolkitRelease(gBundles);
    gBundles = next;
  }
}

const char* LumetraBundlePath(CFBundleRef bundle) { return bundle ? bundle->path : ""; }

// ---- Interface files

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef* outNibRef) {
  // Cleared first so every failure leaves the output null.
  if (outNibRef) *outNibRef = nullptr;
  // A plain name keeps the file inside Contents/Resources.
  if (!inBundle || !inNibName || !outNibRef || !IsPlainName(inNibName->text)) return paramErr;
  char path[size_t{kLumetraFileSpecPathMax} + kNibNameMax + 32];
  std::snprintf(path, sizeof path, "%s/Contents/Resources/%s.nib", inBundle->path, inNibName->text);

  char* text = nullptr;
  size_t length = 0;
  switch (ReadSmallFile(path, kNibFileMax, &text, &length)) {
    case kReadDone: break;
    case kReadMissing: return nibFileNotFoundErr;
    case kReadTooLong: return nibMalformedErr;
    case kReadNoMemory: return memFullErr;
  }
  // ParseNib builds the reference from the text; the text is released whatever it returns.
  OSStatus status = ParseNib(text, length, outNibRef);
  ToolkitRelease(text);
  return status;
}

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
  if (outWindow) *outWindow = nullptr;
  if (!inNibRef || !inName || !outWindow) return paramErr;
  // The first description with a matching name wins.
  const NibWindow* description = inNibRef->windows;
  while (description && std::strcmp(description->name, inName->text) != 0) description = description->next;
  if (!description) return nibObjectNotFoundErr;

  auto* window = static_cast<LumetraWindow*>(ToolkitAllocate(sizeof(LumetraWindow)));
  if (!window) return memFullErr;
  // With no controls, controls stays null from the zeroed block.
  if (description->controlCount > 0) {
    window->controls =
        static_cast<LumetraControl*>(ToolkitAllocate(description->controlCount * sizeof(LumetraControl)));
    if (!window->controls) {
      ToolkitRelease(window);
      return memFullErr;
    }
  }
  window->target.window = window;
  // Whole fixed arrays are copied, terminator included.
  std::memcpy(window->title, description->title, sizeof window->title);
  window->width = description->width;
  window->height = description->height;
  window->controlCount = description->controlCount;
  for (ItemCount k = 0; k < description->controlCount; ++k) {
    const NibControl& from = description->controls[k];
    LumetraControl& to = window->controls[k];
    to.owner = window;
    to.kind = from.kind;
    to.id = from.id;
    std::memcpy(to.title, from.title, sizeof to.title);
    to.frame = from.frame;
  }
  // Appending at the tail keeps gWindows in creation order, which LumetraGetVisibleWindow's index
  // follows.
  LumetraWindow** tail = &gWindows;
  while (*tail) tail = &(*tail)->next;
  *tail = window;
  *outWindow = window;
  return noErr;
}

void DisposeNibReference(IBNibRef inNibRef) { FreeNib(inNibRef); }

// ---- Windows

void ShowWindow(WindowRef window) {
  if (window) window->visible = true;
}

void HideWindow(WindowRef window) {
  if (window) window->visible = false;
}

void DisposeWindow(WindowRef window) {
  if (!window) return;
  // A pointer not in the list, such as one already disposed, is ignored.
  LumetraWindow** link = &gWindows;
  while (*link && *link != window) link = &(*link)->next;
  if (!*link) return;
  *link = window->next;
  // A handler may dispose its own window; the delivery in progress still needs it.
  if (window->dispatching > 0) {
    // Already unlinked, so the host no longer lists it; LumetraClickControl frees it once
    // dispatching drops to zero.
    window->disposePending = true;
    return;
  }
  FreeWindow(window);
}

EventTargetRef GetWindowEventTarget(WindowRef window) { return window ? &window->target : nullptr; }

// ---- Events

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { return userRoutine; }

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
  if (outRef) *outRef = nullptr;
  // One to 64 types; the cap bounds the size of the block.
  if (!inTarget || !inHandler || !inList || inNumTypes == 0 || inNumTypes > 64) return paramErr;
  auto* handler = static_cast<LumetraEventHandler*>(
      ToolkitAllocate(sizeof(LumetraEventHandler) + inNumTypes * sizeof(EventTypeSpec)));
  if (!handler) return memFullErr;
  handler->proc = inHandler;
  handler->userData = inUserData;
  handler->typeCount = inNumTypes;
  handler->types = reinterpret_cast<EventTypeSpec*>(handler + 1);
  std::memcpy(handler->types, inList, inNumTypes * sizeof(EventTypeSpec));
  // Pushed at the head, so the newest handler is asked first.
  handler->next = inTarget->handlers;
  inTarget->handlers = handler;
  if (outRef) *outRef = handler;
  return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize, ByteCount* outActualSize,
                           void* outData) {
  if (!inEvent || !outData) return paramErr;
  // Only the direct object, as a ControlRef, is available.
  if (inName != kEventParamDirectObject || inDesiredType != typeControlRef) return eventParameterNotFoundErr;
  // The buffer must be exactly one ControlRef in size.
  if (inBufferSize != sizeof(ControlRef)) return eventParameterSizeErr;
  std::memcpy(outData, &inEvent->directObject, sizeof(ControlRef));
  if (outActualType) *outActualType = typeControlRef;
  if (outActualSize) *outActualSize = sizeof(ControlRef);
  return noErr;
}

// ---- Controls

OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  if (!inWindow || !inID || !outControl) return paramErr;
  // With duplicate IDs, the first control in the array wins.
  for (ItemCount k = 0; k < inWindow->controlCount; ++k) {
    LumetraControl& control = inWindow->controls[k];
    if (control.id.signature == inID->signature && control.id.id == inID->id) {
      *outControl = &control;
      return noErr;
    }
  }
  return controlNotFoundErr;
}

OSStatus GetControlID(ControlRef inControl, ControlID* outID) {
  if (!inControl || !outID) return paramErr;
  *outID = inControl->id;
  return noErr;
}

// A null control reads as zero.
SInt16 GetControlValue(ControlRef theControl) { return theControl ? theControl->value : 0; }

void SetControlValue(ControlRef theControl, SInt16 newValue) {
  if (theControl) theControl->value = newValue;
}

WindowRef GetControlOwner(ControlRef inControl) { return inControl ? inControl->owner : nullptr; }

// ---- The alert sound

void SysBeep(short duration) {
  // Nothing is played; the count and last duration are kept for the host.
  ++gBeepCount;
  gLastBeep = duration;
}

long LumetraBeepCount(void) { return gBeepCount; }

short LumetraLastBeep(void) { return gLastBeep; }

// ---- Host-facing: windows and clicks

ItemCount LumetraCountWindows(void) {
  ItemCount count = 0;
  for (const LumetraWindow* w = gWindows; w; w = w->next) ++count;
  return count;
}

ItemCount LumetraCountVisibleWindows(void) {
  ItemCount count = 0;
  for (const LumetraWindow* w = gWindows; w; w = w->next) count += w->visible ? 1 : 0;
  return count;
}

// index counts visible windows only, in creation order. Example: A hidden, B and C visible, index
// 1 gives C; an index past the end gives paramErr.
OSStatus LumetraGetVisibleWindow(ItemCount index, LumetraWindowInfo* out) {
  if (!out) return paramErr;
  for (LumetraWindow* w = gWindows; w; w = w->next) {
    if (!w->visible) continue;
    if (index-- == 0) {
      *out = {w, w->title, w->width, w->height, w->controlCount};
      return noErr;
    }
  }
  return paramErr;
}

OSStatus LumetraGetWindowControl(WindowRef window, ItemCount index, LumetraControlInfo* out) {
  // The host's pointer is checked against the list before use.
  LumetraWindow* w = FindWindow(window);
  if (!w || !out || index >= w->controlCount) return paramErr;
  LumetraControl& c = w->controls[index];
  *out = {&c, c.kind, c.id, c.title, c.frame, c.value};
  return noErr;
}

OSStatus LumetraClickControl(ControlRef control) {
  // The reference comes from the host: it is looked up, never read, until it is known to be a
  // control of a window we made.
  LumetraWindow* window = nullptr;
  // Matches by address across every window and stops after the first match.
  for (LumetraWindow* w = gWindows; w && !window; w = w->next) {
    for (ItemCount k = 0; k < w->controlCount; ++k) {
      if (&w->controls[k] == control) window = w;
    }
  }
  // Clicks on hidden windows are refused.
  if (!window || !window->visible) return paramErr;

  // The check box flips before delivery, so handlers see the new value.
  if (control->kind == kLumetraCheckBoxControl) control->value = control->value == 0 ? 1 : 0;
  LumetraEvent event = {{kEventClassControl, kEventControlHit}, control};
  // Stays eventNotHandledErr if no handler takes a control hit.
  OSStatus status = eventNotHandledErr;
  ++window->dispatching;
  // Stops at the first handler that returns anything other than eventNotHandledErr.
  for (LumetraEventHandler* h = window->target.handlers; h && status == eventNotHandledErr; h = h->next) {
    if (!HandlerTakes(h, event.type)) continue;
    LumetraEventHandlerCall call = {h};
    status = h->proc(&call, &event, h->userData);
  }
  // Frees a window disposed during delivery once the outermost delivery ends.
  if (--window->dispatching == 0 && window->disposePending) FreeWindow(window);
  return status;
}

// Zero once every block has been released.
long LumetraLiveToolkitBlockCount(void) { return gLiveBlocks; }

}  // extern "C"
