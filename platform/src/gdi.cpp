// The GDI front of a print-host page.
#include "plat/gdi.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine_pixels.h"
#include "engine_raster.h"

namespace plat::gdi {

namespace {

using plat::engine::SubPath;
using plat::engine::raster::Figure;

using PFN_DrvPaint = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                          POINTL*, MIX, FLONG);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                               POINTL*, ROP4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                   RECTL*, RECTL*, POINTL*, ULONG);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                                MIX);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                      RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
using PFN_DrvPlgBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, POINTFIX*,
                               RECTL*, POINTL*, ULONG);
using PFN_DrvGradientFill = BOOL (*)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL*,
                                     ULONG);
using PFN_DrvAlphaBlend = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
using PFN_DrvTransparentBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);
// Stretch mode passed to every stretch, parallelogram and gradient-free blit below that takes one;
// StretchBltROP also uses it when stretching into its temporary bitmap.
constexpr ULONG kHalftone = 4;
// SRCCOPY (0xCC) in both the foreground and background byte of a ROP4. StretchBltROP compares
// against it, and ThroughTemporary blits with it.
constexpr ULONG kRop4SrcCopy = 0xCCCC;

// The ROP3 of a ROP2 (R2_COPYPEN for one out of range): each ROP2 bit (pen,
// destination) becomes the ROP3 bits of that pattern and destination,
// whatever the source.
ULONG Rop3OfRop2(ULONG rop2) {
  // Clamping first keeps rop2 - 1 in 0..15, a four-bit truth table indexed by (pen << 1) | dst.
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) rop2 = R2_COPYPEN;
  ULONG rop3 = 0;
  // ROP3 index bit 2 is the pattern and bit 0 the destination. Bit 1, the source, is ignored, so
  // each pen/destination pair fills two indices. Example: R2_COPYPEN is 13, table 0b1100, so
  // indices 4 to 7 (pen set) get 1 and the result is 0xF0. R2_NOP is 11, table 0b1010, and gives
  // 0xAA.
  for (ULONG index = 0; index < 8; ++index) {
    const ULONG pen = (index >> 2) & 1, dst = index & 1;
    rop3 |= (((rop2 - 1) >> ((pen << 1) | dst)) & 1) << index;
  }
  return rop3;
}

// The ROP4 of a mix for a brush: the foreground ROP2's ROP3 low, the
// background's (the foreground's when the mix has none) high.
ULONG Rop4OfMix(MIX mix) {
  // Example: R2_COPYPEN | (R2_COPYPEN << 8) gives 0xF0 | 0xF0 << 8 = 0xF0F0. A plain R2_COPYPEN,
  // with high byte 0, gives the same.
  const ULONG fore = Rop3OfRop2(mix & 0xFF);
  // A nonzero high byte outside 1..16 is not treated as absent. Rop3OfRop2 maps it to R2_COPYPEN
  // instead.
  const ULONG back = (mix >> 8) & 0xFF ? Rop3OfRop2((mix >> 8) & 0xFF) : fore;
  return fore | back << 8;
}

// An engine bitmap of one call, deleted with it.
struct Temporary {
  HBITMAP bm = nullptr;
  SURFOBJ* so = nullptr;
  Temporary(LONG w, LONG h) {
    // The 24-bit top-down bitmap is created uncleared, so any caller that needs a known background
    // must erase it first; ThroughTemporary fills it white.
    bm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_24BPP, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
    // The bitmap is locked only when creation succeeded. Callers test so, which is null when
    // either step fails.
    so = bm ? EngLockSurface(reinterpret_cast<HSURF>(bm)) : nullptr;
  }
  // The surface is unlocked before the bitmap is deleted, and each is released only if it was
  // obtained.
  ~Temporary() {
    if (so) EngUnlockSurface(so);
    if (bm) EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  }
};

// Translation object for a blit source, built from the palette entries. An empty palette passes a
// null table with count 0, and a null result is never deleted.
struct XlateHolder {
  XLATEOBJ* xo;
  explicit XlateHolder(const std::vector<ULONG>& palette)
      : xo(plat::engine::CreateXlate(palette.empty() ? nullptr : palette.data(), static_cast<ULONG>(palette.size()))) {}
  ~XlateHolder() {
    if (xo) plat::engine::DeleteXlate(xo);
  }
};

