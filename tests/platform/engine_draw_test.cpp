// The engine's drawing objects and its own drawing on 1-bit surfaces: paths,
// brushes, clip lines, fills, cosmetic and geometric strokes, against cairo's
// aliased rasteriser on the same geometry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "plat/engine_draw.h"
#include "plat/gdi.h"
#include "support/peer.h"
#include "support/styled_pen.h"

#ifdef HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using plat::engine::SubPath;

// Converts dots to sixteenths of a dot, rounded: 5 gives 80 and 0.5 gives 8.
POINTFIX Fx(double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))}; }

// A white top-down 1-bit surface.
struct Surface {
  int w, h;
  HBITMAP bm;
  SURFOBJ* so;
  Surface(int width, int height) : w(width), h(height) {
    bm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(bm));
    RECTL all{0, 0, w, h};
    // Erasing with 1 sets every bit, which Ink reads as white.
    EngEraseSurface(so, &all, 1);
  }
  ~Surface() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  }
  bool Ink(int x, int y) const {
    auto* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta;
    // Ink is a clear bit, and the leftmost pixel is the byte's top bit.
    return (row[x / 8] & (0x80 >> (x % 8))) == 0;
  }
  // Produces one line per row, '#' for ink and '.' for white, so that whole pictures compare as
  // strings.
  std::string Rows() const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += Ink(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  int Count() const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += Ink(x, y);
    return n;
  }
};

// Owns a path built from subpaths given in sixteenths of a dot and deletes it when the scope ends.
struct Path {
  PATHOBJ* po;
  explicit Path(const std::vector<SubPath>& sp) : po(plat::engine::CreatePath(sp)) {}
  ~Path() { plat::engine::DeletePath(po); }
};

// Takes over a brush made by the engine's brush factories and deletes it when the scope ends.
struct Brush {
  BRUSHOBJ* bo;
  explicit Brush(BRUSHOBJ* b) : bo(b) {}
  ~Brush() { plat::engine::DeleteBrush(bo); }
};

// Builds a subpath from points in dots, closed unless told otherwise. With beziers set, the points
// after the first are grouped in threes, as Trace below reads them.
SubPath Poly(std::initializer_list<std::pair<double, double>> pts, bool closed = true, bool beziers = false) {
  SubPath sp;
  for (auto [x, y] : pts) sp.points.push_back(Fx(x, y));
  sp.closed = closed;
  sp.beziers = beziers;
  return sp;
}

TEST(EnginePath, EnumerationBoundsAndFlags) {
  // The triangle is closed and has integer points. The second subpath is open, flagged as beziers
  // and holds 0.5, which clears the all-integers flag.
  Path p({Poly({{1, 1}, {5, 1}, {5, 4}}), Poly({{0, 0}, {2, 0}, {2, 2}, {0.5, 3}}, false, true)});
  EXPECT_EQ(p.po->fl & PO_BEZIERS, PO_BEZIERS);
  EXPECT_EQ(p.po->fl & PO_ALL_INTEGERS, 0u);
  PATHOBJ_vEnumStart(p.po);
  PATHDATA pd;
  // The whole first subpath comes in one record with TRUE, and its second point lies at 5 * 16 =
  // 80.
  EXPECT_TRUE(PATHOBJ_bEnum(p.po, &pd));
  EXPECT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.flags, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE);
  EXPECT_EQ(pd.pptfx[1].x, 80);
  EXPECT_FALSE(PATHOBJ_bEnum(p.po, &pd)) << "the last record comes with FALSE";
  EXPECT_EQ(pd.count, 4u);
  EXPECT_EQ(pd.flags & PD_BEZIERS, PD_BEZIERS);
  // Past the last record, the enumeration keeps returning FALSE with no points.
  EXPECT_FALSE(PATHOBJ_bEnum(p.po, &pd));
  EXPECT_EQ(pd.count, 0u);
  RECTFX b;
  // The bounds cover both subpaths: x from 0 to 5 and y from 0 to 4, that is, 80 and 64
  // sixteenths.
  PATHOBJ_vGetBounds(p.po, &b);
  EXPECT_EQ(b.xLeft, 0);
  EXPECT_EQ(b.yTop, 0);
  EXPECT_EQ(b.xRight, 80);
  EXPECT_EQ(b.yBottom, 64);
}

