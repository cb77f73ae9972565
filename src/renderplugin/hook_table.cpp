// The hooks: each finds the plug-in device through the core's DEVOBJ, runs
// the plug-in's entry on the planes and repeats an accepted drawing on the
// shadow page; document and page calls end with the core's own entry.
#include "renderplugin/hook_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "plat/engine_blit.h"
#include "plat/engine_draw.h"
#include "plat/engine_text.h"
#include "render/document_entries.h"
#include "renderplugin/plugin_draw.h"
#include "renderplugin/plugin_pdev.h"

namespace renderplugin {
namespace {

// Slots of OemHookTable.
enum Slot : int {
  // Each slot's position equals its entry's position in kTable. The index HookSlot returns is
  // therefore the slot Core reads, so a new hook goes into both at the same place.
  kRealizeBrush,
  kDitherColor,
  kCopyBits,
  kBitBlt,
  kStretchBlt,
  kTextOut,
  kStrokePath,
  kFillPath,
  kStrokeAndFillPath,
  kPaint,
  kLineTo,
  kStartPage,
  kSendPage,
  kEscape,
  kStartDoc,
  kEndDoc,
  kNextBand,
  kStartBanding,
  kQueryFont,
  kQueryFontTree,
  kQueryFontData,
  kQueryAdvanceWidths,
  kFontManagement,
  kGetGlyphMode,
  kStretchBltROP,
  kPlgBlt,
  kTransparentBlt,
  kAlphaBlend,
  kGradientFill,
  kSlotCount
};
// Keeps the enum and the table the same length.
static_assert(kSlotCount == static_cast<int>(kOemHookCount));

// The core's saved entry of a slot with the hook's own signature.
template <typename F>
F Core(const PluginPdev* pp, Slot slot) {
  // Without a device there is no core entry, and each hook returns the failure value of its kind.
  // The saved entry is cast to the hook's own signature.
  return pp ? reinterpret_cast<F>(pp->coreEntries[slot]) : nullptr;
}

SURFOBJ* Planes(PluginPdev* pp) { return pp->render.surfaceObject; }

// The shadow page to repeat a drawing on, its rows marked; null when none.
SURFOBJ* ShadowFor(PluginPdev* pp, const RECTL* bounds) {
  // Without a shadow page, no rows are marked.
  if (!pp->shadow.object) return nullptr;
  TouchShadowRows(pp->shadow, bounds);
  return pp->shadow.object;
}

// What a repeated call can draw on: its own bounds (null: anywhere on the
// page) within a clip that is not trivial, so that StartPage whitens no row
// the call could not reach. The result lives in `out`.
const RECTL* Reach(const CLIPOBJ* pco, const RECTL* own, RECTL& out) {
  // With no clip or a trivial one, the call's own bounds are used as they are, possibly null.
  const bool clipped = pco && pco->iDComplexity != DC_TRIVIAL;
  if (!clipped) return own;
  out = pco->rclBounds;
  if (own) {
    // The call's bounds are normalised before clipping. For example, clip {0,0,100,100} and bounds
    // {50,80,20,10} give {20,10,50,80}.
    out.left = std::max(out.left, std::min(own->left, own->right));
    out.right = std::min(out.right, std::max(own->left, own->right));
    out.top = std::max(out.top, std::min(own->top, own->bottom));
    out.bottom = std::min(out.bottom, std::max(own->top, own->bottom));
    // An empty vertical range collapses to one edge instead of turning over.
    if (out.top > out.bottom) out.bottom = out.top;
  }
  return &out;
}

BOOL OemRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  // Brushes are realised by the plug-in alone. Neither the core nor the shadow page sees them.
  PluginPdev* pp = PluginPdevOfSurface(psoTarget);
  return pp ? OemRenderRealizeBrush(pp, pbo, psoPattern, pxlo, iHatch) : FALSE;
}

ULONG OemDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) {
  auto core = Core<decltype(&OemDitherColor)>(PluginPdevOfDevice(dhpdev), kDitherColor);
  return core ? core(dhpdev, iMode, rgb, pul) : 0;
}