// Owned engine objects of one call.
struct PathHolder {
  PATHOBJ* po;
  explicit PathHolder(const std::vector<SubPath>& sp) : po(plat::engine::CreatePath(sp)) {}
  // The path is deleted at scope end, so the PATHOBJ must not be used after its holder dies.
  // FillPath and StrokePath keep both the source and flattened holders alive until drawing
  // returns.
  ~PathHolder() { plat::engine::DeletePath(po); }
};
struct ClipHolder {
  CLIPOBJ* co = nullptr;
  // An empty rect list yields a null clip object, which most callers pass on as "no clip".
  // BltBrush and PaintRects instead treat null as failure, since there the rects are the area to
  // paint.
  explicit ClipHolder(const std::vector<RECTL>& rects)
      : co(rects.empty() ? nullptr : plat::engine::CreateClip(rects.data(), static_cast<ULONG>(rects.size()))) {}
  explicit ClipHolder(const RECTL& bounds) : co(plat::engine::CreateTrivialClip(bounds)) {}
  ~ClipHolder() {
    if (co) plat::engine::DeleteClip(co);
  }
};

using plat::engine::pixels::BoundsOf;
using plat::engine::pixels::IsEmpty;
using plat::engine::pixels::Meet;
using plat::engine::pixels::Ordered;

POINTFIX ToFix(const plat::engine::raster::Point& p) {
  // FIX is 28.4 fixed point, so values are scaled by 16 and rounded; for example, 2.5 becomes 40.
  // Clamping to ±1e8 keeps the scaled value within ±1.6e9, inside a 32-bit LONG.
  auto f = [](double v) { return static_cast<FIX>(std::lround(std::clamp(v, -1.0e8, 1.0e8) * 16)); };
  return POINTFIX{f(p.x), f(p.y)};
}

// A path as line segments only.
std::vector<SubPath> Flattened(const std::vector<Figure>& figures) {
  std::vector<SubPath> out;
  for (const Figure& f : figures) {
    SubPath sp;
    sp.closed = f.closed;
    for (const auto& p : f.points) sp.points.push_back(ToFix(p));
    // Figures with no points are dropped, and the closed flag is carried over unchanged.
    if (!sp.points.empty()) out.push_back(std::move(sp));
  }
  return out;
}

// Maps the nonzero-winding flag to the fill-mode flag that DrvFillPath and DrvStrokeAndFillPath
// take.
ULONG FillMode(bool winding) { return winding ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

}  // namespace

// With a null surface hooks_ is 0, so Hooked returns null for every entry.
Page::Page(SURFOBJ* surface)
    : surface_(surface), hooks_(surface ? plat::engine::DeviceHooks(surface->hsurf) : 0) {}

// clip_ is kept in page coordinates and is not cut to the page here; an empty list means no clip.
// Every later drawing call reads it.
void Page::SetClip(std::vector<RECTL> rects) { clip_ = std::move(rects); }

void Page::Note(const char* entry, std::size_t count, BOOL result) {
  // Writes one log line per driver or engine call, such as "DrvPaint 3 -> TRUE". The count is
  // rects, glyphs, figures, curves or 1, depending on the caller.
  log_.push_back(std::string(entry) + " " + std::to_string(count) + (result ? " -> TRUE" : " -> FALSE"));
}

// Each region rect is cut to the surface, then to every clip rect in turn, and only non-empty
// pieces are kept. Example on a 100×100 surface with clip {0,0,20,20} and {30,30,40,40}: region
// {-10,-10,50,50} becomes those two clip rects. Overlapping clip rects can yield overlapping
// pieces. surface_ must be non-null.
std::vector<RECTL> Page::CutToPage(const std::vector<RECTL>& region) const {
  const RECTL all{0, 0, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy};
  std::vector<RECTL> out;
  for (const RECTL& r : region) {
    const RECTL s = Meet(r, all);
    if (IsEmpty(s)) continue;
    if (clip_.empty()) {
      out.push_back(s);
      continue;
    }
    for (const RECTL& c : clip_) {
      const RECTL m = Meet(s, c);
      if (!IsEmpty(m)) out.push_back(m);
    }
  }
  return out;
}

// True when drawing must go through driver entries or a temporary bitmap rather than an Eng call
// on surface_. This holds either because paintAsBlt_ forces it or because the surface is a device
// surface.
bool Page::DeviceFront() const { return paintAsBlt_ || surface_->iType == STYPE_DEVICE; }

// A driver entry is looked up only when the device hooked that call. Otherwise the result is null,
// which callers take as "fall back".
PFN Page::Hooked(ULONG index, FLONG hook) const {
  return (hooks_ & hook) ? plat::engine::DeviceEntry(surface_->hdev, index) : nullptr;
}

bool Page::BltBrush(const std::vector<RECTL>& rects, BRUSHOBJ* brush, MIX mix) {
  // Brush-only blit: the rects become the clip object and their bounding box the target, with
  // brush origin 0,0 and the ROP4 from the mix. It returns false without calling anything when
  // BitBlt is not hooked or rects is empty.
  auto blt = reinterpret_cast<PFN_DrvBitBlt>(Hooked(INDEX_DrvBitBlt, HOOK_BITBLT));
  if (!blt) return false;
  ClipHolder clip(rects);
  if (!clip.co) return false;
  RECTL bounds = BoundsOf(rects);
  POINTL origin{0, 0};
  const BOOL ok = blt(surface_, nullptr, nullptr, clip.co, nullptr, &bounds, nullptr, nullptr, brush, &origin,
                      Rop4OfMix(mix));
  Note("DrvBitBlt", rects.size(), ok);
  return ok != FALSE;
}