TEST(EngineFill, PixelCentresInsideAlternateAndWinding) {
  // Two overlapping squares drawn the same way round: winding fills the
  // overlap, alternate leaves it white.
  for (bool winding : {false, true}) {
    // The squares span 0-6 x 0-4 and 3-9 x 2-6. A pixel fills when its centre is inside, so the
    // overlap is columns 3-5 of rows 2-3, and column 9 never fills.
    Surface s(10, 6);
    Path p({Poly({{0, 0}, {6, 0}, {6, 4}, {0, 4}}), Poly({{3, 2}, {9, 2}, {9, 6}, {3, 6}})});
    Brush black(plat::engine::CreateSolidBrush(0));
    ASSERT_TRUE(EngFillPath(s.so, p.po, nullptr, black.bo, nullptr, R2_COPYPEN,
                            winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    EXPECT_EQ(s.Rows(), winding ? "######....\n"
                                  "######....\n"
                                  "#########.\n"
                                  "#########.\n"
                                  "...######.\n"
                                  "...######.\n"
                                : "######....\n"
                                  "######....\n"
                                  "###...###.\n"
                                  "###...###.\n"
                                  "...######.\n"
                                  "...######.\n");
  }
}

// A polygon of two hundred long edges that all cross near the middle rows
// (their order along a row turns round there) fills each pixel whose centre
// has a non-zero (winding) or odd (alternate) sum of the directions of the
// edges crossing its row at or left of it.
TEST(EngineFill, ManyCrossingEdgesFillByTheirSumAtPixelCentres) {
  // Left points at x = 1 climb from y = 8, and right points at x = 63 fall from 56.1875, in steps
  // of 0.375. All of these are whole sixteenths, so the engine and the reference use exactly the
  // same edges.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 100; ++i) {
    points.emplace_back(1, 8 + 0.375 * i);
    points.emplace_back(63, 56.1875 - 0.375 * i);
  }
  SubPath zigzag;
  for (auto [x, y] : points) zigzag.points.push_back(Fx(x, y));
  zigzag.closed = true;
  for (bool winding : {false, true}) {
    SCOPED_TRACE(winding ? "winding" : "alternate");
    Surface s(64, 64);
    Path p({zigzag});
    Brush black(plat::engine::CreateSolidBrush(0));
    ASSERT_TRUE(EngFillPath(s.so, p.po, nullptr, black.bo, nullptr, R2_COPYPEN,
                            winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    std::string want;
    for (int y = 0; y < 64; ++y) {
      const double yc = y + 0.5;
      for (int x = 0; x < 64; ++x) {
        int sum = 0;
        // Each edge, including the closing one from the last point back to the first, is taken top
        // to bottom, with its original direction kept in dir.
        for (std::size_t i = 0; i < points.size(); ++i) {
          auto [ax, ay] = points[i];
          auto [bx, by] = points[(i + 1) % points.size()];
          const int dir = ay < by ? 1 : -1;
          if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
          }
          // Flat edges never count. An edge covers a row whose centre lies at or below the edge's
          // top and above its bottom.
          if (ay == by || yc < ay || yc >= by) continue;
          // A crossing counts when it lies at or left of the pixel's centre: winding adds the
          // direction, and alternate adds one.
          if (ax + (yc - ay) * (bx - ax) / (by - ay) <= x + 0.5) sum += winding ? dir : 1;
        }
        want += (winding ? sum != 0 : sum % 2 != 0) ? '#' : '.';
      }
      want += '\n';
    }
    EXPECT_EQ(s.Rows(), want);
  }
}

TEST(EngineFill, ColoursDitherByLuminanceAnchoredToThePage) {
  Surface s(32, 32);
  Path p({Poly({{0, 0}, {32, 0}, {32, 32}, {0, 32}})});
  struct Case {
    ULONG rgb;
    int dots;  // of 1024
  };
  // Black inks all 1024 dots of the 32 x 32 square and white inks none. Mid grey must come within
  // 16 dots of half.
  for (const Case c : {Case{0x000000, 1024}, Case{0xFFFFFF, 0}, Case{0x808080, 512}}) {
    RECTL all{0, 0, 32, 32};
    EngEraseSurface(s.so, &all, 1);
    Brush b(plat::engine::CreateSolidBrush(c.rgb));
    ASSERT_TRUE(EngFillPath(s.so, p.po, nullptr, b.bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_NEAR(s.Count(), c.dots, 16) << std::hex << c.rgb;
  }
}

TEST(EngineStroke, CosmeticLinesOnTheIntegerGrid) {
  Surface s(8, 5);
  // The second segment, from (5, 0) to (7, 4), is mostly vertical, so it takes one pixel per row,
  // and its end at (7, 4) stays white.
  Path p({Poly({{0, 0}, {5, 0}, {7, 4}}, false)});
  Brush black(plat::engine::CreateSolidBrush(0));
  ASSERT_TRUE(EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(s.Rows(),
            "######..\n"
            ".....#..\n"
            "......#.\n"
            "......#.\n"
            "........\n")
      << "the last pixel of the path excluded";
  // XOR twice restores.
  const std::string once = s.Rows();
  // R2_NOT inverts the pixels the stroke reaches whatever the brush, so two identical strokes
  // cancel.
  EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, nullptr, R2_NOT);
  EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, nullptr, R2_NOT);
  EXPECT_EQ(s.Rows(), once);
}

TEST(EngineStroke, CosmeticStylesInStyleSteps) {
  Surface s(24, 1);
  Path p({Poly({{0, 0}, {24, 0}}, false)});
  Brush black(plat::engine::CreateSolidBrush(0));
  // Style lengths in style steps: 2 on, then 1 off.
  FLOAT_LONG style[2];
  style[0].l = 2;
  style[1].l = 1;
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.elWidth.l = 1;
  la.cstyle = 2;
  la.pstyle = style;
  // Without a device the style unit is one dot.
  ASSERT_TRUE(EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, &la, R2_COPYPEN));
  // The 24 dots hold eight repeats of 2 on, 1 off.
  EXPECT_EQ(s.Rows(), "##.##.##.##.##.##.##.##.\n");
  // Starting with the gap turns the pattern into 2 off, 1 on.
  la.fl = LA_STYLED | LA_STARTGAP;
  RECTL all{0, 0, 24, 1};
  EngEraseSurface(s.so, &all, 1);
  EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, &la, R2_COPYPEN);
  EXPECT_EQ(s.Rows(), "..#..#..#..#..#..#..#..#\n");
}

// A styled cosmetic line from a million dots off the surface to as far past
// it inks, on the surface, the dots whose step from its start falls on the
// pattern: 5 on, 3 off, each way along a row and a column.
TEST(EngineStroke, CosmeticStylesFarPastTheSurfaceKeepTheirPhase) {
  // 1000003 is 3 more than a multiple of 8. On the right-going line, dot 0 of row 10 is therefore
  // step 1000003, the fourth on dot, and dot 2 is step 1000005, the first off dot.
  constexpr LONG kFar = 1000003;
  struct Case {
    const char* what;
    LONG x0, y0, x1, y1;
  } cases[] = {
      {"right along row 10", -kFar, 10, kFar, 10},
      {"left along row 10", kFar, 10, -kFar, 10},
      {"down column 20", 20, -kFar, 20, kFar},
      {"up column 20", 20, kFar, 20, -kFar},
      // Nearly upright, far left: its steps' reach of the surface lies
      // past the line's ends, and nothing of it is drawn.
      {"far left, one dot across", -100000000, 0, -99999999, 130000000},
  };
  testsupport::StyledPen pen(0, {5, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s(64, 64);
    Path line({Poly({{c.x0, c.y0}, {c.x1, c.y1}}, false)});
    Brush black(plat::engine::CreateSolidBrush(0));
    ASSERT_TRUE(EngStrokePath(s.so, line.po, nullptr, nullptr, black.bo, nullptr, &pen.la, R2_COPYPEN));
    std::string want;
    for (LONG y = 0; y < 64; ++y) {
      for (LONG x = 0; x < 64; ++x) {
        // Only the row and column cases put dots on the surface; the far-left case expects a blank
        // picture.
        const bool onLine = c.y0 == c.y1 ? y == c.y0 : c.x0 == c.x1 && x == c.x0;
        // The step counts from the line's start. For the left-going line x0 is +kFar, so the step
        // is kFar - x.
        const LONG step = c.y0 == c.y1 ? std::labs(x - c.x0) : std::labs(y - c.y0);
        want += onLine && step % 8 < 5 ? '#' : '.';
      }
      want += '\n';
    }
    EXPECT_EQ(s.Rows(), want);
  }
}

// A styled path out past the surface and back, along rows and down columns:
// the steps it takes off the surface move its style on, so the way back
// comes in at the phase of the whole length before it (5 on, 3 off).
TEST(EngineStroke, CosmeticStylesKeepTheirPhaseOnTheWayBack) {
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "along rows 10 and 20" : "down columns 10 and 20");
    // Out along line 10 from 10 to 1010, across to line 20, back to 10.
    auto at = [&](double along, double line) { return rows ? std::pair{along, line} : std::pair{line, along}; };
    Surface s(64, 64);
    Path path({Poly({at(10, 10), at(1010, 10), at(1010, 20), at(10, 20)}, false)});
    Brush black(plat::engine::CreateSolidBrush(0));
    testsupport::StyledPen pen(0, {5, 3});
    ASSERT_TRUE(EngStrokePath(s.so, path.po, nullptr, nullptr, black.bo, nullptr, &pen.la, R2_COPYPEN));
    std::string want;
    for (LONG y = 0; y < 64; ++y) {
      for (LONG x = 0; x < 64; ++x) {
        const LONG along = rows ? x : y, line = rows ? y : x;
        // The way back starts after 1000 steps out and 10 across; its last
        // dot, the path's end, is not drawn.
        LONG step = -1;
        if (line == 10 && along >= 10) step = along - 10;
        if (line == 20 && along > 10) step = 1000 + 10 + (1010 - along);
        want += step >= 0 && step % 8 < 5 ? '#' : '.';
      }
      want += '\n';
    }
    EXPECT_EQ(s.Rows(), want);
  }
}

