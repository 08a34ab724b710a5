// Randomized comparison of the library against the plain reference model.
//
// Case n of a family is built from seed n: a map of a random depth (8, 16 or 32), random bounds
// (at the origin, near it, or far out), padded or odd row bytes, a random colour table at 8 bits
// (sometimes none, sometimes without entries), random contents; then a few random calls with
// coordinates near the edges, inside, anywhere, and at the extremes (so lines of more than 32767
// steps are common). Every pixel and every padding byte is compared with the model afterwards,
// on every path of the library (cases.h).
//
// On a mismatch the case number, the calls and the first differing pixel are printed. To rerun
// one case and see what it does: LUMETRA_CASE=n qdmp_random_test --gtest_filter=Random.Lines
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cases.h"
#include "qdmp_p.h"
#include "reference.h"

namespace {

using lumetra::ref::Image;
using lumetra::ref::OwnedTable;
using lumetra::ref::Table;
using lumetra::test::Case;
using lumetra::test::CaseRng;
using lumetra::test::GuardedPixMap;
using lumetra::test::RunCases;

SInt16 Clamp16(long long x) { return static_cast<SInt16>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

struct Fixture {
  int depth = 32;
  std::optional<Table> table;
  std::unique_ptr<OwnedTable> owned;
  std::unique_ptr<GuardedPixMap> map;
  std::unique_ptr<Image> model;

  PixMapHandle pm() const { return map->handle(); }
  const Rect& bounds() const { return map->bounds(); }
};

// One axis of the bounds: at 0, near 0, or anywhere the extent still fits in 16 bits.
SInt16 Origin(CaseRng& rng, int extent) {
  switch (rng.range(0, 2)) {
    case 0: return 0;
    case 1: return static_cast<SInt16>(rng.range(-200, 200));
    default: return static_cast<SInt16>(rng.range(-32768, 32767 - extent));
  }
}

std::unique_ptr<Fixture> MakeFixture(CaseRng& rng, std::ostream& log) {
  auto f = std::make_unique<Fixture>();
  static const int kDepths[] = {8, 16, 32};
  f->depth = kDepths[rng.range(0, 2)];
  const int width = rng.range(1, 48);
  const int height = rng.range(1, 40);
  const SInt16 left = Origin(rng, width);
  const SInt16 top = Origin(rng, height);
  const Rect bounds = {top, left, static_cast<SInt16>(top + height), static_cast<SInt16>(left + width)};
  const int minimal = width * f->depth / 8;
  const int rowBytes = rng.percent(60) ? minimal + rng.range(1, 17) : minimal;
  if (f->depth == 8) {
    const int kind = rng.range(0, 19);
    if (kind >= 2) {
      Table entries(static_cast<size_t>(rng.range(1, 256)));
      const bool fewValues = rng.percent(30);  // ties become common
      for (RGBColor& e : entries) {
        auto component = [&] { return static_cast<UInt16>(fewValues ? rng.range(0, 3) * 21845 : rng()); };
        e = RGBColor{component(), component(), component()};
      }
      f->table = entries;
    } else if (kind == 1) {
      f->table = Table{};  // a table without entries
    }
    if (f->table) f->owned = std::make_unique<OwnedTable>(*f->table);
  }
  f->map = std::make_unique<GuardedPixMap>(f->depth, bounds, rowBytes, f->owned ? f->owned->handle() : nullptr);
  if (rng.percent(50)) {
    for (int v = bounds.top; v < bounds.bottom; ++v)
      for (int h = bounds.left; h < bounds.right; ++h) f->map->set(h, v, rng());
  }
  f->model = std::make_unique<Image>(lumetra::ref::ModelOf(*f->map, f->table));
  log << "map: " << f->depth << " bits, bounds (top " << bounds.top << ", left " << bounds.left << ", bottom "
      << bounds.bottom << ", right " << bounds.right << "), row bytes " << rowBytes << ", table "
      << (f->table ? std::to_string(f->table->size()) + " entries" : std::string("none")) << "\n";
  return f;
}

// A coordinate on the axis [lo, hi): near the edges, inside, anywhere, or at an extreme.
SInt16 Coordinate(CaseRng& rng, int lo, int hi) {
  const int r = rng.range(0, 99);
  if (r < 40) return Clamp16(rng.range(lo - 6, hi + 5));
  if (r < 60) return Clamp16(rng.range(lo, hi - 1));
  if (r < 85) return static_cast<SInt16>(rng.range(-32768, 32767));
  static const long long kExtremes[] = {-32768, 32767, -32767, 32766};
  return static_cast<SInt16>(kExtremes[rng.range(0, 3)]);
}
SInt16 H(CaseRng& rng, const Fixture& f) { return Coordinate(rng, f.bounds().left, f.bounds().right); }
SInt16 V(CaseRng& rng, const Fixture& f) { return Coordinate(rng, f.bounds().top, f.bounds().bottom); }

UInt32 Value(CaseRng& rng) { return rng(); }
RGBColor Color(CaseRng& rng) { return RGBColor{UInt16(rng()), UInt16(rng()), UInt16(rng())}; }

// Mostly the map's own depth, sometimes another (the worker must then do nothing).
int WorkerDepth(CaseRng& rng, const Fixture& f) {
  if (!rng.percent(10)) return f.depth;
  return f.depth == 32 ? 8 : f.depth * 2;
}

std::string Describe(RGBColor c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

// Runs count cases of one family on every path. op makes the calls on the fixture and its
// model, logs them, and reports any result that differed (getters) through the case; every
// pixel is compared afterwards.
template <typename Op>
void RunFamily(int count, Op op) {
  RunCases(count, [&](Case& c) {
    std::unique_ptr<Fixture> f = MakeFixture(c.rng, c.log);
    op(c.rng, *f, c);
    c.compare(*f->map, *f->model);
  });
}

TEST(Random, Lines) {
  RunFamily(3000, [](CaseRng& rng, Fixture& f, Case& run) {
    const int calls = rng.range(1, 3);
    for (int i = 0; i < calls; ++i) {
      const SInt16 h0 = H(rng, f), v0 = V(rng, f), h1 = H(rng, f), v1 = V(rng, f);
      const Point p0 = {v0, h0}, p1 = {v1, h1};
      const int kind = rng.range(0, 9);
      if (kind < 2) {
        const RGBColor c = Color(rng);
        run.log << (kind == 0 ? "QDMP_Draw_Line" : "QDMP_Draw_LineP");
        run.log << "(" << h0 << ", " << v0 << ", " << h1 << ", " << v1 << ", " << Describe(c) << ")\n";
        if (kind == 0) QDMP_Draw_Line(f.pm(), h0, v0, h1, v1, &c);
        else QDMP_Draw_LineP(f.pm(), p0, p1, &c);
        lumetra::ref::LineColor(*f.model, h0, v0, h1, v1, c);
        continue;
      }
      const int depth = WorkerDepth(rng, f);
      const bool point = kind == 2;
      const UInt32 value = Value(rng);
      run.log << "QDMP_Draw_Line" << (point ? "P" : "") << depth << "(" << h0 << ", " << v0 << ", " << h1 << ", " << v1
              << ", 0x" << std::hex << value << std::dec << ")\n";
      switch (depth) {
        case 8:
          point ? QDMP_Draw_LineP8(f.pm(), p0, p1, UInt8(value))
                : QDMP_Draw_Line8(f.pm(), h0, v0, h1, v1, UInt8(value));
          break;
        case 16:
          point ? QDMP_Draw_LineP16(f.pm(), p0, p1, UInt16(value))
                : QDMP_Draw_Line16(f.pm(), h0, v0, h1, v1, UInt16(value));
          break;
        default:
          point ? QDMP_Draw_LineP32(f.pm(), p0, p1, value) : QDMP_Draw_Line32(f.pm(), h0, v0, h1, v1, value);
          break;
      }
      lumetra::ref::Line(*f.model, depth, h0, v0, h1, v1, value);
    }
  });
}

TEST(Random, Scans) {
  RunFamily(2000, [](CaseRng& rng, Fixture& f, Case& run) {
    const int calls = rng.range(1, 4);
    for (int i = 0; i < calls; ++i) {
      const SInt16 v = V(rng, f), h1 = H(rng, f), h2 = H(rng, f);
      const int depth = WorkerDepth(rng, f);
      const UInt32 value = Value(rng);
      run.log << "Draw_Scan" << depth << "(" << v << ", " << h1 << ", " << h2 << ", 0x" << std::hex << value << std::dec
              << ")\n";
      switch (depth) {
        case 8: Draw_Scan8(f.pm(), v, h1, h2, UInt8(value)); break;
        case 16: Draw_Scan16(f.pm(), v, h1, h2, UInt16(value)); break;
        default: Draw_Scan32(f.pm(), v, h1, h2, value); break;
      }
      lumetra::ref::Scan(*f.model, depth, v, h1, h2, value);
    }
  });
}

TEST(Random, FilledRects) {
  RunFamily(2000, [](CaseRng& rng, Fixture& f, Case& run) {
    const int calls = rng.range(1, 3);
    for (int i = 0; i < calls; ++i) {
      const Point tl = {V(rng, f), H(rng, f)};
      const Point br = {V(rng, f), H(rng, f)};
      if (rng.percent(25)) {
        const RGBColor c = Color(rng);
        run.log << "QDMP_Fill_Rect(top " << tl.v << ", left " << tl.h << ", bottom " << br.v << ", right " << br.h
                << ", " << Describe(c) << ")\n";
        QDMP_Fill_Rect(f.pm(), tl, br, &c);
        lumetra::ref::FillRectColor(*f.model, tl.v, tl.h, br.v, br.h, c);
        continue;
      }
      const int depth = WorkerDepth(rng, f);
      const UInt32 value = Value(rng);
      run.log << "QDMP_Fill_Rect" << depth << "(top " << tl.v << ", left " << tl.h << ", bottom " << br.v << ", right "
              << br.h << ", 0x" << std::hex << value << std::dec << ")\n";
      switch (depth) {
        case 8: QDMP_Fill_Rect8(f.pm(), tl, br, UInt8(value)); break;
        case 16: QDMP_Fill_Rect16(f.pm(), tl, br, UInt16(value)); break;
        default: QDMP_Fill_Rect32(f.pm(), tl, br, value); break;
      }
      lumetra::ref::FillRect(*f.model, depth, tl.v, tl.h, br.v, br.h, value);
    }
  });
}

TEST(Random, Pixels) {
  RunFamily(2000, [](CaseRng& rng, Fixture& f, Case& run) {
    const int calls = rng.range(1, 12);
    for (int i = 0; i < calls; ++i) {
      const SInt16 h = H(rng, f), v = V(rng, f);
      const Point p = {v, h};
      const int kind = rng.range(0, 9);
      if (kind < 2) {
        const RGBColor c = Color(rng);
        run.log << (kind == 0 ? "QDMP_Set_Pixel" : "QDMP_Set_PixelP") << "(" << h << ", " << v << ", " << Describe(c)
                << ")\n";
        kind == 0 ? QDMP_Set_Pixel(f.pm(), h, v, &c) : QDMP_Set_PixelP(f.pm(), p, &c);
        lumetra::ref::SetPixelColor(*f.model, h, v, c);
        continue;
      }
      const int depth = WorkerDepth(rng, f);
      const bool point = kind == 2;
      const UInt32 value = Value(rng);
      run.log << "QDMP_Set_Pixel" << (point ? "P" : "") << depth << "(" << h << ", " << v << ", 0x" << std::hex << value
              << std::dec << ")\n";
      switch (depth) {
        case 8: point ? QDMP_Set_PixelP8(f.pm(), p, UInt8(value)) : QDMP_Set_Pixel8(f.pm(), h, v, UInt8(value)); break;
        case 16:
          point ? QDMP_Set_PixelP16(f.pm(), p, UInt16(value)) : QDMP_Set_Pixel16(f.pm(), h, v, UInt16(value));
          break;
        default: point ? QDMP_Set_PixelP32(f.pm(), p, value) : QDMP_Set_Pixel32(f.pm(), h, v, value); break;
      }
      lumetra::ref::SetPixel(*f.model, depth, h, v, value);
    }
    // Read back through every getter at random positions.
    for (int i = 0; i < 20; ++i) {
      const SInt16 h = H(rng, f), v = V(rng, f);
      const Point p = {v, h};
      const UInt32 got8 = QDMP_Get_Pixel8(f.pm(), h, v), want8 = lumetra::ref::GetPixel(*f.model, 8, h, v);
      const UInt32 got16 = QDMP_Get_PixelP16(f.pm(), p), want16 = lumetra::ref::GetPixel(*f.model, 16, h, v);
      const UInt32 got32 = QDMP_Get_Pixel32(f.pm(), h, v), want32 = lumetra::ref::GetPixel(*f.model, 32, h, v);
      const RGBColor got = i % 2 ? QDMP_Get_Pixel(f.pm(), h, v) : QDMP_Get_PixelP(f.pm(), p);
      const RGBColor want = lumetra::ref::GetPixelColor(*f.model, h, v);
      if (got8 != want8 || got16 != want16 || got32 != want32 || !lumetra::ref::SameColor(got, want)) {
        std::ostringstream problem;
        problem << "getters at (" << h << ", " << v << "): 8 bits " << got8 << " vs " << want8 << ", 16 bits " << got16
                << " vs " << want16 << ", 32 bits " << got32 << " vs " << want32 << ", colour " << Describe(got)
                << " vs " << Describe(want);
        run.fail(problem.str());
      }
    }
  });
}

// Long lines on a large map: the fast walk splits lines of 16 steps or more in two, and lines
// with both ends inside skip the clipping; both must store what the model stores. Case n draws
// 300 lines at depth 8 << n.
TEST(Random, LongLinesOnALargeMap) {
  RunCases(3, [](Case& c) {
    const int depth = 8 << c.number();
    const Rect bounds = {-7, 3, 393, 643};
    GuardedPixMap map(depth, bounds, 640 * depth / 8 + 4);
    Image model = lumetra::ref::ModelOf(map);
    c.log << "300 lines at " << depth << " bits\n";
    for (int i = 0; i < 300; ++i) {
      auto h = [&] { return static_cast<SInt16>(c.rng.range(bounds.left - 50, bounds.right + 49)); };
      auto v = [&] { return static_cast<SInt16>(c.rng.range(bounds.top - 50, bounds.bottom + 49)); };
      const SInt16 h0 = h(), v0 = v(), h1 = h(), v1 = v();
      const UInt32 value = c.rng();
      switch (depth) {
        case 8: QDMP_Draw_Line8(map.handle(), h0, v0, h1, v1, UInt8(value)); break;
        case 16: QDMP_Draw_Line16(map.handle(), h0, v0, h1, v1, UInt16(value)); break;
        default: QDMP_Draw_Line32(map.handle(), h0, v0, h1, v1, value); break;
      }
      lumetra::ref::Line(model, depth, h0, v0, h1, v1, value);
    }
    c.compare(map, model);
  });
}

}  // namespace