bool Page::ThroughTemporary(const RECTL& bounds, const std::function<BOOL(SURFOBJ*, const RECTL&)>& draw) {
  // Bounds are ordered, so mirrored rects work, and cut to the surface; an empty result counts as
  // success with nothing drawn.
  const RECTL area = Meet(Ordered(bounds), RECTL{0, 0, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy});
  if (IsEmpty(area)) return true;
  Temporary temp(area.right - area.left, area.bottom - area.top);
  if (!temp.so) return false;
  RECTL all{0, 0, temp.so->sizlBitmap.cx, temp.so->sizlBitmap.cy};
  // Because the bitmap starts uncleared, it is filled white first. Wherever draw leaves pixels
  // alone they stay white, and that white is copied to the page as well.
  EngEraseSurface(temp.so, &all, 0xFFFFFF);
  // draw receives the temp surface and the page area it stands for. It must shift its page
  // coordinates by area.left and area.top, since temp pixel 0,0 is page pixel area.left, area.top.
  if (!draw(temp.so, area)) return false;
  // The page clip is applied only here, when the temp result is copied back; draw itself runs
  // unclipped.
  ClipHolder clip(clip_);
  RECTL target = area;
  POINTL origin{0, 0};
  // DrvCopyBits is preferred and DrvBitBlt with SRCCOPY is the fallback. With neither hooked, the
  // call fails after drawing.
  if (auto copy = reinterpret_cast<PFN_DrvCopyBits>(Hooked(INDEX_DrvCopyBits, HOOK_COPYBITS))) {
    const BOOL ok = copy(surface_, temp.so, clip.co, nullptr, &target, &origin);
    Note("DrvCopyBits", 1, ok);
    return ok != FALSE;
  }
  auto blt = reinterpret_cast<PFN_DrvBitBlt>(Hooked(INDEX_DrvBitBlt, HOOK_BITBLT));
  if (!blt) return false;
  const BOOL ok = blt(surface_, temp.so, nullptr, clip.co, nullptr, &target, &origin, nullptr, nullptr, nullptr,
                      kRop4SrcCopy);
  Note("DrvBitBlt", 1, ok);
  return ok != FALSE;
}

bool Page::PaintRects(const std::vector<RECTL>& rects, BRUSHOBJ* brush, MIX mix) {
  // An empty rect list is success with no call made.
  if (rects.empty()) return true;
  ClipHolder clip(rects);
  if (!clip.co) return false;
  // The brush is realized for this surface before any entry that may use it.
  plat::engine::UseBrushOn(brush, surface_);
  // Order: DrvPaint if hooked and not forced to blits. If it is missing or fails, BltBrush on
  // device-front pages, else EngPaint.
  if ((hooks_ & HOOK_PAINT) && !paintAsBlt_) {
    auto paint = reinterpret_cast<PFN_DrvPaint>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvPaint));
    if (paint) {
      const BOOL ok = paint(surface_, clip.co, brush, nullptr, mix);
      Note("DrvPaint", rects.size(), ok);
      if (ok) return true;
    }
  }
  if (DeviceFront()) return BltBrush(rects, brush, mix);
  const BOOL ok = EngPaint(surface_, clip.co, brush, nullptr, mix);
  Note("EngPaint", rects.size(), ok);
  return ok != FALSE;
}

bool Page::PaintRegion(const std::vector<RECTL>& region, BRUSHOBJ* brush, MIX mix) {
  if (!surface_ || !brush) return false;
  // The region is cut to the page and clip first, so PaintRects sees only visible rects.
  return PaintRects(CutToPage(region), brush, mix);
}

bool Page::FillFigures(PATHOBJ* flat, BRUSHOBJ* brush, MIX mix, bool winding) {
  // The path is flattened to figures and scan-converted into rects at surface size, then cut to
  // the page and clip. These rects serve both as the visibility test and as the fallback paint
  // area.
  const std::vector<Figure> figures = plat::engine::raster::Flatten(flat);
  std::vector<RECTL> bounds = CutToPage(
      plat::engine::raster::Region(figures, winding, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy));
  // Returning here also means that, when clip_ is set, it meets the page, so the clip built below
  // is null only when there is no clip at all.
  if (bounds.empty()) return true;
  plat::engine::UseBrushOn(brush, surface_);
  if (hooks_ & HOOK_FILLPATH) {
    auto fill = reinterpret_cast<PFN_DrvFillPath>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvFillPath));
    if (fill) {
      ClipHolder clip(clip_.empty() ? std::vector<RECTL>{} : CutToPage(clip_));
      const BOOL ok = fill(surface_, flat, clip.co, brush, nullptr, mix, FillMode(winding));
      Note("DrvFillPath", figures.size(), ok);
      if (ok) return true;
    }
  }
  // When DrvFillPath is missing or fails, the scan-converted rects are painted instead, through
  // PaintRects' own fallbacks.
  return PaintRects(bounds, brush, mix);
}