// A styled line walks only the steps that can land on the surface, a few
// either side of it at most, however far its ends lie.
TEST(EngineStroke, CosmeticStylesWalkOnlyTheStepsNearTheSurface) {
  // Each segment that crosses the surface may walk its 64 dots plus one 8-step pattern; a path
  // with no such segment must walk none.
  constexpr LONG kSide = 64;
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    int segmentsOnTheSurface;
  };
  const Case cases[] = {
      {"out past the surface and back", {{10, 10}, {1010, 10}, {1010, 20}, {10, 20}}, 2},
      {"down a column from far above to far below", {{20, -100000}, {20, 100000}}, 1},
      {"across the diagonal from far away", {{-5000, -5000}, {5000, 5000}}, 1},
      {"wholly below the surface", {{-5000, 100}, {5000, 100}}, 0},
  };
  testsupport::StyledPen pen(0, {5, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s(kSide, kSide);
    SubPath sp;
    for (auto [x, y] : c.points) sp.points.push_back(Fx(x, y));
    Path path({sp});
    Brush black(plat::engine::CreateSolidBrush(0));
    // A running count of the cosmetic line steps the engine takes, read before and after the
    // stroke.
    const std::uint64_t before = plat::engine::CosmeticLineSteps();
    ASSERT_TRUE(EngStrokePath(s.so, path.po, nullptr, nullptr, black.bo, nullptr, &pen.la, R2_COPYPEN));
    const std::uint64_t walked = plat::engine::CosmeticLineSteps() - before;
    EXPECT_LE(walked, static_cast<std::uint64_t>(c.segmentsOnTheSurface) * (kSide + 8));
    // Cases that reach the surface must still draw, so the step budget cannot be met by drawing
    // nothing.
    if (c.segmentsOnTheSurface > 0) {
      EXPECT_GT(s.Count(), 0);
    }
  }
}

