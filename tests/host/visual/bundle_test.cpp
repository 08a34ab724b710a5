// The bundle loader: Contents/Info, finding bundles, and every way a bundle can fail, each
// giving one line that names it, while a good bundle beside it still loads.
#include "visual/visual.h"
#include "hosttest.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

// The folder of prepared bundles every test reads. FoundInAFolderOrGivenDirectly pins its contents
// to six bundles: Fake, which loads, and the five of kBad.
const fs::path kFakes = LUMETRA_FAKE_BUNDLES;

TEST(Bundles, InfoIsReadThroughTheRegistration) {
  hosttest::ScratchDir dir;
  fs::create_directories(dir / "X.bundle/Contents");
  // The text tries the parser: a comment line, spaces to trim around keys and values, none around
  // "executable=Thing", and an unknown key that must not be refused.
  std::ofstream(dir / "X.bundle/Contents/Info")
      << "# a comment\n identifier =  org.example.x \nexecutable=Thing\nversion = 3.1\nother = 1\n";
  auto info = registerBundle(dir / "X.bundle");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->identifier, "org.example.x");
  EXPECT_EQ(info->executable, "Thing");
  EXPECT_EQ(info->version, "3.1");
  EXPECT_TRUE(info->path.is_absolute());

  // What the platform refuses the host refuses too, with one line naming the bundle.
  struct Row {
    const char* name;
    const char* info;
  } rows[] = {
      {"an executable outside the bundle", "identifier = x\nexecutable = ../../evil\n"},
      {"no executable", "identifier = x\n"},
      {"a line without =", "identifier = x\nexecutable Thing\n"},
  };
  for (const auto& r : rows) {
    // Each row rewrites the same Info file, so only its text differs between rows. The phrase is
    // matched as a substring, so the message may say more after it.
    std::ofstream(dir / "X.bundle/Contents/Info") << r.info;
    auto refused = registerBundle(dir / "X.bundle");
    ASSERT_FALSE(refused) << r.name;
    EXPECT_NE(refused.error().message.find("bundle \"X.bundle\" has an unusable Contents/Info"), std::string::npos)
        << r.name << ": " << refused.error().message;
  }
  // With the file gone the message changes from "unusable" to "no readable", telling a missing
  // Info from a bad one.
  fs::remove(dir / "X.bundle/Contents/Info");
  auto missing = registerBundle(dir / "X.bundle");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("has no readable Contents/Info"), std::string::npos);
}

TEST(Bundles, FoundInAFolderOrGivenDirectly) {
  // kFakes comes twice and Fake.bundle is also inside it, so six names, each once, show that
  // duplicates are dropped across places and not only within a folder.
  const std::vector<fs::path> places{kFakes, kFakes / "Fake.bundle", kFakes};
  const auto found = findBundles(places);
  std::vector<std::string> names;
  for (const auto& p : found) names.push_back(p.filename().string());
  // Sorted within the folder, each once however often it is reached.
  EXPECT_EQ(names, (std::vector<std::string>{"Fake.bundle", "Missing.bundle", "NoEntry.bundle", "NoExecutable.bundle",
                                             "Refuses.bundle", "Silent.bundle"}));
}

struct FailCase {
  const char* bundle;
  const char* says;
};
// gtest finds this by name, so a failing case is shown by its bundle name rather than as raw
// bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.bundle; }

class BadBundles : public ::testing::TestWithParam<FailCase> {};

