// The GDI front on a device surface: what the engine cannot draw there goes
// to the driver's hooked entries. The fake driver repeats each entry on a
// 24-bit shadow with the engine; the shadow must equal what the front draws
// through the engine on a plain bitmap with the same start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/styled_pen.h"

namespace {

using plat::engine::SubPath;

// The driver entries draw on this surface rather than on the device surface they are given; SetUp
// sets it before any drawing and TearDown clears it.
SURFOBJ* g_shadow = nullptr;
// Counts calls that reached Driver::Paint, so a test can tell whether DrvPaint was used.
int g_paints = 0;

// Each accepted entry passes its arguments on to the matching engine call with the shadow as
// target; the Refuse entries return FALSE so the front has to draw another way.
struct Driver {
  static BOOL BitBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* from,
                     POINTL* maskAt, BRUSHOBJ* brush, POINTL* brushAt, ROP4 rop4) {
    return EngBitBlt(g_shadow, src, mask, clip, xlate, rect, from, maskAt, brush, brushAt, rop4);
  }
  static BOOL CopyBits(SURFOBJ*, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* from) {
    return EngCopyBits(g_shadow, src, clip, xlate, rect, from);
  }
  static BOOL StretchBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                         POINTL* ht, RECTL* to, RECTL* from, POINTL* maskAt, ULONG mode) {
    return EngStretchBlt(g_shadow, src, mask, clip, xlate, ca, ht, to, from, maskAt, mode);
  }
  static BOOL Paint(SURFOBJ*, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* at, MIX mix) {
    ++g_paints;
    return EngPaint(g_shadow, clip, brush, at, mix);
  }
  static BOOL RefuseFill(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return FALSE; }
  static BOOL RefuseAlpha(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*) { return FALSE; }
  static BOOL RefuseTransparent(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG) { return FALSE; }
};

// Owns a 24-bit top-down engine bitmap and its locked surface; the destructor unlocks before
// deleting.
struct Bitmap {
  HBITMAP bm;
  SURFOBJ* so;
  Bitmap(LONG w, LONG h) {
    bm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(bm));
  }
  ~Bitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  }
  // Only the 3 * cx pixel bytes of each row are filled, and equal seeds give equal bytes, so two
  // bitmaps filled with one seed start identical.
  void Random(unsigned seed) {
    std::mt19937 rng(seed);
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < 3 * so->sizlBitmap.cx; ++x) static_cast<BYTE*>(so->pvScan0)[y * so->lDelta + x] = static_cast<BYTE>(rng());
  }
  void White() {
    RECTL all{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    EngEraseSurface(so, &all, 0xFFFFFF);
  }
  // Copies only the pixel bytes of each row, leaving out row padding, so two pages compare by
  // their pixels alone.
  std::vector<BYTE> Rows() const {
    std::vector<BYTE> out;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
      const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + y * so->lDelta;
      out.insert(out.end(), row, row + 3 * so->sizlBitmap.cx);
    }
    return out;
  }
};

// Several rectangles and lines in the tests reach past 48 x 40, so drawing must be clipped at the
// page edge.
constexpr LONG kW = 48, kH = 40;