bool Page::FillPath(const std::vector<SubPath>& path, BRUSHOBJ* brush, MIX mix, bool winding) {
  if (!surface_ || !brush) return false;
  PathHolder source(path);
  // The subpaths become a path object, are flattened to line figures, and are rebuilt as a
  // line-only path for filling.
  PathHolder flat(Flattened(plat::engine::raster::Flatten(source.po)));
  return FillFigures(flat.po, brush, mix, winding);
}

bool Page::Stroke(PATHOBJ* flat, const LINEATTRS& attrs, BRUSHOBJ* brush, MIX mix) {
  // A local copy is needed because the driver and engine take a non-const LINEATTRS.
  LINEATTRS la = attrs;
  plat::engine::UseBrushOn(brush, surface_);
  ClipHolder clip(clip_.empty() ? std::vector<RECTL>{} : CutToPage(clip_));
  if (!clip_.empty() && !clip.co) return true;  // the clip leaves nothing
  if (hooks_ & HOOK_STROKEPATH) {
    auto stroke =
        reinterpret_cast<PFN_DrvStrokePath>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvStrokePath));
    if (stroke) {
      // A zero-initialized XFORMOBJ is the transform handed to the driver.
      XFORMOBJ identity{};
      const BOOL ok = stroke(surface_, flat, clip.co, &identity, brush, nullptr, &la, mix);
      Note("DrvStrokePath", flat->cCurves, ok);
      if (ok) return true;
    }
  }
  if (!(la.fl & LA_GEOMETRIC)) {
    // On a device surface the engine's own line would reach no page: its
    // dots go to the driver as regions.
    if (surface_->iType == STYPE_DEVICE) {
      bool ok = true;
      // Each region is painted separately. ok is the right operand, so every region is still
      // painted after one fails, and the result is false if any failed.
      for (const std::vector<RECTL>& region : plat::engine::raster::CosmeticStrokeRegions(surface_, flat, la))
        ok = PaintRects(CutToPage(region), brush, mix) && ok;
      return ok;
    }
    // On other surfaces the engine strokes the cosmetic line itself, with the page clip.
    const BOOL ok = EngStrokePath(surface_, flat, clip.co, nullptr, brush, nullptr, &la, mix);
    Note("EngStrokePath", flat->cCurves, ok);
    return ok != FALSE;
  }
  // Geometric lines are widened into outline figures at surface size, then filled with the winding
  // rule so overlapping parts of the outline stay filled rather than cancel.
  PathHolder widened(Flattened(plat::engine::raster::Widen(plat::engine::raster::Flatten(flat), la,
                                                          surface_->sizlBitmap.cx, surface_->sizlBitmap.cy)));
  return FillFigures(widened.po, brush, mix, true);
}

bool Page::StrokePath(const std::vector<SubPath>& path, const LINEATTRS& attrs, BRUSHOBJ* brush, MIX mix) {
  if (!surface_ || !brush) return false;
  PathHolder source(path);
  PathHolder flat(Flattened(plat::engine::raster::Flatten(source.po)));
  return Stroke(flat.po, attrs, brush, mix);
}

bool Page::LineTo(LONG x1, LONG y1, LONG x2, LONG y2, BRUSHOBJ* brush, MIX mix) {
  if (!surface_ || !brush) return false;
  plat::engine::UseBrushOn(brush, surface_);
  // Bounds include both end pixels: (5,5) to (10,2) gives {5,2,11,6}.
  RECTL bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  const RECTL all{0, 0, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy};
  if (hooks_ & HOOK_LINETO) {
    auto line = reinterpret_cast<PFN_DrvLineTo>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvLineTo));
    if (line) {
      // A page clip goes as it is; a line leaving the surface gets the surface as a DC_RECT clip.
      std::vector<RECTL> rects = clip_.empty() ? std::vector<RECTL>{} : CutToPage(clip_);
      const bool leaves = bounds.left < 0 || bounds.top < 0 || bounds.right > all.right || bounds.bottom > all.bottom;
      if (clip_.empty() && leaves) rects.push_back(all);
      // A page clip that misses the surface leaves nothing to draw, which counts as success.
      if (!clip_.empty() && rects.empty()) return true;
      // With no clip and the line inside the surface, rects stays empty and the driver gets a null
      // clip.
      ClipHolder clip(rects);
      const BOOL ok = line(surface_, clip.co, brush, x1, y1, x2, y2, &bounds, mix);
      Note("DrvLineTo", 1, ok);
      if (ok) return true;
    }
  }
  // The fallback is a two-point path in 28.4 coordinates with width 1 and no LA_GEOMETRIC. Stroke
  // therefore tries DrvStrokePath again and then takes its cosmetic branch.
  LINEATTRS cosmetic{};
  cosmetic.elWidth.l = 1;
  SubPath sp;
  sp.points = {POINTFIX{x1 * 16, y1 * 16}, POINTFIX{x2 * 16, y2 * 16}};
  PathHolder path({sp});
  return Stroke(path.po, cosmetic, brush, mix);
}

