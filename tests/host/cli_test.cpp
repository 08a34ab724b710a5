// `lumetra` end to end: renders of a generated two-second WAV checked with ffprobe, a still
// that matches an in-process render of the same snapshot pixel for pixel, and every bad
// input as a table (message, exit status, and no file left).
#include "output/output.h"
#include "visual/visual.h"
#include "hosttest.h"
#include "testhost.h"

#include <gtest/gtest.h>

using namespace lumetra;
using hosttest::probe;
using hosttest::quote;
using hosttest::run;
using hosttest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Path of the program under test, from the LUMETRA_PROGRAM macro the build defines; every command
// line below passes it through quote before it reaches the shell.
const std::string kProgram = LUMETRA_PROGRAM;

// Two seconds of a stereo figure: 441 Hz left, 661.5 Hz right (a 2:3 Lissajous).
void makeInput(const fs::path& file) {
  // The aevalsrc graph gives one expression per channel, split by '|', at 44100 samples a second
  // for 2 s; an amplitude of 0.7 keeps the peaks below full scale. ASSERT_TRUE in this void helper
  // returns only from the helper, so a calling test goes on and fails at its own later checks.
  ASSERT_TRUE(hosttest::makeSound(file, "aevalsrc=0.7*sin(2*PI*441*t)|0.7*sin(2*PI*661.5*t):s=44100:d=2"));
}

// Runs the program through the shell with the given arguments, standard input read from /dev/null
// so a run can never sit waiting on the test's own input; the result carries the exit status and
// what was printed.
hosttest::Run lumetra(const std::string& args) { return run(quote(kProgram) + " " + args + " </dev/null"); }

TEST(Cli, RenderMp4HasEveryFrameAndTheSound) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // With no options a render is 1280x720 H.264 at 60 frames a second: 2 s x 60 = 120 frames, the
  // figure both the summary line and ffprobe's count must show.
  const auto ok = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "out.mp4").string()));
  ASSERT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("rendered 120 frames (2.0 s of sound)"), std::string::npos) << ok.output;
  // Off a terminal the program prints no progress, so the summary is the only line and the output
  // holds exactly one newline.
  EXPECT_EQ(std::count(ok.output.begin(), ok.output.end(), '\n'), 1)
      << "one summary line off a terminal: " << ok.output;
  const auto out = dir / "out.mp4";
  // -count_frames makes ffprobe decode the whole stream, so nb_read_frames is the number of frames
  // that actually decode, not a figure copied from a header.
  EXPECT_EQ(probe(out, "-select_streams v:0 -count_frames -show_entries stream=codec_name,width,height,nb_read_frames"),
            "h264,1280,720,120\n");
  EXPECT_EQ(probe(out, "-select_streams a:0 -show_entries stream=codec_name,channels,sample_rate"), "aac,44100,2\n");
  const double seconds = std::stod(probe(out, "-select_streams a:0 -show_entries stream=duration"));
  EXPECT_NEAR(seconds, 2.0, 0.05);
  // Only the input and the output are left in the scratch folder: no temporary file from the
  // render stays beside them.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.mp4"}));
}

TEST(Cli, StartDurationSizeAndRate) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // Half a second in, one second long, at 25 fps: 1 s x 25 = 25 frames, at the asked 320x240.
  const auto r = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "part.mkv").string()) +
                         " --start 0.5 --duration 1 --size 320x240 --fps 25 --quiet");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "") << "--quiet prints nothing";
  EXPECT_EQ(
      probe(dir / "part.mkv", "-select_streams v:0 -count_frames -show_entries stream=width,height,nb_read_frames"),
      "320,240,25\n");
  // Up to the end from 1.5 s: 0.5 s at 25 fps is 13 frames (the last starts at 1.98 s).
  const auto tail = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "tail.mp4").string()) +
                            " --start 1.5 --size 320x240 --fps 25 --quiet");
  ASSERT_EQ(tail.status, 0) << tail.output;
  EXPECT_EQ(probe(dir / "tail.mp4", "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames"), "13\n");
}

// 59.94 is the NTSC rate 60000/1001, exactly: a minute of sound gives 3597 frames (the last
// starts at 3596 x 1001/60000 = 59.993 s), the file's rate is the fraction itself, and the
// sound and the pictures end together.
TEST(Cli, NtscRateIsExact) {
  ScratchDir dir;
  // A sixty-second version of the stereo figure (660 Hz on the right here), long enough for a
  // fractional rate to drift if the frame times were rounded.
  ASSERT_TRUE(hosttest::makeSound(dir / "minute.wav", "aevalsrc=0.7*sin(2*PI*441*t)|0.7*sin(2*PI*660*t):s=44100:d=60"));
  const auto r = lumetra("render " + quote((dir / "minute.wav").string()) + " -o " +
                         quote((dir / "ntsc.mp4").string()) + " --size 128x72 --fps 59.94");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("rendered 3597 frames (60.0 s of sound)"), std::string::npos) << r.output;
  const auto out = dir / "ntsc.mp4";
  // A time base of 1/60000 lets each frame last exactly 1001 ticks, so no frame's time is rounded.
  EXPECT_EQ(probe(out,
                  "-select_streams v:0 -count_frames -show_entries "
                  "stream=r_frame_rate,avg_frame_rate,time_base,nb_read_frames"),
            "60000/1001,60000/1001,1/60000,3597\n");
  const double video = std::stod(probe(out, "-select_streams v:0 -show_entries stream=duration"));
  const double audio = std::stod(probe(out, "-select_streams a:0 -show_entries stream=duration"));
  // One frame at this rate is 1001/60000, about 0.0167 s, the most the picture and sound ends may
  // differ.
  EXPECT_NEAR(video, audio, 1001.0 / 60000) << "within one frame";
  EXPECT_NEAR(audio, 60.0, 0.03);
}

