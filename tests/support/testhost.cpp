/*
 * Loads a plug-in bundle as a player would and plays the host's side of the message protocol. The
 * constructor registers the bundle, opens its shared library and finds the entry point;
 * registerPlugin and initInstance then send the init messages. The plug-in's callbacks come back
 * through HostCallback into answer, which records every call, runs hooks, returns configured
 * statuses and captures the visual handler. send uses the refCon initInstance obtained, so
 * initInstance must come first, and the destructor cleans up the instance and the registration
 * when they are still live.
 */
#include "testhost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lumetra::test {

HostCallBlock HostCall::block() const {
  HostCallBlock b{};
  // Copies at most sizeof(HostCallBlock) bytes and leaves the rest zero, as for a call recorded
  // with a null block.
  std::memcpy(&b, bytes.data(), std::min(bytes.size(), sizeof b));
  return b;
}

std::string defaultBundleDir() {
  // A non-empty environment setting wins over the build's directory; an empty one is ignored.
  if (const char* dir = std::getenv("LUMETRA_BUNDLE_DIR"); dir && *dir) return dir;
  return LUMETRA_BUNDLE_DIR;
}

std::string fourCC(OSType code) {
  std::string s;
  // Most significant byte first, so the characters come out in the order the code is written.
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((code >> shift) & 0xFF);
  return "'" + s + "'";
}

TestHost::TestHost(std::string bundleDir) : bundleDir_(std::move(bundleDir)) {
  // As the player does: the bundle is registered under its identifier, so that the plug-in
  // finds its settings window by it, and its Info is read through that registration. Tests
  // that want no bundle registered unregister it afterwards.
  if (LumetraRegisterBundle(bundleDir_.c_str()) != noErr)
    throw std::runtime_error("cannot register the bundle at " + bundleDir_ + " (its Contents/Info is unusable)");
  LumetraBundleInfo info{};
  if (LumetraGetBundleInfo(bundleDir_.c_str(), &info) != noErr)
    throw std::runtime_error("the platform does not know the bundle at " + bundleDir_);
  executablePath_ = bundleDir_ + "/Contents/Linux/" + info.executable + ".so";
  library_ = dlopen(executablePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) throw std::runtime_error(std::string("cannot load the bundle: ") + dlerror());
  entry_ = reinterpret_cast<EntryProc>(dlsym(library_, "iTunesPluginMainMachO"));
  if (!entry_) {
    dlclose(library_);
    throw std::runtime_error("the bundle does not export iTunesPluginMainMachO");
  }
  // Added only once loading succeeded, so HostCallback accepts this object's cookie from here
  // until destruction.
  liveHosts().insert(this);
}

TestHost::~TestHost() {
  // Instance first, then registration, each only while still live, so nothing is cleaned up twice
  // after cleanupInstance.
  if (refCon_ && handler_) handler_(kPluginCleanupMessage, nullptr, refCon_);
  if (registered_) entry_(kPluginCleanupMessage, nullptr, nullptr);
  liveHosts().erase(this);
  // Closed last because handler_ and entry_ point into the library.
  dlclose(library_);
}

void* TestHost::symbol(const char* name) const { return dlsym(library_, name); }

OSStatus TestHost::HostCallback(void* cookie, OSType selector, HostCallBlock* block) {
  // The cookie must be one that a live host handed out; anything else means the plug-in lost
  // or changed it, which fails the running test instead of being dereferenced.
  if (!liveHosts().contains(static_cast<TestHost*>(cookie))) {
    ADD_FAILURE() << "host callback " << fourCC(selector) << " with an unknown cookie " << cookie;
    return paramErr;
  }
  return static_cast<TestHost*>(cookie)->answer(selector, block);
}

std::set<TestHost*>& TestHost::liveHosts() {
  static std::set<TestHost*> hosts;
  return hosts;
}

OSStatus TestHost::answer(OSType selector, HostCallBlock* block) {
  HostCall call;
  call.selector = selector;
  call.address = block;
  if (block) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    // The whole block is copied at call time, before any hook can change it, so tests see what the
    // plug-in sent.
    call.bytes.assign(bytes, bytes + sizeof(HostCallBlock));
  }
  calls_.push_back(std::move(call));

  // A null block is still recorded but answered with paramErr and no hook.
  if (!block) return paramErr;
  if (auto hook = hooks_.find(selector); hook != hooks_.end()) hook->second(*block);

  const auto configured = statuses_.find(selector);
  // Selectors without a configured status succeed.
  const OSStatus status = configured == statuses_.end() ? noErr : configured->second;
  if (selector == kPlayerRegisterVisualPluginMessage) {
    // Captured whatever status is configured, so registration can be made to report failure while
    // the handler is still known.
    handler_ = block->u.registerVisualPluginMessage.handlerProc;
    handlerRefCon_ = block->u.registerVisualPluginMessage.handlerRefCon;
  } else if (selector == kPlayerGetPluginFileSpecMessage && status == noErr) {
    // The file spec is filled only on success and only when the plug-in passed a record.
    if (FSSpec* record = block->u.getPluginFileSpecMessage.fileSpec) LumetraMakeFileSpec(bundleDir_.c_str(), record);
  }
  return status;
}

std::vector<HostCall> TestHost::callsFor(OSType selector) const {
  std::vector<HostCall> matching;
  for (const auto& call : calls_) {
    if (call.selector == selector) matching.push_back(call);
  }
  return matching;
}

OSStatus TestHost::callEntry(OSType message, PluginMessageBlock* block, void* refCon) {
  const OSStatus status = entry_(message, block, refCon);
  // Only a successful init marks the registration for the destructor's cleanup.
  if (message == kPluginInitMessage && status == noErr) registered_ = true;
  return status;
}

OSStatus TestHost::registerPlugin() {
  PluginMessageBlock block{};
  block.messageMajorVersion = 1;
  block.appCookie = cookie();
  block.appProc = hostProc();
  return callEntry(kPluginInitMessage, &block);
}

OSStatus TestHost::send(OSType message, VisualMessageBlock* block) { return sendWithRefCon(message, block, refCon_); }

OSStatus TestHost::sendWithRefCon(OSType message, VisualMessageBlock* block, void* refCon) {
  // Throws rather than calling through a null handler.
  if (!handler_) throw std::logic_error("no handler registered before " + fourCC(message));
  return handler_(message, block, refCon);
}

OSStatus TestHost::initInstance() {
  // Registers only on first use; later instances reuse the captured handler.
  if (!handler_) {
    const OSStatus status = registerPlugin();
    if (status != noErr) return status;
  }
  VisualMessageBlock block{};
  block.u.initMessage.appCookie = cookie();
  block.u.initMessage.appProc = hostProc();
  const OSStatus status = sendWithRefCon(kPluginInitMessage, &block, handlerRefCon_);
  // Read back whatever the status, since the plug-in returns its instance refCon in this block.
  refCon_ = block.u.initMessage.refCon;
  return status;
}

OSStatus TestHost::cleanupInstance() {
  const OSStatus status = send(kPluginCleanupMessage, nullptr);
  // Cleared even on failure, so the destructor never sends a second cleanup for this instance.
  refCon_ = nullptr;
  return status;
}

}  // namespace lumetra::test
