// The temporary names every file output is written under, and the checks of the places
// they go to.
#include "output/output_p.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra {

bool validPattern(const std::string& p) {
  int conversions = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
    if (j >= p.size() || p[j] != 'd' || j - i > 4) return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

std::string patternName(const std::string& pattern, std::int64_t n) {
  char name[4096];
  // The pattern was checked by validPattern: one integer conversion and nothing else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(name, sizeof name, pattern.c_str(), static_cast<int>(n));
#pragma GCC diagnostic pop
  return name;
}

fs::path folderOf(const fs::path& file) {
  auto folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

void requireFolder(const fs::path& file, const std::string& output) {
  std::error_code ec;
  const auto folder = folderOf(file);
  if (!fs::is_directory(folder, ec))
    throw HostError("cannot write " + output + ": the folder " + folder.string() + " does not exist; create it first");
}

fs::path temporaryFor(const fs::path& file) {
  return folderOf(file) / ("." + file.filename().string() + ".partial-" + std::to_string(getpid()));
}

void probeWritable(const fs::path& temp, const std::string& output) {
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f)
    throw HostError("cannot write " + output + " (" + std::strerror(errno) + "); choose a folder you can write to");
  std::fclose(f);
  std::error_code ec;
  fs::remove(temp, ec);
}

}  // namespace lumetra
