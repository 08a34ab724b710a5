// The settings file: every kind of key with good and bad lines, where errors point, and which
// file is read.
#include "commands.h"
#include "core/core.h"
#include "hosttest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace lumetra;

namespace {

// Holds one setting of each kind, with defaults; readConfig writes parsed values through the keys
// from keys() into these members, as ValuesAreTaken checks.
struct Settings {
  int fps = 60;
  bool fullscreen = false;
  std::string size = "1280x720";
  std::vector<std::string> plugins;
  std::vector<ConfigKey> keys() {
    // fps must be a whole number from 1 to 1000; the size check returns an error text, and ""
    // means the value is accepted, so "800x600" passes and "big" fails; the unknown-key error
    // lists the keys in this order.
    return {numberSetting("fps", fps, 1, 1000), flagSetting("fullscreen", fullscreen),
            textSetting("size", size,
                        [](const std::string& v) { return v.find('x') == std::string::npos ? "not a size" : ""; }),
            listSetting("plugin", plugins)};
  }
};

TEST(SettingsFile, GoodAndBadLines) {
  struct Row {
    const char* name;
    std::string text;
    const char* error;  // a part of the one-line error; "" when the file is good
  };
  const Row rows[] = {
      {"empty file", "", ""},
      {"comments and blank lines", "# my settings\n\n   # indented\n", ""},
      {"a number", "fps = 30\n", ""},
      {"spaces and tabs around", "  fps\t=\t30  \r\n", ""},
      {"a quoted text", "size = \"800x600\"\n", ""},
      {"yes and no", "fullscreen = yes\nfullscreen = Off\nfullscreen = true\n", ""},
      {"a list, line by line", "plugin = /a\nplugin = /b c\n", ""},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "fps = 30\n",
       ""},
      {"number out of range", "fps = 0\n", "bad.conf:1: fps: \"0\" is not a whole number from 1 to 1000"},
      {"number with letters", "\n\nfps = 30fps\n", "bad.conf:3: fps: \"30fps\""},
      {"number empty", "fps =\n", "bad.conf:1: fps: \"\" is not a whole number"},
      {"flag that is neither", "fullscreen = maybe\n", "bad.conf:1: fullscreen: \"maybe\" is not yes or no"},
      {"text its check refuses", "size = big\n", "bad.conf:1: size: not a size"},
      {"empty list entry", "plugin =\n", "bad.conf:1: plugin: it needs a value"},
      {"unknown key", "fps = 30\ncolour = on\n",
       "bad.conf:2: colour: no such setting; the settings are fps, fullscreen, size, plugin"},
      {"no equals sign", "fps 30\n", "bad.conf:1: fps 30: not a setting; write key = value"},
      {"no key", "= 30\n", "bad.conf:1: (no key): no such setting"},
  };
  // Each row gets its own scratch folder and a fresh Settings, so no row sees another's file or
  // values.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hosttest::ScratchDir dir;
    std::ofstream(dir / "bad.conf") << r.text;
    Settings s;
    const auto keys = s.keys();
    try {
      readConfig(dir / "bad.conf", keys);
      // Reached only when readConfig did not throw, so it passes only for rows whose expected
      // error is "".
      EXPECT_STREQ(r.error, "") << "no error";
    } catch (const HostError& e) {
      const std::string message = e.what();
      // A throw on a row meant to be good fails here, because that row's error is empty.
      EXPECT_NE(*r.error, '\0') << message;
      EXPECT_NE(message.find(r.error), std::string::npos) << message;
      // Every error must fit on one line.
      EXPECT_EQ(message.find('\n'), std::string::npos) << "not one line: " << message;
    }
  }
}

TEST(SettingsFile, ValuesAreTaken) {
  hosttest::ScratchDir dir;
  std::ofstream(dir / "lumetra.conf") << "fps = 30\nfullscreen = on\nsize = \"640x360\"\nplugin = /a\nplugin = /b\n";
  Settings s;
  readConfig(dir / "lumetra.conf", s.keys());
  EXPECT_EQ(s.fps, 30);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.size, "640x360");
  EXPECT_EQ(s.plugins, (std::vector<std::string>{"/a", "/b"}));
  // A bad line leaves the variable it names as it was.
  std::ofstream(dir / "bad.conf") << "fps = 2000\n";
  // 2000 is above the limit of 1000, so reading this file throws.
  EXPECT_THROW(readConfig(dir / "bad.conf", s.keys()), HostError);
  // The value is still the 30 from the first file.
  EXPECT_EQ(s.fps, 30);
}

// The default file under XDG_CONFIG_HOME (else ~/.config); --config names another, which must
// be there; without either, nothing is read.
TEST(SettingsFile, WhichFileIsRead) {
  hosttest::ScratchDir dir;
  std::filesystem::create_directories(dir / "xdg" / "lumetra");
  std::ofstream(dir / "xdg" / "lumetra" / "lumetra.conf") << "fps = 25\n";
  std::ofstream(dir / "other.conf") << "fps = 50\n";
  const std::string xdg = (dir / "xdg").string(), other = (dir / "other.conf").string(),
                    missing = (dir / "missing.conf").string(), home = (dir / "home").string();
  // The 1 lets setenv replace any value the environment already had.
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  EXPECT_EQ(defaultConfigFile(), dir / "xdg" / "lumetra" / "lumetra.conf");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // std::nullopt when readSettings returns no status; otherwise the number it returns, such as 1
    // for a --config file that is not there, where fps keeps its default of 60.
    std::optional<int> status;
    int fps;
  };
  const Row rows[] = {
      {"the default file", {"lumetra", "play"}, std::nullopt, 25},
      {"--config FILE", {"lumetra", "--config", other, "play"}, std::nullopt, 50},
      {"--config=FILE after the command", {"lumetra", "play", "--config=" + other}, std::nullopt, 50},
      {"a --config that is not there", {"lumetra", "--config", missing, "play"}, 1, 60},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<char*> argv;
    // The pointers point into r.args, which outlives the call; const_cast is needed only because
    // readSettings takes char*.
    for (const auto& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
    Settings s;
    EXPECT_EQ(readSettings(static_cast<int>(argv.size()), argv.data(), s.keys()), r.status);
    EXPECT_EQ(s.fps, r.fps);
  }
  // With XDG_CONFIG_HOME unset, defaultConfigFile falls back to HOME/.config.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(defaultConfigFile(), dir / "home" / ".config" / "lumetra" / "lumetra.conf");
  std::vector<char*> plain = {const_cast<char*>("lumetra"), const_cast<char*>("play")};
  Settings s;
  // The home folder was never created, so the default file is missing; readSettings reports no
  // error and fps keeps its default.
  EXPECT_EQ(readSettings(2, plain.data(), s.keys()), std::nullopt) << "a missing default file is no error";
  EXPECT_EQ(s.fps, 60);
}

}  // namespace
