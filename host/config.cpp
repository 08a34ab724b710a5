// The player's settings file: `key = value` lines through a table of keys.
#include "commands.h"

#include "core/core.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file saved with CRLF line ends
// reads the same as one without; text that is all blanks gives "".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

ConfigKey numberSetting(std::string name, int& into, int lowest, int highest) {
  return {std::move(name), [&into, lowest, highest](const std::string& value) -> std::string {
            const std::string range =
                "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
            std::size_t used = 0;
            long number = 0;
            try {
              number = std::stol(value, &used);
            } catch (...) {
              used = 0;
            }
            // Each check refuses something stol lets by: "12x" stops early (2 of 3 characters
            // used), "x" or an out-of-range long leaves used at 0 through the catch, and "+5" is
            // refused by its first character.
            if (used == 0 || used != value.size() || value[0] == '+' || number < lowest || number > highest)
              return "\"" + value + "\" is not " + range;
            // The bounds check above keeps number between lowest and highest, so the narrowing to
            // int keeps its value.
            into = static_cast<int>(number);
            return {};
          }};
}

ConfigKey flagSetting(std::string name, bool& into) {
  return {std::move(name), [&into](const std::string& value) -> std::string {
            // Case is ignored, so "Yes" and "ON" are taken, while the message quotes the value as
            // it was written.
            const std::string v = lowerCase(value);
            if (v == "yes" || v == "true" || v == "on" || v == "1") into = true;
            else if (v == "no" || v == "false" || v == "off" || v == "0") into = false;
            else return "\"" + value + "\" is not yes or no";
            return {};
          }};
}

ConfigKey textSetting(std::string name, std::string& into, std::function<std::string(const std::string&)> check) {
  return {std::move(name), [&into, check = std::move(check)](const std::string& value) -> std::string {
            // With no check (the default), any text is stored, "" included.
            if (check)
              if (std::string problem = check(value); !problem.empty()) return problem;
            into = value;
            return {};
          }};
}

ConfigKey listSetting(std::string name, std::vector<std::string>& into) {
  return {std::move(name), [&into](const std::string& value) -> std::string {
            // An empty value is refused, so "key =" cannot add an empty entry; each accepted line
            // appends, keeping the file's order.
            if (value.empty()) return "it needs a value";
            into.push_back(value);
            return {};
          }};
}

fs::path defaultConfigFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG: a relative XDG_CONFIG_HOME is invalid and is ignored.
  if (xdg && *xdg == '/') return fs::path(xdg) / "lumetra" / "lumetra.conf";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / "lumetra" / "lumetra.conf";
  return {};
}

void readConfig(const fs::path& file, std::span<const ConfigKey> keys) {
  std::ifstream in(file);
  if (!in) throw HostError(file.string() + ": the settings file cannot be read; check the name and its permissions");
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 byte order mark
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = file.string() + ":" + std::to_string(number) + ": ";
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw HostError(where + trim(line) + ": not a setting; write key = value, or start the line with #");
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Only a value that both starts and ends with a quote loses them: "\"a b\"" becomes a b, a
    // lone '"' stays, and nothing inside is unescaped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const ConfigKey* row = nullptr;
    // The scan runs through every row without stopping, so when two rows share a name the last one
    // sets the value.
    for (const ConfigKey& k : keys)
      if (k.name == key) row = &k;
    if (!row) {
      std::string known;
      for (const ConfigKey& k : keys) known += (known.empty() ? "" : ", ") + k.name;
      // A line such as "= 5" has an empty key and is reported as "(no key)".
      throw HostError(where + (key.empty() ? "(no key)" : key) + ": no such setting; the settings are " + known);
    }
    // Lines before the bad one have already set their variables when this throws.
    if (const std::string problem = row->set(value); !problem.empty())
      throw HostError(where + key + ": " + problem + "; fix or remove the line");
  }
}

std::optional<int> readSettings(int argc, char** argv, std::span<const ConfigKey> keys) {
  fs::path file;
  bool named = false;
  // The scan stops at "--", so a --config after it is not seen; when --config is given twice the
  // last wins, and a final "--config" with nothing after it is ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--config" && i + 1 < argc) {
      file = argv[++i];
      named = true;
    } else if (arg.rfind("--config=", 0) == 0) {
      file = arg.substr(9);
      named = true;
    }
  }
  try {
    // Only the default file may be absent; a named file goes straight to readConfig, which throws
    // when it cannot be opened, and that becomes exit status 1.
    if (!named) {
      file = defaultConfigFile();
      std::error_code ec;
      if (file.empty() || !fs::exists(file, ec)) return std::nullopt;
    }
    readConfig(file, keys);
  } catch (const HostError& e) {
    std::fprintf(stderr, "lumetra: %s\n", e.what());
    return 1;
  }
  return std::nullopt;
}

}  // namespace lumetra
