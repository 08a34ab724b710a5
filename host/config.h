/*
 * The player's settings file: the user's own defaults for the options, the way cava and mpv
 * keep theirs. $XDG_CONFIG_HOME/lumetra/lumetra.conf (~/.config/lumetra/lumetra.conf when
 * XDG_CONFIG_HOME is not set), or the file --config names. One `key = value` a line; blank
 * lines and lines starting with '#' are skipped; a value may be quoted with "".
 *
 * Each key is a row of a table (ConfigKey) that sets the variable the command line's option
 * is bound to. The file is read before the command line is parsed, so an option given on the
 * command line always wins. A command adds its keys by adding rows, e.g. for render:
 *
 *   settings.push_back(numberSetting("crf", job.video.crf, 0, 51));
 *
 * The visualizer's own settings are not kept: nothing of the plug-in is saved between runs.
 */
#ifndef LUMETRA_HOST_CONFIG_H
#define LUMETRA_HOST_CONFIG_H

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

struct ConfigKey {
  std::string name;  // as written in the file
  // Takes the value's text: answers what is wrong with it (one phrase, "" when it was taken).
  std::function<std::string(const std::string& value)> set;
};

// Rows for the usual kinds of value.
ConfigKey numberSetting(std::string name, int& into, int lowest, int highest);
ConfigKey flagSetting(std::string name, bool& into);  // yes/no, true/false, on/off, 1/0
// check answers what is wrong with a value ("" when nothing); none: any text.
ConfigKey textSetting(std::string name, std::string& into, std::function<std::string(const std::string&)> check = {});
// Each line of the key adds one (repeatable, like the option).
ConfigKey listSetting(std::string name, std::vector<std::string>& into);

// $XDG_CONFIG_HOME/lumetra/lumetra.conf, or ~/.config/lumetra/lumetra.conf; empty when neither
// XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path defaultConfigFile();

// Applies every line of the file through its key. Throws HostError at the first bad line, one
// line naming the file, the line's number and the key: "FILE:LINE: KEY: what is wrong; fix or
// remove the line" (a key of no row: the known keys are listed).
void readConfig(const std::filesystem::path& file, std::span<const ConfigKey> keys);

// The settings file of a command line: the one --config FILE (or --config=FILE) names, which
// must exist, else the default one when it exists; then read through the keys. Answers an
// exit status when the file is bad (its one line printed on stderr), else nullopt.
std::optional<int> readSettings(int argc, char** argv, std::span<const ConfigKey> keys);

}  // namespace lumetra

#endif
