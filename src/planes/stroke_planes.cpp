// Engine strokes on the plane of the pen's ink.
#include "planes/stroke_planes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "planes/colour_classes.h"
#include "planes/plane_ops.h"

// A null brush, or a pattern brush without a realization, is classified as white (0xFFFFFF); only
// a solid colour is classified as itself.
BOOL ColourUsesSecondPlane(RenderPdev* pdev, BRUSHOBJ* brush) {
  if (!HasTwoPlanes(pdev)) return FALSE;
  if (brush && brush->iSolidColor == kNoSolidColor && brush->pvRbrush) return FALSE;
  // The three bytes are passed low byte first, then middle, then high. For example, 0x00336699 is
  // classified as 0x99, 0x66, 0x33.
  const ULONG rgb = (brush && brush->iSolidColor != kNoSolidColor) ? brush->iSolidColor & 0xFFFFFF : 0xFFFFFF;
  // plate starts at 2, so if the classifier leaves it untouched the answer is FALSE.
  std::uint8_t plate = 2, density = 0;
  ClassifyColourForPlates(ClassCodeOfMode(pdev->separationModes[0]), static_cast<std::uint8_t>(rgb & 0xFF),
                          static_cast<std::uint8_t>((rgb >> 8) & 0xFF), static_cast<std::uint8_t>((rgb >> 16) & 0xFF),
                          kObjectKindText, &plate, &density);
  // Only plate 1 means the drum-1 plane; any other plate keeps the stroke on the surface as it is.
  return plate == 1 ? TRUE : FALSE;
}

namespace {

// Copies the bytes of rect's rows that hold its dots between a plane and a
// packed block; to the block when toBlock.
void CopyRectBytes(const RenderPdev* pdev, BYTE* plane, BYTE* block, const PdevRect& r, bool toBlock) {
  const std::size_t stride = static_cast<std::size_t>(pdev->planeStride);
  // Whole bytes are copied, so dots sharing a byte with the rect's edge dots travel too. For left
  // 5 and right 20, first is 0 and width is 20/8 - 0 + 1 = 3 bytes, covering dots 0 to 23.
  const std::size_t first = static_cast<std::size_t>(r.left / 8);
  const std::size_t width = static_cast<std::size_t>(r.right / 8) - first + 1;
  // The block advances width bytes per row, so it must hold width times (bottom - top + 1) bytes,
  // the size ExchangeStrokeRows allocates.
  for (std::int32_t y = r.top; y <= r.bottom; ++y, block += width) {
    BYTE* row = plane + static_cast<std::size_t>(y) * stride + first;
    if (toBlock)
      std::memcpy(block, row, width);
    else
      std::memcpy(row, block, width);
  }
}

// Copies rect's bytes from one plane to the other.
void CopyPlaneBytes(const RenderPdev* pdev, const BYTE* from, BYTE* to, const PdevRect& r) {
  const std::size_t stride = static_cast<std::size_t>(pdev->planeStride);
  const std::size_t first = static_cast<std::size_t>(r.left / 8);
  const std::size_t width = static_cast<std::size_t>(r.right / 8) - first + 1;
  for (std::int32_t y = r.top; y <= r.bottom; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * stride + first;
    std::memcpy(to + at, from + at, width);
  }
}

}  // namespace

void RestoreStrokeRows(RenderPdev* pdev) {
  PdevDrawState& ds = pdev->drawing;
  // With no exchange recorded, nothing is copied and no block is freed, so repeated calls are
  // harmless.
  if (!ds.strokeSwapped) return;
  // This must come before the next line. The stroked drum-1 bytes sit in drum2Plane and would be
  // lost if the saved drum-2 bytes returned first.
  CopyPlaneBytes(pdev, pdev->drum2Plane, pdev->drum1Plane, ds.strokeRect);
  CopyRectBytes(pdev, pdev->drum2Plane, ds.strokeSaved, ds.strokeRect, false);
  // The block is freed and the flag cleared so that a later call does not restore or free it
  // twice.
  GlobalFree(ds.strokeSaved);
  ds.strokeSaved = nullptr;
  ds.strokeSwapped = 0;
}

