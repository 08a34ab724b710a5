// The one harness for the library's randomized and per-path tests.
//
// Paths. The library stores the same pixels on several paths: the plain paths (what
// LUMETRA_GENERIC=1 forces), and the fast paths without vectors and at each vector level up to
// the one the library picked for this processor. LibraryPaths() lists them, OnPath puts the
// library on one for as long as it lives, and OnEveryPath(body) runs body once on each, naming
// the path in every failure. Under LUMETRA_GENERIC=1 the library picks no vectors, so the walk
// is the plain path and the fast path without vectors.
//
// Cases. RunCases(count, body) runs cases 0 .. count - 1, each on every path. Case n draws all
// it needs from a generator seeded with n (CaseRng: the same numbers on every build, so a case
// number names the same case on the 32- and the 64-bit build), afresh on each path, so that
// every path runs the same case. The body writes what it drew (maps, calls) to the case's log
// and compares maps with Case::compare, which reports the first differing pixel with the pixels
// around it in both images. A failing case is reported with its number, its path, its log, what
// differs and the command that reruns it alone: LUMETRA_CASE=n <program> --gtest_filter=<test>,
// which runs only case n and prints its log and result on each path.
#ifndef LUMETRA_TESTS_QDMP_CASES_H
#define LUMETRA_TESTS_QDMP_CASES_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "guarded.h"
#include "qdmp_p.h"
#include "reference.h"

namespace lumetra::test {

// ---- Paths ------------------------------------------------------------------------------

struct LibraryPath {
  bool plain;
  int level;
  const char* name;
};

inline std::vector<LibraryPath> LibraryPaths() {
  static const int picked = gVectorLevel;  // as the library found it, before any test lowers it
  std::vector<LibraryPath> paths = {{true, kVectorNone, "plain path"},
                                    {false, kVectorNone, "fast path without vectors"}};
  if (picked >= kVectorSse2) paths.push_back({false, kVectorSse2, "fast path with SSE2"});
  if (picked >= kVectorAvx2) paths.push_back({false, kVectorAvx2, "fast path with AVX2"});
  return paths;
}

// Puts the library on a path for as long as it lives, then back on the one it was on.
class OnPath {
 public:
  explicit OnPath(const LibraryPath& path) : plain_(gPlainPaths), level_(gVectorLevel) {
    gPlainPaths = path.plain;
    SetVectorLevel(path.level);
  }
  ~OnPath() {
    gPlainPaths = plain_;
    SetVectorLevel(level_);
  }
  OnPath(const OnPath&) = delete;
  OnPath& operator=(const OnPath&) = delete;

 private:
  bool plain_;
  int level_;
};

// Runs body(path) on every path; a failure inside names the path.
template <typename Body>
void OnEveryPath(Body body) {
  for (const LibraryPath& path : LibraryPaths()) {
    SCOPED_TRACE(path.name);
    const OnPath on(path);
    body(path);
  }
}

// ---- Cases ------------------------------------------------------------------------------

// splitmix64: small, and the same sequence on every build and standard library.
class CaseRng {
 public:
  explicit CaseRng(uint64_t seed) : state_(seed) {}
  uint32_t operator()() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // lo .. hi, both included.
  int range(int lo, int hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int>(lo + static_cast<int64_t>((*this)() % span));
  }
  // True p times in 100.
  bool percent(int p) { return (*this)() % 100 < static_cast<uint32_t>(p); }

 private:
  uint64_t state_;
};

// A map of the given depth and size whose bounds start at (top, left), with 0 to 7 bytes of
// padding after each row, every pixel random.
inline std::unique_ptr<GuardedPixMap> RandomMap(CaseRng& rng, int depth, int top, int left, int width, int height) {
  const Rect bounds = {static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + height),
                       static_cast<SInt16>(left + width)};
  auto map = std::make_unique<GuardedPixMap>(depth, bounds, width * (depth / 8) + rng.range(0, 7));
  for (int v = top; v < top + height; ++v)
    for (int h = left; h < left + width; ++h) map->set(h, v, rng());
  return map;
}