TEST_P(BadBundles, OneClearLine) {
  auto loaded = LoadedBundle::load(kFakes / GetParam().bundle);
  ASSERT_FALSE(loaded);
  const auto& message = loaded.error().message;
  EXPECT_NE(message.find(GetParam().bundle), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
  // No newline anywhere: the whole failure is one line.
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

// NoExecutable.bundle fails at load with the same phrase registerBundle gives above.
const FailCase kBad[] = {
    {"NoEntry.bundle", "has no entry point"},          {"Silent.bundle", "registered no visualizer"},
    {"Refuses.bundle", "'init' answered -50"},         {"Missing.bundle", "does not load"},
    {"NoExecutable.bundle", "unusable Contents/Info"},
};

INSTANTIATE_TEST_SUITE_P(Bundles, BadBundles, ::testing::ValuesIn(kBad), [](const auto& i) {
  std::string n = i.param.bundle;
  // The part before the first dot names each case, so "NoEntry.bundle" runs as "NoEntry".
  return n.substr(0, n.find('.'));
});

TEST(Bundles, RegistrationIsKept) {
  auto loaded = LoadedBundle::load(kFakes / "Fake.bundle");
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ((*loaded)->visuals().size(), 1u);
  const auto& v = (*loaded)->visuals()[0];
  EXPECT_EQ(v.name, "FakeScope");
  EXPECT_EQ(v.registration.spectrumChannelCount, 1u);
  EXPECT_EQ(v.registration.maxWindowWidth, 4096);
  EXPECT_EQ((*loaded)->info().identifier, "org.lumetra.test.Fake");
}

TEST(Bundles, TheGoodOneIsUsedAndTheRestSkipped) {
  // Skipped bundles are reported on stderr and the load goes on, so stderr is captured to count
  // the reports.
  testing::internal::CaptureStderr();
  PluginSet set = loadPlugins({kFakes});
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(set.visual, nullptr);
  EXPECT_EQ(set.visual->name, "FakeScope");
  // One line per skipped bundle.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 5) << said;
  EXPECT_NE(said.find("skipping bundle \"Silent.bundle\" registered no visualizer"), std::string::npos) << said;
}

TEST(Bundles, NothingUsable) {
  struct Row {
    const char* name;
    std::vector<fs::path> places;
    const char* says;
  } rows[] = {
      {"only bad",
       {kFakes / "NoEntry.bundle", kFakes / "Silent.bundle"},
       "no usable visualizer: bundle \"Silent.bundle\""},
      {"missing path", {kFakes / "Nowhere.bundle"}, "no such bundle or folder"},
      {"empty folder", {kFakes / "Missing.bundle/Contents"}, "no visualizer bundle found"},
  };
  for (const auto& r : rows) {
    // Capture is ended on every row, thrown or not, so one row's skipping lines never reach the
    // next row's capture.
    testing::internal::CaptureStderr();
    try {
      loadPlugins(r.places);
      // Reached only if loadPlugins returned: with nothing usable it must throw HostError.
      ADD_FAILURE() << r.name;
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.name << ": " << e.what();
    }
    testing::internal::GetCapturedStderr();
  }
}

TEST(Bundles, TheBuildsOwnIsADefault) {
  // The default folders hold the build's own folder, where its bundle is laid out.
  const auto folders = defaultPluginFolders();
  // Resolved with weakly_canonical, so the build folder matches however the default list spells
  // it.
  const auto own = fs::weakly_canonical(fs::path(LUMETRA_BUNDLE_DIR).parent_path());
  EXPECT_NE(std::find(folders.begin(), folders.end(), own), folders.end());
}

// The search order, from a made-up environment over a scratch tree that holds
//   home/.local/share/lumetra/plugins, data-home/lumetra/plugins, share1/lumetra/plugins,
//   share2 (without lumetra/plugins), extra1, extra2, link (to extra1),
//   prefix/bin (the installed program's folder), prefix/lib/lumetra/plugins,
//   and build (a build tree).
TEST(PluginSearch, OrderFromTheEnvironment) {
  // Such a folder's presence is copied from the result at the same index, since the test cannot
  // fix it.
  constexpr int kMachine = -1;  // a folder of this machine: there or not, as it happens
  struct Expect {
    std::string path;  // "{d}" is the scratch folder
    std::string origin;
    int present;  // 1, 0 or kMachine
  };
  struct Row {
    const char* name;
    std::map<std::string, std::string> environment;  // a name left out is unset
    std::string program;
    std::vector<Expect> expect;
  };
  // Found from HOME when XDG_DATA_HOME is unset, empty or relative, but reported under
  // XDG_DATA_HOME, the variable it stands in for.
  const Expect home{"{d}/home/.local/share/lumetra/plugins", "XDG_DATA_HOME", 1};
  const Expect dataHome{"{d}/data-home/lumetra/plugins", "XDG_DATA_HOME", 1};
  // These two are the XDG_DATA_DIRS defaults; they appear only when that variable gives no usable
  // entry.
  const Expect usrLocal{"/usr/local/share/lumetra/plugins", "XDG_DATA_DIRS", kMachine};
  const Expect usr{"/usr/share/lumetra/plugins", "XDG_DATA_DIRS", kMachine};
  const Expect share1{"{d}/share1/lumetra/plugins", "XDG_DATA_DIRS", 1};
  // share2 has no lumetra/plugins, yet it stays in the list, marked not present.
  const Expect share2{"{d}/share2/lumetra/plugins", "XDG_DATA_DIRS", 0};
  const Expect extra1{"{d}/extra1", "LUMETRA_PLUGIN_PATH", 1};
  const Expect extra2{"{d}/extra2", "LUMETRA_PLUGIN_PATH", 1};
  // The relative installedPlugins is taken from the program's folder:
  // {d}/prefix/bin/../lib/lumetra/plugins gives this path.
  const Expect installed{"{d}/prefix/lib/lumetra/plugins", "this installation", 1};
  const std::string installedProgram = "{d}/prefix/bin/lumetra";
  // Order is LUMETRA_PLUGIN_PATH, data home, data dirs, then the installation or build. In the
  // dedupe row, link and extra1/ resolve to extra1, "gone/" and "gone" merge, and share1's plugins
  // keep the first origin that reached them.
  const Row rows[] = {
      {"defaults", {{"HOME", "{d}/home"}}, installedProgram, {home, usrLocal, usr, installed}},
      {"empty counts as unset",
       {{"HOME", "{d}/home"}, {"LUMETRA_PLUGIN_PATH", ""}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}},
       installedProgram,
       {home, usrLocal, usr, installed}},
      {"every variable set",
       {{"HOME", "{d}/home"},
        {"LUMETRA_PLUGIN_PATH", "{d}/extra1:{d}/extra2"},
        {"XDG_DATA_HOME", "{d}/data-home"},
        {"XDG_DATA_DIRS", "{d}/share1:{d}/share2"}},
       installedProgram,
       {extra1, extra2, dataHome, share1, share2, installed}},
      {"empty entries skipped, relative XDG entries ignored",
       {{"HOME", "{d}/home"},
        {"LUMETRA_PLUGIN_PATH", ":{d}/extra1::"},
        {"XDG_DATA_HOME", "data-home"},
        {"XDG_DATA_DIRS", "share1:{d}/share2:"}},
       installedProgram,
       {extra1, home, share2, installed}},
      {"each folder once, at its first place",
       {{"LUMETRA_PLUGIN_PATH", "{d}/extra1:{d}/link:{d}/extra1/:{d}/gone/:{d}/share1/lumetra/plugins:{d}/gone"},
        {"XDG_DATA_HOME", "{d}/data-home"},
        {"XDG_DATA_DIRS", "{d}/share1:{d}/share2:{d}/share2/:{d}/share1"}},
       installedProgram,
       {extra1,
        {"{d}/gone", "LUMETRA_PLUGIN_PATH", 0},
        {"{d}/share1/lumetra/plugins", "LUMETRA_PLUGIN_PATH", 1},
        dataHome,
        share2,
        installed}},
      {"no home", {}, installedProgram, {usrLocal, usr, installed}},
      {"run from the build tree",
       {{"HOME", "{d}/home"}},
       "{d}/build/lumetra",
       {home, usrLocal, usr, {"{d}/build", "this build", 1}}},
      {"program unknown", {{"HOME", "{d}/home"}}, "", {home, usrLocal, usr}},
  };

  hosttest::ScratchDir dir;
  // Canonical, so expected paths built from d equal the resolved paths the search reports when the
  // scratch folder lies behind a symlink.
  const fs::path d = fs::canonical(dir.path());
  for (const char* folder : {"home/.local/share/lumetra/plugins", "data-home/lumetra/plugins", "share1/lumetra/plugins",
                             "share2", "extra1", "extra2", "prefix/bin", "prefix/lib/lumetra/plugins", "build"})
    fs::create_directories(d / folder);
  fs::create_directory_symlink(d / "extra1", d / "link");
  auto expand = [&](std::string text) {
    for (auto at = text.find("{d}"); at != std::string::npos; at = text.find("{d}")) text.replace(at, 3, d.string());
    return text;
  };

  for (const auto& row : rows) {
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : row.environment) environment[name] = expand(value);
    PluginSearch search;
    // Stands in for getenv: nullptr is unset. The c_str pointers stay valid while this row's map
    // lives.
    search.environment = [&](const char* name) -> const char* {
      const auto it = environment.find(name);
      return it == environment.end() ? nullptr : it->second.c_str();
    };
    // An empty program leaves the path empty, the "program unknown" case, which yields neither an
    // installation nor a build folder.
    search.program = row.program.empty() ? fs::path() : fs::path(expand(row.program));
    search.installedPlugins = "../lib/lumetra/plugins";
    search.buildFolder = d / "build";

    const auto found = pluginSearchPath(search);
    std::vector<PluginFolder> expected;
    for (std::size_t i = 0; i < row.expect.size(); ++i) {
      const auto& e = row.expect[i];
      // If the result is shorter than expected, the machine folder counts as absent, and the
      // comparison still fails on length.
      const bool present = e.present == kMachine ? i < found.size() && found[i].present : e.present == 1;
      expected.push_back({expand(e.path), e.origin, present});
    }
    EXPECT_EQ(found, expected) << row.name;
  }
}

}  // namespace

// How a folder of the search shows in a failure, found by gtest beside the type.
namespace lumetra {
// Declared in lumetra so argument-dependent lookup finds it for PluginFolder; an absent folder
// shows as ", not there".
void PrintTo(const PluginFolder& f, std::ostream* os) {
  *os << f.path << " (" << f.origin << (f.present ? "" : ", not there") << ")";
}
}  // namespace lumetra