bool Page::StrokeAndFillPath(const std::vector<SubPath>& path, const LINEATTRS& attrs, BRUSHOBJ* stroke,
                             BRUSHOBJ* fill, MIX mix, bool winding) {
  if (!surface_ || !stroke || !fill) return false;
  PathHolder source(path);
  PathHolder flat(Flattened(plat::engine::raster::Flatten(source.po)));
  // Both brushes are realized up front, since either the combined entry or the separate fill and
  // stroke may use them.
  plat::engine::UseBrushOn(stroke, surface_);
  plat::engine::UseBrushOn(fill, surface_);
  if (hooks_ & HOOK_STROKEANDFILLPATH) {
    auto both = reinterpret_cast<PFN_DrvStrokeAndFillPath>(
        plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvStrokeAndFillPath));
    if (both) {
      ClipHolder clip(clip_.empty() ? std::vector<RECTL>{} : CutToPage(clip_));
      LINEATTRS la = attrs;
      XFORMOBJ identity{};
      const BOOL ok = both(surface_, flat.po, clip.co, &identity, stroke, &la, fill, nullptr, mix, FillMode(winding));
      Note("DrvStrokeAndFillPath", flat.po->cCurves, ok);
      if (ok) return true;
    }
  }
  // The fallback fills first so the stroke lands over the fill. Both steps always run, and either
  // failing fails the call.
  const bool filled = FillFigures(flat.po, fill, mix, winding);
  return Stroke(flat.po, attrs, stroke, mix) && filled;
}

bool Page::PatBlt(const RECTL& rect, BRUSHOBJ* brush, ULONG rop3) {
  auto blt = reinterpret_cast<PFN_DrvBitBlt>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvBitBlt));
  if (!(hooks_ & HOOK_BITBLT) || !blt) return false;
  ClipHolder clip(clip_);
  if (brush) plat::engine::UseBrushOn(brush, surface_);
  RECTL target = rect;
  // The ROP3 byte is copied into both ROP4 bytes, so 0xF0 becomes 0xF0F0. There is no engine
  // fallback: without a hooked DrvBitBlt the call returns false. brush may be null for ROPs
  // without a pattern.
  const BOOL ok = blt(surface_, nullptr, nullptr, clip.co, nullptr, &target, nullptr, nullptr, brush, nullptr,
                      (rop3 & 0xFF) * 0x101);
  Note("DrvBitBlt", 1, ok);
  return ok != FALSE;
}

bool Page::BitBlt(SURFOBJ* src, const std::vector<ULONG>& palette, LONG x, LONG y, ULONG rop3, BRUSHOBJ* brush) {
  if (!src) return false;
  ClipHolder clip(clip_);
  XlateHolder xlate(palette);
  // The target is the whole source size placed at x,y, with no source offset or scaling.
  RECTL target{x, y, x + src->sizlBitmap.cx, y + src->sizlBitmap.cy};
  POINTL origin{0, 0};
  // A plain SRCCOPY with no brush goes to DrvCopyBits, and every other ROP to DrvBitBlt. Neither
  // path has an engine fallback.
  if ((rop3 & 0xFF) == 0xCC && !brush) {
    auto copy = reinterpret_cast<PFN_DrvCopyBits>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvCopyBits));
    if (!(hooks_ & HOOK_COPYBITS) || !copy) return false;
    const BOOL ok = copy(surface_, src, clip.co, xlate.xo, &target, &origin);
    Note("DrvCopyBits", 1, ok);
    return ok != FALSE;
  }
  auto blt = reinterpret_cast<PFN_DrvBitBlt>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvBitBlt));
  if (!(hooks_ & HOOK_BITBLT) || !blt) return false;
  if (brush) plat::engine::UseBrushOn(brush, surface_);
  const BOOL ok = blt(surface_, src, nullptr, clip.co, xlate.xo, &target, &origin, nullptr, brush, nullptr,
                      (rop3 & 0xFF) * 0x101);
  Note("DrvBitBlt", 1, ok);
  return ok != FALSE;
}

