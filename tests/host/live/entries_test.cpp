// What the command line names, as the list to play: folders, M3U and PLS playlists, "-".
#include "hosttest.h"
#include "live/live.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lumetra;

namespace {

TEST(Entries, FoldersPlaylistsAndFiles) {
  hosttest::ScratchDir dir;
  const auto d = dir.path();
  std::filesystem::create_directories(d / "album" / "sub");
  // The two non-sound names give the folder row something to leave out, and the upper-case MP3 is
  // still expected there.
  for (const char* name : {"02 b.flac", "01 a.MP3", "10 c.wav", "cover.jpg", "notes.txt"})
    std::ofstream(d / "album" / name) << "x";
  // The folder row expects no entry from this subfolder, so a folder is not searched in depth.
  std::ofstream(d / "album" / "sub" / "deeper.wav") << "x";
  std::filesystem::create_directories(d / "empty");
  std::filesystem::create_directories(d / "lists");
  // Covers the header, an EXTINF line, a path relative to the list's folder, a blank line, a CRLF
  // ending, a file URL that is expected as a plain path, and an http URL that is the row's one
  // skipped item.
  std::ofstream(d / "lists" / "mix.m3u") << "#EXTM3U\n#EXTINF:123,Artist - Song\n../album/01 a.MP3\n\n"
                                            "/abs/song.ogg\r\nhttp://radio.example/stream\nfile:///abs/other.flac\n";
  // The row keeps both File1 and "file2 = ", so key case and spaces around '=' do not matter.
  std::ofstream(d / "lists" / "mix.pls") << "[playlist]\nFile1=one.wav\nTitle1=One\nfile2 = /abs/two.wav\n"
                                            "NumberOfEntries=2\nVersion=2\n";
  // Only a byte-order mark and the header, so no entries.
  std::ofstream(d / "lists" / "empty.m3u8") << "\xEF\xBB\xBF#EXTM3U\n";

  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::size_t skipped;
  };
  const std::string album = (d / "album").string(), lists = (d / "lists").string();
  // In the last row, "-", a path that does not exist and a non-sound file named directly all come
  // back unchanged.
  const Row rows[] = {
      {"a folder: its sound files in name order, not deeper",
       {album},
       {album + "/01 a.MP3", album + "/02 b.flac", album + "/10 c.wav"},
       0},
      {"an m3u: relative from its folder, file URLs, other URLs left out",
       {lists + "/mix.m3u"},
       {album + "/01 a.MP3", "/abs/song.ogg", "/abs/other.flac"},
       1},
      {"a pls", {lists + "/mix.pls"}, {lists + "/one.wav", "/abs/two.wav"}, 0},
      {"an empty playlist and an empty folder", {lists + "/empty.m3u8", (d / "empty").string()}, {}, 2},
      {"a playlist that is not there", {lists + "/gone.m3u"}, {}, 1},
      {"files, standard input, in the order given",
       {"-", "song.flac", album + "/cover.jpg"},
       {"-", "song.flac", album + "/cover.jpg"},
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> skipped;
    EXPECT_EQ(expandEntries(r.args, skipped), r.files);
    EXPECT_EQ(skipped.size(), r.skipped);
  }
}

}  // namespace
