// Damaged audio files through the player's decoder, found by fuzzing and kept as regression
// tests: a header may claim any sample rate, and a claim no sound file makes must end in one
// clear error at once, not in a resampler that works for half a minute on a gigabyte; a header
// may claim a block of any size, and a claim no sound file needs must end in one clear error
// without the memory being taken; and a stream may change its channels from one frame to the
// next.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "hosttest.h"

namespace {

// A mono 8-bit WAV file of `samples` samples that says it plays `rate` samples a second, with
// `chunk` (whole, header and all) between its format and its sound.
std::string WavBytes(std::uint32_t rate, std::uint32_t samples, const std::string& chunk = {}) {
  std::string bytes;
  auto put32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
  bytes += "RIFF";
  put32(0);  // patched below
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // one channel
  put32(rate);
  put32(rate);  // bytes a second
  put16(1);
  put16(8);
  bytes += chunk;
  bytes += "data";
  put32(samples);
  for (std::uint32_t i = 0; i < samples; ++i) bytes += static_cast<char>(0x80 + (i % 64) - 32);
  const auto riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
  std::memcpy(&bytes[4], &riffSize, 4);
  return bytes;
}

void WriteWav(const std::filesystem::path& file, std::uint32_t rate, std::uint32_t samples) {
  std::ofstream(file, std::ios::binary) << WavBytes(rate, samples);
}

struct Row {
  const char* name;
  std::uint32_t rate;
  bool decodes;
};

const Row kRows[] = {
    {"520 MHz, from a damaged header the fuzzer made", 520110144, false},
    {"just above the fastest sound files", 768001, false},
    {"the fastest sound files", 768000, true},
    {"the usual", 44100, true},
    {"the slowest sound files", 1000, true},
    {"just below the slowest", 999, false},
    {"1 Hz, from a damaged header the fuzzer made", 1, false},
};

class DamagedRateTest : public ::testing::TestWithParam<Row> {};

TEST_P(DamagedRateTest, ClaimsNoSoundFileMakesAreOneClearError) {
  const Row& row = GetParam();
  hosttest::ScratchDir dir;
  const auto file = dir / "sound.wav";
  WriteWav(file, row.rate, 1200);
  if (!row.decodes) {
    try {
      lumetra::AudioDecoder decoder(file);
      FAIL() << "a file of " << row.rate << " Hz was opened";
    } catch (const lumetra::HostError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_NE(message.find("samples a second"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    return;
  }
  lumetra::AudioDecoder decoder(file);
  std::vector<std::int16_t> pairs(2 * 4096);
  std::int64_t total = 0;
  while (const std::size_t got = decoder.read(pairs)) total += static_cast<std::int64_t>(got);
  // 1200 samples at the file's rate, brought to 44.1 kHz (the resampler may round at the ends).
  const double expected = 1200.0 * lumetra::kSampleRate / row.rate;
  EXPECT_NEAR(static_cast<double>(total), expected, expected * 0.02 + 64);
}

INSTANTIATE_TEST_SUITE_P(Rates, DamagedRateTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return "rate_" + std::to_string(info.param.rate); });

std::string Le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

struct ClaimRow {
  const char* id;  // the case's name
  const char* name;
  std::string chunk;
  const char* says;  // what the one line of error says
};

// Headers that claim blocks far larger than the file. FFmpeg's demuxer allocates a claimed
// size before reading it: the INFO tag below (the fuzzer's find, its damaged rate mended) had
// it allocate and zero 1.9 GB for a moment, more than the fuzzer allows. Now such claims are
// refused, and the process's peak stays far below them.
const ClaimRow kClaims[] = {
    {"info_tag", "an INFO list of 2 GB whose second tag claims 1.9 GB",
     "LIST" + Le32(0x8000001a) + "INFOISFT" + Le32(14) + std::string("Lavf59.27.100\0", 14) + "data" + Le32(0x708ca890),
     // The demuxer passes over the INFO list it cannot hold, then finds no sound.
     "cannot be read as audio"},
    {"bext_history", "a broadcast extension whose coding history claims 1.8 GB",
     "bext" + Le32(0x70000000) + std::string(602, '\0'), "damaged"},
};

class DamagedClaimTest : public ::testing::TestWithParam<ClaimRow> {};

TEST_P(DamagedClaimTest, IsOneClearErrorWithoutTakingTheMemory) {
  const ClaimRow& row = GetParam();
  hosttest::ScratchDir dir;
  const auto file = dir / "sound.wav";
  std::ofstream(file, std::ios::binary) << WavBytes(44100, 8, row.chunk);
  try {
    lumetra::AudioDecoder decoder(file);
    std::vector<std::int16_t> pairs(2 * 4096);
    while (decoder.read(pairs) != 0) {}
    FAIL() << row.name << ": the damaged file was decoded to the end";
  } catch (const lumetra::HostError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find(row.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << row.name << ": peak resident kilobytes";
}

INSTANTIATE_TEST_SUITE_P(Claims, DamagedClaimTest, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.id); });

// Stereo frames, then mono ones, in one MP3 stream (two files end to end, as a damaged or
// concatenated file has them). The mono frames once reached a resampler made for two channels,
// which read a second plane that they do not have and crashed; now both halves are heard.
TEST(ChangingStream, ChannelsThatChangeMidStreamAreConverted) {
  hosttest::ScratchDir dir;
  ASSERT_TRUE(hosttest::makeSound(dir / "stereo.mp3", "sine=frequency=440:sample_rate=44100:duration=0.5",
                                  "-ac 2 -c:a libmp3lame -b:a 64k"));
  ASSERT_TRUE(hosttest::makeSound(dir / "mono.mp3", "sine=frequency=660:sample_rate=44100:duration=0.5",
                                  "-ac 1 -c:a libmp3lame -b:a 64k"));
  const auto file = dir / "both.mp3";
  {
    std::ofstream out(file, std::ios::binary);
    for (const char* part : {"stereo.mp3", "mono.mp3"}) out << std::ifstream(dir / part, std::ios::binary).rdbuf();
  }
  lumetra::AudioDecoder decoder(file);
  std::vector<std::int16_t> pairs(2 * 4096);
  std::int64_t total = 0, loudLeft = 0;
  while (const std::size_t got = decoder.read(pairs)) {
    for (std::size_t i = 0; i < got; ++i) loudLeft += std::abs(pairs[2 * i]) > 1000;
    total += static_cast<std::int64_t>(got);
  }
  // About a second of sound, and the sines are heard in both halves (not only the first).
  EXPECT_GT(total, 40000);
  EXPECT_GT(loudLeft, 30000);
}

}  // namespace