bool Page::StretchBlt(SURFOBJ* src, const std::vector<ULONG>& palette, const RECTL& dest, const RECTL& source) {
  auto stretch = reinterpret_cast<PFN_DrvStretchBlt>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvStretchBlt));
  if (!src || !(hooks_ & HOOK_STRETCHBLT) || !stretch) return false;
  ClipHolder clip(clip_);
  XlateHolder xlate(palette);
  RECTL d = dest, s = source;
  // The rects are passed as mutable copies d and s. This path has no fallback when the entry is
  // missing or fails.
  const BOOL ok = stretch(surface_, src, nullptr, clip.co, xlate.xo, nullptr, nullptr, &d, &s, nullptr, kHalftone);
  Note("DrvStretchBlt", 1, ok);
  return ok != FALSE;
}

bool Page::TextOut(FONTOBJ* font, const std::u16string& text, LONG x, LONG baselineY, BRUSHOBJ* fore,
                   const RECTL* opaque, BRUSHOBJ* opaqueBrush, bool glyphArray) {
  auto textOut = reinterpret_cast<PFN_DrvTextOut>(plat::engine::DeviceEntry(surface_->hdev, INDEX_DrvTextOut));
  if (!font || !(hooks_ & HOOK_TEXTOUT) || !textOut) return false;
  std::vector<HGLYPH> glyphs;
  std::vector<POINTL> positions;
  // Glyph handles and positions come from laying out the text. A layout failure returns false
  // before any string object exists.
  if (!plat::engine::LayoutText(font, text, x, baselineY, glyphs, positions)) return false;
  plat::engine::StringOptions options;
  // glyphArray sets both string options together.
  options.glyphArray = glyphArray;
  options.glyphDefs = glyphArray;
  STROBJ* str = plat::engine::CreateString(font, glyphs, positions, options);
  if (!str) return false;
  ClipHolder clip(clip_);
  if (fore) plat::engine::UseBrushOn(fore, surface_);
  if (opaqueBrush) plat::engine::UseBrushOn(opaqueBrush, surface_);
  RECTL opaqueRect = opaque ? *opaque : RECTL{};
  // Foreground and background mixes are both R2_COPYPEN. The opaque rect is passed as a mutable
  // copy, or as null when none was given.
  const BOOL ok = textOut(surface_, str, font, clip.co, nullptr, opaque ? &opaqueRect : nullptr, fore, opaqueBrush,
                          nullptr, R2_COPYPEN | (R2_COPYPEN << 8));
  // The string object is deleted right after the call, whatever the result.
  plat::engine::DeleteString(str);
  Note("DrvTextOut", glyphs.size(), ok);
  return ok != FALSE;
}

bool Page::StretchBltROP(SURFOBJ* src, const std::vector<ULONG>& palette, const RECTL& dest, const RECTL& source,
                         BRUSHOBJ* brush, ULONG rop4) {
  if (!surface_ || !src) return false;
  ClipHolder clip(clip_);
  XlateHolder xlate(palette);
  RECTL d = dest, s = source;
  if (brush) plat::engine::UseBrushOn(brush, surface_);
  // Order: DrvStretchBltROP if hooked; EngStretchBltROP on pages that are not device-front; plain
  // StretchBlt for SRCCOPY; otherwise stretch into a temp bitmap and blit that with the ROP4. A
  // driver failure here is returned, not retried.
  if (auto rop = reinterpret_cast<PFN_DrvStretchBltROP>(Hooked(INDEX_DrvStretchBltROP, HOOK_STRETCHBLTROP))) {
    const BOOL ok = rop(surface_, src, nullptr, clip.co, xlate.xo, nullptr, nullptr, &d, &s, nullptr, kHalftone, brush,
                        rop4);
    Note("DrvStretchBltROP", 1, ok);
    return ok != FALSE;
  }
  if (!DeviceFront()) {
    const BOOL ok = EngStretchBltROP(surface_, src, nullptr, clip.co, xlate.xo, nullptr, nullptr, &d, &s, nullptr,
                                     kHalftone, brush, rop4);
    Note("EngStretchBltROP", 1, ok);
    return ok != FALSE;
  }
  if (rop4 == kRop4SrcCopy) return StretchBlt(src, palette, dest, source);
  // The source stretched to the destination's size, then blitted with the ROP.
  const RECTL target = Ordered(dest);
  if (IsEmpty(target)) return true;
  Temporary temp(target.right - target.left, target.bottom - target.top);
  if (!temp.so) return false;
  // Mirroring is kept by reversing the temp rect on whichever axis dest is reversed, so
  // EngStretchBlt flips the image while the blit target stays ordered. Example: dest {100,0,40,50}
  // gives target {40,0,100,50}, a 60×50 temp, and into {60,0,0,50}.
  RECTL into{0, 0, temp.so->sizlBitmap.cx, temp.so->sizlBitmap.cy};
  if (dest.right < dest.left) std::swap(into.left, into.right);
  if (dest.bottom < dest.top) std::swap(into.top, into.bottom);
  // The stretch into the temp runs with no clip; the page clip applies only at the blit.
  if (!EngStretchBlt(temp.so, src, nullptr, nullptr, xlate.xo, nullptr, nullptr, &into, &s, nullptr, kHalftone))
    return false;
  auto blt = reinterpret_cast<PFN_DrvBitBlt>(Hooked(INDEX_DrvBitBlt, HOOK_BITBLT));
  if (!blt) return false;
  RECTL to = target;
  POINTL origin{0, 0}, brushOrigin{0, 0};
  // The temp is the source at origin 0,0, the brush origin is 0,0, and rop4 is passed as given.
  const BOOL ok = blt(surface_, temp.so, nullptr, clip.co, nullptr, &to, &origin, nullptr, brush, &brushOrigin, rop4);
  Note("DrvBitBlt", 1, ok);
  return ok != FALSE;
}

