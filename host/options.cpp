// The one rule for what the command line gives: times, sizes and frame rates.
#include "commands.h"

#include <cctype>
#include <cmath>
#include <numeric>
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

namespace {

// A run of 1 to 15 digits as a number; nullopt for anything else (no sign, no spaces).
std::optional<std::int64_t> digits(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Frame rates as video uses them. A whole number (60) and a fraction (30000/1001) mean exactly
// what they say. A decimal means its exact value too (12.5 is 25/2, 7.25 is 29/4), except the
// rates of NTSC video written out as decimals: when a decimal with two or more places is
// N x 1000/1001 rounded to those places, for a whole N, and is not a whole number, it means exactly
// N x 1000/1001. So 23.976 and 23.98 are 24000/1001, 29.97 is 30000/1001, 59.94 is 60000/1001,
// 119.88 is 120000/1001, as every editor and FFmpeg read these names: footage "at 29.97" runs at
// 30000/1001, and a render at 2997/100 would slip a frame against it every nine hours. With one
// place a decimal is taken as written (59.9 is 599/10), and so is a whole one (24.00 is 24).
std::optional<FrameRate> parseRate(const std::string& text) {
  std::int64_t num = 0, den = 1;
  if (const auto slash = text.find('/'); slash != std::string::npos) {
    const auto n = digits(text.substr(0, slash)), d = digits(text.substr(slash + 1));
    if (!n || !d || *d == 0) return std::nullopt;
    num = *n;
    den = *d;
  } else if (const auto point = text.find('.'); point != std::string::npos) {
    const std::string whole = text.substr(0, point), places = text.substr(point + 1);
    const auto w = digits(whole), f = digits(places);
    if (!w || !f || whole.size() + places.size() > 15) return std::nullopt;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < places.size(); ++i) scale *= 10;
    const std::int64_t m = *w * scale + *f;  // the decimal is m / scale
    // N: the whole rate the decimal would be 1000/1001 of; then N x 1000/1001 rounded to the
    // decimal's places (half up), compared with the decimal itself.
    const std::int64_t n = (m * 1001 + 500 * scale) / (1000 * scale);
    const std::int64_t rounded = (n * 1000 * scale * 2 + 1001) / (1001 * 2);
    if (places.size() >= 2 && n > 0 && rounded == m && m % scale != 0) {
      num = n * 1000;
      den = 1001;
    } else {
      num = m;
      den = scale;
    }
  } else {
    const auto n = digits(text);
    if (!n) return std::nullopt;
    num = *n;
  }
  const std::int64_t g = std::gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  return FrameRate{num, den};
}

std::string rateProblem(const std::string& text, FrameRate& into) {
  const auto rate = parseRate(text);
  if (!rate)
    return "--fps takes frames per second as a whole number (60), a decimal (29.97, 12.5) or a fraction "
           "(30000/1001), not \"" +
           text + "\"";
  if (rate->num == 0 || rate->num > kMaxFps * rate->den)
    return "--fps " + text + " is out of range; give a rate above 0 and up to " + std::to_string(kMaxFps) +
           " frames a second, like 60 or 29.97";
  if (rate->num > kMaxRateTerm || rate->den > kMaxRateTerm)
    return "--fps " + text + " is too fine a fraction (" + rateText(*rate) + "); give one whose terms are at most " +
           std::to_string(kMaxRateTerm) + ", like 30000/1001";
  into = *rate;
  return {};
}

std::string crfProblem(const std::string& text, double& into) {
  // x264 takes any number in its range, fractions too (18.5).
  const auto point = text.find('.');
  const bool number = digits(text.substr(0, point)) &&
                      (point == std::string::npos || (digits(text.substr(point + 1)) && text.size() <= 12));
  if (!number || std::stod(text) > kMaxCrf)
    return "--crf takes a number from 0 (best) to " + std::to_string(static_cast<int>(kMaxCrf)) +
           " (smallest), like 18 or 23, not \"" + text + "\"";
  into = std::stod(text);
  return {};
}

std::string presetProblem(const std::string& name) {
  std::string names;
  for (const char* preset : kX264Presets) {
    if (name == preset) return {};
    names += (names.empty() ? "" : ", ") + std::string(preset);
  }
  return "--preset \"" + name + "\" is not one of x264's presets: " + names;
}

std::string fpsProblem(int fps) {
  if (fps >= 1 && fps <= kMaxFps) return {};
  return "--fps " + std::to_string(fps) + " is out of range; give a whole number from 1 to " + std::to_string(kMaxFps) +
         ", like 60";
}

std::string volumeProblem(int volume) {
  if (volume >= 0 && volume <= kMaxVolume) return {};
  return "--volume " + std::to_string(volume) + " is out of range; give a whole number from 0 to " +
         std::to_string(kMaxVolume);
}

std::string speedProblem(const std::string& text, Speed& into) {
  if (text == "fast") into = Speed::Fast;
  else if (text == "balanced") into = Speed::Balanced;
  else if (text == "small") into = Speed::Small;
  else return "--speed takes fast, balanced or small, not \"" + text + "\"";
  return {};
}

}  // namespace lumetra
