// The first usable visualizer of a search: bundles found, loaded, the bad ones skipped; and the
// check of the places given with --plugin.
#include "visual/visual.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

// Only existence is checked here; an error while checking counts as missing.
void checkPluginPlaces(const std::vector<fs::path>& places) {
  for (const auto& p : places) {
    std::error_code ec;
    if (!fs::exists(p, ec)) throw HostError("--plugin " + p.string() + ": no such bundle or folder; check the path");
  }
}

PluginSet loadPlugins(const std::vector<fs::path>& places) {
  checkPluginPlaces(places);
  std::vector<fs::path> where = places;
  // Places given with --plugin replace the default folders rather than adding to them.
  if (where.empty()) where = defaultPluginFolders();
  const auto bundles = findBundles(where);
  if (bundles.empty()) {
    std::string list;
    for (const auto& p : where) list += (list.empty() ? "" : ", ") + p.string();
    throw HostError("no visualizer bundle found" + (list.empty() ? std::string() : " in " + list) +
                    "; build the project (tools/demo) or pass --plugin PATH");
  }
  PluginSet set;
  std::string lastError;
  // Every bundle that loads stays loaded in set.bundles; the first one supplies the visual, its
  // first registered visualizer, which load guarantees exists.
  for (const auto& path : bundles) {
    auto loaded = LoadedBundle::load(path);
    if (!loaded) {
      lastError = loaded.error().message;
      std::fprintf(stderr, "lumetra: skipping %s\n", lastError.c_str());
      continue;
    }
    set.bundles.push_back(std::move(*loaded));
    if (!set.bundle) {
      set.bundle = set.bundles.back().get();
      set.visual = &set.bundle->visuals().front();
    }
  }
  // When every bundle failed, the error names only the last failure; the earlier ones were already
  // printed as skipped.
  if (!set.bundle) throw HostError("no usable visualizer: " + lastError);
  return set;
}

}  // namespace lumetra