bool Page::PlgBlt(SURFOBJ* src, const std::vector<ULONG>& palette, const POINTFIX (&corners)[3]) {
  if (!surface_ || !src) return false;
  ClipHolder clip(clip_);
  XlateHolder xlate(palette);
  // The corners are copied because the entries take a mutable array, and the whole source bitmap
  // is the source rect.
  POINTFIX pts[3] = {corners[0], corners[1], corners[2]};
  RECTL whole{0, 0, src->sizlBitmap.cx, src->sizlBitmap.cy};
  if (auto plg = reinterpret_cast<PFN_DrvPlgBlt>(Hooked(INDEX_DrvPlgBlt, HOOK_PLGBLT))) {
    const BOOL ok = plg(surface_, src, nullptr, clip.co, xlate.xo, nullptr, nullptr, pts, &whole, nullptr, kHalftone);
    Note("DrvPlgBlt", 1, ok);
    return ok != FALSE;
  }
  if (!DeviceFront()) {
    const BOOL ok = EngPlgBlt(surface_, src, nullptr, clip.co, xlate.xo, nullptr, nullptr, pts, &whole, nullptr,
                              kHalftone);
    Note("EngPlgBlt", 1, ok);
    return ok != FALSE;
  }
  // The fourth corner is B + C - A.
  const FIX xs[4] = {pts[0].x, pts[1].x, pts[2].x, pts[1].x + pts[2].x - pts[0].x};
  const FIX ys[4] = {pts[0].y, pts[1].y, pts[2].y, pts[1].y + pts[2].y - pts[0].y};
  // Corners are 28.4, so >> 4 floors and (+15) >> 4 rounds up. Example: xs {16,48,24,56} give left
  // 1 and right (56+15) >> 4 = 4.
  const RECTL bounds{*std::min_element(xs, xs + 4) >> 4, *std::min_element(ys, ys + 4) >> 4,
                     (*std::max_element(xs, xs + 4) + 15) >> 4, (*std::max_element(ys, ys + 4) + 15) >> 4};
  return ThroughTemporary(bounds, [&](SURFOBJ* temp, const RECTL& area) {
    POINTFIX moved[3];
    // Corners are moved into temp coordinates by subtracting the area origin times 16.
    for (int i = 0; i < 3; ++i) moved[i] = POINTFIX{pts[i].x - area.left * 16, pts[i].y - area.top * 16};
    return EngPlgBlt(temp, src, nullptr, nullptr, xlate.xo, nullptr, nullptr, moved, &whole, nullptr, kHalftone);
  });
}

