// Brush and path objects, their services, and the engine's own drawing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine_pixels.h"
#include "engine_raster.h"
#include "plat/engine_draw.h"

namespace {

using namespace plat::engine;
using namespace plat::engine::raster;
using plat::engine::pixels::ClipRects;
using plat::engine::pixels::HatchPixel;

// Says which EngineBrush fields apply: kSolid uses rgb, kHatch uses hatch, rgb and background, and
// kPattern uses pattern and palette.
enum class BrushKind { kSolid, kHatch, kPattern };

// The engine's record behind a BRUSHOBJ. bo is embedded, so its address is the key in
// Objects::brushes and the pointer that AddBrush hands out.
struct EngineBrush {
  BRUSHOBJ bo{};
  BrushKind kind = BrushKind::kSolid;
  // A hatch style below HS_DDI_MAX; CreateHatchBrush refuses any other.
  ULONG hatch = 0;
  ULONG rgb = 0;
  ULONG background = 0xFFFFFF;
  HSURF pattern = nullptr;
  std::vector<ULONG> palette;
  // The surface set by UseBrushOn. BRUSHOBJ_pvGetRbrush finds the device through it, and with no
  // target there is no realization.
  SURFOBJ* target = nullptr;
  std::vector<std::uint64_t> realization;  // 8-byte aligned storage
};

// One segment for PATHOBJ_bEnumClipLines: its grid end points in 28.4 fixed point, and the runs of
// its pixel indices that lie inside the clip.
struct ClipLineRuns {
  POINTFIX a, b;
  std::vector<RUN> runs;
};

// next is the subpath cursor of PATHOBJ_bEnum. line and run are the cursors of
// PATHOBJ_bEnumClipLines.
struct EnginePath {
  PATHOBJ po{};
  std::vector<SubPath> subpaths;
  std::size_t next = 0;
  std::vector<ClipLineRuns> lines;
  std::size_t line = 0;
  std::size_t run = 0;
};

// Per-device state: the driver's function table for DeviceEntry, hatch surfaces indexed by hatch
// style, and style steps that SetDeviceStyleSteps keeps at 1 or more.
struct DeviceDrawing {
  std::vector<DRVFN> table;
  std::vector<HSURF> hatches;
  LONG xStyleStep = 1, yStyleStep = 1, denStyleStep = 1;
};

// One mutex guards all three maps, and each function here that touches them holds it.
struct Objects {
  std::mutex lock;
  std::unordered_map<const BRUSHOBJ*, std::unique_ptr<EngineBrush>> brushes;
  std::unordered_map<const PATHOBJ*, std::unique_ptr<EnginePath>> paths;
  std::unordered_map<HDEV, DeviceDrawing> devices;
};

// A function-local static, built on first use, so the maps exist before any caller touches them.
Objects& O() {
  static Objects o;
  return o;
}

// The caller must hold O().lock. Returns null for a BRUSHOBJ not made by this file.
EngineBrush* FindBrush(const BRUSHOBJ* pbo) {
  auto it = O().brushes.find(pbo);
  return it == O().brushes.end() ? nullptr : it->second.get();
}
EnginePath* FindPath(const PATHOBJ* ppo) {
  auto it = O().paths.find(ppo);
  return it == O().paths.end() ? nullptr : it->second.get();
}

// Colour of a pixel of a pattern surface: indices through its palette.
ULONG PatternPixel(const SURFOBJ* so, const std::vector<ULONG>& palette, LONG x, LONG y) {
  // The bytes are read in the surface's own order, so deep formats come back with red in the low
  // byte, the same layout as the palette entries.
  const ULONG raw = plat::engine::pixels::ReadRaw(so, x, y, plat::engine::pixels::RedFirst(so));
  if (so->iBitmapFormat > BMF_8BPP) return raw;
  // An index past the end of the palette gives black.
  return raw < palette.size() ? palette[raw] : 0;
}

// Fails when MakeTarget rejects the surface. Otherwise the clip list is the clip object's
// rectangles cut to the surface.
bool TargetFor(SURFOBJ* pso, CLIPOBJ* pco, Target& t) {
  if (!MakeTarget(pso, t)) return false;
  t.clip = ClipRects(pco, pso);
  return true;
}

// A device with no entry gets 1, 1, 1. This takes the lock itself, so callers must not hold it,
// because std::mutex is not recursive.
void StyleSteps(const SURFOBJ* pso, LONG& x, LONG& y, LONG& den) {
  std::lock_guard<std::mutex> g(O().lock);
  auto it = O().devices.find(pso->hdev);
  if (it == O().devices.end()) {
    x = y = den = 1;
    return;
  }
  x = it->second.xStyleStep;
  y = it->second.yStyleStep;
  den = it->second.denStyleStep;
}

// Zeroed attributes with width 1. LA_GEOMETRIC is unset, so EngStrokePath treats the line as
// cosmetic.
LINEATTRS CosmeticSolid() {
  LINEATTRS la{};
  la.elWidth.l = 1;
  return la;
}

}  // namespace

