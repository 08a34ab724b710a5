// The run fill behind scans, filled rectangles and disc rows, on every path of the library
// (cases.h; the plain path fills as the fast path without vectors does): every length up to a few vectors, lengths
// around the points where the string store takes over and where long fills choose their way, every start offset within
// a cache line, and no byte outside the run touched (the run ends at a guard page).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "guarded.h"
#include "qdmp_p.h"

namespace {

using lumetra::test::GuardedBuffer;
using lumetra::test::LibraryPath;
using lumetra::test::OnEveryPath;

// Fills n bytes at offset `at` of the buffer (which it first sets to 0xEE throughout), the way
// FillBytes chooses or the given one, and says what is wrong, if anything.
std::string FillAndCheck(const GuardedBuffer& buffer, size_t at, size_t n, UInt32 pattern,
                         const LongFill* way = nullptr) {
  std::memset(buffer.data(), 0xEE, buffer.size());
  UInt8* p = buffer.data() + at;
  if (way) FillBytesBy(p, n, pattern, *way);
  else FillBytes(p, n, pattern);
  UInt8 bytes[4];
  std::memcpy(bytes, &pattern, 4);
  for (size_t i = 0; i < buffer.size(); ++i) {
    const bool inRun = i >= at && i < at + n;
    if (inRun && buffer.data()[i] != bytes[(i - at) & 3]) return "run byte " + std::to_string(i - at) + " is wrong";
    if (!inRun && buffer.data()[i] != 0xEE) return "byte " + std::to_string(i) + " outside the run was written";
  }
  return "";
}

// Every start offset within a cache line (and a little more) for one length; the last offset
// puts the run's end against the guard page.
void AllOffsets(size_t n, UInt32 pattern) {
  constexpr size_t kOffsets = 68;
  GuardedBuffer buffer(kOffsets - 1 + n);
  for (size_t at = 0; at < kOffsets; ++at)
    ASSERT_EQ(FillAndCheck(buffer, at, n, pattern), "") << "offset " << at << ", length " << n;
}

TEST(Runs, EveryLengthAndOffsetStoresThePatternAndNothingElse) {
  // Patterns of a 32-bit value, a 16-bit value replicated, and one with a single differing
  // byte (not all bytes equal, so the vector paths run, not memset).
  const UInt32 patterns[] = {0x00336699u, 0x1A5B1A5Bu, 0x99999998u};
  const size_t longLengths[] = {4032, 4095, 4096, 4097, 4100, 4159, 8191, 12345};
  OnEveryPath([&](const LibraryPath&) {
    for (UInt32 pattern : patterns) {
      for (size_t n = 0; n <= 200; ++n) AllOffsets(n, pattern);
      for (size_t n : longLengths) AllOffsets(n, pattern);
    }
  });
}

// Around the length where long fills start to choose their way, at a few start offsets: each
// way and the chosen one, on every path, multi-byte patterns and single bytes.
TEST(Runs, FillsAroundTheLongRunLength) {
  const size_t lengths[] = {kLongFill - 1, kLongFill, kLongFill + 1, kLongFill + 4097};
  const size_t offsets[] = {0, 1, 2, 3, 31, 63, 67};
  const LongFill store = LongFill::kStringStore, loop = LongFill::kVectorLoop;
  const LongFill* ways[] = {&store, &loop, nullptr};
  GuardedBuffer buffer(67 + kLongFill + 4097);
  OnEveryPath([&](const LibraryPath&) {
    for (const LongFill* way : ways)
      for (UInt32 pattern : {0x00336699u, 0x99999998u, 0x00000000u, 0x5A5A5A5Au})
        for (size_t n : lengths)
          for (size_t at : offsets)
            ASSERT_EQ(FillAndCheck(buffer, at, n, pattern, way), "")
                << "way " << (way ? int(*way) : -1) << ", offset " << at << ", length " << n;
  });
}

// The chooser, fed with times: it tries both ways first, then takes the cheaper one and tries
// the other once in kTryEvery; it turns when the costs turn, and one slow fill of the cheaper
// way (the thread taken off the processor) does not turn it for long.
class LongFills : public ::testing::Test {
 protected:
  static constexpr size_t kBytes = size_t{8} << 20;
  // Runs `fills` fills, each way taking the given nanoseconds; answers how many took the loop.
  int Run(int fills, UInt64 storeNs, UInt64 loopNs) {
    int loops = 0;
    for (int i = 0; i < fills; ++i) {
      const LongFill way = chooser.pick();
      loops += way == LongFill::kVectorLoop;
      chooser.note(way, way == LongFill::kStringStore ? storeNs : loopNs, kBytes);
    }
    return loops;
  }
  LongFillChooser chooser;
};

TEST_F(LongFills, TriesBothWaysThenKeepsToTheCheaperAndLooksAtTheOther) {
  const LongFill first = chooser.pick();
  chooser.note(first, 100000, kBytes);
  const LongFill second = chooser.pick();
  EXPECT_NE(first, second);
  chooser.note(second, 100000, kBytes);

  constexpr int kFills = 64 * LongFillChooser::kTryEvery;
  // The string store at 84 us (100 GB/s), the loop at 100 us: one loop in kTryEvery.
  const int tries = kFills / LongFillChooser::kTryEvery;
  const int loops = Run(kFills, 84000, 100000);
  EXPECT_GE(loops, tries - 1);
  EXPECT_LE(loops, tries + 1);
  // The string store falls to 210 us (40 GB/s): within a few fills everything takes the loop
  // but one in kTryEvery.
  EXPECT_GE(Run(kFills, 210000, 100000), kFills - tries - 8);
  // And back again at the next try of the string store.
  EXPECT_LE(Run(kFills, 84000, 100000), LongFillChooser::kTryEvery + tries + 1);
}

TEST_F(LongFills, OneSlowFillDoesNotTurnTheChoiceForLong) {
  Run(LongFillChooser::kTryEvery, 84000, 100000);
  // One fill of the string store took 50 ms (a time slice elsewhere), then it is fast again.
  chooser.note(LongFill::kStringStore, 50000000, kBytes);
  EXPECT_LE(Run(LongFillChooser::kTryEvery, 84000, 100000), 1);
}

TEST_F(LongFills, AZeroTimeCountsAsTimed) {
  // A coarse clock may say 0: the way is timed, and the other one is tried next.
  const LongFill first = chooser.pick();
  chooser.note(first, 0, kBytes);
  EXPECT_NE(chooser.pick(), first);
}

TEST(Runs, ASingleByteValueFillsLikeMemset) {
  for (UInt32 pattern : {0x00000000u, 0xFFFFFFFFu, 0x5A5A5A5Au})
    for (size_t n : {size_t{0}, size_t{1}, size_t{33}, size_t{5000}}) AllOffsets(n, pattern);
}

}  // namespace