// A device surface hooked as a core driver's page is (no Paint, PlgBlt,
// StretchBltROP nor GradientFill; FillPath, AlphaBlend and TransparentBlt
// refused), its shadow, and a plain bitmap for the engine's own drawing.
class DeviceFront : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = plat::engine::CreateDevice(nullptr);
    // DrvPaint is in the table, but HOOK_PAINT is not set below, so region paints must not reach
    // it on this surface.
    const DRVFN table[] = {
        {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&Driver::BitBlt)},
        {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&Driver::CopyBits)},
        {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&Driver::StretchBlt)},
        {INDEX_DrvPaint, reinterpret_cast<PFN>(&Driver::Paint)},
        {INDEX_DrvFillPath, reinterpret_cast<PFN>(&Driver::RefuseFill)},
        {INDEX_DrvAlphaBlend, reinterpret_cast<PFN>(&Driver::RefuseAlpha)},
        {INDEX_DrvTransparentBlt, reinterpret_cast<PFN>(&Driver::RefuseTransparent)},
    };
    plat::engine::SetDeviceDriver(dev, table, static_cast<ULONG>(std::size(table)));
    hsurf = EngCreateDeviceSurface(nullptr, SIZEL{kW, kH}, BMF_24BPP);
    ASSERT_NE(hsurf, nullptr);
    // Six calls are hooked: the three blits, and FillPath, AlphaBlend and TransparentBlt, which
    // the table refuses.
    ASSERT_TRUE(EngAssociateSurface(hsurf, dev,
                                    HOOK_BITBLT | HOOK_COPYBITS | HOOK_STRETCHBLT | HOOK_FILLPATH | HOOK_ALPHABLEND |
                                        HOOK_TRANSPARENTBLT));
    device = EngLockSurface(hsurf);
    EXPECT_EQ(device->iType, STYPE_DEVICE);
    // A device surface has no bits, so the engine cannot draw on it itself and every drawing must
    // go through the driver.
    EXPECT_EQ(device->pvScan0, nullptr);
    // The shadow is set before any page can call the driver.
    g_shadow = shadow.so;
    g_paints = 0;
    // The source is filled with seed 1, which differs from the default page seed 2.
    source.Random(1);
  }
  void TearDown() override {
    // The surface is unlocked and deleted before its device.
    EngUnlockSurface(device);
    EngDeleteSurface(hsurf);
    plat::engine::DeleteDevice(dev);
    g_shadow = nullptr;
  }
  // Both pages start the same.
  void Start(bool white, unsigned seed = 2) {
    if (white) {
      shadow.White();
      bitmap.White();
    } else {
      shadow.Random(seed);
      bitmap.Random(seed);
    }
  }
  // Keeps the first word of each log line followed by ';', giving strings such as
  // "DrvFillPath;DrvBitBlt;".
  static std::string Entries(const plat::gdi::Page& page) {
    std::string out;
    for (const std::string& line : page.Log()) out += line.substr(0, line.find(' ')) + ";";
    return out;
  }

  HDEV dev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* device = nullptr;
  // The shadow and the reference bitmap are both page-sized; the source is 12 x 10.
  Bitmap shadow{kW, kH}, bitmap{kW, kH}, source{12, 10};
};

TEST_F(DeviceFront, RegionsAreBrushBlitsWithTheMixAsTheirRop) {
  BRUSHOBJ* brush = plat::engine::CreateSolidBrush(0x3C96D2);
  const std::vector<RECTL> region = {{2, 3, 20, 18}, {25, 0, 60, 9}, {10, 30, 30, 45}};
  // Runs through all sixteen binary mixes, from R2_BLACK to R2_WHITE.
  for (MIX mix = R2_BLACK; mix <= R2_WHITE; ++mix) {
    // The mix doubles as the seed, so each pass starts from a different random page.
    Start(false, mix);
    plat::gdi::Page onDevice(device), onBitmap(bitmap.so);
    // The same mix goes into both bytes of the MIX: low and high.
    ASSERT_TRUE(onDevice.PaintRegion(region, brush, mix | (mix << 8))) << mix;
    ASSERT_TRUE(onBitmap.PaintRegion(region, brush, mix | (mix << 8))) << mix;
    EXPECT_EQ(shadow.Rows(), bitmap.Rows()) << "mix " << mix;
    // With no Paint hooked, the whole region reaches the driver as a single DrvBitBlt.
    EXPECT_EQ(Entries(onDevice), "DrvBitBlt;");
  }
  plat::engine::DeleteBrush(brush);
}

