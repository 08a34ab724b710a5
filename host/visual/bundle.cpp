// Bundles: finding them, registering them with the platform, loading the shared object, the
// entry point's 'init' and 'clr ', and the host callback that answers what the bundle asks
// during them.
#include "visual/visual.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Resolves symlinks and dot segments as far as the path exists; if that fails it falls back to the
// plain absolute path, so a name can still be compared when resolution errs.
fs::path canonicalOrSelf(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p, ec) : c;
}

// A folder counts as a bundle only when Contents/Info is a regular file; any filesystem error
// reads as "not a bundle".
bool isBundle(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p / "Contents" / "Info", ec);
}

// A path with a trailing separator has an empty filename, so "x/Foo/" takes its parent's last name
// and gives "Foo".
std::string bundleName(const fs::path& p) {
  auto name = p.filename().string();
  return name.empty() ? p.parent_path().filename().string() : name;
}

}  // namespace

// Registers under the canonical path, maps the platform status to a message, then reads
// identifier, executable and version back; the read has to follow a successful registration.
Expected<BundleInfo> registerBundle(const fs::path& bundle) {
  BundleInfo info;
  info.path = canonicalOrSelf(bundle);
  const auto name = "bundle \"" + bundleName(bundle) + "\"";
  switch (const OSStatus status = LumetraRegisterBundle(info.path.c_str())) {
    case noErr: break;
    case bundleInfoNotFoundErr: return Error{name + " has no readable Contents/Info"};
    case bundleInfoMalformedErr:
      return Error{name + " has an unusable Contents/Info (it needs an identifier and an executable inside " +
                   "Contents/Linux, one key = value a line); rebuild the bundle"};
    default: return Error{name + " could not be registered with the platform (status " + std::to_string(status) + ")"};
  }
  LumetraBundleInfo read{};
  if (const OSStatus status = LumetraGetBundleInfo(info.path.c_str(), &read); status != noErr)
    return Error{name + " could not be registered with the platform (status " + std::to_string(status) + ")"};
  info.identifier = read.identifier;
  info.executable = read.executable;
  info.version = read.version;
  return info;
}

// Folders come in priority order: LUMETRA_PLUGIN_PATH entries, the XDG data home, the XDG data
// dirs, then either the build folder or the installed one; a folder met twice keeps its first,
// higher place and origin.
std::vector<PluginFolder> pluginSearchPath(const PluginSearch& search) {
  std::vector<PluginFolder> folders;
  // Normalises each path and records whether it is a directory now; absent folders are kept with
  // present false so they can still be listed.
  auto add = [&](const fs::path& p, const char* origin) {
    std::error_code ec;
    // "a/b/" is "a/b", whether it exists or not.
    auto path = canonicalOrSelf(fs::absolute(p, ec).lexically_normal());
    // lexically_normal keeps a trailing separator as an empty filename, so "a/b/" is cut to "a/b";
    // the root "/" has no filename either and is left as it is.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    PluginFolder folder{path, origin, fs::is_directory(p, ec)};
    for (const auto& f : folders)
      if (f.path == folder.path) return;
    folders.push_back(std::move(folder));
  };
  // The environment lookup is injected; with no lookup function every variable reads as empty.
  auto variable = [&](const char* name) -> std::string {
    const char* value = search.environment ? search.environment(name) : nullptr;
    return value ? value : "";
  };
  // Splits a colon list and drops empty entries: "a::b:" gives a and b, and "" gives nothing; the
  // <= bound is what lets the last entry after the final colon be read.
  auto entries = [](const std::string& list) {
    std::vector<fs::path> out;
    for (std::size_t begin = 0; begin <= list.size();) {
      const auto end = std::min(list.find(':', begin), list.size());
      if (end > begin) out.emplace_back(list.substr(begin, end - begin));
      begin = end + 1;
    }
    return out;
  };

  for (const auto& p : entries(variable("LUMETRA_PLUGIN_PATH"))) add(p, "LUMETRA_PLUGIN_PATH");
  fs::path dataHome = variable("XDG_DATA_HOME");
  // A relative or unset XDG_DATA_HOME falls back to $HOME/.local/share, but only when HOME is
  // absolute; otherwise the data home is skipped.
  if (!dataHome.is_absolute() && fs::path(variable("HOME")).is_absolute())
    dataHome = fs::path(variable("HOME")) / ".local" / "share";
  if (dataHome.is_absolute()) add(dataHome / "lumetra" / "plugins", "XDG_DATA_HOME");
  auto dataDirs = entries(variable("XDG_DATA_DIRS"));
  // An unset or empty XDG_DATA_DIRS takes the XDG defaults; relative entries are ignored below.
  if (dataDirs.empty()) dataDirs = {"/usr/local/share", "/usr/share"};
  for (const auto& p : dataDirs)
    if (p.is_absolute()) add(p / "lumetra" / "plugins", "XDG_DATA_DIRS");

  // Without the program's own path there is no build or installation folder to add.
  if (search.program.empty()) return folders;
  // A program inside its build tree is not installed: it has the build's folder instead.
  const auto programFolder = canonicalOrSelf(search.program).parent_path();
  // A program folder equal to or below the build folder gives a relative path that does not start
  // with ".."; lexically_relative gives an empty path when no relative form exists.
  const auto inBuild =
      search.buildFolder.empty() ? fs::path() : programFolder.lexically_relative(canonicalOrSelf(search.buildFolder));
  if (!inBuild.empty() && *inBuild.begin() != "..") add(search.buildFolder, "this build");
  else if (!search.installedPlugins.empty()) add(programFolder / search.installedPlugins, "this installation");
  return folders;
}