// The plug-in's entry drew the call: the shadow page gets the same drawing.
// Null when there is no shadow page (or, after a no-op blit, no device).
SURFOBJ* ShadowAfter(SURFOBJ* pso, const CLIPOBJ* pco, const RECTL* bounds) {
  PluginPdev* pp = PluginPdevOfSurface(pso);
  RECTL reach;
  return pp ? ShadowFor(pp, Reach(pco, bounds, reach)) : nullptr;
}

BOOL OemCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  // If the plug-in fails, the call fails before the shadow is touched. The shadow's own result is
  // ignored.
  if (!OemDrawCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoDest, pco, prclDest))
    (void)EngCopyBits(shadow, psoSrc, pco, pxlo, prclDest, pptlSrc);
  return TRUE;
}

BOOL OemBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (!OemDrawBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4))
    return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoTrg, pco, prclTrg))
    (void)EngBitBlt(shadow, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  return TRUE;
}

BOOL OemStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  if (!OemDrawStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode))
    return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoDest, pco, prclDest))
    (void)EngStretchBlt(shadow, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  return TRUE;
}

BOOL OemTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // Text has no bounds of its own here, so it reaches the clip bounds, or the whole page when
  // unclipped.
  if (!OemDrawTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(pso, pco, nullptr))
    (void)EngTextOut(shadow, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  return TRUE;
}

BOOL OemStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  if (!OemDrawStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(pso, pco, nullptr))
    (void)EngStrokePath(shadow, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return TRUE;
}

// Path fills are left to GDI, which breaks them down.
BOOL OemFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG fl) {
  // No shadow repetition here; the drawing GDI breaks a path down into comes back through the
  // other hooks.
  return OemDrawFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, fl);
}
BOOL OemStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill, FLONG fl) {
  return OemDrawStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, fl);
}

BOOL OemPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (!OemDrawPaint(pso, pco, pbo, pptlBrushOrg, mix)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(pso, pco, nullptr)) (void)EngPaint(shadow, pco, pbo, pptlBrushOrg, mix);
  return TRUE;
}

// A line that the plug-in drew is stroked on the shadow page as well; a
// complex clip goes back to GDI, which offers it to StrokePath.
BOOL OemLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) {
  if (!OemDrawLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix)) return FALSE;
  // A cosmetic line: its end rows, and one more either side for the
  // rasterizer's rounding.
  const auto widen = [](LONG v, LONG by) {
    // Widening is done in 64 bits and clamped, so a coordinate at the edge of the 32-bit range
    // does not wrap.
    return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{v} + by, INT32_MIN, INT32_MAX));
  };
  // A line from (10,20) to (5,40) reaches {4,19,12,42}.
  const RECTL ends{widen(std::min(x1, x2), -1), widen(std::min(y1, y2), -1), widen(std::max(x1, x2), 2),
                   widen(std::max(y1, y2), 2)};
  if (SURFOBJ* shadow = ShadowAfter(pso, pco, &ends))
    (void)EngLineTo(shadow, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  return TRUE;
}

BOOL OemStartPage(SURFOBJ* pso) {
  PluginPdev* pp = PluginPdevOfSurface(pso);
  if (pp) {
    DEVOBJ* devobj = pp->render.plugin.devobj;
    (void)BeginShadowPage(pp->shadow, devobj ? static_cast<HDEV>(devobj->hEngine) : nullptr, pp->pageWidth,
                          pp->pageHeight);
    pp->render.plugin.shadowObject = pp->shadow.object;
    // The render library's page begins on the planes before the core's StartPage runs.
    if (Planes(pp)) (void)DrvStartPage(Planes(pp));
  }
  auto core = Core<decltype(&OemStartPage)>(pp, kStartPage);
  return core ? core(pso) : FALSE;
}

BOOL OemSendPage(SURFOBJ* pso) {
  PluginPdev* pp = PluginPdevOfSurface(pso);
  BOOL drawn = TRUE;
  DWORD error = ERROR_SUCCESS;
  if (pp) {
    // The error is captured right away, since the shadow and core calls that follow can change the
    // last error.
    drawn = OemDrawSendPage(pso);
    if (!drawn) error = JobError(&pp->render, GetLastError());
    // The shadow page ends, and its pointer is cleared, whether or not the plug-in succeeded.
    EndShadowPage(pp->shadow);
    pp->render.plugin.shadowObject = nullptr;
  }
  auto core = Core<decltype(&OemSendPage)>(pp, kSendPage);
  // The core still sends the page after a plug-in failure.
  const BOOL sent = core ? core(pso) : FALSE;
  // A page the plug-in could not finish (a picture it lost, a sheet it could
  // not send) fails as the core's own faults do.
  if (sent && !drawn) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
    return FALSE;
  }
  // A core failure is returned as the core left it.
  return sent;
}