TEST_F(DeviceFront, RefusedPathFillIsABrushBlitOfItsRegion) {
  BRUSHOBJ* brush = plat::engine::CreateSolidBrush(0x00A0FF);
  SubPath star;
  for (auto [x, y] : {std::pair{24, 1}, {38, 38}, {2, 14}, {46, 14}, {9, 38}})
    star.points.push_back(POINTFIX{x * 16, y * 16});
  star.closed = true;
  // The five points, joined in order, cross as a star, so the centre is filled in winding mode and
  // left out in alternate mode.
  for (bool winding : {false, true}) {
    Start(false);
    plat::gdi::Page onDevice(device);
    // Two clip rectangles with a gap at x 30 to 31; the right one stops at y 25.
    onDevice.SetClip({{0, 0, 30, 40}, {32, 0, 48, 25}});
    ASSERT_TRUE(onDevice.FillPath({star}, brush, R2_XORPEN, winding));
    // The refused DrvFillPath is followed by one DrvBitBlt of the filled, clipped region.
    EXPECT_EQ(Entries(onDevice), "DrvFillPath;DrvBitBlt;");
    PATHOBJ* path = plat::engine::CreatePath({star});
    const RECTL clipRects[2] = {{0, 0, 30, 40}, {32, 0, 48, 25}};
    CLIPOBJ* clip = plat::engine::CreateClip(clipRects, 2);
    // The reference is the engine's own path fill on the bitmap, with the same clip, mix and fill
    // mode.
    ASSERT_TRUE(EngFillPath(bitmap.so, path, clip, brush, nullptr, R2_XORPEN,
                            winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    EXPECT_EQ(shadow.Rows(), bitmap.Rows()) << (winding ? "winding" : "alternate");
    plat::engine::DeleteClip(clip);
    plat::engine::DeletePath(path);
  }
  plat::engine::DeleteBrush(brush);
}

// A cosmetic stroke that the driver does not take would reach no page
// through the engine on a device surface: its dots, styled and clipped, go
// to the driver as brush blits of their regions (a dot met twice in two),
// which draw what the engine draws on a bitmap.
TEST_F(DeviceFront, RefusedCosmeticStrokeIsABrushBlitOfItsDots) {
  BRUSHOBJ* brush = plat::engine::CreateHatchBrush(HS_DIAGCROSS, 0x2040C0, 0xFFFFFF);
  const testsupport::StyledPen dashed(0, {5, 2, 1, 2});
  LINEATTRS solid{};
  solid.elWidth.l = 1;
  struct Case {
    const char* what;
    SubPath path;
    LINEATTRS la;
    MIX mix;
    const char* entries;
  };
  const Case cases[] = {
      // A dot where the polyline turns is met twice: inverted twice.
      {"polyline", SubPath{{{2 * 16, 3 * 16}, {44 * 16, 20 * 16}, {10 * 16, 37 * 16}}, false, false}, solid,
       R2_XORPEN, "DrvBitBlt;DrvBitBlt;"},
      {"closed, dashed", SubPath{{{4 * 16, 4 * 16}, {40 * 16, 6 * 16}, {30 * 16, 34 * 16}}, true, false},
       dashed.At(3), R2_MERGEPEN, "DrvBitBlt;"},
      {"curve", SubPath{{{2 * 16, 38 * 16}, {10 * 16, 0}, {36 * 16, 60 * 16}, {46 * 16, 2 * 16}}, false, true}, solid,
       R2_MASKPEN, "DrvBitBlt;"},
  };
  // A gap at x 26 to 27, and the right part stops at y 36, so the strokes are cut in two places.
  const std::vector<RECTL> clip = {{0, 0, 26, 40}, {28, 0, 48, 36}};
  for (const Case& c : cases) {
    Start(false);
    plat::gdi::Page onDevice(device), onBitmap(bitmap.so);
    onDevice.SetClip(clip);
    onBitmap.SetClip(clip);
    ASSERT_TRUE(onDevice.StrokePath({c.path}, c.la, brush, c.mix)) << c.what;
    ASSERT_TRUE(onBitmap.StrokePath({c.path}, c.la, brush, c.mix)) << c.what;
    EXPECT_EQ(Entries(onDevice), c.entries) << c.what;
    // On a plain bitmap the engine strokes the path itself, in one call.
    EXPECT_EQ(Entries(onBitmap), "EngStrokePath;") << c.what;
    EXPECT_EQ(shadow.Rows(), bitmap.Rows()) << c.what;
  }
  // A line as well, and one wholly off the page draws nothing.
  Start(true);
  plat::gdi::Page onDevice(device), onBitmap(bitmap.so);
  // The line starts left of the page and ends right of it, so only its clipped middle is drawn.
  ASSERT_TRUE(onDevice.LineTo(-5, 30, 60, 2, brush, R2_COPYPEN));
  ASSERT_TRUE(onBitmap.LineTo(-5, 30, 60, 2, brush, R2_COPYPEN));
  EXPECT_EQ(shadow.Rows(), bitmap.Rows());
  const std::vector<BYTE> line = shadow.Rows();
  // The page is white (all 0xFF), so bytes of 0x20, a byte of the hatch colour, can only come from
  // the line.
  EXPECT_GT(std::count(line.begin(), line.end(), BYTE{0x20}), 10) << "the hatch's dots on the line";
  // Both ends lie above the page, so nothing may change.
  ASSERT_TRUE(onDevice.LineTo(-5, -30, 60, -2, brush, R2_COPYPEN));
  EXPECT_EQ(shadow.Rows(), line);
  plat::engine::DeleteBrush(brush);
}

TEST_F(DeviceFront, PaintAsBltSkipsAHookedPaintOnAnySurface) {
  BRUSHOBJ* brush = plat::engine::CreateSolidBrush(0x102030);
  // A bitmap page whose driver hooks DrvPaint and DrvBitBlt.
  Bitmap page(kW, kH);
  // This bitmap page, unlike the device surface, has DrvPaint hooked, along with DrvBitBlt.
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(page.bm), dev, HOOK_PAINT | HOOK_BITBLT));
  Start(true);
  plat::gdi::Page hooked(page.so);
  ASSERT_TRUE(hooked.PaintRegion({{1, 1, 9, 9}}, brush, R2_COPYPEN));
  // Driver::Paint draws on the shadow, not on this page; only the entry taken and the g_paints
  // count are checked.
  EXPECT_EQ(Entries(hooked), "DrvPaint;");
  EXPECT_EQ(g_paints, 1);
  plat::gdi::Page asBlt(page.so);
  // With paint-as-blit set, the same region goes to DrvBitBlt instead, and g_paints stays at 1.
  asBlt.SetPaintAsBlt(true);
  ASSERT_TRUE(asBlt.PaintRegion({{1, 1, 9, 9}}, brush, R2_COPYPEN));
  EXPECT_EQ(Entries(asBlt), "DrvBitBlt;");
  EXPECT_EQ(g_paints, 1);
  plat::engine::DeleteBrush(brush);
}