namespace plat::engine::raster {

// The pointer goes into the EnginePath's storage after the lock is released. It stays valid only
// until DeletePath erases that path.
const std::vector<SubPath>* PathData(PATHOBJ* ppo) {
  std::lock_guard<std::mutex> g(O().lock);
  EnginePath* p = FindPath(ppo);
  return p ? &p->subpaths : nullptr;
}

// A solid ink comes from iSolidColor, masked to 24 bits, when the brush has no record here or is
// solid. Hatch and pattern brushes give a tile of pixels instead.
Ink InkOf(BRUSHOBJ* pbo) {
  Ink ink;
  if (!pbo) return ink;
  std::lock_guard<std::mutex> g(O().lock);
  EngineBrush* b = FindBrush(pbo);
  if (!b || b->kind == BrushKind::kSolid) {
    ink.rgb = pbo->iSolidColor & 0xFFFFFF;
    return ink;
  }
  ink.solid = false;
  if (b->kind == BrushKind::kHatch) {
    ink.width = ink.height = 8;
    // The pixels are pushed row by row, so pixel (x, y) sits at y * 8 + x. The hatch colour goes
    // where HatchPixel is true.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ink.pixels.push_back(HatchPixel(b->hatch, x, y) ? b->rgb : b->background);
    return ink;
  }
  SURFOBJ* so = EngLockSurface(b->pattern);
  if (so && so->pvScan0 && so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0) {
    ink.width = so->sizlBitmap.cx;
    ink.height = so->sizlBitmap.cy;
    for (LONG y = 0; y < ink.height; ++y)
      for (LONG x = 0; x < ink.width; ++x) ink.pixels.push_back(PatternPixel(so, b->palette, x, y));
  } else {
    // A pattern surface without bits or with no size falls back to a solid ink; its rgb is not set
    // here.
    ink.solid = true;
  }
  if (so) EngUnlockSurface(so);
  return ink;
}

void ForgetDevice(HDEV hdev) {
  std::lock_guard<std::mutex> g(O().lock);
  O().devices.erase(hdev);
}

// Flattens the path and turns it into regions using the device's style steps and the surface size.
std::vector<std::vector<RECTL>> CosmeticStrokeRegions(SURFOBJ* pso, PATHOBJ* ppo, const LINEATTRS& la) {
  LONG x, y, den;
  StyleSteps(pso, x, y, den);
  return CosmeticRegions(Flatten(ppo), la, x, y, den, pso->sizlBitmap.cx, pso->sizlBitmap.cy);
}

}  // namespace plat::engine::raster

