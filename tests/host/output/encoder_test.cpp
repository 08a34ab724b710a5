// The encoder: output kinds from -o and --format, video with sound that ffprobe accepts,
// PNG stills that read back exactly, sequences, and nothing left behind when a sink is given
// up before it finishes.
#include "output/output.h"
#include "hosttest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace lumetra;
using hosttest::probe;
using hosttest::ScratchDir;

namespace {

struct ParseCase {
  const char* name;
  std::string output, format;
  std::optional<OutputKind> kind;  // nullopt: refused
  const char* says;                // for a refusal, part of the message
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseOutput : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOutput, KindOrRefusal) {
  const auto& c = GetParam();
  try {
    const auto target = parseOutput(c.output, c.format);
    ASSERT_TRUE(c.kind.has_value()) << "accepted " << c.output;
    EXPECT_EQ(target.kind, *c.kind);
  } catch (const HostError& e) {
    ASSERT_FALSE(c.kind.has_value()) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
}

const ParseCase kParse[] = {
    {"mp4", "out.mp4", "", OutputKind::Video, ""},
    {"mkv_upper", "OUT.MKV", "", OutputKind::Video, ""},
    {"png", "still.png", "", OutputKind::Still, ""},
    {"pattern", "frames/%06d.png", "", OutputKind::Sequence, ""},
    {"folder", "frames/", "", OutputKind::Sequence, ""},
    {"stdout_raw", "-", "rawvideo", OutputKind::Raw, ""},
    {"file_raw", "frames.bgr0", "rawvideo", OutputKind::Raw, ""},
    {"stdout_no_format", "-", "", std::nullopt, "needs --format rawvideo"},
    {"unknown_ext", "out.avi", "", std::nullopt, "unknown output type \".avi\""},
    {"no_ext", "out", "", std::nullopt, "unknown output type (no extension)"},
    {"unknown_format", "out.mp4", "yuv", std::nullopt, "unknown --format"},
    {"two_conversions", "f%d_%d.png", "", std::nullopt, "must hold one %d"},
    {"string_conversion", "f%s.png", "", std::nullopt, "must hold one %d"},
    {"pattern_not_png", "f%04d.jpg", "", std::nullopt, "end in .png"},
    {"empty", "", "", std::nullopt, "no output given"},
    {"conversion_in_the_folder", "run%d/frame.png", "", std::nullopt, "in its file name"},
};

INSTANTIATE_TEST_SUITE_P(Encoder, ParseOutput, ::testing::ValuesIn(kParse),
                         [](const auto& i) { return std::string(i.param.name); });

// Each extension's format, and --lossless for Matroska only.
TEST(Encoder, FormatsByExtension) {
  struct Row {
    const char* output;
    bool lossless;
    VideoCodec codec;
    const char* container;
    bool alpha;
  } rows[] = {
      {"a.mp4", false, VideoCodec::H264, "mp4", false},     {"a.mkv", false, VideoCodec::H264, "matroska", false},
      {"a.MKV", true, VideoCodec::Ffv1, "matroska", false}, {"a.webm", false, VideoCodec::Vp9, "webm", true},
      {"a.mov", false, VideoCodec::ProRes, "mov", true},    {"a.gif", false, VideoCodec::Gif, "gif", false},
  };
  for (const auto& r : rows) {
    const auto target = parseOutput(r.output, "", r.lossless);
    EXPECT_EQ(target.kind, OutputKind::Video) << r.output;
    EXPECT_EQ(target.codec, r.codec) << r.output;
    EXPECT_EQ(target.container, r.container) << r.output;
    EXPECT_EQ(takesAlpha(target), r.alpha) << r.output;
  }
  EXPECT_TRUE(takesAlpha(parseOutput("a.png", "")));
  EXPECT_TRUE(takesAlpha(parseOutput("frames/", "")));
  EXPECT_FALSE(takesAlpha(parseOutput("a.raw", "rawvideo")));
  for (const auto& [output, format] : std::vector<std::pair<std::string, std::string>>{
           {"a.mp4", ""}, {"a.webm", ""}, {"a.png", ""}, {"f/", ""}, {"a.raw", "rawvideo"}}) {
    try {
      parseOutput(output, format, true);
      ADD_FAILURE() << output << " taken as lossless";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find("--lossless writes FFV1"), std::string::npos) << e.what();
    }
  }
}

// The sizes and rates each encoder takes, as render.cpp checks them before any work.
TEST(Encoder, SizeAndRateLimits) {
  struct Row {
    const char* output;
    int width, height;
    bool fits;
  } rows[] = {
      {"a.mp4", 16384, 64, true},  {"a.mp4", 16386, 64, false},  {"a.mp4", 321, 240, false},
      {"a.webm", 16384, 64, true}, {"a.webm", 16385, 64, false}, {"a.webm", 321, 241, true},
      {"a.mov", 32766, 64, true},  {"a.mov", 322, 241, true},    {"a.mov", 321, 240, false},
      {"a.gif", 32767, 64, true},  {"a.mkv", 16386, 64, false},  {"a.png", 32767, 32767, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(sizeLimits(parseOutput(r.output, "")).fits(r.width, r.height), r.fits)
        << r.output << " " << r.width << "x" << r.height;
  EXPECT_TRUE(sizeLimits(parseOutput("a.mkv", "", true)).fits(16386, 65)) << "FFV1 takes any size";
  EXPECT_EQ(rateLimits(parseOutput("a.gif", "")).standard, FrameRate{25});
  EXPECT_EQ(rateLimits(parseOutput("a.gif", "")).most, FrameRate{50});
  EXPECT_EQ(rateLimits(parseOutput("a.mp4", "")).standard, FrameRate{60});
  EXPECT_EQ(rateLimits(parseOutput("a.mov", "")).most, FrameRate{kMaxFps});
}

// A frame with a gradient and a marker, different for each n.
std::vector<std::uint32_t> testFrame(int w, int h, int n) {
  std::vector<std::uint32_t> f(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f[std::size_t(y) * w + x] =
          (std::uint32_t((x * 255) / w) << 16) | (std::uint32_t((y * 255) / h) << 8) | std::uint32_t(n * 40 % 256);
  return f;
}

TEST(Encoder, VideoWithSound) {
  ScratchDir dir;
  for (const char* name : {"out.mp4", "out.mkv"}) {
    const auto file = dir / name;
    const VideoFormat format{96, 64, 30};
    auto sink = openSink(parseOutput(file.string(), ""), format);
    ASSERT_TRUE(sink->wantsAudio());
    std::vector<std::int16_t> second(2 * kSampleRate);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::int16_t>((i % 200) * 100 - 10000);
    for (int n = 0; n < 30; ++n) {
      sink->writeFrame(testFrame(96, 64, n));
      sink->writeAudio(std::span(second).subspan(std::size_t(n) * 2 * 1470, 2 * 1470));
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "only the temporary exists until finish";
    sink->finish();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(
        probe(file,
              "-select_streams v:0 -count_frames -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames"),
        "h264,96,64,yuv420p,30\n");
    EXPECT_EQ(probe(file, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"), "aac,44100,2\n");
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.mkv", "out.mp4"})) << "no temporaries left";
}

// The colours survive the trip through YUV: a decoder that follows the file's colour tags
// gives back blocks of black, the scope's green, red and white within a few steps.
TEST(Encoder, VideoKeepsItsColours) {
  ScratchDir dir;
  const auto file = dir / "colours.mp4";
  const int w = 96, h = 64;
  const std::uint32_t colours[4] = {0x000000, 0x00FF00, 0xFF0000, 0xFFFFFF};
  std::vector<std::uint32_t> frame(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame[std::size_t(y) * w + x] = colours[(y >= h / 2) * 2 + (x >= w / 2)];
  {
    auto sink = openSink(parseOutput(file.string(), ""), VideoFormat{w, h, 30});
    for (int n = 0; n < 10; ++n) sink->writeFrame(frame);
    sink->finish();
  }
  const auto decoded = dir / "decoded.rgb";
  const auto r = hosttest::run("ffmpeg -nostdin -v error -i " + hosttest::quote(file.string()) +
                               " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + hosttest::quote(decoded.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string rgb = hosttest::readFile(decoded);
  ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * (w / 2) + w / 4, y = (q / 2) * (h / 2) + h / 4;
    const auto* got = reinterpret_cast<const std::uint8_t*>(&rgb[(std::size_t(y) * w + x) * 3]);
    for (int c = 0; c < 3; ++c) {
      const int want = static_cast<int>((colours[q] >> (16 - 8 * c)) & 0xFF);
      EXPECT_NEAR(got[c], want, 6) << "block " << q << " channel " << c;
    }
  }
}

// Frames of the scope's kind: a green figure on black, moving with n.
std::vector<std::uint32_t> scopeFrame(int w, int h, int n) {
  std::vector<std::uint32_t> f(std::size_t(w) * h, 0);
  for (int k = 0; k < 2000; ++k) {
    const double t = k / 2000.0 * 6.2832;
    const int x = int((0.5 + 0.4 * std::sin(2 * t + n * 0.2)) * (w - 1));
    const int y = int((0.5 + 0.4 * std::sin(3 * t)) * (h - 1));
    f[std::size_t(y) * w + x] = 0x0000FF00;
  }
  return f;
}

// Writes 20 frames of the scope (and their sound where the format has sound) and finishes.
void writeScope(const std::filesystem::path& file, VideoFormat format, bool lossless = false) {
  auto sink = openSink(parseOutput(file.string(), "", lossless), format);
  std::vector<std::int16_t> sound(2 * 4410);
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
  for (int n = 0; n < 20; ++n) {
    sink->writeFrame(scopeFrame(format.width, format.height, n));
    if (sink->wantsAudio()) sink->writeAudio(sound);
  }
  sink->finish();
}

// Every format plays back in FFmpeg with the codec it promises: each frame decodes without an
// error, and the sound is there where the format has sound.
TEST(Encoder, EachFormatPlaysBack) {
  ScratchDir dir;
  struct Row {
    const char* name;
    bool lossless;
    const char* video;  // codec_name,pix_fmt (as FFmpeg's decoder gives it)
    const char* audio;  // codec_name,sample_rate; "" for none
  } rows[] = {
      {"a.mp4", false, "h264,yuv420p", "aac,44100"},
      {"a.mkv", false, "h264,yuv420p", "aac,44100"},
      {"a.webm", false, "vp9,yuv420p", "opus,48000"},
      {"a.mov", false, "prores,yuv444p12le", "pcm_s16le,44100"},  // 4444 decodes to 12 bits
      {"b.mkv", true, "ffv1,bgr0", "flac,44100"},
      {"a.gif", false, "gif,bgra", ""},
  };
  for (const auto& r : rows) {
    const auto file = dir / r.name;
    writeScope(file, VideoFormat{98, 66, FrameRate{30000, 1001}}, r.lossless);
    EXPECT_EQ(probe(file, "-select_streams v:0 -count_frames -show_entries stream=codec_name,pix_fmt,nb_read_frames"),
              std::string(r.video) + ",20\n")
        << r.name;
    EXPECT_EQ(probe(file, "-select_streams a:0 -show_entries stream=codec_name,sample_rate"),
              *r.audio ? std::string(r.audio) + "\n" : "")
        << r.name;
    const auto decode = hosttest::run("ffmpeg -nostdin -v error -i " + hosttest::quote(file.string()) + " -f null -");
    EXPECT_EQ(decode.status, 0) << r.name;
    EXPECT_EQ(decode.output, "") << r.name << ": every frame decodes";
  }
  EXPECT_EQ(probe(dir / "a.mov", "-select_streams v:0 -show_entries stream=profile"), "4444\n");
  // The GIF loops for ever: the application extension's loop count is 0.
  const std::string gif = hosttest::readFile(dir / "a.gif");
  const std::string loop = "NETSCAPE2.0\x03\x01";
  const auto at = std::search(gif.begin(), gif.end(), loop.begin(), loop.end());
  ASSERT_NE(at, gif.end()) << "no loop extension";
  EXPECT_EQ(at[loop.size()], 0);
  EXPECT_EQ(at[loop.size() + 1], 0);
}

// The frames of a file decoded by FFmpeg as `pixfmt` bytes, all of them one after another, as
// they are in the file (none repeated to fill a gap, as ffmpeg would to keep a constant rate).
std::vector<std::uint8_t> decoded(const std::filesystem::path& file, const std::string& pixfmt,
                                  const std::string& decoder = "") {
  const auto raw = file.string() + "." + pixfmt;
  const auto r = hosttest::run("ffmpeg -nostdin -v error " + decoder + " -i " + hosttest::quote(file.string()) +
                               " -vsync passthrough -f rawvideo -pix_fmt " + pixfmt + " " + hosttest::quote(raw));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string bytes = hosttest::readFile(raw);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The lossless Matroska holds the very words it was given, and the GIF the very colours.
TEST(Encoder, LosslessAndGifKeepEveryPixel) {
  ScratchDir dir;
  const VideoFormat format{98, 66, 25};
  writeScope(dir / "exact.mkv", format, true);
  writeScope(dir / "exact.gif", format);
  std::vector<std::uint8_t> want;
  for (int n = 0; n < 20; ++n) {
    const auto f = scopeFrame(98, 66, n);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.data());
    want.insert(want.end(), bytes, bytes + f.size() * 4);
  }
  EXPECT_EQ(decoded(dir / "exact.mkv", "bgr0"), want) << "FFV1: the words as they were";
  auto gif = decoded(dir / "exact.gif", "bgr0");
  for (std::size_t i = 3; i < gif.size(); i += 4) gif[i] = 0;
  EXPECT_EQ(gif, want) << "GIF: black and the scope's green, exactly";
}

// A transparent background: alpha 0 where the picture is black, opaque on the lines, for the
// formats with alpha. VP9 codes its alpha lossily, as it does the colours: next to a line it
// may be a little above 0 (these frames are dense with lines; a 720p scope has far fewer).
TEST(Encoder, TransparentBackground) {
  ScratchDir dir;
  struct Row {
    const char* name;
    const char* decoder;
    int blackAtMost, litAtLeast;
    double clearShare;  // of the black pixels, the share whose alpha is exactly 0
  } rows[] = {
      {"t.mov", "", 0, 250, 1.0},
      {"t.webm", "-c:v libvpx-vp9", 24, 128, 0.75},
      {"t.png", "", 0, 255, 1.0},
  };
  const int w = 98, h = 66;
  for (const auto& r : rows) {
    VideoFormat format{w, h, 25};
    format.transparent = true;
    writeScope(dir / r.name, format);
    if (std::string(r.name) == "t.webm") {
      EXPECT_EQ(probe(dir / r.name, "-show_entries stream_tags=alpha_mode -select_streams v:0"), "1\n");
    }
    const auto rgba = decoded(dir / r.name, "rgba", r.decoder);
    const int frames = std::string(r.name) == "t.png" ? 1 : 20;
    ASSERT_EQ(rgba.size(), std::size_t(w) * h * 4 * frames) << r.name;
    std::size_t lit = 0, clearBlack = 0, black = 0;
    for (int n = 0; n < frames; ++n) {
      // The still is the last frame given.
      const auto f = scopeFrame(w, h, std::string(r.name) == "t.png" ? 19 : n);
      for (std::size_t i = 0; i < f.size(); ++i) {
        const std::uint8_t alpha = rgba[(std::size_t(n) * f.size() + i) * 4 + 3];
        if (f[i]) {
          ++lit;
          EXPECT_GE(alpha, r.litAtLeast) << r.name << " frame " << n << " pixel " << i;
        } else {
          ++black;
          clearBlack += alpha == 0;
          EXPECT_LE(alpha, r.blackAtMost) << r.name << " frame " << n << " pixel " << i;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_GT(lit, 100u) << r.name;
    EXPECT_GE(double(clearBlack), double(black) * r.clearShare) << r.name << ": black is transparent";
  }
}

TEST(Encoder, GivenUpLeavesNothing) {
  ScratchDir dir;
  const VideoFormat format{64, 64, 10};
  for (const std::string output : {"a.mp4", "b.png", "seq/", "c%03d.png", "d.raw", "e.webm", "f.mov", "g.gif"}) {
    {
      auto sink = openSink(parseOutput((dir.path() / output).string(), output == "d.raw" ? "rawvideo" : ""), format);
      for (int n = 0; n < 3; ++n) sink->writeFrame(testFrame(64, 64, n));
      // A still is kept in memory until finish; everything else is on disk already.
      if (output != "b.png") {
        ASSERT_FALSE(dir.names().empty()) << output << ": something is being written";
      }
    }
    EXPECT_TRUE(dir.names().empty()) << output << " left " << (dir.names().empty() ? "" : dir.names()[0]);
  }
}

TEST(Encoder, StillReadsBackExactly) {
  ScratchDir dir;
  const auto file = dir / "still.png";
  const auto frame = testFrame(77, 33, 3);
  auto sink = openSink(parseOutput(file.string(), ""), VideoFormat{77, 33, 60});
  sink->writeFrame(frame);
  sink->finish();
  int w = 0, h = 0;
  const auto back = readPng(file, w, h);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(w, 77);
  EXPECT_EQ(h, 33);
  EXPECT_EQ(*back, frame);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"still.png"});
}

TEST(Encoder, SequenceNumbersFromZero) {
  ScratchDir dir;
  auto sink = openSink(parseOutput((dir.path() / "seq/").string(), ""), VideoFormat{64, 48, 60});
  for (int n = 0; n < 3; ++n) sink->writeFrame(testFrame(64, 48, n));
  sink->finish();
  sink.reset();
  ASSERT_EQ(std::vector<std::string>({"000000.png", "000001.png", "000002.png"}), ScratchDir::namesOf(dir / "seq"));
  int w = 0, h = 0;
  EXPECT_EQ(*readPng(dir / "seq" / "000002.png", w, h), testFrame(64, 48, 2));
}

TEST(Encoder, RawIsTheWordsAsTheyAre) {
  ScratchDir dir;
  const auto file = dir / "frames.raw";
  auto sink = openSink(parseOutput(file.string(), "rawvideo"), VideoFormat{64, 2, 60});
  const auto a = testFrame(64, 2, 1), b = testFrame(64, 2, 2);
  sink->writeFrame(a);
  sink->writeFrame(b);
  sink->finish();
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint32_t> back(a.size() * 2);
  in.read(reinterpret_cast<char*>(back.data()), std::streamsize(back.size() * 4));
  ASSERT_EQ(in.gcount(), std::streamsize(back.size() * 4));
  EXPECT_EQ(in.peek(), EOF);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), back.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), back.begin() + long(a.size())));
  // The byte order the help promises: B, G, R, then the unused byte.
  const auto* bytes = reinterpret_cast<const unsigned char*>(back.data());
  EXPECT_EQ(bytes[0], a[0] & 0xFF);
  EXPECT_EQ(bytes[2], (a[0] >> 16) & 0xFF);
}

TEST(Encoder, UnwritablePlaces) {
  ScratchDir dir;
  struct Row {
    const char* name;
    std::string output;
    const char* says;
  } rows[] = {
      {"missing folder", (dir / "no/such/out.mp4").string(), "does not exist"},
      {"missing folder png", (dir / "no/out.png").string(), "does not exist"},
      {"missing parent of new folder", (dir / "no/seq/").string(), "cannot make the folder"},
      {"proc", "/proc/lumetra-out.mp4", "cannot write"},
  };
  for (const auto& r : rows) {
    try {
      openSink(parseOutput(r.output, ""), VideoFormat{64, 64, 60});
      ADD_FAILURE() << r.name << ": opened";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.name << ": " << e.what();
    }
  }
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
