// The one rule for what the command line gives: times, sizes and frame rates.
#include "commands.h"

#include <cctype>
#include <cmath>
#include <sstream>

namespace lumetra {

std::optional<double> parseTime(const std::string& text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) parts.push_back(part);
  if (text.back() == ':' || parts.empty() || parts.size() > 3) return std::nullopt;
  double total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& p = parts[i];
    const bool last = i + 1 == parts.size();
    if (p.empty()) return std::nullopt;
    std::size_t used = 0;
    for (char c : p)
      if (!(std::isdigit(static_cast<unsigned char>(c)) || (last && c == '.'))) return std::nullopt;
    double value = 0;
    try {
      value = std::stod(p, &used);
    } catch (...) {
      return std::nullopt;
    }
    if (used != p.size() || !std::isfinite(value)) return std::nullopt;
    // Minutes and seconds after a larger unit stay below 60, as on a clock.
    if (i > 0 && value >= 60) return std::nullopt;
    total = total * 60 + value;
  }
  return total;
}

std::optional<std::pair<long, long>> parseSize(const std::string& text) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= text.size() || x > 9 || text.size() - x - 1 > 9) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != x && !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  return std::pair{std::stol(text.substr(0, x)), std::stol(text.substr(x + 1))};
}

std::string sizeProblem(long width, long height) {
  if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) return {};
  return "--size " + std::to_string(width) + "x" + std::to_string(height) +
         " cannot be drawn; give a width and height from 1 to " + std::to_string(kMaxSide) + ", like 1280x720";
}

std::string sizeProblem(const std::string& text, int& width, int& height) {
  const auto size = parseSize(text);
  if (!size) return "--size takes WIDTHxHEIGHT in pixels, like 1280x720";
  if (auto problem = sizeProblem(size->first, size->second); !problem.empty()) return problem;
  width = static_cast<int>(size->first);
  height = static_cast<int>(size->second);
  return {};
}

std::string timeProblem(const std::string& text, std::optional<double>& into, const char* name) {
  const auto t = parseTime(text);
  if (!t)
    return std::string(name) + " takes seconds (90, 12.5) or minutes:seconds (1:30, 1:02:03.5), not \"" + text + "\"";
  into = *t;
  return {};
}

std::string fpsProblem(int fps) {
  if (fps >= 1 && fps <= kMaxFps) return {};
  return "--fps " + std::to_string(fps) + " is out of range; give a whole number from 1 to " + std::to_string(kMaxFps) +
         ", like 60";
}

}  // namespace lumetra