// --speed, --crf and --preset reach x264: it writes the options it ran with into the stream,
// and the files differ as they should (a lower crf keeps more; ultrafast gives up CABAC; a
// slower preset gets lumetra's tuning for thin lines, a chroma offset among it).
TEST(Cli, SpeedCrfAndPresetReachX264) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // One render per row: its file name, the options added, and pieces of text that must each appear
  // in the bytes of the file x264 wrote.
  struct Row {
    const char* name;
    std::string options;
    std::vector<const char*> x264Says;
  } rows[] = {
      {"default.mp4", "", {"crf=20.0", "cabac=0"}},
      {"fast.mp4", "--speed fast", {"crf=26.0", "cabac=0"}},
      {"small.mp4", "--speed small", {"crf=20.0", "cabac=1", "chroma_qp_offset=-6"}},
      {"fine.mp4", "--crf 12", {"crf=12.0"}},
      {"coarse.mkv", "--crf 40.5", {"crf=40.5"}},
      {"tuned.mp4", "--preset veryfast --crf 30", {"crf=30.0", "cabac=1", "chroma_qp_offset=-6", "deblock=0"}},
  };
  // Each row renders the full 2 s at 320x240 with -q, so file sizes compare only the encoder
  // settings.
  for (const auto& r : rows) {
    const auto out = dir / r.name;
    const auto ran = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote(out.string()) +
                             " --size 320x240 -q " + r.options);
    ASSERT_EQ(ran.status, 0) << ran.output;
    // The whole file is read as bytes and searched, since x264's record of its options lies in the
    // stream as plain text.
    const std::string bytes = hosttest::readFile(out);
    for (const char* says : r.x264Says) EXPECT_NE(bytes.find(says), std::string::npos) << r.name << ": " << says;
  }
  // crf 12 keeps more detail than the default crf 20, so its file is larger; crf 40.5, the fast
  // speed at crf 26, and the small speed at crf 20 with CABAC are each smaller.
  EXPECT_GT(fs::file_size(dir / "fine.mp4"), fs::file_size(dir / "default.mp4"));
  EXPECT_LT(fs::file_size(dir / "coarse.mkv"), fs::file_size(dir / "default.mp4"));
  EXPECT_LT(fs::file_size(dir / "fast.mp4"), fs::file_size(dir / "default.mp4"));
  EXPECT_LT(fs::file_size(dir / "small.mp4"), fs::file_size(dir / "default.mp4"));
  const auto said = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "v.mp4").string()) +
                            " --size 3840x2160 --speed small --duration 0.1 -q --verbose");
  const std::string expected = "lumetra: " + (dir / "v.mp4").string() +
                               ": H.264 by x264 at 3840x2160, preset superfast, crf 28, x264-params \"rc-lookahead=3:"
                               "sync-lookahead=0:b-adapt=0:scenecut=0:subme=1:aq-mode=0:chroma-qp-offset=-6:"
                               "no-deblock=1:trellis=1\", a key frame every 5 s, ";
  // Only the fixed start of the verbose line is compared exactly; the count before " threads" is
  // not fixed by the test, so only the line's end is checked.
  EXPECT_EQ(said.output.substr(0, expected.size()), expected);
  EXPECT_TRUE(said.output.ends_with(" threads\n")) << said.output;
}

// The settings file gives render its H.264 defaults; the command line wins over it, and a bad
// value is one line naming the file, the line and the key.
TEST(Cli, SettingsFileGivesTheH264Defaults) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  std::ofstream(dir / "small.conf") << "# render small files\nspeed = small\n";
  std::ofstream(dir / "crf.conf") << "speed = fast\ncrf = 17\n";
  std::ofstream(dir / "bad.conf") << "\nspeed = quick\n";
  // One run per row: a label for the trace, options with {dir} standing for the scratch folder,
  // the exit status, and a fragment of the output.
  struct Row {
    const char* name;
    std::string options;
    int status;
    const char* says;  // a part of what it prints
  } rows[] = {
      {"speed from the file", "--config {dir}/small.conf", 0, "preset veryfast, crf 20, x264-params \"rc-lookahead"},
      {"the command line wins", "--config {dir}/small.conf --speed fast", 0,
       "preset ultrafast, crf 26, x264-params \"\""},
      {"crf in place of the speed's", "--config {dir}/crf.conf", 0, "preset ultrafast, crf 17,"},
      {"a bad value", "--config {dir}/bad.conf", 1,
       "bad.conf:2: speed: --speed takes fast, balanced or small, not \"quick\"; fix or remove the line"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string options = r.options;
    // Only the first {dir} is replaced; each row's options hold exactly one.
    options.replace(options.find("{dir}"), 5, dir.path().string());
    const auto ran = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "out.mp4").string()) +
                             " --size 320x240 --duration 0.2 -q --verbose " + options);
    EXPECT_EQ(ran.status, r.status) << ran.output;
    EXPECT_NE(ran.output.find(r.says), std::string::npos) << ran.output;
    EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
  }
}