extern "C" {

// The buffer is cj bytes rounded up to whole 8-byte units and zeroed; for example, cj = 10 gives
// two units, 16 bytes. Zero and anything over 64 MiB are refused. Reassigning frees any earlier
// buffer.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  std::lock_guard<std::mutex> g(O().lock);
  EngineBrush* b = FindBrush(pbo);
  if (!b || cj == 0 || cj > (64u << 20)) return nullptr;
  b->realization.assign((cj + 7) / 8, 0);
  // The brush counts as realized again only when BRUSHOBJ_pvGetRbrush succeeds with this buffer.
  b->bo.pvRbrush = nullptr;
  return b->realization.data();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  // A cached realization is returned without going to the driver again.
  if (pbo->pvRbrush) return pbo->pvRbrush;
  HSURF patternSurface = nullptr;
  HSURF ownHatch = nullptr;  // the engine's own, for a device that gave none
  SURFOBJ* target = nullptr;
  ULONG hatch = 0;
  std::vector<ULONG> palette;
  {
    std::lock_guard<std::mutex> g(O().lock);
    EngineBrush* b = FindBrush(pbo);
    if (!b || b->kind == BrushKind::kSolid || !b->target) return nullptr;
    target = b->target;
    if (b->kind == BrushKind::kHatch) {
      auto it = O().devices.find(target->hdev);
      // Uses the hatch surface the device registered through SetDeviceHatches, if it has one for
      // this style.
      if (it != O().devices.end() && b->hatch < it->second.hatches.size()) patternSurface = it->second.hatches[b->hatch];
      hatch = b->hatch;
      palette = {b->rgb, b->background};  // bit 0 is the hatch colour
    } else {
      patternSurface = b->pattern;
      // HS_DDI_MAX as the hatch argument marks a pattern brush rather than a hatch.
      hatch = HS_DDI_MAX;
      palette = b->palette;
    }
  }
  if (hatch < HS_DDI_MAX && !patternSurface) {
    ownHatch = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* so = ownHatch ? EngLockSurface(ownHatch) : nullptr;
    if (!so) {
      if (ownHatch) EngDeleteSurface(ownHatch);
      return nullptr;
    }
    // Bit 0 carries the hatch colour.
    for (int y = 0; y < 8; ++y) {
      BYTE bits = 0;
      for (int x = 0; x < 8; ++x)
        if (!HatchPixel(hatch, x, y)) bits = static_cast<BYTE>(bits | (0x80 >> x));
      // Only the first byte of each row is written, since eight 1-bit pixels fill it.
      static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = bits;
    }
    EngUnlockSurface(so);
    patternSurface = ownHatch;
  }
  // Deletes a hatch surface the engine made, on every return below.
  struct OwnHatch {
    HSURF surface;
    ~OwnHatch() {
      if (surface) EngDeleteSurface(surface);
    }
  } ownHatchHolder{ownHatch};
  using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
  // The driver's DrvRealizeBrush from the table given to SetDeviceDriver. It is null when the
  // driver has none or the device is unknown.
  auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(DeviceEntry(target->hdev, INDEX_DrvRealizeBrush));
  SURFOBJ* pattern = EngLockSurface(patternSurface);
  if (!realize || !pattern) {
    if (pattern) EngUnlockSurface(pattern);
    return nullptr;
  }
  // Paletted patterns translate through their palette; deeper ones are RGB.
  const bool paletted = pattern->iBitmapFormat <= BMF_8BPP && !palette.empty();
  XLATEOBJ* xlate = CreateXlate(paletted ? palette.data() : nullptr, paletted ? static_cast<ULONG>(palette.size()) : 0);
  // No mask surface is passed.
  const BOOL ok = xlate ? realize(pbo, target, pattern, nullptr, xlate, hatch) : FALSE;
  if (xlate) DeleteXlate(xlate);
  EngUnlockSurface(pattern);
  // The brush is looked up again because it may have been deleted while unlocked. Success needs
  // the driver to have allocated a realization, which pvRbrush then caches.
  std::lock_guard<std::mutex> g(O().lock);
  EngineBrush* b = FindBrush(pbo);
  if (!ok || !b || b->realization.empty()) return nullptr;
  pbo->pvRbrush = b->realization.data();
  return pbo->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : kNoSolidColor; }

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  std::lock_guard<std::mutex> g(O().lock);
  if (EnginePath* p = FindPath(ppo)) p->next = 0;
}