std::vector<PluginFolder> pluginSearchPath() {
  PluginSearch search;
  search.environment = [](const char* name) -> const char* { return std::getenv(name); };
  std::error_code ec;
  // If /proc/self/exe cannot be read, the program path stays empty and the search stops before the
  // build and installation folders.
  search.program = fs::read_symlink("/proc/self/exe", ec);
#ifdef LUMETRA_INSTALLED_PLUGINS
  search.installedPlugins = LUMETRA_INSTALLED_PLUGINS;
#endif
#ifdef LUMETRA_PLUGIN_FOLDER
  search.buildFolder = LUMETRA_PLUGIN_FOLDER;
#endif
  return pluginSearchPath(search);
}

// Keeps only the folders that were directories when searched.
std::vector<fs::path> defaultPluginFolders() {
  std::vector<fs::path> folders;
  for (const auto& f : pluginSearchPath())
    if (f.present) folders.push_back(f.path);
  return folders;
}

// Each place is either a bundle itself or a folder whose direct children are scanned; results are
// canonical paths, and a bundle reached twice keeps its first position.
std::vector<fs::path> findBundles(std::span<const fs::path> places) {
  std::vector<fs::path> found;
  auto add = [&](const fs::path& p) {
    auto c = canonicalOrSelf(p);
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
  };
  for (const auto& place : places) {
    if (isBundle(place)) {
      add(place);
      continue;
    }
    std::error_code ec;
    std::vector<fs::path> inside;
    for (const auto& entry : fs::directory_iterator(place, ec))
      if (isBundle(entry.path())) inside.push_back(entry.path());
    // The directory iterator's order is unspecified; sorting makes which bundle loads first
    // repeatable.
    std::sort(inside.begin(), inside.end());
    for (const auto& p : inside) add(p);
  }
  return found;
}

