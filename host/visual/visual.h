/*
 * The host side of the visualizer ABI: bundles found and loaded, one visualizer instance sent
 * its messages, the pixels its window port is made over, and the one frame step that the
 * offline render and the live player both take.
 *
 *   bundles      find bundle folders, register each with the platform (whose parser is the
 *                one reader of Contents/Info), dlopen the shared object, send the entry point
 *                'init' and keep what 'rvis' registers (bundle.cpp); the first usable
 *                visualizer of a search (plugins.cpp)
 *   instance     every visual message with its block filled, 'hide' and 'clr ' on the way out
 *                (instance.cpp)
 *   frame buffer the host-owned 32-bit pixels a window port is made over (framebuffer.cpp)
 *   playback     start, pause, resume, change track, stop, and the frame step: the snapshot
 *                for a sample position analysed and sent with 'vrnd' (playback.cpp)
 *   records      the track and stream records handed over with 'vply' and 'ctrk' (records.cpp)
 *
 * Uses the platform, the host records of hostapi.h and sound/ (the history and the analysis a
 * frame is made from); nothing of FFmpeg's encoders, nothing of SDL.
 */
#ifndef LUMETRA_HOST_VISUAL_H
#define LUMETRA_HOST_VISUAL_H

#include "core/core.h"
#include "hostapi.h"
#include "sound/sound.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// ---- Bundles -----------------------------------------------------------------------------

// What Contents/Info says, as the platform read it when the bundle was registered.
struct BundleInfo {
  std::filesystem::path path;  // the bundle folder, absolute
  std::string identifier;
  std::string executable;  // Contents/Linux/<executable>.so
  std::string version;     // empty when Info gives none
};

// Registers the bundle folder with the platform under the identifier its Info gives (so that
// the visualizer finds its own resources by it) and answers what the Info says. Fails with one
// line naming the bundle when Info is missing or breaks its format.
Expected<BundleInfo> registerBundle(const std::filesystem::path& bundle);

// One folder of the search for bundles, and why it is searched: origin is the variable it
// comes from ("LUMETRA_PLUGIN_PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"), "this installation"
// or "this build". present says whether it is there as a folder.
struct PluginFolder {
  std::filesystem::path path;  // absolute, links resolved as far as it exists
  std::string origin;
  bool present = false;
  bool operator==(const PluginFolder&) const = default;
};

// What the search is made from, so that a test can give its own. environment answers null
// for an unset variable; program is the running program (empty if unknown); installedPlugins
// is <libdir>/lumetra/plugins as seen from the installed program's folder; buildFolder is the
// build that made the program (empty for none).
struct PluginSearch {
  std::function<const char*(const char*)> environment;
  std::filesystem::path program;
  std::filesystem::path installedPlugins;
  std::filesystem::path buildFolder;
};

// The folders looked in when no --plugin is given, in order: each entry of
// LUMETRA_PLUGIN_PATH (colon-separated; empty entries skipped); $XDG_DATA_HOME/lumetra/plugins
// (default $HOME/.local/share); each entry of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share) + /lumetra/plugins; the installation's own plug-ins folder,
// found from the program's folder, or, run from the build tree, the build folder instead. An
// empty variable counts as unset; relative XDG entries are ignored, as the XDG rules ask. Each
// folder appears once, at its first place, whether it exists or not.
std::vector<PluginFolder> pluginSearchPath(const PluginSearch& search);
// The same for this process: its environment, /proc/self/exe and the build that made it.
std::vector<PluginFolder> pluginSearchPath();
// The present folders of pluginSearchPath(), in order.
std::vector<std::filesystem::path> defaultPluginFolders();

// The bundles in these places, in order: a path that is itself a bundle (a folder with
// Contents/Info) counts as one, a folder is searched one level deep for such folders
// (sorted by name). Each bundle appears once.
std::vector<std::filesystem::path> findBundles(std::span<const std::filesystem::path> places);

// Throws HostError for the first of these places given with --plugin that is not there, one
// line naming it: a mistyped path is said as such rather than as no bundle found.
void checkPluginPlaces(const std::vector<std::filesystem::path>& places);

// A visualizer as its bundle registered it, with its name decoded.
struct Visual {
  VisualRegistration registration;
  std::string name;
};

// A bundle loaded into the process: registered with the platform, its shared object opened,
// its entry point sent 'init'; it keeps every registration that arrived through 'rvis' during
// that call. Destruction sends the entry point 'clr ' and closes the shared object, so every
// VisualInstance made from it must be gone by then.
class LoadedBundle {
 public:
  // Fails (with one line naming the bundle and what went wrong) when Contents/Info is
  // unusable, the shared object does not open, it has no entry point, 'init' answers an
  // error or nothing was registered.
  static Expected<std::unique_ptr<LoadedBundle>> load(const std::filesystem::path& bundle);
  ~LoadedBundle();
  LoadedBundle(const LoadedBundle&) = delete;
  LoadedBundle& operator=(const LoadedBundle&) = delete;

  const BundleInfo& info() const { return info_; }
  const std::vector<Visual>& visuals() const { return visuals_; }

  // The host callback every bundle and instance gets; the cookie is the LoadedBundle.
  // Answers 'rvis' (keeps a copy of the registration), 'pspc' (an FSSpec holding the
  // bundle folder's path), 'idle' (0); every other selector -4.
  static OSStatus hostCallback(void* cookie, OSType selector, HostCallBlock* block);

 private:
  LoadedBundle() = default;
  BundleInfo info_;
  void* library_ = nullptr;
  decltype(&iTunesPluginMainMachO) entry_ = nullptr;
  std::vector<Visual> visuals_;
};