// Each subpath is returned as one PATHDATA that both begins and ends a subpath. Its points stay
// owned by the EnginePath. The call that returns the last subpath returns FALSE, and later calls
// return FALSE with a count of 0.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (!ppd) return FALSE;
  *ppd = PATHDATA{};
  std::lock_guard<std::mutex> g(O().lock);
  EnginePath* p = FindPath(ppo);
  if (!p || p->next >= p->subpaths.size()) return FALSE;
  SubPath& sp = p->subpaths[p->next++];
  ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | (sp.closed ? PD_CLOSEFIGURE : 0) |
               (sp.beziers ? PD_BEZIERS : 0);
  ppd->count = static_cast<ULONG>(sp.points.size());
  ppd->pptfx = sp.points.data();
  return p->next < p->subpaths.size() ? TRUE : FALSE;
}

// The box covers every point in 28.4 units. An unknown path or one with no points gives an
// all-zero box.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  if (!prectfx) return;
  *prectfx = RECTFX{};
  std::lock_guard<std::mutex> g(O().lock);
  EnginePath* p = FindPath(ppo);
  if (!p) return;
  bool first = true;
  for (const SubPath& sp : p->subpaths)
    for (const POINTFIX& pt : sp.points) {
      if (first) {
        *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
      prectfx->yTop = std::min(prectfx->yTop, pt.y);
      prectfx->xRight = std::max(prectfx->xRight, pt.x);
      prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    }
}

// All runs are computed here, up front. Each flattened segment is snapped to the grid and walked
// pixel by pixel, and a pixel inside any clip rectangle extends the last run if it directly
// follows it. For example, pixels 0 to 2 inside, 3 outside and 4 to 5 inside give runs {0,2} and
// {4,5}. An unusable surface leaves the clip list empty, so no lines result.
void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS*) {
  Target t;
  const bool drawable = pso && pso->sizlBitmap.cx > 0 && pso->sizlBitmap.cy > 0;
  if (drawable) t.clip = ClipRects(pco, pso);
  const std::vector<Figure> figures = Flatten(ppo);
  std::vector<ClipLineRuns> lines;
  for (const Figure& f : figures) {
    Polyline pts = f.points;
    // A closed figure also gets its closing segment back to the first point.
    if (f.closed && pts.size() > 1) pts.push_back(pts.front());
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const GridLine gl = ToGrid(pts[i], pts[i + 1]);
      // Grid coordinates times 16 are whole pixels in 28.4.
      ClipLineRuns line{POINTFIX{gl.x0 * 16, gl.y0 * 16}, POINTFIX{gl.x1 * 16, gl.y1 * 16}, {}};
      const LONG count = gl.Count();
      for (LONG k = 0; k < count; ++k) {
        LONG x, y;
        gl.Pixel(k, x, y);
        bool inside = false;
        for (const RECTL& c : t.clip)
          if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) inside = true;
        if (!inside) continue;
        if (!line.runs.empty() && line.runs.back().iStop == k - 1)
          line.runs.back().iStop = k;
        else
          line.runs.push_back(RUN{k, k});
      }
      if (!line.runs.empty()) lines.push_back(std::move(line));
    }
  }
  // The result is stored only if the path is known here; the lines are computed without holding
  // the lock.
  std::lock_guard<std::mutex> g(O().lock);
  if (EnginePath* p = FindPath(ppo)) {
    p->lines = std::move(lines);
    p->line = 0;
    p->run = 0;
  }
}