// Order matters: register, dlopen, find the entry, then 'init'. Any early return destroys the
// half-made object, and that closes the library.
Expected<std::unique_ptr<LoadedBundle>> LoadedBundle::load(const fs::path& bundle) {
  auto info = registerBundle(bundle);
  if (!info) return info.error();
  std::unique_ptr<LoadedBundle> loaded(new LoadedBundle);
  loaded->info_ = std::move(*info);
  const auto name = "bundle \"" + bundleName(loaded->info_.path) + "\"";
  const auto object = loaded->info_.path / "Contents" / "Linux" / (loaded->info_.executable + ".so");

  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a render; RTLD_LOCAL keeps
  // each bundle's symbols, including the shared entry name, out of the others' lookups.
  loaded->library_ = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!loaded->library_) {
    const char* why = dlerror();
    return Error{name + " does not load (" + (why ? why : "unknown reason") +
                 "); rebuild it or remove it from the plug-ins folder"};
  }
  const auto entry =
      reinterpret_cast<decltype(&iTunesPluginMainMachO)>(dlsym(loaded->library_, "iTunesPluginMainMachO"));
  if (!entry) return Error{name + " has no entry point iTunesPluginMainMachO; it is not a visualizer bundle"};

  PluginMessageBlock block{};
  block.messageMajorVersion = kHostCallBlockMajorVersion;
  block.messageMinorVersion = kHostCallBlockMinorVersion;
  // The cookie is the heap object itself, whose address does not change when the unique_ptr is
  // returned, so hostCallback can cast it back for as long as the bundle lives.
  block.appCookie = loaded.get();
  block.appProc = &LoadedBundle::hostCallback;
  const OSStatus status = entry(kPluginInitMessage, &block, nullptr);
  // A bundle that did not start gets no 'clr ' either.
  if (status != noErr) return Error{name + " refused to start ('init' answered " + std::to_string(status) + ")"};
  // entry_ is set only after a successful 'init'; the destructor sends 'clr ' only when it is set,
  // which also covers a bundle that fails the check below.
  loaded->entry_ = entry;
  // visuals_ is filled by hostCallback while 'init' runs.
  if (loaded->visuals_.empty()) return Error{name + " registered no visualizer"};
  return loaded;
}

// 'clr ' goes out before dlclose, since the bundle's code has to stay mapped for that last call.
LoadedBundle::~LoadedBundle() {
  if (entry_) {
    PluginMessageBlock block{};
    block.messageMajorVersion = kHostCallBlockMajorVersion;
    block.messageMinorVersion = kHostCallBlockMinorVersion;
    block.appCookie = this;
    block.appProc = &LoadedBundle::hostCallback;
    entry_(kPluginCleanupMessage, &block, nullptr);
  }
  // The shared object stays mapped under AddressSanitizer so that its leak reports can still
  // name the code; closing it there buys nothing.
#ifndef LUMETRA_KEEP_BUNDLES_MAPPED
  if (library_) dlclose(library_);
#endif
}

// A null cookie or block answers paramErr before anything else is read.
OSStatus LoadedBundle::hostCallback(void* cookie, OSType selector, HostCallBlock* block) {
  auto* self = static_cast<LoadedBundle*>(cookie);
  if (!self || !block) return paramErr;
  switch (selector) {
    case kPlayerRegisterVisualPluginMessage: {
      // The call block on this build is the widened one; anything smaller is not ours.
      if (block->blockSize < sizeof(HostCallBlock)) return paramErr;
      Visual visual{};
      std::memcpy(&visual.registration, &block->u.registerVisualPluginMessage, sizeof(VisualRegistration));
      const auto& raw = visual.registration.visualName;
      // The name is length-prefixed; a length byte larger than the array holds is cut to
      // kVisualPluginNameLength - 1, so the copy stays inside the buffer.
      const std::size_t length = std::min<std::size_t>(raw[0], kVisualPluginNameLength - 1);
      visual.name.assign(reinterpret_cast<const char*>(raw + 1), length);
      // The record is refused without a handler, since an instance sends every message through it.
      if (!visual.registration.handlerProc) return paramErr;
      self->visuals_.push_back(std::move(visual));
      return noErr;
    }
    case kPlayerGetPluginFileSpecMessage: {
      FSSpec* fileSpec = block->u.getPluginFileSpecMessage.fileSpec;
      if (!fileSpec) return paramErr;
      return LumetraMakeFileSpec(self->info_.path.c_str(), fileSpec);
    }
    // Idle has nothing to do; any other selector answers unimpErr.
    case kPlayerIdleMessage: return noErr;
    default: return unimpErr;
  }
}

}  // namespace lumetra