TEST(EngineClipLines, RunsOfPixelIndicesFromA) {
  Surface s(10, 10);
  // From outside the surface in, and a line wholly outside.
  Path p({Poly({{-3, 2}, {6, 2}}, false), Poly({{20, 20}, {30, 20}}, false), Poly({{4, 8}, {4, 12}}, false)});
  // No clip object is given, so the surface's own bounds do the clipping.
  PATHOBJ_vEnumStartClipLines(p.po, nullptr, s.so, nullptr);
  // Room for one clip line with up to eight runs, aligned for the structure it is read as.
  alignas(8) BYTE buffer[sizeof(CLIPLINE) + 8 * sizeof(RUN)];
  auto* cl = reinterpret_cast<CLIPLINE*>(buffer);
  ASSERT_TRUE(PATHOBJ_bEnumClipLines(p.po, sizeof(buffer), cl));
  // A and B are the line's own ends in sixteenths, (-3, 2) and (6, 2), not its clipped ends.
  EXPECT_EQ(cl->ptfxA.x, -48);
  EXPECT_EQ(cl->ptfxB.x, 96);
  ASSERT_EQ(cl->c, 1u);
  // Runs count pixels from A: index 3 is x = 0 and index 8 is x = 5, so the end at x = 6 is not
  // included.
  EXPECT_EQ(cl->arun[0].iStart, 3);
  EXPECT_EQ(cl->arun[0].iStop, 8);
  // The line wholly off the surface is skipped. The next record, the last, is the column from (4,
  // 8), whose indices 0 and 1 are rows 8 and 9, the bottom of the 10-row surface.
  EXPECT_FALSE(PATHOBJ_bEnumClipLines(p.po, sizeof(buffer), cl)) << "the last line comes with FALSE";
  ASSERT_EQ(cl->c, 1u);
  EXPECT_EQ(cl->arun[0].iStart, 0);
  EXPECT_EQ(cl->arun[0].iStop, 1);
  // Past the end, the call returns FALSE with no runs.
  EXPECT_FALSE(PATHOBJ_bEnumClipLines(p.po, sizeof(buffer), cl));
  EXPECT_EQ(cl->c, 0u);
}

TEST(EngineBrush, RealizedOnceThroughTheDriverTable) {
  // These are statics because the driver entry point is a plain function with no object to carry
  // the counts.
  static int calls = 0;
  static ULONG lastHatch = 0;
  struct Driver {
    // Brush realisation reached through the device's table. It counts its calls, keeps the hatch
    // argument and stores the pattern's width and height in an 8-byte realisation.
    static BOOL Realize(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
      ++calls;
      lastHatch = hatch;
      auto* r = static_cast<LONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 8));
      if (!r) return FALSE;
      r[0] = pattern->sizlBitmap.cx;
      r[1] = pattern->sizlBitmap.cy;
      return TRUE;
    }
  };
  HDEV dev = plat::engine::CreateDevice(nullptr);
  DRVFN table[] = {{INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&Driver::Realize)}};
  plat::engine::SetDeviceDriver(dev, table, 1);
  // One 32 x 32 one-bit bitmap serves as all six hatch surfaces.
  HBITMAP hatchBits = EngCreateBitmap(SIZEL{32, 32}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  std::vector<HSURF> hatches(6, reinterpret_cast<HSURF>(hatchBits));
  plat::engine::SetDeviceHatches(dev, hatches.data(), 6);
  Surface s(16, 16);
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(s.bm), dev, 0));

  Brush solid(plat::engine::CreateSolidBrush(0x0000FF));
  // A solid brush reports its colour and is never realised.
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid.bo), 0x0000FFu);
  plat::engine::UseBrushOn(solid.bo, s.so);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid.bo), nullptr);

  Brush hatch(plat::engine::CreateHatchBrush(HS_CROSS, 0xFF0000, 0xFFFFFF));
  // A hatch brush has no single colour, which it reports as 0xFFFFFFFF, and nothing is realised
  // until it is used on a surface.
  EXPECT_EQ(hatch.bo->iSolidColor, 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch.bo), nullptr) << "no surface yet";
  plat::engine::UseBrushOn(hatch.bo, s.so);
  // The brush is realised on first use from the device's hatch surface, so the stored width is 32.
  // Asking again returns the same block without another call.
  auto* r = static_cast<LONG*>(BRUSHOBJ_pvGetRbrush(hatch.bo));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 32);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch.bo), r);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastHatch, HS_CROSS);

  // A 10 x 10 pattern brush is realised from its own bitmap, with HS_DDI_MAX as the hatch
  // argument.
  HBITMAP pat = EngCreateBitmap(SIZEL{10, 10}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  Brush pattern(plat::engine::CreatePatternBrush(reinterpret_cast<HSURF>(pat), {0, 0xFFFFFF}));
  plat::engine::UseBrushOn(pattern.bo, s.so);
  r = static_cast<LONG*>(BRUSHOBJ_pvGetRbrush(pattern.bo));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 10);
  EXPECT_EQ(lastHatch, HS_DDI_MAX);
  // Asking for a zero-byte realisation returns null.
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(pattern.bo, 0), nullptr);

  EngDeleteSurface(reinterpret_cast<HSURF>(pat));
  EngDeleteSurface(reinterpret_cast<HSURF>(hatchBits));
  plat::engine::DeleteDevice(dev);
}