// cb must hold the header plus at least one RUN. A line with more runs than fit carries on at the
// next call with the same end points; for example, 5 runs with room for 2 come back as 2, 2 and 1.
// Returns TRUE while lines remain after the one returned.
BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
  constexpr ULONG kHead = offsetof(CLIPLINE, arun);
  if (!pcl || cb < kHead + sizeof(RUN)) return FALSE;
  pcl->c = 0;
  std::lock_guard<std::mutex> g(O().lock);
  EnginePath* p = FindPath(ppo);
  if (!p || p->line >= p->lines.size()) return FALSE;
  const ClipLineRuns& line = p->lines[p->line];
  const std::size_t room = (cb - kHead) / sizeof(RUN);
  pcl->ptfxA = line.a;
  pcl->ptfxB = line.b;
  pcl->lStyleState = 0;
  RUN* runs = pcl->arun;
  while (p->run < line.runs.size() && pcl->c < room) runs[pcl->c++] = line.runs[p->run++];
  if (p->run == line.runs.size()) {
    ++p->line;
    p->run = 0;
  }
  return p->line < p->lines.size() ? TRUE : FALSE;
}

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG flOptions) {
  Target t;
  if (!ppo || !pbo || !TargetFor(pso, pco, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // FP_WINDINGMODE picks winding over alternate filling. The low byte of mix is used as the ROP2
  // code.
  FillFigures(t, Flatten(ppo), (flOptions & FP_WINDINGMODE) != 0, InkOf(pbo), static_cast<int>(mix & 0xFF));
  // Bumping iUniq marks the surface as changed.
  ++pso->iUniq;
  return TRUE;
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*, LINEATTRS* pla,
                   MIX mix) {
  Target t;
  if (!ppo || !pbo || !TargetFor(pso, pco, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LINEATTRS la = pla ? *pla : CosmeticSolid();
  const std::vector<Figure> figures = Flatten(ppo);
  const Ink ink = InkOf(pbo);
  const int rop2 = static_cast<int>(mix & 0xFF);
  // A geometric line is widened into outlines that are filled with winding. A cosmetic line is
  // stepped with the device's style steps.
  if (la.fl & LA_GEOMETRIC) {
    FillFigures(t, Widen(figures, la, pso->sizlBitmap.cx, pso->sizlBitmap.cy), true, ink, rop2);
  } else {
    LONG x, y, den;
    StyleSteps(pso, x, y, den);
    StrokeCosmetic(t, figures, la, x, y, den, ink, rop2);
  }
  ++pso->iUniq;
  return TRUE;
}

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  Target t;
  if (!pbo || !TargetFor(pso, pco, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Draws a single two-point open figure with the default cosmetic solid attributes.
  const Figure line{{{double(x1), double(y1)}, {double(x2), double(y2)}}, false, true};
  LONG x, y, den;
  StyleSteps(pso, x, y, den);
  StrokeCosmetic(t, {line}, CosmeticSolid(), x, y, den, InkOf(pbo), static_cast<int>(mix & 0xFF));
  ++pso->iUniq;
  return TRUE;
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix) {
  Target t;
  if (!pbo || !TargetFor(pso, pco, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Figure> rects;
  for (const RECTL& r : t.clip) {
    const double l = r.left, tp = r.top, rt = r.right, b = r.bottom;
    // Each clip rectangle becomes a closed rectangular figure, so the fill covers exactly the
    // clip.
    rects.push_back(Figure{{{l, tp}, {rt, tp}, {rt, b}, {l, b}}, true, false});
  }
  FillFigures(t, rects, true, InkOf(pbo), static_cast<int>(mix & 0xFF));
  ++pso->iUniq;
  return TRUE;
}

}  // extern "C"

namespace plat::engine {

// The returned PATHOBJ is the map key, and the path lives until DeletePath.
PATHOBJ* CreatePath(const std::vector<SubPath>& subpaths) {
  auto p = std::make_unique<EnginePath>();
  p->subpaths = subpaths;
  bool integers = true;
  for (const SubPath& sp : subpaths) {
    if (sp.beziers) p->po.fl |= PO_BEZIERS;
    // Lines and curves, the closing line of a closed figure included.
    const std::size_t n = sp.points.size();
    // For example, a closed polyline of 4 points counts 3 + 1 = 4, and an open Bézier subpath of 7
    // points counts 2.
    if (n > 0) p->po.cCurves += static_cast<ULONG>((sp.beziers ? (n - 1) / 3 : n - 1) + (sp.closed ? 1 : 0));
    // A multiple of 16 is a whole pixel in 28.4; PO_ALL_INTEGERS is set only when every point is
    // one.
    for (const POINTFIX& pt : sp.points) integers = integers && pt.x % 16 == 0 && pt.y % 16 == 0;
  }
  if (integers) p->po.fl |= PO_ALL_INTEGERS;
  PATHOBJ* po = &p->po;
  std::lock_guard<std::mutex> g(O().lock);
  O().paths[po] = std::move(p);
  return po;
}

// Pointers from PathData and PATHOBJ_bEnum into this path become invalid.
void DeletePath(PATHOBJ* ppo) {
  std::lock_guard<std::mutex> g(O().lock);
  O().paths.erase(ppo);
}

namespace {
BRUSHOBJ* AddBrush(std::unique_ptr<EngineBrush> b) {
  // The address is taken before the move. Moving the unique_ptr does not move the brush, so the
  // key stays valid.
  BRUSHOBJ* bo = &b->bo;
  std::lock_guard<std::mutex> g(O().lock);
  O().brushes[bo] = std::move(b);
  return bo;
}
}  // namespace

BRUSHOBJ* CreateSolidBrush(ULONG rgb) {
  auto b = std::make_unique<EngineBrush>();
  b->rgb = rgb & 0xFFFFFF;
  b->bo.iSolidColor = b->rgb;
  return AddBrush(std::move(b));
}

// iSolidColor set to kNoSolidColor marks the brush as not solid for BRUSHOBJ_ulGetBrushColor
// callers.
BRUSHOBJ* CreateHatchBrush(ULONG hatch, ULONG rgb, ULONG background) {
  if (hatch >= HS_DDI_MAX) return nullptr;
  auto b = std::make_unique<EngineBrush>();
  b->kind = BrushKind::kHatch;
  b->hatch = hatch;
  b->rgb = rgb & 0xFFFFFF;
  b->background = background & 0xFFFFFF;
  b->bo.iSolidColor = kNoSolidColor;
  return AddBrush(std::move(b));
}

// The pattern handle is stored as given and not deleted here; the palette is copied.
BRUSHOBJ* CreatePatternBrush(HSURF pattern, const std::vector<ULONG>& palette) {
  if (!pattern) return nullptr;
  auto b = std::make_unique<EngineBrush>();
  b->kind = BrushKind::kPattern;
  b->pattern = pattern;
  b->palette = palette;
  b->bo.iSolidColor = kNoSolidColor;
  return AddBrush(std::move(b));
}

void DeleteBrush(BRUSHOBJ* pbo) {
  std::lock_guard<std::mutex> g(O().lock);
  O().brushes.erase(pbo);
}

// Switching to a surface of another device discards the realization. The same device keeps it, and
// a null pso clears the target.
void UseBrushOn(BRUSHOBJ* pbo, SURFOBJ* pso) {
  std::lock_guard<std::mutex> g(O().lock);
  if (EngineBrush* b = FindBrush(pbo)) {
    if (b->target && pso && b->target->hdev != pso->hdev) {
      // Another device realizes it anew.
      b->bo.pvRbrush = nullptr;
      b->realization.clear();
    }
    b->target = pso;
  }
}

// Replaces the whole table and creates the device entry if it is missing; a null table gives an
// empty one.
void SetDeviceDriver(HDEV hdev, const DRVFN* table, ULONG count) {
  std::lock_guard<std::mutex> g(O().lock);
  O().devices[hdev].table.assign(table, table + (table ? count : 0));
}

void SetDeviceHatches(HDEV hdev, const HSURF* hatches, ULONG count) {
  std::lock_guard<std::mutex> g(O().lock);
  O().devices[hdev].hatches.assign(hatches, hatches + (hatches ? count : 0));
}

// Each step is clamped to at least 1, so the denominator is never zero.
void SetDeviceStyleSteps(HDEV hdev, LONG x, LONG y, LONG den) {
  std::lock_guard<std::mutex> g(O().lock);
  DeviceDrawing& d = O().devices[hdev];
  d.xStyleStep = std::max<LONG>(1, x);
  d.yStyleStep = std::max<LONG>(1, y);
  d.denStyleStep = std::max<LONG>(1, den);
}

// Linear search in which the first matching index wins; null for an unknown device or index.
PFN DeviceEntry(HDEV hdev, ULONG index) {
  std::lock_guard<std::mutex> g(O().lock);
  auto it = O().devices.find(hdev);
  if (it == O().devices.end()) return nullptr;
  for (const DRVFN& f : it->second.table)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

}  // namespace plat::engine