TEST_F(DeviceFront, StretchBltRopIsAStretchOrAStretchedTemporaryBlit) {
  BRUSHOBJ* brush = plat::engine::CreateSolidBrush(0x5522EE);
  struct Case {
    ULONG rop4;
    RECTL dest;
    const char* entries;
  };
  // 0xCCCC copies the source in both halves and goes to DrvStretchBlt; 0xB8B8 uses the brush, so
  // it goes through DrvBitBlt, as does 0x6666.
  const Case cases[] = {
      {0xCCCC, {4, 2, 40, 32}, "DrvStretchBlt;"},
      {0xB8B8, {4, 2, 40, 32}, "DrvBitBlt;"},
      {0x6666, {44, 30, 8, 5}, "DrvBitBlt;"},  // mirrored both ways
  };
  for (const Case& c : cases) {
    Start(false);
    plat::gdi::Page onDevice(device), onBitmap(bitmap.so);
    const RECTL from{0, 0, 12, 10};
    ASSERT_TRUE(onDevice.StretchBltROP(source.so, {}, c.dest, from, brush, c.rop4));
    ASSERT_TRUE(onBitmap.StretchBltROP(source.so, {}, c.dest, from, brush, c.rop4));
    EXPECT_EQ(Entries(onDevice), c.entries);
    EXPECT_EQ(Entries(onBitmap), "EngStretchBltROP;");
    // The ROP is printed in hex on failure.
    EXPECT_EQ(shadow.Rows(), bitmap.Rows()) << std::hex << c.rop4;
  }
  plat::engine::DeleteBrush(brush);
}

