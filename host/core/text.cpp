// The text helpers of the core: clock times, lower-casing and frame rates.
#include "core/core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace lumetra {

std::string clockText(double seconds) {
  // The negated test also catches NaN, which compares false, so negative and NaN inputs both print
  // as 0:00.
  if (!(seconds >= 0)) seconds = 0;
  const long s = std::lround(seconds);
  char text[32];
  // Hours appear only from 3600 s on: 3725 gives 1:02:05 and 125 gives 2:05.
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string lowerCase(std::string text) {
  // Each byte goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string rateText(FrameRate rate) {
  // {30, 1} prints as 30 and {30000, 1001} as 30000/1001.
  return rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace lumetra