// A device that gives no hatch surfaces gets the engine's own 8 x 8 hatch
// lines, bit 0 the hatch colour.
TEST(EngineBrush, OwnHatchesForADeviceWithout) {
  // Records, as text, the pattern the engine hands to realisation, with '#' for a clear bit, which
  // is the hatch colour.
  static std::string rows;
  static ULONG lastHatch = 0;
  struct Driver {
    static BOOL Realize(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
      lastHatch = hatch;
      rows.clear();
      for (LONG y = 0; y < pattern->sizlBitmap.cy; ++y) {
        const BYTE* row = static_cast<const BYTE*>(pattern->pvScan0) + static_cast<std::ptrdiff_t>(y) * pattern->lDelta;
        for (LONG x = 0; x < pattern->sizlBitmap.cx; ++x) rows += (row[x / 8] & (0x80 >> (x % 8))) ? '.' : '#';
        rows += '\n';
      }
      return BRUSHOBJ_pvAllocRbrush(pbo, 8) != nullptr;
    }
  };
  HDEV dev = plat::engine::CreateDevice(nullptr);
  DRVFN table[] = {{INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&Driver::Realize)}};
  plat::engine::SetDeviceDriver(dev, table, 1);
  // All six hatch surfaces are null, so the engine must make its own.
  const HSURF none[6] = {};
  plat::engine::SetDeviceHatches(dev, none, 6);
  Surface s(16, 16);
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(s.bm), dev, 0));
  // Counted after the test's own surface exists, so any surface the engine makes for the hatch
  // must be gone once realisation is done.
  const std::size_t surfaces = plat::engine::LiveSurfaceCount();
  Brush hatch(plat::engine::CreateHatchBrush(HS_FDIAGONAL, 0xFF0000, 0xFFFFFF));
  plat::engine::UseBrushOn(hatch.bo, s.so);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(hatch.bo), nullptr);
  EXPECT_EQ(lastHatch, HS_FDIAGONAL);
  // HS_FDIAGONAL runs from top left to bottom right, one dot per row.
  EXPECT_EQ(rows, "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n");
  EXPECT_EQ(plat::engine::LiveSurfaceCount(), surfaces) << "the engine's own hatch surface is gone again";
  plat::engine::DeleteDevice(dev);
}