// The first usable visualizer in these places (the default folders when empty); bundles
// that fail are reported on stderr, one line each, and skipped. Throws HostError when none
// is left.
struct PluginSet {
  std::vector<std::unique_ptr<LoadedBundle>> bundles;
  LoadedBundle* bundle = nullptr;
  const Visual* visual = nullptr;
};
PluginSet loadPlugins(const std::vector<std::filesystem::path>& places);

// ---- One visualizer instance -------------------------------------------------------------

// Called after every message the instance is sent, with the message and the handler's answer:
// the hook a recording test or a statistics overlay hangs on.
using MessageObserver = std::function<void(OSType message, OSStatus status)>;

// One instance of a registered visualizer, from the handler's 'init' to its 'clr '. Every
// call fills a fresh, zeroed message block, sends one message and answers the handler's
// status. Destruction sends 'hide' if a window is still shown, then 'clr '.
class VisualInstance {
 public:
  // Sends 'init' (with the host cookie, the host callback and the player's version). The
  // instance exists only if the handler answered 0.
  static Expected<std::unique_ptr<VisualInstance>> create(LoadedBundle& bundle, const Visual& visual,
                                                          MessageObserver observer = {});
  ~VisualInstance();
  VisualInstance(const VisualInstance&) = delete;
  VisualInstance& operator=(const VisualInstance&) = delete;

  OSStatus show(GrafPtr port, const Rect& rect, UInt32 options = 0);                 // 'show'
  OSStatus setWindow(GrafPtr port, const Rect& rect, UInt32 options = 0);            // 'swin'
  OSStatus hide();                                                                   // 'hide'
  OSStatus play(const TrackInfoBlock* track, const StreamInfoBlock* stream);         // 'vply'
  OSStatus changeTrack(const TrackInfoBlock* track, const StreamInfoBlock* stream);  // 'ctrk'
  OSStatus pause();                                                                  // 'vpau'
  OSStatus unpause();                                                                // 'vunp'
  OSStatus stop();                                                                   // 'vstp'
  OSStatus render(const RenderData& data, UInt32 timeStampMs);                       // 'vrnd'
  OSStatus update();                                                                 // 'vupd'
  OSStatus idle();                                                                   // 'null'
  OSStatus configure();                                                              // 'cnfg'
  OSStatus event(const EventRecord& e);                                              // 'vevt'

 private:
  VisualInstance() = default;
  OSStatus send(OSType message, VisualMessageBlock* block);
  VisualPluginProcPtr handler_ = nullptr;
  void* refCon_ = nullptr;
  MessageObserver observer_;
  bool shown_ = false;
};

// The host-owned pixels of one window: width x height 32-bit pixels, rows top to bottom with
// no padding (rowBytes = 4 x width), and the platform window port made over them. Each pixel
// is a native 32-bit word 0x00RRGGBB (on a little-endian machine the bytes B, G, R, 0).
class FrameBuffer {
 public:
  // Throws HostError when the memory cannot be had or the platform makes no port.
  FrameBuffer(int width, int height);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  GrafPtr port() const { return port_; }
  Rect bounds() const { return Rect{0, 0, static_cast<SInt16>(height_), static_cast<SInt16>(width_)}; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::span<const std::uint32_t> pixels() const { return pixels_; }

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
  GrafPtr port_ = nullptr;
};

// ---- Playback and the frame step ---------------------------------------------------------

// Turns what a player does (start, pause, resume, change track, stop, and the frames it wants)
// into the visual messages. renderAt() is the one frame step: the offline render calls it for
// each frame of the frame clock, and the live player's tick() calls it for the frame the
// sound device has reached (once per frame, however often it ticks; frames a slow tick jumped
// over are not sent late), while paused or stopped tick() sends 'null'. Pause and stop clear
// the plug-in's snapshot ('vpau', 'vstp').
class PlaybackDriver {
 public:
  PlaybackDriver(VisualInstance& visual, FrameClock clock);
  ~PlaybackDriver();
  void start(const TrackInfoBlock* track = nullptr, const StreamInfoBlock* stream = nullptr);        // 'vply'
  void changeTrack(const TrackInfoBlock* track = nullptr, const StreamInfoBlock* stream = nullptr);  // 'ctrk'
  void pause();                                                                                      // 'vpau'
  void resume();                                                                                     // 'vunp'
  void stop();                                                                                       // 'vstp'
  // The frame step: the snapshot of the kAnalysisWindow pairs that end just before sample t
  // (the history is filled that far first), sent with 'vrnd' and t's time in milliseconds.
  void renderAt(std::int64_t t, SampleHistory& history);
  // position: the sample being heard. Answers whether a new frame was rendered.
  bool tick(std::int64_t position, SampleHistory& history);
  const RenderData& lastSnapshot() const { return data_; }

 private:
  VisualInstance& visual_;
  FrameClock clock_;
  Analyzer analyzer_;
  RenderData data_{};
  std::vector<std::int16_t> window_;
  std::int64_t lastFrame_ = -1;
  bool playing_ = false;
};

// ---- Track and stream records ------------------------------------------------------------

// The track and stream records the player hands over with 'vply' and 'ctrk'. The plug-in
// copies them whole and never looks inside; their layout is the player's own: the track's
// name at offset 0 and its file at offset 256, each NUL-terminated UTF-8 (cut to fit), then
// 32-bit native words: length in milliseconds (0 when unknown) at 2048, track number from 1
// at 2052, track count at 2056. The stream record: a description at offset 0 (NUL-terminated),
// then sample rate at 256 and channel count at 260.
void fillTrackInfo(TrackInfoBlock& track, const std::string& name, const std::string& file,
                   std::optional<std::int64_t> lengthPairs, int number, int count);
void fillStreamInfo(StreamInfoBlock& stream, const std::string& description);

}  // namespace lumetra

#endif