// The lossless Matroska holds exactly the frames that raw output gives, and a transparent
// .mov is clear where the scope is black and opaque on its lines, through the program.
TEST(Cli, LosslessAndTransparentRenders) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  const std::string in = quote((dir / "in.wav").string());
  // Three renders of the same 128x72, 25 fps picture: an FFV1 Matroska, raw frames to a file, and
  // a ProRes .mov with a transparent background.
  for (const std::string& args : {"-o " + quote((dir / "exact.mkv").string()) + " --lossless",
                                  "-o " + quote((dir / "frames.raw").string()) + " --format rawvideo",
                                  "-o " + quote((dir / "clear.mov").string()) + " --background transparent"}) {
    const auto r = lumetra("render " + in + " " + args + " --size 128x72 --fps 25 -q");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  EXPECT_EQ(probe(dir / "exact.mkv", "-select_streams v:0 -show_entries stream=codec_name,pix_fmt"), "ffv1,bgr0\n");
  EXPECT_EQ(probe(dir / "exact.mkv", "-select_streams a:0 -show_entries stream=codec_name"), "flac\n");
  // ffmpeg decodes the Matroska back to bgr0 on its standard output and cmp compares that with the
  // raw file; cmp exits 0 only when every byte matches.
  const auto decode = run("ffmpeg -nostdin -v error -i " + quote((dir / "exact.mkv").string()) +
                          " -f rawvideo -pix_fmt bgr0 - | cmp - " + quote((dir / "frames.raw").string()));
  EXPECT_EQ(decode.status, 0) << "the decoded frames are the raw frames, byte for byte: " << decode.output;
  // 2 s at 25 fps is 50 frames of 128 x 72 pixels at 4 bytes each: 1,843,200 bytes.
  EXPECT_EQ(fs::file_size(dir / "frames.raw"), 50u * 128 * 72 * 4);

  EXPECT_EQ(probe(dir / "clear.mov", "-select_streams v:0 -show_entries stream=codec_name,profile,pix_fmt"),
            "prores,4444,yuva444p12le\n");
  // The .mov is decoded to 8-bit RGBA so its alpha can be read pixel by pixel beside the raw
  // frames, which show the same picture.
  const auto rgba = run("ffmpeg -nostdin -v error -i " + quote((dir / "clear.mov").string()) +
                        " -f rawvideo -pix_fmt rgba " + quote((dir / "clear.rgba").string()));
  ASSERT_EQ(rgba.status, 0) << rgba.output;
  std::ifstream raw(dir / "frames.raw", std::ios::binary), clear(dir / "clear.rgba", std::ios::binary);
  std::size_t lit = 0, wrong = 0;
  // Each raw pixel is read as one 32-bit word; masking off the top byte (the padding 0 of B, G, R,
  // 0 on a little-endian host) leaves its colour, and zero there means black.
  for (std::uint32_t word; raw.read(reinterpret_cast<char*>(&word), 4);) {
    char pixel[4];
    ASSERT_TRUE(clear.read(pixel, 4));
    const auto alpha = static_cast<unsigned char>(pixel[3]);
    lit += (word & 0xFFFFFF) != 0;
    // A lit pixel is wrong if its alpha is below 250; a black pixel is wrong unless its alpha is
    // exactly 0.
    wrong += (word & 0xFFFFFF) ? alpha < 250 : alpha != 0;
  }
  // More than 1000 lit pixels makes sure the alpha check above had lines to look at.
  EXPECT_GT(lit, 1000u);
  EXPECT_EQ(wrong, 0u) << "alpha 0 exactly where the scope is black, opaque on the lines";
}