// Regions reach a device surface that does not hook paints as pattern blits
// (the mix's ROP2s as the ROP4); with paint-as-blt any surface does.
TEST(GdiPage, RegionsAsPatternBlitsOnDeviceSurfaces) {
  // Each driver call is logged as a string. The BitBlt entry gives the ROP4 in hex, the rectangle
  // and the clip's complexity, or -1 when there is no clip.
  static std::vector<std::string> calls;
  struct Driver {
    static BOOL Paint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX mix) {
      calls.push_back("Paint " + std::to_string(mix));
      return TRUE;
    }
    static BOOL BitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ*, RECTL* prcl, POINTL*, POINTL*,
                       BRUSHOBJ*, POINTL*, ROP4 rop4) {
      char text[80];
      std::snprintf(text, sizeof text, "BitBlt %lx %ld,%ld,%ld,%ld clip %d", static_cast<unsigned long>(rop4),
                    static_cast<long>(prcl->left), static_cast<long>(prcl->top), static_cast<long>(prcl->right),
                    static_cast<long>(prcl->bottom), pco ? pco->iDComplexity : -1);
      calls.push_back(text);
      return TRUE;
    }
  };
  HDEV dev = plat::engine::CreateDevice(nullptr);
  DRVFN table[] = {{INDEX_DrvPaint, reinterpret_cast<PFN>(&Driver::Paint)},
                   {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&Driver::BitBlt)}};
  plat::engine::SetDeviceDriver(dev, table, 2);
  struct Case {
    USHORT type;
    FLONG hooks;
    bool asBlt;
    MIX mix;
    const char* call;
  };
  // In these cases Paint is used unless paint-as-blt is set or a device surface lacks HOOK_PAINT.
  // Otherwise the region becomes one BitBlt over its bounds, 2,3 to 12,9, with both rectangles in
  // the clip. The ROP2s map to ROP3 bytes: 13 to f0, 7 to 5a, 6 to 55 and 1 to 00. A one-byte mix
  // repeats its byte, while 0x0D06 takes the high byte from 13, giving f055.
  const Case cases[] = {
      {STYPE_BITMAP, HOOK_PAINT | HOOK_BITBLT, false, 13, "Paint 13"},
      {STYPE_DEVICE, HOOK_PAINT | HOOK_BITBLT, false, 13, "Paint 13"},
      {STYPE_DEVICE, HOOK_BITBLT, false, 13, "BitBlt f0f0 2,3,12,9 clip 3"},
      {STYPE_BITMAP, HOOK_PAINT | HOOK_BITBLT, true, 7, "BitBlt 5a5a 2,3,12,9 clip 3"},
      {STYPE_BITMAP, HOOK_BITBLT, true, 0x0D06, "BitBlt f055 2,3,12,9 clip 3"},
      {STYPE_BITMAP, HOOK_BITBLT, true, 1, "BitBlt 0 2,3,12,9 clip 3"},
  };
  for (const Case& c : cases) {
    Surface s(16, 16);
    ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(s.bm), dev, c.hooks));
    // The surface type comes from the case and is put back to a bitmap before the surface is
    // deleted at the end of the iteration.
    s.so->iType = c.type;
    calls.clear();
    plat::gdi::Page page(s.so);
    page.SetPaintAsBlt(c.asBlt);
    Brush black(plat::engine::CreateSolidBrush(0));
    EXPECT_TRUE(page.PaintRegion({RECTL{2, 3, 6, 9}, RECTL{8, 3, 12, 5}}, black.bo, c.mix));
    EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.mix;
    s.so->iType = STYPE_BITMAP;
  }
  plat::engine::DeleteDevice(dev);
}

// A dashed wide stroke running millions of dots past the surface costs what
// its visible part costs, and its dashes keep their phase: it draws what the
// same pattern over a short path draws (both start a whole number of
// 14-dot cycles before x = 4).
TEST(EngineStroke, DashesFarPastTheSurfaceKeepTheirPhase) {
  // 14 million dots is a whole number of 9-on, 5-off cycles, so each far path has the same phase
  // at x = 4 as its short one. Each short path starts 0 or 2 cycles before x = 4 and ends where
  // its far one does or past the surface.
  constexpr double kFar = 14.0 * 1000000;
  struct Case {
    const char* what;
    std::pair<double, double> from, to, shortFrom, shortTo;
  } cases[] = {
      {"from far left", {4 - kFar, 32}, {60, 32}, {4 - 28, 32}, {60, 32}},
      {"to far right", {4, 32}, {4 + kFar, 32}, {4, 32}, {4 + 14 * 8, 32}},
      {"far down", {4, 4}, {4, 4 + kFar}, {4, 4}, {4, 4 + 14 * 8}},
  };
  for (const Case& c : cases) {
    std::vector<FLOAT_LONG> style(2);
    style[0].e = 9;
    style[1].e = 5;
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC | LA_STYLED;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = 4;
    la.eMiterLimit = 10;
    la.cstyle = 2;
    la.pstyle = style.data();
    Brush black(plat::engine::CreateSolidBrush(0));
    Surface reference(64, 64), far(64, 64);
    Path shortPath({Poly({c.shortFrom, c.shortTo}, false)}), farPath({Poly({c.from, c.to}, false)});
    ASSERT_TRUE(EngStrokePath(reference.so, shortPath.po, nullptr, nullptr, black.bo, nullptr, &la, R2_COPYPEN));
    // Only the far stroke is timed, and two seconds bounds a path millions of dots long.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(EngStrokePath(far.so, farPath.po, nullptr, nullptr, black.bo, nullptr, &la, R2_COPYPEN));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(far.Rows(), reference.Rows()) << c.what;
    // More than 100 inked dots ensure the matching pictures are not both blank.
    EXPECT_GT(far.Count(), 100) << c.what;
    EXPECT_LT(seconds, 2.0) << c.what;
  }
}