ULONG OemEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  // Escapes, banding and font calls only forward to the core.
  auto core = Core<decltype(&OemEscape)>(PluginPdevOfSurface(pso), kEscape);
  return core ? core(pso, iEsc, cjIn, pvIn, cjOut, pvOut) : 0;
}

BOOL OemStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  PluginPdev* pp = PluginPdevOfSurface(pso);
  // The plug-in's document start runs first and its result is ignored. pso->dhpdev is read as the
  // core's DEVOBJ.
  if (pp) (void)OemRenderStartDoc(pp, reinterpret_cast<DEVOBJ*>(pso->dhpdev), pwszDocName, dwJobId);
  auto core = Core<decltype(&OemStartDoc)>(pp, kStartDoc);
  return core ? core(pso, pwszDocName, dwJobId) : FALSE;
}

BOOL OemEndDoc(SURFOBJ* pso, FLONG fl) {
  PluginPdev* pp = PluginPdevOfSurface(pso);
  // Same order as StartDoc: the plug-in's end, then the core's.
  if (pp) (void)OemRenderEndDoc(pp, reinterpret_cast<DEVOBJ*>(pso->dhpdev), fl);
  auto core = Core<decltype(&OemEndDoc)>(pp, kEndDoc);
  return core ? core(pso, fl) : FALSE;
}

BOOL OemNextBand(SURFOBJ* pso, POINTL* pptl) {
  auto core = Core<decltype(&OemNextBand)>(PluginPdevOfSurface(pso), kNextBand);
  return core ? core(pso, pptl) : FALSE;
}

BOOL OemStartBanding(SURFOBJ* pso, POINTL* pptl) {
  auto core = Core<decltype(&OemStartBanding)>(PluginPdevOfSurface(pso), kStartBanding);
  return core ? core(pso, pptl) : FALSE;
}

PVOID OemQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
  auto core = Core<decltype(&OemQueryFont)>(PluginPdevOfDevice(dhpdev), kQueryFont);
  return core ? core(dhpdev, iFile, iFace, pid) : nullptr;
}

PVOID OemQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
  auto core = Core<decltype(&OemQueryFontTree)>(PluginPdevOfDevice(dhpdev), kQueryFontTree);
  return core ? core(dhpdev, iFile, iFace, iMode, pid) : nullptr;
}

LONG OemQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, PVOID pgd, PVOID pv, ULONG cjSize) {
  auto core = Core<decltype(&OemQueryFontData)>(PluginPdevOfDevice(dhpdev), kQueryFontData);
  // Without a core entry, this query reports -1 rather than 0.
  return core ? core(dhpdev, pfo, iMode, hg, pgd, pv, cjSize) : -1;
}

BOOL OemQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths, ULONG cGlyphs) {
  auto core = Core<decltype(&OemQueryAdvanceWidths)>(PluginPdevOfDevice(dhpdev), kQueryAdvanceWidths);
  return core ? core(dhpdev, pfo, iMode, phg, pvWidths, cGlyphs) : FALSE;
}

ULONG OemFontManagement(SURFOBJ* pso, FONTOBJ* pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  auto core = Core<decltype(&OemFontManagement)>(PluginPdevOfSurface(pso), kFontManagement);
  return core ? core(pso, pfo, iMode, cjIn, pvIn, cjOut, pvOut) : 0;
}

ULONG OemGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) {
  auto core = Core<decltype(&OemGetGlyphMode)>(PluginPdevOfDevice(dhpdev), kGetGlyphMode);
  return core ? core(dhpdev, pfo) : 0;
}

BOOL OemStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  if (!OemDrawStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            pbo, rop4))
    return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoDest, pco, prclDest))
    (void)EngStretchBltROP(shadow, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo,
                           rop4);
  return TRUE;
}

