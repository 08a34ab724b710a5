// `lumetra plugins`: the bundles found and what each registered.
#include "commands.h"
#include "visual/visual.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Builds "major.minor.bug (stage)" from the packed record: the high nibble of minorAndBugRev is
// the minor number and the low nibble the bug fix, so 0x23 gives "2.3". A stage outside the four
// named ones prints as its decimal number.
std::string versionText(const NumVersion& v) {
  std::string stage;
  switch (v.stage) {
    case 0x20: stage = "development"; break;
    case 0x40: stage = "alpha"; break;
    case 0x60: stage = "beta"; break;
    case kNumVersionFinalStage: stage = "final"; break;
    default: stage = "stage " + std::to_string(v.stage);
  }
  return std::to_string(v.majorRev) + "." + std::to_string(v.minorAndBugRev >> 4) + "." +
         std::to_string(v.minorAndBugRev & 0xF) + " (" + stage + ")";
}

// Reads the four bytes most significant first and puts a '?' in place of any byte outside
// printable ASCII.
std::string fourCC(OSType t) {
  std::string s = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((t >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s + "'";
}

}  // namespace

int runPlugins(const std::vector<fs::path>& places) {
  checkPluginPlaces(places);
  std::vector<PluginFolder> searched;
  // Given --plugin places replace the default search path entirely rather than adding to it.
  if (places.empty()) searched = pluginSearchPath();
  for (const auto& p : places) {
    std::error_code ec;
    // Each given place is marked present, so it is always searched; the error_code keeps a path
    // that cannot be resolved from throwing.
    searched.push_back({fs::weakly_canonical(fs::absolute(p, ec), ec), "--plugin", true});
  }
  std::vector<fs::path> where;
  std::printf("Looking in, in this order:\n");
  for (const auto& f : searched) {
    std::printf("  %s  (%s%s)\n", f.path.c_str(), f.origin.c_str(), f.present ? "" : "; not there");
    // Only folders that exist go to findBundles; the rest are still listed, marked "not there".
    if (f.present) where.push_back(f.path);
  }
  const auto bundles = findBundles(where);
  if (bundles.empty()) {
    std::printf("No bundles found. Put one in a folder above, build the project (tools/demo) or pass --plugin PATH.\n");
    return 1;
  }
  // The folder of the search a bundle came from: a bundle named itself, or the folder holding it.
  auto foundIn = [&](const fs::path& bundle) -> const PluginFolder* {
    // Searched in printed order, so the first matching folder is named when two could claim a
    // bundle.
    for (const auto& f : searched)
      if (f.present && (f.path == bundle || f.path == bundle.parent_path())) return &f;
    return nullptr;
  };
  int usable = 0;
  for (const auto& path : bundles) {
    std::printf("\n%s\n  folder: %s\n", path.filename().c_str(), path.c_str());
    if (const auto* f = foundIn(path)) std::printf("  found in: %s (%s)\n", f->path.c_str(), f->origin.c_str());
    auto loaded = LoadedBundle::load(path);
    // A bundle that fails to load is reported with its reason and left out of the usable count.
    if (!loaded) {
      std::printf("  not usable: %s\n", loaded.error().message.c_str());
      continue;
    }
    ++usable;
    const auto& info = (*loaded)->info();
    std::printf("  identifier: %s, version %s\n", info.identifier.c_str(),
                info.version.empty() ? "?" : info.version.c_str());
    for (const auto& v : (*loaded)->visuals()) {
      const auto& r = v.registration;
      std::printf("  visualizer \"%s\" version %s, creator %s\n", v.name.c_str(), versionText(r.versionRecord).c_str(),
                  fourCC(r.creatorCode).c_str());
      std::printf("    options 0x%X, waveform channels %u, spectrum channels %u, window %dx%d to %dx%d\n", r.optionWord,
                  r.waveformChannelCount, r.spectrumChannelCount, r.minWindowWidth, r.minWindowHeight, r.maxWindowWidth,
                  r.maxWindowHeight);
    }
  }
  // Exit status 0 only when at least one bundle loaded; found but unloadable bundles alone still
  // give 1.
  return usable > 0 ? 0 : 1;
}

}  // namespace lumetra
