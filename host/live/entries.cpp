// What the command line names, turned into the list of files to play: folders opened, playlists
// read.
#include "live/live.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// What a folder's files are taken for sound by: the extensions of the formats people keep
// music in. Anything else in a folder (covers, cue sheets, notes) is passed over silently; a
// file named on its own is always tried.
bool soundExtension(const fs::path& file) {
  static const char* const kKnown[] = {".wav", ".flac", ".mp3", ".ogg",  ".oga", ".opus", ".m4a", ".aac",
                                       ".mp4", ".wma",  ".aif", ".aiff", ".ape", ".wv",   ".mka", ".mod",
                                       ".xm",  ".s3m",  ".it",  ".mpc",  ".au",  ".caf",  ".ac3", ".dts"};
  const std::string ext = lowerCase(file.extension().string());
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return ext == k; });
}

bool playlistExtension(const fs::path& file) {
  const std::string ext = lowerCase(file.extension().string());
  return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

std::string trimmed(std::string line) {
  if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 byte order mark
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// The entries of a playlist: M3U (and its extended form) lists a path or URL a line, with
// comments and directives after '#'; PLS gives them as FileN=path. Relative paths are from the
// playlist's own folder, file:// URLs are taken as paths, other URLs are left out (the player
// plays files, not streams).
std::vector<std::string> readPlaylist(const fs::path& file, std::vector<std::string>& skipped) {
  std::ifstream in(file);
  if (!in) throw HostError(file.string() + ": the playlist cannot be read; check the name and its permissions");
  const bool pls = lowerCase(file.extension().string()) == ".pls";
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (pls) {
      const auto eq = line.find('=');
      if (eq == std::string::npos || lowerCase(line.substr(0, 4)) != "file") continue;
      line = trimmed(line.substr(eq + 1));
    } else if (line.empty() || line[0] == '#') {
      continue;
    }
    if (line.empty()) continue;
    if (line.rfind("file://", 0) == 0) line.erase(0, 7);
    else if (line.find("://") != std::string::npos) {
      skipped.push_back(file.string() + ": " + line + " is not a file; only files are played");
      continue;
    }
    fs::path entry(line);
    if (entry.is_relative()) entry = file.parent_path() / entry;
    out.push_back(entry.lexically_normal().string());
  }
  return out;
}

}  // namespace

std::vector<std::string> expandEntries(const std::vector<std::string>& args, std::vector<std::string>& skipped) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    std::error_code ec;
    const fs::path path(arg);
    if (arg != "-" && fs::is_directory(path, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(path, fs::directory_options::skip_permission_denied, ec))
        if (e.is_regular_file(ec) && soundExtension(e.path())) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      if (files.empty()) skipped.push_back(arg + ": no sound files in this folder");
      for (const auto& f : files) out.push_back(f.string());
    } else if (arg != "-" && playlistExtension(path)) {
      try {
        const auto entries = readPlaylist(path, skipped);
        if (entries.empty()) skipped.push_back(arg + ": the playlist lists no files");
        out.insert(out.end(), entries.begin(), entries.end());
      } catch (const HostError& e) {
        skipped.push_back(e.what());
      }
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

}  // namespace lumetra