// PlgBlt, GradientFill and the refused AlphaBlend and TransparentBlt are
// drawn on a white temporary of their bounds and copied: on a white page
// that is what the engine draws there itself.
TEST_F(DeviceFront, UnhookedAndRefusedCallsCopyAWhiteTemporary) {
  // Three corners in 28.4 fixed point: (30, 4), (30, 16) and (20, 4) pixels.
  const POINTFIX corners[3] = {{30 * 16, 4 * 16}, {30 * 16, 16 * 16}, {20 * 16, 4 * 16}};
  // Each vertex is x, y, then 16-bit red, green, blue and alpha.
  std::vector<TRIVERTEX> vertices = {{3, 20, 0xFF00, 0, 0x8000, 0}, {45, 38, 0, 0xFF00, 0x2000, 0}, {3, 38, 0, 0, 0xFF00, 0}};
  // Constant alpha 140 of 255 with AlphaFormat 0, so no per-pixel alpha.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 140, 0};
  enum Call { kPlg, kRectGradient, kTriangle, kAlpha, kTransparent };
  struct Case {
    Call call;
    const char* device;
    const char* bitmap;
  };
  const Case cases[] = {
      {kPlg, "DrvCopyBits;", "EngPlgBlt;"},
      {kRectGradient, "DrvCopyBits;", "EngGradientFill;"},
      {kTriangle, "DrvCopyBits;", "EngGradientFill;"},
      {kAlpha, "DrvAlphaBlend;DrvCopyBits;", "EngAlphaBlend;"},
      {kTransparent, "DrvTransparentBlt;DrvCopyBits;", "EngTransparentBlt;"},
  };
  // Built from the bytes of the source's first pixel, so the key is taken from a colour that pixel
  // holds.
  const ULONG key = static_cast<const BYTE*>(source.so->pvScan0)[2] | (static_cast<const BYTE*>(source.so->pvScan0)[1] << 8) |
                    (static_cast<const BYTE*>(source.so->pvScan0)[0] << 16);
  for (const Case& c : cases) {
    Start(true);
    plat::gdi::Page onDevice(device), onBitmap(bitmap.so);
    onDevice.SetClip({{0, 0, 26, 40}, {28, 0, 48, 36}});
    onBitmap.SetClip({{0, 0, 26, 40}, {28, 0, 48, 36}});
    // The same call is made on both pages, so their results can be compared byte for byte.
    for (plat::gdi::Page* page : {&onDevice, &onBitmap}) {
      switch (c.call) {
        case kPlg: ASSERT_TRUE(page->PlgBlt(source.so, {}, corners)); break;
        case kRectGradient: ASSERT_TRUE(page->GradientFill(vertices, {0, 1}, GRADIENT_FILL_RECT_H)); break;
        case kTriangle: ASSERT_TRUE(page->GradientFill(vertices, {0, 1, 2}, GRADIENT_FILL_TRIANGLE)); break;
        case kAlpha: ASSERT_TRUE(page->AlphaBlend(source.so, {}, {5, 6, 29, 26}, {0, 0, 12, 10}, blend)); break;
        case kTransparent: ASSERT_TRUE(page->TransparentBlt(source.so, {}, {40, 6, 16, 26}, {0, 0, 12, 10}, key)); break;
      }
    }
    EXPECT_EQ(Entries(onDevice), c.device);
    EXPECT_EQ(Entries(onBitmap), c.bitmap);
    EXPECT_EQ(shadow.Rows(), bitmap.Rows()) << c.device << " / " << c.bitmap;
    // Something was drawn, and not over the whole page.
    const std::vector<BYTE> rows = shadow.Rows();
    // Counts white bytes: more than kW * kH / 4 (480) shows the call did not cover the page; fewer
    // than all 5760 bytes minus 100 shows it drew something.
    const auto white = std::count(rows.begin(), rows.end(), BYTE{0xFF});
    EXPECT_GT(white, kW * kH / 4) << c.bitmap;
    EXPECT_LT(white, static_cast<long>(rows.size()) - 100) << c.bitmap;
  }
  // Index 5 refers to a vertex that does not exist among the three, so the call must fail.
  EXPECT_FALSE(plat::gdi::Page(device).GradientFill(vertices, {0, 5}, GRADIENT_FILL_RECT_V)) << "a vertex out of range";
}

}  // namespace