BOOL OemPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  PluginPdev* pp = PluginPdevOfSurface(psoTrg);
  RECTL reach;
  // The plug-in does not draw this call. The shadow gets it before the core, reaching as far as
  // the clip bounds.
  if (pp)
    if (SURFOBJ* shadow = ShadowFor(pp, Reach(pco, nullptr, reach)))
      (void)EngPlgBlt(shadow, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
  auto core = Core<decltype(&OemPlgBlt)>(pp, kPlgBlt);
  return core ? core(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode) : FALSE;
}

BOOL OemTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG reserved) {
  if (!OemDrawTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, reserved)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoDst, pco, prclDst))
    (void)EngTransparentBlt(shadow, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, reserved);
  return TRUE;
}

BOOL OemAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
  if (!OemDrawAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj)) return FALSE;
  if (SURFOBJ* shadow = ShadowAfter(psoDest, pco, prclDest))
    (void)EngAlphaBlend(shadow, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
  return TRUE;
}

BOOL OemGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  PluginPdev* pp = PluginPdevOfSurface(psoDest);
  RECTL reach;
  if (pp)
    if (SURFOBJ* shadow = ShadowFor(pp, Reach(pco, prclExtents, reach)))
      (void)EngGradientFill(shadow, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  auto core = Core<decltype(&OemGradientFill)>(pp, kGradientFill);
  return core ? core(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode) : FALSE;
}

template <typename F>
PFN Entry(F f) {
  // DRVFN stores every entry as a PFN; Core casts it back through the slot's own signature.
  return reinterpret_cast<PFN>(f);
}

// The order follows Slot, so kTable[i] is the hook of slot i.
const std::array<DRVFN, kOemHookCount> kTable = {{
    {INDEX_DrvRealizeBrush, Entry(OemRealizeBrush)},
    {INDEX_DrvDitherColor, Entry(OemDitherColor)},
    {INDEX_DrvCopyBits, Entry(OemCopyBits)},
    {INDEX_DrvBitBlt, Entry(OemBitBlt)},
    {INDEX_DrvStretchBlt, Entry(OemStretchBlt)},
    {INDEX_DrvTextOut, Entry(OemTextOut)},
    {INDEX_DrvStrokePath, Entry(OemStrokePath)},
    {INDEX_DrvFillPath, Entry(OemFillPath)},
    {INDEX_DrvStrokeAndFillPath, Entry(OemStrokeAndFillPath)},
    {INDEX_DrvPaint, Entry(OemPaint)},
    {INDEX_DrvLineTo, Entry(OemLineTo)},
    {INDEX_DrvStartPage, Entry(OemStartPage)},
    {INDEX_DrvSendPage, Entry(OemSendPage)},
    {INDEX_DrvEscape, Entry(OemEscape)},
    {INDEX_DrvStartDoc, Entry(OemStartDoc)},
    {INDEX_DrvEndDoc, Entry(OemEndDoc)},
    {INDEX_DrvNextBand, Entry(OemNextBand)},
    {INDEX_DrvStartBanding, Entry(OemStartBanding)},
    {INDEX_DrvQueryFont, Entry(OemQueryFont)},
    {INDEX_DrvQueryFontTree, Entry(OemQueryFontTree)},
    {INDEX_DrvQueryFontData, Entry(OemQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, Entry(OemQueryAdvanceWidths)},
    {INDEX_DrvFontManagement, Entry(OemFontManagement)},
    {INDEX_DrvGetGlyphMode, Entry(OemGetGlyphMode)},
    {INDEX_DrvStretchBltROP, Entry(OemStretchBltROP)},
    {INDEX_DrvPlgBlt, Entry(OemPlgBlt)},
    {INDEX_DrvTransparentBlt, Entry(OemTransparentBlt)},
    {INDEX_DrvAlphaBlend, Entry(OemAlphaBlend)},
    {INDEX_DrvGradientFill, Entry(OemGradientFill)},
}};

}  // namespace

std::span<const DRVFN, kOemHookCount> OemHookTable() { return kTable; }

int HookSlot(ULONG index) {
  // Linear search over the table. Returns -1 for an index that is not hooked; INDEX_DrvBitBlt
  // gives 3, kBitBlt.
  for (int i = 0; i < kSlotCount; ++i)
    if (kTable[static_cast<std::size_t>(i)].iFunc == index) return i;
  return -1;
}

}  // namespace renderplugin