// One case on one path.
class Case {
 public:
  Case(int number, const LibraryPath& path) : rng(static_cast<uint64_t>(number)), number_(number), path_(path) {}

  int number() const { return number_; }
  const LibraryPath& path() const { return path_; }

  CaseRng rng;             // seeded with the case number
  std::ostringstream log;  // what the case drew and did: shown when it fails or runs alone

  // Records a difference unless the map and the model agree on every pixel and the map's
  // padding is untouched. what names the map when a case compares several.
  void compare(const GuardedPixMap& real, const ref::Image& model, const std::string& what = "") {
    if (const auto difference = ref::FirstDifference(real, model))
      fail(what.empty() ? *difference : what + ": " + *difference);
  }
  void fail(const std::string& problem) {
    problems_ += problem;
    if (problems_.empty() || problems_.back() != '\n') problems_ += '\n';
  }
  bool failed() const { return !problems_.empty(); }
  const std::string& problems() const { return problems_; }

 private:
  int number_;
  LibraryPath path_;
  std::string problems_;
};

// The case LUMETRA_CASE names, if any.
inline std::optional<int> OnlyCase() {
  const char* s = std::getenv("LUMETRA_CASE");
  if (!s || !*s) return std::nullopt;
  return std::atoi(s);
}

// The command that reruns case n of the running test alone.
inline std::string RerunCommand(int n) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const char* generic = std::getenv("LUMETRA_GENERIC");
  std::string command = generic && std::strcmp(generic, "1") == 0 ? "LUMETRA_GENERIC=1 " : "";
  command += "LUMETRA_CASE=" + std::to_string(n) + " " + program_invocation_short_name;
  if (test) command += std::string(" --gtest_filter=") + test->test_suite_name() + "." + test->name();
  return command;
}

// Which paths RunCases walks: every path, or only the one the library is on, for functions that
// have a single implementation (the colour conversions), where the walk would repeat itself.
enum class Walk { kEveryPath, kLibraryPathOnly };

// How many checks of gtest have failed so far in the running test.
inline int FailedChecks() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return 0;
  const testing::TestResult* result = test->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

// Runs cases 0 .. count - 1 (or only the one LUMETRA_CASE names) through body(Case&), each on
// every path, and stops after a few failing cases. A case fails on what it reports through
// Case::fail or Case::compare, and on checks of gtest that fail inside the body; it is reported
// on the first path it fails on.
template <typename Body>
void RunCases(int count, Body body, Walk walk = Walk::kEveryPath) {
  constexpr int kMaxFailingCases = 3;
  const std::optional<int> only = OnlyCase();
  const std::vector<LibraryPath> paths =
      walk == Walk::kEveryPath ? LibraryPaths()
                               : std::vector<LibraryPath>{{gPlainPaths, gVectorLevel, "library's own path"}};
  const int first = only ? *only : 0, end = only ? *only + 1 : count;
  int failures = 0;
  for (int n = first; n < end && failures < kMaxFailingCases; ++n) {
    for (const LibraryPath& path : paths) {
      const OnPath on(path);
      Case c(n, path);
      const int failedBefore = FailedChecks();
      body(c);
      const bool checkFailed = FailedChecks() > failedBefore;
      if (only)
        std::cout << "case " << n << ", " << path.name << ":\n"
                  << c.log.str() << (c.failed() || checkFailed ? c.problems() : "same as the model\n") << "\n";
      if (c.failed() || checkFailed) {
        ADD_FAILURE() << "case " << n << " fails on the " << path.name << (checkFailed ? " (see above)" : "") << "\n"
                      << c.log.str() << c.problems() << "rerun alone: " << RerunCommand(n);
        ++failures;
        break;
      }
    }
  }
}

}  // namespace lumetra::test

#endif