// A wide dashed line from hundreds of thousands of dots outside the surface
// draws what the same line cut by hand just outside the pen's reach draws
// (less than a pattern's length out, so that its dashes are all walked), its
// pattern advanced by the length cut off; and at most twice the dashes are
// made for it (the outlines handed to the driver's fill), whatever the
// pen's miter limit where it has no miters.
TEST(GdiPage, DashesFarPastTheSurfaceAreMadeOnlyNearIt) {
  struct Driver {
    // Refuses every fill; only the page's log of how many outlines it was handed is read.
    static BOOL FillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return FALSE; }
  };
  HDEV dev = plat::engine::CreateDevice(nullptr);
  DRVFN table[] = {{INDEX_DrvFillPath, reinterpret_cast<PFN>(&Driver::FillPath)}};
  plat::engine::SetDeviceDriver(dev, table, 1);
  // Along (3, 4) / 5 through (8, 4): lengths along it are whole dots. The
  // cut line starts at y = -20, ends at y = 92.
  constexpr LONG kFar = 200000, kCutFrom = -6, kCutTo = 22;
  // Gives point t along the line in sixteenths; each unit of t moves (3, 4), which is 5 dots.
  auto along = [](LONG t) { return POINTFIX{(8 + 3 * t) * 16, (4 + 4 * t) * 16}; };
  struct Case {
    const char* what;
    ULONG join, cap;
    FLOATL miterLimit;
  } cases[] = {
      {"round", JOIN_ROUND, ENDCAP_ROUND, 1000},
      {"bevel, square caps", JOIN_BEVEL, ENDCAP_SQUARE, 1000},
      {"miter, flat caps", JOIN_MITER, ENDCAP_BUTT, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::StyledPen pen(6, {12, 9}, c.join, c.cap, c.miterLimit);
    Brush black(plat::engine::CreateSolidBrush(0));
    auto stroke = [&](Surface& s, LONG from, LONG to) {
      // Each surface is associated with fills hooked, so the outlines go to the driver's FillPath.
      EXPECT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(s.bm), dev, HOOK_FILLPATH));
      plat::gdi::Page page(s.so);
      SubPath line;
      line.points = {along(from), along(to)};
      // The argument is the length from t = -kFar to the line's start at 5 dots a step: 0 for the
      // far line and 5 * 199994 = 999970 for the cut one.
      EXPECT_TRUE(page.StrokePath({line}, pen.At(5 * (from + kFar)), black.bo, R2_COPYPEN));
      int outlines = -1;
      // The last DrvFillPath entry in the log gives the outline count, and -1 means the fill was
      // never reached.
      for (const std::string& call : page.Log())
        if (call.rfind("DrvFillPath ", 0) == 0) outlines = std::stoi(call.substr(12));
      return outlines;
    };
    Surface far(64, 64), cut(64, 64);
    const int farOutlines = stroke(far, -kFar, kFar);
    // The cut line reaches past the pen's half width of 3 on either side of the 64-dot surface.
    const int cutOutlines = stroke(cut, kCutFrom, kCutTo);
    EXPECT_EQ(far.Rows(), cut.Rows());
    EXPECT_GT(far.Count(), 250);
    EXPECT_GT(cutOutlines, 0);
    // The far line may make at most twice the outlines of the cut one, however long it runs.
    EXPECT_LE(farOutlines, 2 * cutOutlines);
  }
  plat::engine::DeleteDevice(dev);
}

#ifdef HAVE_CAIRO
// The same geometry through cairo, aliased, on an A1 surface.
struct CairoPicture {
  int w, h;
  cairo_surface_t* surface;
  cairo_t* cr;
  // An A1 image with aliasing off and a 0.05 tolerance, so that curves are flattened finely.
  CairoPicture(int width, int height) : w(width), h(height) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(cr, 0.05);
  }
  ~CairoPicture() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  bool Ink(int x, int y) {
    // Pending drawing must be flushed before cairo's pixel data is read directly.
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    // Pixels are packed in 32-bit words, with pixel x at bit x % 32 of word x / 32 as read here.
    const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x / 32];
    return ((word >> (x % 32)) & 1) != 0;
  }
  void Trace(const std::vector<SubPath>& subpaths) {
    for (const SubPath& sp : subpaths) {
      // Converts back from sixteenths to dots.
      auto P = [](const POINTFIX& p) { return std::pair<double, double>{p.x / 16.0, p.y / 16.0}; };
      cairo_move_to(cr, P(sp.points[0]).first, P(sp.points[0]).second);
      if (sp.beziers) {
        // A bezier subpath is its start point followed by groups of three points; points left over
        // after the last full group are ignored.
        for (std::size_t i = 1; i + 2 < sp.points.size(); i += 3)
          cairo_curve_to(cr, sp.points[i].x / 16.0, sp.points[i].y / 16.0, sp.points[i + 1].x / 16.0,
                         sp.points[i + 1].y / 16.0, sp.points[i + 2].x / 16.0, sp.points[i + 2].y / 16.0);
      } else {
        for (std::size_t i = 1; i < sp.points.size(); ++i)
          cairo_line_to(cr, sp.points[i].x / 16.0, sp.points[i].y / 16.0);
      }
      if (sp.closed) cairo_close_path(cr);
    }
  }
};

// Pixels that differ must sit on the outline: cairo's own picture has both
// ink and white within one dot of them.
int OffEdgeDifferences(const Surface& s, CairoPicture& c, int* total) {
  // Counts every differing pixel in total. Returns how many of them have a 3 x 3 neighbourhood in
  // cairo's picture, clipped at the surface's edge, that is all ink or all white.
  int off = 0;
  *total = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      if (s.Ink(x, y) == c.Ink(x, y)) continue;
      ++*total;
      bool ink = false, white = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= s.w || ny >= s.h) continue;
          (c.Ink(nx, ny) ? ink : white) = true;
        }
      if (!(ink && white)) ++off;
    }
  return off;
}