// Several inputs: each to its own output by {name} or into a folder, one summary line each;
// one that fails is named and the others are still rendered, with exit status 1.
TEST(Cli, SeveralInputs) {
  ScratchDir dir;
  fs::create_directory(dir / "music");
  makeInput(dir / "music" / "first.wav");
  makeInput(dir / "music" / "third.song.wav");
  // A text file with a sound's extension: this input fails to decode while the other two render.
  std::ofstream(dir / "music" / "second.mp3") << "not a sound";
  const std::string inputs = quote((dir / "music" / "first.wav").string()) + " " +
                             quote((dir / "music" / "second.mp3").string()) + " " +
                             quote((dir / "music" / "third.song.wav").string());
  // '{name}' stays inside single quotes so the shell passes the braces on; the folder out/ does
  // not exist yet, so all three inputs fail and nothing is created.
  const auto r =
      lumetra("render " + inputs + " -o " + quote((dir / "out").string()) + "/'{name}'.gif --size 64x64 --duration 1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("3 of 3 files were not rendered"), std::string::npos) << "no folder out/: " << r.output;
  EXPECT_FALSE(fs::exists(dir / "out"));
  // With the folder made, the same command renders the two good inputs; {name} keeps "third.song"
  // whole, dropping only the last extension.
  fs::create_directory(dir / "out");
  const auto named =
      lumetra("render " + inputs + " -o " + quote((dir / "out").string()) + "/'{name}'.gif --size 64x64 --duration 1");
  EXPECT_EQ(named.status, 1) << named.output;
  EXPECT_EQ(ScratchDir::namesOf(dir / "out"), (std::vector<std::string>{"first.gif", "third.song.gif"}));
  std::vector<std::string> lines;
  // Splits the output at each newline into lines, in the order the program printed them.
  for (std::size_t from = 0, end; (end = named.output.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(named.output.substr(from, end - from));
  // Four lines: one for each of the three inputs, in the order given, then the closing count
  // naming the file that failed.
  ASSERT_EQ(lines.size(), 4u) << named.output;
  // 1 s at 25 fps is 25 frames, the default rate for a GIF here.
  EXPECT_NE(lines[0].find("rendered 25 frames (1.0 s of sound) to " + (dir / "out" / "first.gif").string()),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("second.mp3"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("to " + (dir / "out" / "third.song.gif").string()), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "lumetra: 1 of 3 files were not rendered: " + (dir / "music" / "second.mp3").string());

  // {name} with one input.
  const auto one = lumetra("render " + quote((dir / "music" / "first.wav").string()) + " -o " +
                           quote((dir / "out").string()) + "/'{name}'.webm --size 64x64 --duration 1 -q");
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_TRUE(fs::exists(dir / "out" / "first.webm"));

  // A folder, made when it does not exist: NAME.mp4 in it for each.
  const auto folder = lumetra("render " + quote((dir / "music" / "first.wav").string()) + " " +
                              quote((dir / "music" / "third.song.wav").string()) + " -o " +
                              quote((dir / "videos").string() + "/") + " --size 64x64 --duration 1 -q");
  EXPECT_EQ(folder.status, 0) << folder.output;
  EXPECT_EQ(folder.output, "");
  EXPECT_EQ(ScratchDir::namesOf(dir / "videos"), (std::vector<std::string>{"first.mp4", "third.song.mp4"}));
  EXPECT_EQ(probe(dir / "videos" / "third.song.mp4", "-select_streams v:0 -show_entries stream=codec_name"), "h264\n");
}

TEST(Cli, RawFramesOnStandardOutput) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // "-o -" sends the frames to standard output, which wc -c counts; 2 s at 10 fps is 20 frames of
  // 64 x 64 x 4 bytes, 327,680 bytes.
  const auto r = run(quote(kProgram) + " render " + quote((dir / "in.wav").string()) +
                     " -o - --format rawvideo --size 64x64 --fps 10 --quiet | wc -c");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(std::stol(r.output), 20L * 64 * 64 * 4);
  // Nothing is written in the scratch folder when the frames go to standard output.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
}

TEST(Cli, ImageSequence) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // A folder as output gives one PNG per frame: 2 s at 5 fps is 10 files, numbered from 000000 to
  // 000009 with six digits.
  const auto r = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "frames/").string()) +
                         " --size 64x64 --fps 5 --quiet");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto names = ScratchDir::namesOf(dir / "frames");
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "000000.png");
  EXPECT_EQ(names.back(), "000009.png");
}

TEST(Cli, StillMatchesAnInProcessRender) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  const auto r = lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "still.png").string()) +
                         " --at 1.25 --size 320x200");
  ASSERT_EQ(r.status, 0) << r.output;
  int w = 0, h = 0;
  // readPng fills in the width and height and gives the pixels as 32-bit words, or nothing if the
  // file cannot be read.
  const auto still = readPng(dir / "still.png", w, h);
  ASSERT_TRUE(still);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);

  // The same snapshot, rendered by the test host in this process: the window of 1024 pairs
  // ending at 1.25 s, analysed here, sent with 'vrnd' to an instance shown on a port over
  // pixels of this test's own.
  lumetra::test::TestHost host(LUMETRA_BUNDLE_DIR);
  ASSERT_EQ(host.initInstance(), noErr);
  // A 320x200 pixel buffer of the test's own, the same size as the still, shown to the instance as
  // its port and drawing rectangle.
  FrameBuffer frame(320, 200);
  VisualMessageBlock show{};
  show.u.showWindowMessage.port = frame.port();
  show.u.showWindowMessage.drawRect = frame.bounds();
  ASSERT_EQ(host.send(kVisualPluginShowWindowMessage, &show), noErr);
  AudioDecoder decoder(dir / "in.wav");
  // The history is filled up to sample 55125 and then gives the analysis window that ends there,
  // as the program does for --at 1.25.
  SampleHistory history(decoder);
  const std::int64_t t = 55125;  // 1.25 x 44100
  history.fill(t);
  // Two 16-bit values per pair, left and right interleaved, kAnalysisWindow pairs in all.
  std::vector<std::int16_t> window(2 * kAnalysisWindow);
  history.window(t, window);
  RenderData data{};
  Analyzer().analyze(window, data);
  VisualMessageBlock play{};
  // A play message goes before the render message; its result is not checked.
  host.send(kVisualPluginPlayMessage, &play);
  VisualMessageBlock render{};
  render.u.renderMessage.renderData = &data;
  render.u.renderMessage.timeStampID = 1250;
  ASSERT_EQ(host.send(kVisualPluginRenderMessage, &render), noErr);
  // The frame's pixels are copied so their top byte can be cleared without touching the buffer.
  std::vector<std::uint32_t> mine(frame.pixels().begin(), frame.pixels().end());
  for (auto& p : mine) p &= 0xFFFFFF;  // the PNG keeps red, green and blue
  ASSERT_EQ(mine.size(), still->size());
  std::size_t differ = 0, lit = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    // Every pixel must match; the lit count shows the match is not just two black pictures.
    differ += mine[i] != (*still)[i];
    lit += mine[i] != 0;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(lit, 100u) << "the scope is on the picture";
  VisualMessageBlock hide{};
  // The window is hidden again before the host goes out of scope.
  host.send(kVisualPluginHideWindowMessage, &hide);
}

