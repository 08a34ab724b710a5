// The one rule for what the command line gives: frame rates as exact fractions, with the NTSC
// names (29.97, 59.94, 23.976) read as editors read them, and every refusal.
#include "commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

using namespace lumetra;

namespace {

struct RateCase {
  const char* name;
  std::string text;
  std::int64_t num, den;  // 0/0: refused
  const char* says;       // for a refusal, part of the message
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

const RateCase kRates[] = {
    {"whole", "60", 60, 1, ""},
    {"one", "1", 1, 1, ""},
    {"most", "1000", 1000, 1, ""},
    {"ntsc_59_94", "59.94", 60000, 1001, ""},
    {"ntsc_29_97", "29.97", 30000, 1001, ""},
    {"ntsc_23_976", "23.976", 24000, 1001, ""},
    {"ntsc_23_98", "23.98", 24000, 1001, ""},
    {"ntsc_119_88", "119.88", 120000, 1001, ""},
    {"ntsc_47_952", "47.952", 48000, 1001, ""},
    {"ntsc_as_a_fraction", "30000/1001", 30000, 1001, ""},
    {"decimal_half", "12.5", 25, 2, ""},
    {"decimal_quarter", "7.25", 29, 4, ""},
    {"decimal_below_one", "0.5", 1, 2, ""},
    {"one_place_is_as_written", "59.9", 599, 10, ""},
    {"whole_decimal_is_whole", "24.00", 24, 1, ""},
    {"near_ntsc_but_not", "29.976", 3747, 125, ""},
    {"fraction_reduced", "120/2", 60, 1, ""},
    {"fraction_below_one", "1/3", 1, 3, ""},
    {"fraction_at_the_top", "1000000/1000", 1000, 1, ""},
    {"zero", "0", 0, 0, "out of range"},
    {"zero_decimal", "0.00", 0, 0, "out of range"},
    {"over_the_top", "1001/1", 0, 0, "out of range"},
    {"over_as_a_decimal", "1000.5", 0, 0, "out of range"},
    {"zero_denominator", "1/0", 0, 0, "--fps takes frames per second"},
    {"letters", "abc", 0, 0, "not \"abc\""},
    {"negative", "-30", 0, 0, "--fps takes frames per second"},
    {"exponent", "6e1", 0, 0, "--fps takes frames per second"},
    {"two_points", "29.97.1", 0, 0, "--fps takes frames per second"},
    {"trailing_point", "30.", 0, 0, "--fps takes frames per second"},
    {"empty", "", 0, 0, "--fps takes frames per second"},
    {"spaces", " 60", 0, 0, "--fps takes frames per second"},
    {"decimal_fraction", "59.94/2", 0, 0, "--fps takes frames per second"},
    {"too_fine", "1/1000001", 0, 0, "too fine a fraction"},
    {"too_many_digits", "1234567890123456", 0, 0, "--fps takes frames per second"},
};

class RateTable : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTable, ExactFractionOrOneLine) {
  const auto& c = GetParam();
  FrameRate rate{7, 3};
  const std::string problem = rateProblem(c.text, rate);
  if (c.num == 0) {
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(rate, (FrameRate{7, 3})) << "left alone";
  } else {
    EXPECT_EQ(problem, "");
    EXPECT_EQ(rate.num, c.num);
    EXPECT_EQ(rate.den, c.den);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, RateTable, ::testing::ValuesIn(kRates),
                         [](const auto& i) { return std::string(i.param.name); });

// Every NTSC rate up to 1000: N x 1000/1001 written to two and to three places reads back as
// exactly N x 1000/1001, and N itself written with places reads back as N. (Near 0 and 1000, two
// places round N x 1000/1001 to a whole number, which is then that number.)
TEST(Options, EveryNtscRateReadsBackExactly) {
  for (std::int64_t n = 1; n <= 1000; ++n) {
    for (int places : {2, 3}) {
      char whole[32], ntsc[32];
      std::snprintf(whole, sizeof whole, "%lld.%0*d", static_cast<long long>(n), places, 0);
      std::snprintf(ntsc, sizeof ntsc, "%.*f", places, static_cast<double>(n) * 1000.0 / 1001.0);
      EXPECT_EQ(parseRate(whole), (FrameRate{n, 1})) << whole;
      if (std::string(ntsc).ends_with(places == 2 ? ".00" : ".000")) continue;
      const std::int64_t g = std::gcd(n, std::int64_t{1001});
      EXPECT_EQ(parseRate(ntsc), (FrameRate{n * 1000 / g, 1001 / g})) << ntsc;
    }
  }
}

// --crf and --speed set their value only when they take it: the settings file's rows hand them
// the job's own settings.
TEST(Options, CrfAndSpeedSetNothingWhenTheyRefuse) {
  double crf = 7;
  EXPECT_EQ(crfProblem("18.5", crf), "");
  EXPECT_EQ(crf, 18.5);
  for (const char* refused : {"abc", "52", "-1", "1e1", ""}) {
    EXPECT_NE(crfProblem(refused, crf), "") << refused;
    EXPECT_EQ(crf, 18.5) << refused;
  }
  Speed speed = Speed::Small;
  EXPECT_EQ(speedProblem("fast", speed), "");
  EXPECT_EQ(speed, Speed::Fast);
  EXPECT_NE(speedProblem("quick", speed), "");
  EXPECT_EQ(speed, Speed::Fast);
}

// The live commands' --volume: a percent, one line naming the value when out of range.
TEST(Options, VolumeIsAPercent) {
  struct Row {
    int volume;
    const char* problem;
  };
  const Row rows[] = {
      {0, ""},
      {55, ""},
      {100, ""},
      {-1, "--volume -1 is out of range; give a whole number from 0 to 100"},
      {101, "--volume 101 is out of range; give a whole number from 0 to 100"},
  };
  for (const Row& r : rows) EXPECT_EQ(volumeProblem(r.volume), r.problem) << r.volume;
}

}  // namespace