PdevRect StrokeReach(const RenderPdev* pdev, PATHOBJ* ppo, const LINEATTRS* plineattrs) {
  RECTFX bounds;
  // The bounds are 28.4 fixed-point device coordinates, hence the divisions by 16 below.
  PATHOBJ_vGetBounds(ppo, &bounds);
  // A cosmetic pen gets a 2-dot margin on each side.
  double pen = 2;
  if (plineattrs && (plineattrs->fl & LA_GEOMETRIC)) {
    const double w = plineattrs->elWidth.e;
    // The width is multiplied by the miter limit, at least 1, only for miter joins. For width 3
    // and limit 10, pen is 3 * 10 + 2 = 32 dots.
    const double miter = plineattrs->iJoin == JOIN_MITER ? std::max(1.0f, plineattrs->eMiterLimit) : 1.0;
    // An infinite, NaN or huge width becomes 1e6, which the clamp then cuts to the plane's edges.
    pen = std::isfinite(w) ? std::min(w * miter + 2, 1.0e6) : 1.0e6;
  }
  // Values are clamped to 0..hi; max(hi, 0) keeps a zero-sized plane from giving an upper bound
  // below 0.
  auto clamp = [](double v, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(std::max(hi, 0))));
  };
  return PdevRect{clamp(std::floor(bounds.xLeft / 16.0 - pen), pdev->planeWidth - 1),
                  clamp(std::floor(bounds.yTop / 16.0 - pen), pdev->planeHeight - 1),
                  clamp(std::ceil(bounds.xRight / 16.0 + pen), pdev->planeWidth - 1),
                  clamp(std::ceil(bounds.yBottom / 16.0 + pen), pdev->planeHeight - 1)};
}

BOOL ExchangeStrokeRows(RenderPdev* pdev, const PdevRect& r) {
  const std::size_t bytes =
      static_cast<std::size_t>(r.right / 8 - r.left / 8 + 1) * static_cast<std::size_t>(r.bottom - r.top + 1);
  // If this allocation fails, neither plane has been touched yet.
  auto* saved = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes));
  if (!saved) {
    // The engine would stroke the wrong drum: the job fails instead.
    MarkJobFailed(pdev, ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // drum-2 bytes are saved before the next line overwrites them with drum-1 bytes.
  CopyRectBytes(pdev, pdev->drum2Plane, saved, r, true);
  CopyPlaneBytes(pdev, pdev->drum1Plane, pdev->drum2Plane, r);
  PdevDrawState& ds = pdev->drawing;
  ds.strokeSaved = saved;
  ds.strokeRect = r;
  // The record lets RestoreStrokeRows, including the call in BitBltBody, undo the exchange.
  ds.strokeSwapped = 1;
  return TRUE;
}

BOOL StrokeOnDrumOneRows(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                         POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  RenderPdev* pdev = PdevFromSurface(pso);
  // A leftover exchange is undone first, so strokeSaved is never overwritten while it still holds
  // a block.
  RestoreStrokeRows(pdev);
  if (!ExchangeStrokeRows(pdev, StrokeReach(pdev, ppo, plineattrs))) return FALSE;
  const BOOL drawn = EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  // Once the engine returns, the bytes it stroked are moved to drum-1 and drum-2 gets its own
  // bytes back.
  RestoreStrokeRows(pdev);
  return drawn;
}

BOOL StrokeOnInkPlane(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                      LINEATTRS* plineattrs, MIX mix) {
  RenderPdev* pdev = PdevFromSurface(pso);
  // When both planes are one buffer, the engine draws straight into it and no exchange is needed.
  if (!ColourUsesSecondPlane(pdev, pbo) || pdev->drum1Plane == pdev->drum2Plane)
    return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return StrokeOnDrumOneRows(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}