TEST(Cli, ProgressBarOnATerminal) {
  // Under a pseudo-terminal (script(1)) the render shows a bar with percent, rate and time left.
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // script runs the command on a pseudo-terminal (-q quiet, -f flush, -e its exit status, -c the
  // command), with /dev/null as the typescript file; 2 s at 400 fps gives 800 frames, enough for
  // the bar to be redrawn.
  const auto r = run("script -qfec " +
                     quote(quote(kProgram) + " render " + quote((dir / "in.wav").string()) + " -o " +
                           quote((dir / "seq/").string()) + " --size 64x64 --fps 400") +
                     " /dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  // A percent followed by the bar's bracket, a rate in fps and the time left must each appear in
  // what the terminal received.
  EXPECT_NE(r.output.find("% ["), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" fps "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" left"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("rendered 800 frames"), std::string::npos) << r.output;
}

// The bar fits the terminal however narrow it is: each redraw of the line (between carriage
// returns) stays within the width, so the terminal never wraps it onto new lines.
TEST(Cli, ProgressBarFitsTheTerminal) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  for (int columns : {12, 40, 64, 200}) {
    // stty cols sets the pseudo-terminal's width before the program starts, so the program sees
    // that many columns.
    const auto r = run("script -qfec " +
                       quote("stty cols " + std::to_string(columns) + "; " + quote(kProgram) + " render " +
                             quote((dir / "in.wav").string()) + " -o " + quote((dir / "seq/").string()) +
                             " --size 64x64 --fps 400") +
                       " /dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string text = r.output;
    // Every "\033[K" (erase to the end of the line) is removed first, so only printed characters
    // count toward a line's length.
    for (std::size_t at; (at = text.find("\033[K")) != std::string::npos;) text.erase(at, 3);
    int redraws = 0;
    std::size_t from = 0;
    // Each piece after a carriage return, up to the next carriage return or newline, is one redraw
    // of the progress line.
    while ((from = text.find('\r', from)) != std::string::npos) {
      ++from;
      const std::size_t end = text.find_first_of("\r\n", from);
      const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      // Empty pieces, pieces with no percent and the closing "lumetra:" line are not progress
      // redraws.
      if (line.empty() || line.find('%') == std::string::npos || line.starts_with("lumetra:")) continue;
      ++redraws;
      // Strictly fewer characters than columns: at 12 columns a redraw holds at most 11, leaving
      // the last column free.
      EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << columns << " columns: \"" << line << "\"";
    }
    EXPECT_GT(redraws, 0) << columns << " columns: no progress line in " << r.output;
    // Only at 64 columns and more must the bracketed bar appear; narrower terminals need only a
    // progress line that fits.
    if (columns >= 64) {
      EXPECT_NE(text.find("% ["), std::string::npos) << "a bar where there is room";
    }
  }
}

// `lumetra help` is --help by another name, for the program and for each command.
TEST(Cli, HelpCommandIsTheHelpOption) {
  // Both output and status are compared for each command: "help X" must print exactly what "X
  // --help" prints.
  EXPECT_EQ(lumetra("help").output, lumetra("--help").output);
  for (const char* command : {"render", "demo", "plugins", "play", "capture"}) {
    const auto viaHelp = lumetra(std::string("help ") + command);
    EXPECT_EQ(viaHelp.status, 0) << command;
    EXPECT_EQ(viaHelp.output, lumetra(std::string(command) + " --help").output) << command;
  }
}

// `demo` renders at the --size and --fps it is given, as its help says, fractions too (25 s at
// 12.5 fps is 313 frames: the last starts at 24.96 s).
TEST(Cli, DemoTakesItsSizeAndRate) {
  ScratchDir dir;
  // demo writes into the current folder, so the run starts inside the scratch folder, where
  // lumetra-demo.mp4 and lumetra-demo.png are looked for.
  const auto r =
      run("cd " + quote(dir.path().string()) + " && " + quote(kProgram) + " demo --size 320x240 --fps 12.5 -q");
  ASSERT_EQ(r.status, 0) << r.output;
  // 12.5 fps is stored as the fraction 25/2; 25 s at that rate is 313 frames.
  EXPECT_EQ(probe(dir / "lumetra-demo.mp4",
                  "-select_streams v:0 -count_frames -show_entries stream=width,height,r_frame_rate,nb_read_frames"),
            "320,240,25/2,313\n");
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(dir / "lumetra-demo.png", w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

// A file cut short renders what decodes, with one warning saying where the sound ended; a
// WAV whose header gives no samples is said to have no sound.
TEST(Cli, DamagedInput) {
  ScratchDir dir;
  for (const char* name : {"cut.flac", "cut.mp3"}) {
    // Ten seconds of a 441 Hz sine, made stereo with -ac 2, then cut to half its size, so the
    // header still promises 0:10 while the data stops partway.
    ASSERT_TRUE(hosttest::makeSound(dir / name, "sine=frequency=441:sample_rate=44100:duration=10", "-ac 2"));
    fs::resize_file(dir / name, fs::file_size(dir / name) / 2);
    const auto r = lumetra("render " + quote((dir / name).string()) + " -o " + quote((dir / "out.mkv").string()) +
                           " --size 64x64 --fps 10 -q");
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << name << ": " << r.output;
    // rfind with a start of 0 tests that the output begins with the warning; the time it gives
    // must be below 0:10.
    EXPECT_EQ(r.output.rfind("lumetra: warning: the sound of " + (dir / name).string() + " ends early, at 0:0", 0), 0u)
        << r.output;
    EXPECT_NE(r.output.find("of the 0:10 its header gives"), std::string::npos) << r.output;
    // Half the bytes of the file leave some seconds of sound that decode; between 2 and 8 s
    // accepts any cut point the encoding produces.
    const double seconds = std::stod(probe(dir / "out.mkv", "-show_entries format=duration"));
    EXPECT_GT(seconds, 2.0) << name << ": what decodes is rendered";
    EXPECT_LT(seconds, 8.0) << name;
    fs::remove(dir / "out.mkv");
  }
  // A WAV holding zero samples: its header gives no sound at all.
  hosttest::writeWav(dir / "empty.wav", 0, [](std::int64_t, int) { return std::int16_t{0}; });
  // A video and a still from the empty WAV both fail with the same single line and status 1.
  for (const char* output : {"out.mp4", "out.png"}) {
    const auto r = lumetra("render " + quote((dir / "empty.wav").string()) + " -o " + quote((dir / output).string()));
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_EQ(r.output, "lumetra: " + (dir / "empty.wav").string() + " has no sound in it; give another file\n");
  }
  // cut.flac is still in the folder from the loop above; its first second lies well before the
  // cut, so no warning is due.
  const auto whole = lumetra("render " + quote((dir / "cut.flac").string()) + " -o " +
                             quote((dir / "part.mkv").string()) + " --size 64x64 --duration 1 -q");
  EXPECT_EQ(whole.output, "") << "no warning when the render stops before the damage";
}

// The colours of the lines survive the H.264 encode: the lit pixels of the decoded frames
// against the same frames rendered losslessly, for the default 4:2:0 and for --chroma 444
// (H.264 High 4:4:4, every pixel its own colour), and the black beside the lines stays black.
TEST(Cli, ColoursSurviveTheEncode) {
  ScratchDir dir;
  makeInput(dir / "in.wav");
  // 0.5 s at 20 fps is 10 frames, the frames 000000 to 000009 that the loop below compares.
  const std::string common = " --size 320x240 --fps 20 --duration 0.5 -q";
  // A folder output gives the lossless PNG frames every encoded frame is measured against.
  ASSERT_EQ(
      lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote((dir / "lossless/").string()) + common)
          .status,
      0);
  // Per row: the file, extra options, the profile and pixel format ffprobe must report, and limits
  // on the average green and on the average red and blue of lit pixels.
  struct Row {
    const char* name;
    const char* options;
    const char* probe;  // profile and pixel format
    double greenAtLeast, redBlueAtMost;
  } rows[] = {
      {"420.mp4", "", "Constrained Baseline,yuv420p\n", 220, 40},
      {"444.mp4", " --chroma 444", "High 4:4:4 Predictive,yuv444p\n", 245, 8},
  };
  for (const auto& r : rows) {
    const auto video = dir / r.name;
    ASSERT_EQ(
        lumetra("render " + quote((dir / "in.wav").string()) + " -o " + quote(video.string()) + common + r.options)
            .status,
        0)
        << r.name;
    EXPECT_EQ(probe(video, "-select_streams v:0 -show_entries stream=profile,pix_fmt"), r.probe) << r.name;
    const auto decoded = dir / (std::string(r.name) + "-frames");
    fs::create_directory(decoded);
    // The decoded frames are numbered from 0, so each one has the same name as its lossless
    // counterpart.
    ASSERT_EQ(run("ffmpeg -v error -i " + quote(video.string()) + " -start_number 0 " +
                  quote((decoded / "%06d.png").string()))
                  .status,
              0);
    double lit = 0, red = 0, green = 0, blue = 0;
    int unlitRedBlue = 0;
    for (int n = 0; n < 10; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.png", n);
      int w = 0, h = 0;
      const auto want = readPng(dir / "lossless" / name, w, h);
      const auto got = readPng(decoded / name, w, h);
      ASSERT_TRUE(want && got) << r.name << " frame " << n;
      for (std::size_t i = 0; i < want->size(); ++i) {
        // Red sits in bits 16 to 23 of a pixel, green in bits 8 to 15 and blue in bits 0 to 7.
        const std::uint32_t p = (*got)[i];
        // Where the lossless frame is black, only the strongest red or blue in the decoded frame
        // is kept; colour bleeding off the lines would show there.
        if ((*want)[i] == 0) {
          unlitRedBlue = std::max<int>({unlitRedBlue, int(p >> 16 & 0xFF), int(p & 0xFF)});
          continue;
        }
        ++lit;
        red += p >> 16 & 0xFF;
        green += p >> 8 & 0xFF;
        blue += p & 0xFF;
      }
    }
    // The averages below divide by the lit count, so at least 1000 lit pixels must have been seen.
    ASSERT_GT(lit, 1000) << "the scope is drawn";
    // Full 4:4:4 chroma must keep the green at 245 or more with red and blue at 8 or less; 4:2:0
    // gets looser limits of 220 and 40.
    EXPECT_GE(green / lit, r.greenAtLeast) << r.name << ": the lines keep their green";
    EXPECT_LE(red / lit, r.redBlueAtMost) << r.name;
    EXPECT_LE(blue / lit, r.redBlueAtMost) << r.name;
    EXPECT_LE(unlitRedBlue, 24) << r.name << ": no magenta beside the lines";
  }
}

TEST(Cli, PluginsListsWhatWasRegistered) {
  const auto r = lumetra("plugins");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Lumetra Visualizer.bundle"), std::string::npos) << r.output;
  // Run from the build tree, the bundle comes from the build folder, the last place searched.
  const auto buildFolder = fs::weakly_canonical(fs::path(LUMETRA_BUNDLE_DIR).parent_path()).string();
  EXPECT_NE(r.output.find("found in: " + buildFolder + " (this build)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  " + buildFolder + "  (this build)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("visualizer \"LumetraPlugIn\" version 1.0.0 (final), creator 'hook'"), std::string::npos)
      << r.output;
  // The plugin's registration is printed field by field: its options as hex, the channels it takes
  // and the window sizes it accepts.
  EXPECT_NE(r.output.find("options 0x28, waveform channels 2, spectrum channels 2, window 64x64 to 32767x32767"),
            std::string::npos)
      << r.output;
  // A bundle from the fake-bundle folder that registers no visualizer: the listing fails with
  // status 1 and says why.
  const auto bad = lumetra("--plugin " + quote(std::string(LUMETRA_FAKE_BUNDLES) + "/Silent.bundle") + " plugins");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("not usable: bundle \"Silent.bundle\" registered no visualizer"), std::string::npos)
      << bad.output;
}

TEST(Cli, HelpAndVersion) {
  const auto help = lumetra("render --help");
  EXPECT_EQ(help.status, 0);
  // Raw output's byte order is written out in the help, as the raw checks above read it.
  EXPECT_NE(help.output.find("B, G, R, 0"), std::string::npos) << "the raw pixel format is stated";
  for (const char* said : {"FILE.webm (VP9 + Opus)", "FILE.mov (ProRes 4444 + PCM", "FILE.gif (looping", "--lossless",
                           "FFV1", "30000/1001", "59.94", "--crf", "--preset", "ultrafast", "placebo", "--background",
                           "transparent", "{name}", "INPUT ..."})
    EXPECT_NE(help.output.find(said), std::string::npos) << "render --help tells of " << said;
  EXPECT_NE(lumetra("demo --help").output.find("--fps RATE"), std::string::npos);
  for (const char* command : {"--help", "demo --help", "plugins --help"})
    EXPECT_EQ(lumetra(command).status, 0) << command;
  const auto version = lumetra("--version");
  EXPECT_EQ(version.status, 0);
  // LUMETRA_VERSION_TEXT is a string literal joined to the ones beside it, so the version line is
  // "lumetra ", the text and a newline.
  EXPECT_EQ(version.output, "lumetra " LUMETRA_VERSION_TEXT "\n");
}

// One failing command line: a name for the test, the arguments, the expected exit status, and a
// fragment that must appear in the one line printed.
struct BadCase {
  const char* name;
  std::string args;  // after the program; {in} is the good input, {dir} the scratch folder
  int status;
  const char* says;
};
// gtest prints a parameter with PrintTo, so a failure names the row rather than dumping its
// fields.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Every row runs in a fresh scratch folder holding in.wav and noise.mp3; a row's fragment needs
// only to appear somewhere in the line, so it can be a part of the message.
const BadCase kBad[] = {
    {"missing_input", "render {dir}/nothing.wav -o {dir}/out.mp4", 1, "no such file"},
    {"undecodable_input", "render {dir}/noise.mp3 -o {dir}/out.mp4", 1, "cannot be read as audio"},
    {"unknown_output_type", "render {in} -o {dir}/out.avi", 1, "unknown output type \".avi\""},
    {"unknown_format", "render {in} -o {dir}/out.mp4 --format yuv", 1, "unknown --format"},
    {"stdout_without_format", "render {in} -o -", 1, "needs --format rawvideo"},
    {"missing_folder", "render {in} -o {dir}/no/out.mp4", 1, "does not exist"},
    {"unwritable_place", "render {in} -o /proc/lumetra-test.mp4", 1, "cannot write"},
    {"zero_size", "render {in} -o {dir}/out.mp4 --size 0x0", 2, "cannot be drawn"},
    {"huge_size", "render {in} -o {dir}/out.mp4 --size 40000x100", 2, "cannot be drawn"},
    {"size_not_numbers", "render {in} -o {dir}/out.mp4 --size big", 2, "--size takes WIDTHxHEIGHT"},
    {"odd_size_for_h264", "render {in} -o {dir}/out.mp4 --size 321x240", 1,
     "even sizes from 64x64 to 16384x16384 (at most about 268 million pixels) work here"},
    {"odd_width_for_prores", "render {in} -o {dir}/out.mov --size 65x66", 1,
     "even widths, sizes from 64x64 to 32767x32767 (at most about 268 million pixels) work here"},
    {"volume_out_of_range", "play --volume 101", 2, "--volume 101 is out of range"},
    {"live_fps_out_of_range", "play --fps 0", 2, "--fps 0 is out of range"},
    {"tiny_size_suggests_a_valid_one", "render {in} -o {dir}/out.mp4 --size 1x1", 1, "give for example --size 64x64"},
    {"too_wide_for_h264", "render {in} -o {dir}/out.mp4 --size 20000x101", 1, "give for example --size 16384x100"},
    {"below_the_visualizers_minimum", "render {in} -o {dir}/out.png --size 32x32", 1, "draws from 64x64"},
    {"too_much_memory", "render {in} -o {dir}/out.png --size 32000x32000", 1, "more memory than this machine has"},
    {"zero_fps", "render {in} -o {dir}/out.mp4 --fps 0", 2, "--fps 0 is out of range"},
    {"fps_over_1000", "render {in} -o {dir}/out.mp4 --fps 1001/1", 2, "--fps 1001/1 is out of range"},
    {"fps_not_a_rate", "render {in} -o {dir}/out.mp4 --fps abc", 2, "--fps takes frames per second"},
    {"fps_zero_denominator", "demo --fps 1/0", 2, "--fps takes frames per second"},
    {"demo_play_fraction", "demo --play --fps 29.97", 2, "demo --play shows whole numbers"},
    {"bad_start", "render {in} -o {dir}/out.mp4 --start 1:75", 2, "--start takes seconds"},
    {"start_past_end", "render {in} -o {dir}/out.mp4 --start 5", 1, "past the end"},
    {"at_past_end", "render {in} -o {dir}/out.png --at 9", 1, "past the end"},
    {"zero_duration", "render {in} -o {dir}/out.mp4 --duration 0", 1, "--duration must be more than 0"},
    {"crf_out_of_range", "render {in} -o {dir}/out.mp4 --crf 52", 2, "--crf takes a number from 0 (best) to 51"},
    {"crf_not_a_number", "render {in} -o {dir}/out.mp4 --crf high", 2, "not \"high\""},
    {"unknown_preset", "render {in} -o {dir}/out.mp4 --preset fastest", 2,
     "--preset \"fastest\" is not one of x264's presets: ultrafast,"},
    {"crf_for_vp9", "render {in} -o {dir}/out.webm --crf 20", 1, "--crf sets x264's H.264 encoding"},
    {"preset_for_a_gif", "render {in} -o {dir}/out.gif --preset slow", 1, "is a GIF, which has its own"},
    {"transparent_h264", "render {in} -o {dir}/out.mp4 --background transparent", 1,
     "--background transparent needs an output with alpha"},
    {"transparent_raw", "render {in} -o {dir}/out.raw --format rawvideo --background transparent", 1,
     "is raw frames, which has none"},
    {"unknown_background", "render {in} -o {dir}/out.mov --background white", 2,
     "--background takes black or transparent"},
    {"lossless_mp4", "render {in} -o {dir}/out.mp4 --lossless", 1, "--lossless writes FFV1 video with FLAC sound"},
    {"gif_too_fast", "render {in} -o {dir}/out.gif --fps 59.94", 1, "too fast for a GIF; give at most 50"},
    {"too_wide_for_vp9", "render {in} -o {dir}/out.webm --size 20001x101", 1,
     "sizes from 64x64 to 16384x16384 (at most about 268 million pixels) work here"},
    {"missing_plugin", "--plugin {dir}/none.bundle render {in} -o {dir}/out.mp4", 1, "no such bundle or folder"},
    {"no_output", "render {in}", 2, "render needs -o OUTPUT"},
    {"no_input", "render", 2, "render needs a sound file"},
    {"no_command", "", 2, "no command given; the commands are render, demo, plugins, play and capture"},
    {"unknown_option", "render {in} -o {dir}/out.mp4 --colour red", 2, "unknown option --colour for render"},
    {"unknown_option_before_the_command", "--colour red render {in}", 2, "unknown option --colour;"},
    {"stray_argument", "plugins extra", 2, "unexpected argument \"extra\" for plugins"},
    {"several_inputs_one_output", "render {in} {in} -o {dir}/out.mp4", 1, "several inputs need an output each"},
    {"several_inputs_empty_output", "render {in} {in} -o ''", 1, "several inputs need an output each"},
    {"several_inputs_meet_in_one_output", "render {in} {dir}/other/in.mp3 -o {dir}/{name}.gif", 1,
     "other/in.mp3 would both be written to"},
    {"value_of_the_wrong_type", "play --fps abc", 2, "--fps takes a whole number, not \"abc\""},
    {"value_missing", "render {in} -o {dir}/out.mp4 --fps", 2,
     "--fps needs a frame rate (like 60, 29.97 or 30000/1001) after it"},
    {"help_for_an_unknown_command", "help paint", 2, "unknown command \"paint\""},
    {"at_for_a_video", "render {in} -o {dir}/out.mp4 --at 1", 1, "--at picks the moment of a .png still"},
    {"output_is_the_input", "render {dir}/noise.mp3 -o {dir}/noise.mp3 --format rawvideo", 1, "is the input itself"},
    {"unknown_command", "paint {in}", 2, "paint"},
};

// The fixture adds nothing; it exists so TEST_P can take each BadCase as its parameter.
class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneLineStatusAndNoFile) {
  const auto& c = GetParam();
  ScratchDir dir;
  // Each run starts with the good input and an undecodable noise.mp3, the two files the last check
  // expects to find and nothing more.
  makeInput(dir / "in.wav");
  std::ofstream(dir / "noise.mp3") << "not a sound";
  std::string args = c.args;
  // Every {dir} and {in} is replaced, quoted, since some rows use them more than once; a quoted
  // folder followed by "/out.mp4" stays one shell word, and {name} is left for the program.
  for (std::size_t at; (at = args.find("{dir}")) != std::string::npos;) args.replace(at, 5, quote(dir.path().string()));
  for (std::size_t at; (at = args.find("{in}")) != std::string::npos;)
    args.replace(at, 4, quote((dir / "in.wav").string()));
  const auto r = lumetra(args);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  // Usage errors (2) and failures (1) alike: one line that starts with the program's name.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_EQ(r.output.rfind("lumetra: ", 0), 0u) << r.output;
  // Only the two prepared files remain: a failed run leaves no partial output behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "noise.mp3"})) << "nothing left behind";
  // The row that writes into /proc must also leave nothing there.
  EXPECT_FALSE(fs::exists("/proc/lumetra-test.mp4"));
}

// Each instance is named after its row's name field, which gtest requires to be letters, digits
// and underscores and unique across the table.
INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(kBad),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