bool Page::GradientFill(std::vector<TRIVERTEX> vertices, std::vector<ULONG> mesh, ULONG mode) {
  if (!surface_ || vertices.empty()) return false;
  // Triangles take three mesh entries each and everything else two. A trailing partial group is
  // ignored, so 7 entries in triangle mode give count 2.
  const std::size_t per = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
  const ULONG count = static_cast<ULONG>(mesh.size() / per);
  // Extents start at vertex 0 and grow over every vertex the mesh names; right and bottom are the
  // largest coordinates, not one past them. An index beyond the vertex list fails the call before
  // anything is drawn.
  RECTL extents{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
  for (std::size_t i = 0; i < count * per; ++i) {
    if (mesh[i] >= vertices.size()) return false;
    const TRIVERTEX& v = vertices[mesh[i]];
    extents = RECTL{std::min(extents.left, v.x), std::min(extents.top, v.y), std::max(extents.right, v.x),
                    std::max(extents.bottom, v.y)};
  }
  ClipHolder clip(clip_);
  POINTL ditherOrigin{0, 0};
  // Order: DrvGradientFill if hooked; EngGradientFill on pages that are not device-front;
  // otherwise draw into a white temp covering the extents. A driver failure is returned, not
  // retried.
  if (auto fill = reinterpret_cast<PFN_DrvGradientFill>(Hooked(INDEX_DrvGradientFill, HOOK_GRADIENTFILL))) {
    const BOOL ok = fill(surface_, clip.co, nullptr, vertices.data(), static_cast<ULONG>(vertices.size()), mesh.data(),
                         count, &extents, &ditherOrigin, mode);
    Note("DrvGradientFill", count, ok);
    return ok != FALSE;
  }
  if (!DeviceFront()) {
    const BOOL ok = EngGradientFill(surface_, clip.co, nullptr, vertices.data(), static_cast<ULONG>(vertices.size()),
                                    mesh.data(), count, &extents, &ditherOrigin, mode);
    Note("EngGradientFill", count, ok);
    return ok != FALSE;
  }
  return ThroughTemporary(extents, [&](SURFOBJ* temp, const RECTL& area) {
    std::vector<TRIVERTEX> moved = vertices;
    // Vertices are shifted by the area origin in a copy. The temp draw gets no clip and no extents
    // rect.
    for (TRIVERTEX& v : moved) v.x -= area.left, v.y -= area.top;
    return EngGradientFill(temp, nullptr, nullptr, moved.data(), static_cast<ULONG>(moved.size()), mesh.data(), count,
                           nullptr, &ditherOrigin, mode);
  });
}

bool Page::EngineOrTemporary(const char* entry, const RECTL& dest,
                             const std::function<BOOL(SURFOBJ*, CLIPOBJ*, RECTL*)>& draw) {
  // On pages that are not device-front, draw goes straight onto the page with the page clip and a
  // mutable copy of dest.
  if (!DeviceFront()) {
    ClipHolder clip(clip_);
    RECTL d = dest;
    const BOOL ok = draw(surface_, clip.co, &d);
    Note(entry, 1, ok);
    return ok != FALSE;
  }
  // Drawn over white: what is under it on the device cannot be read.
  return ThroughTemporary(dest, [&](SURFOBJ* temp, const RECTL& area) {
    // dest is shifted into temp coordinates. ThroughTemporary only orders the area, so a reversed
    // dest stays reversed in moved.
    RECTL moved{dest.left - area.left, dest.top - area.top, dest.right - area.left, dest.bottom - area.top};
    return draw(temp, nullptr, &moved);
  });
}

bool Page::AlphaBlend(SURFOBJ* src, const std::vector<ULONG>& palette, const RECTL& dest, const RECTL& source,
                      BLENDFUNCTION blend) {
  if (!surface_ || !src) return false;
  XlateHolder xlate(palette);
  RECTL s = source;
  // The BLENDOBJ wraps the blend function. It and s live outside the lambda, which captures them
  // by reference.
  BLENDOBJ bo{blend};
  // Unlike the blits above, a failing DrvAlphaBlend falls through to the engine or temp path
  // rather than returning false.
  if (auto drv = reinterpret_cast<PFN_DrvAlphaBlend>(Hooked(INDEX_DrvAlphaBlend, HOOK_ALPHABLEND))) {
    ClipHolder clip(clip_);
    RECTL d = dest;
    const BOOL ok = drv(surface_, src, clip.co, xlate.xo, &d, &s, &bo);
    Note("DrvAlphaBlend", 1, ok);
    if (ok) return true;
  }
  return EngineOrTemporary("EngAlphaBlend", dest, [&](SURFOBJ* target, CLIPOBJ* clip, RECTL* d) {
    return EngAlphaBlend(target, src, clip, xlate.xo, d, &s, &bo);
  });
}

bool Page::TransparentBlt(SURFOBJ* src, const std::vector<ULONG>& palette, const RECTL& dest, const RECTL& source,
                          ULONG transparent) {
  if (!surface_ || !src) return false;
  XlateHolder xlate(palette);
  RECTL s = source;
  // Same order as AlphaBlend. transparent is the color key and is passed unchanged to both driver
  // and engine.
  if (auto drv = reinterpret_cast<PFN_DrvTransparentBlt>(Hooked(INDEX_DrvTransparentBlt, HOOK_TRANSPARENTBLT))) {
    ClipHolder clip(clip_);
    RECTL d = dest;
    const BOOL ok = drv(surface_, src, clip.co, xlate.xo, &d, &s, transparent, 0);
    Note("DrvTransparentBlt", 1, ok);
    if (ok) return true;
  }
  return EngineOrTemporary("EngTransparentBlt", dest, [&](SURFOBJ* target, CLIPOBJ* clip, RECTL* d) {
    return EngTransparentBlt(target, src, clip, xlate.xo, d, &s, transparent, 0);
  });
}

}  // namespace plat::gdi
