// Usage errors: what CLI11 found wrong with a command line, said in one line that starts with
// "lumetra:", names what is wrong and says what to do.
#include "cli_p.h"

#include <algorithm>
#include <sstream>

namespace lumetra {

namespace {

constexpr const char* kCommands = "render, demo, plugins, play and capture";

// The deepest command the parse reached ("render"), or "" for none.
std::string commandOf(const CLI::App& app) {
  std::string name;
  const CLI::App* at = &app;
  while (true) {
    const auto parsed = at->get_subcommands();
    if (parsed.empty()) return name;
    at = parsed.front();
    name += (name.empty() ? "" : " ") + at->get_name();
  }
}

std::string seeHelp(const std::string& command) {
  return "see lumetra " + (command.empty() ? std::string() : command + " ") + "--help";
}

// The first word of `text` that looks like an option ("--fps"), or "".
std::string optionIn(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    while (!word.empty() && (word.back() == ':' || word.back() == ',')) word.pop_back();
    if (word.size() > 1 && word[0] == '-') return word;
  }
  return {};
}

// What an option's value is, in words, from the name its help gives the value: N is a whole
// number, NUMBER one that may have a fraction (--crf 18.5).
std::string valueWords(const CLI::App& app, const std::string& command, const std::string& option) {
  const CLI::App* at = &app;
  std::istringstream names(command);
  std::string name;
  while (names >> name) at = at->get_subcommand(name);
  const CLI::Option* o = nullptr;
  try {
    o = at->get_option(option);
  } catch (const CLI::Error&) {
    return "a value";
  }
  const std::string type = o->get_type_name();
  if (type == "N") return "a whole number";
  if (type == "NUMBER") return "a number";
  if (type == "RATE") return "a frame rate (like 60, 29.97 or 30000/1001)";
  if (type == "TIME") return "a time (seconds like 90 or 12.5, or m:ss like 1:30)";
  if (type == "WxH") return "a size, WIDTHxHEIGHT like 1280x720";
  return type.empty() ? "a value" : type;
}

// The first word typed that looks like an option but is none of the command it follows (or of
// the commands above it, whose options it may also take), with that command's name.
std::optional<std::pair<std::string, std::string>> firstUnknownOption(const CLI::App& app, int argc, char** argv) {
  std::vector<const CLI::App*> chain = {&app};
  std::string command;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') {
      // A command's name moves on to that command's options.
      for (const CLI::App* sub : chain.back()->get_subcommands({}))
        if (sub->get_name() == word) {
          chain.push_back(sub);
          command += (command.empty() ? "" : " ") + word;
        }
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.') continue;  // a negative number
    const std::string name = word.substr(0, word.find('='));
    bool known = false;
    for (const CLI::App* at : chain) known = known || at->get_option_no_throw(name) != nullptr;
    if (!known) return std::pair{name, command};
  }
  return std::nullopt;
}

}  // namespace

std::string usageProblem(const CLI::ParseError& e, const CLI::App& app, int argc, char** argv) {
  if (const auto unknown = firstUnknownOption(app, argc, argv))
    return "unknown option " + unknown->first + (unknown->second.empty() ? "" : " for " + unknown->second) + "; " +
           seeHelp(unknown->second);
  const std::string command = commandOf(app);
  const std::string message = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) || command.empty()) {
    // The first word the parser did not expect, in the order it was typed.
    std::vector<std::string> extras;
    if (const auto colon = message.find(": "); colon != std::string::npos) {
      std::istringstream words(message.substr(colon + 2));
      for (std::string w; words >> w;) extras.push_back(w);
    }
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (command.empty()) {
        if (word == "--plugin") {
          ++i;
          continue;
        }
        if (word.starts_with("--plugin=")) continue;
      } else if (std::find(extras.begin(), extras.end(), word) == extras.end()) {
        continue;
      }
      if (command.empty() && !word.empty() && word[0] != '-')
        return "unknown command \"" + word + "\"; the commands are " + kCommands + " (" + seeHelp("") + ")";
      if (word.size() > 1 && word[0] == '-')
        return "unknown option " + word + (command.empty() ? "" : " for " + command) + "; " + seeHelp(command);
      return "unexpected argument \"" + word + "\" for " + command + "; " + seeHelp(command);
    }
  }
  if (command.empty()) return std::string("no command given; the commands are ") + kCommands + " (" + seeHelp("") + ")";
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (message.starts_with("input is required"))
      return command + " needs a sound file; for example lumetra render song.flac -o song.mp4";
    if (message.starts_with("--output is required"))
      return command + " needs -o OUTPUT, where to write; for example lumetra render song.flac -o song.mp4";
  }
  const std::string option = optionIn(message);
  if (dynamic_cast<const CLI::ConversionError*>(&e) && !option.empty()) {
    const auto equals = message.find(" = ");
    const std::string given = equals == std::string::npos ? std::string() : message.substr(equals + 3);
    return option + " takes " + valueWords(app, command, option) + ", not \"" + given + "\"; " + seeHelp(command);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && !option.empty())
    return option + " needs " + valueWords(app, command, option) + " after it; " + seeHelp(command);
  std::string text = message;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text + "; " + seeHelp(command);
}

std::optional<std::string> helpText(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "help") return std::nullopt;
  if (argc == 2) return app.help();
  const std::string name = argv[2];
  for (const CLI::App* sub : app.get_subcommands({}))
    if (sub->get_name() == name) return sub->help(app.get_name());
  return std::nullopt;
}

}  // namespace lumetra