TEST(EngineAgainstCairo, FillsExactForIntegerRectanglesNearElsewhere) {
  struct Case {
    std::vector<SubPath> path;
    bool winding;
    bool exact;
  };
  // Integer rectangles must match exactly. The star, the uneven quadrilateral and the single
  // closed cubic may differ only along their outlines, and every case must ink more than 100 dots.
  const Case cases[] = {
      {{Poly({{3, 4}, {40, 4}, {40, 30}, {3, 30}}), Poly({{10, 10}, {20, 10}, {20, 50}, {10, 50}})}, true, true},
      {{Poly({{3, 4}, {40, 4}, {40, 30}, {3, 30}}), Poly({{10, 10}, {20, 10}, {20, 50}, {10, 50}})}, false, true},
      // A five-pointed star: the centre differs between the rules.
      {{Poly({{32, 2}, {50, 60}, {3, 24}, {61, 24}, {14, 60}})}, true, false},
      {{Poly({{32, 2}, {50, 60}, {3, 24}, {61, 24}, {14, 60}})}, false, false},
      {{Poly({{5.3, 7.7}, {58.1, 3.2}, {44.4, 61.9}, {9.9, 40.25}})}, false, false},
      {{Poly({{4, 60}, {4, 4}, {60, 4}, {60, 60}}, true, true)}, true, false},
  };
  for (const Case& c : cases) {
    Surface s(64, 64);
    Path p(c.path);
    Brush black(plat::engine::CreateSolidBrush(0));
    ASSERT_TRUE(EngFillPath(s.so, p.po, nullptr, black.bo, nullptr, R2_COPYPEN,
                            c.winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    CairoPicture cp(64, 64);
    cp.Trace(c.path);
    // The fill rule matches the case, winding or even-odd.
    cairo_set_fill_rule(cp.cr, c.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cp.cr);
    int total = 0;
    EXPECT_EQ(OffEdgeDifferences(s, cp, &total), 0);
    if (c.exact) {
      EXPECT_EQ(total, 0);
    }
    EXPECT_GT(s.Count(), 100);
  }
}

TEST(EngineAgainstCairo, WideDashedAndCurvedStrokes) {
  struct Case {
    std::vector<SubPath> path;
    float width;
    ULONG join, cap;
    std::vector<float> dashes;
  };
  const Case cases[] = {
      {{Poly({{8, 8}, {56, 8}, {56, 40}, {20, 56}}, false)}, 6, JOIN_ROUND, ENDCAP_ROUND, {}},
      {{Poly({{8, 8}, {56, 8}, {56, 40}, {20, 56}}, false)}, 6, JOIN_BEVEL, ENDCAP_SQUARE, {}},
      {{Poly({{8, 8}, {56, 8}, {56, 40}, {20, 56}}, false)}, 6, JOIN_MITER, ENDCAP_BUTT, {}},
      {{Poly({{10, 10}, {54, 14}, {30, 54}})}, 5, JOIN_MITER, ENDCAP_BUTT, {}},
      {{Poly({{4, 32}, {60, 32}}, false)}, 4, JOIN_ROUND, ENDCAP_BUTT, {9, 5}},
      {{Poly({{6, 50}, {10, 0}, {54, 0}, {58, 50}}, false, true)}, 3, JOIN_ROUND, ENDCAP_ROUND, {}},
  };
  for (const Case& c : cases) {
    Surface s(64, 64);
    Path p(c.path);
    Brush black(plat::engine::CreateSolidBrush(0));
    // Dash lengths are passed as floats; no dashes means no styled flag and no style array.
    std::vector<FLOAT_LONG> style(c.dashes.size());
    for (std::size_t i = 0; i < c.dashes.size(); ++i) style[i].e = c.dashes[i];
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC | (c.dashes.empty() ? 0 : LA_STYLED);
    la.iJoin = c.join;
    la.iEndCap = c.cap;
    la.elWidth.e = c.width;
    la.eMiterLimit = 10;
    la.cstyle = static_cast<ULONG>(style.size());
    la.pstyle = style.empty() ? nullptr : style.data();
    ASSERT_TRUE(EngStrokePath(s.so, p.po, nullptr, nullptr, black.bo, nullptr, &la, R2_COPYPEN));
    CairoPicture cp(64, 64);
    cp.Trace(c.path);
    cairo_set_line_width(cp.cr, c.width);
    cairo_set_line_join(cp.cr, c.join == JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                               : c.join == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cp.cr, c.cap == ENDCAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                              : c.cap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cp.cr, 10);
    std::vector<double> d(c.dashes.begin(), c.dashes.end());
    // Cairo's dashes start at offset 0.
    if (!d.empty()) cairo_set_dash(cp.cr, d.data(), static_cast<int>(d.size()), 0);
    cairo_stroke(cp.cr);
    int total = 0;
    EXPECT_EQ(OffEdgeDifferences(s, cp, &total), 0) << "width " << c.width << " join " << c.join;
    // Differences along the edges must stay under a quarter of the engine's ink.
    EXPECT_LT(total, s.Count() / 4) << "width " << c.width << " join " << c.join;
  }
}
#else
// Built without cairo, the comparison hands REQUIRE_PEER a false condition and the package it
// needs.
TEST(EngineAgainstCairo, NeedsCairo) { REQUIRE_PEER(false, "libcairo2-dev"); }
#endif

}  // namespace
