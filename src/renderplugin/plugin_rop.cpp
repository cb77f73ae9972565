// The plug-in's raster-operation and brush path: the render library's stages
// with the plug-in's own history, masking-sequence and pattern rules.
#include "renderplugin/plugin_rop.h"

#include <algorithm>
#include <cstring>

#include "planes/plane_ops.h"
#include "planes/rop_names.h"
#include "planes/work_buffers.h"
#include "plat/engine_draw.h"
#include "render/brush_patterns.h"
#include "render/rop_stages.h"

namespace {

constexpr std::uint16_t kPlate1 = 1;
constexpr std::uint16_t kPlate2 = 2;

// A rectangle as the engine gave it (right and bottom exclusive), held in a
// PdevRect: the plug-in's raster-operation history compares these.
PdevRect AsGiven(const RECTL& r) { return PdevRect{r.left, r.top, r.right, r.bottom}; }

// One rectangle lies within the other, in either direction.
bool EitherContains(const PdevRect& a, const PdevRect& b) { return RectContains(a, b) || RectContains(b, a); }

// The intersection has left < right and top < bottom.
bool Overlaps(const PdevRect& a, const PdevRect& b) {
  // Strict on both axes because the rectangles are right- and bottom-exclusive: a = (0, 0, 10, 10)
  // and b = (10, 0, 20, 10) give 10 < 10 on x, so rectangles that only share an edge do not
  // overlap.
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// present is true for any non-null brush; solid only when the brush carries a solid colour, so a
// pattern brush reads as present but not solid, and a null brush as neither.
BrushColour ColourOf(const BRUSHOBJ* brush) {
  BrushColour colour{brush != nullptr, false, 0};
  if (brush && brush->iSolidColor != kNoSolidColor) {
    colour.solid = true;
    colour.rgb = brush->iSolidColor & 0xFFFFFF;
  }
  return colour;
}

// Black, white or no solid colour (a pattern brush, or none at all).
bool BlackWhiteOrNone(const BrushColour& c) { return !c.solid || c.rgb == 0 || c.rgb == 0xFFFFFF; }

// Plate 1 for image separation mode 0, plate 2 for mode 1, none otherwise.
int ImageModePlate(const RenderPdev* pdev) {
  // separationModes[2] is the image separation mode; any mode other than 0 or 1 yields 0, meaning
  // the brush keeps its own plate.
  const BYTE mode = pdev->separationModes[2];
  return mode == 0 ? kPlate1 : mode == 1 ? kPlate2 : 0;
}

// The masking-sequence rules of MASKPEN and of PATCOPY after XOR, with the
// keep-other-plane and mask-idiom flags they set; the plate they draw on
// (0: the brush's own).
int PlateOverride(RenderPdev* pdev, ULONG rop4, const PdevRect& r, const PdevRect& given, bool lastHoldsTarget,
                  const BrushColour& colour) {
  PdevDrawState& d = pdev->drawing;
  const PdevImageState& img = pdev->image;
  const ULONG prev = d.previousRop4;
  const BYTE imageMode = pdev->separationModes[2];
  // Both flags are cleared on every call, so a flag set by one masking sequence never carries into
  // an unrelated operation.
  d.keepOtherPlane = 0;
  d.maskIdiom = 0;
  int overridePlate = 0;
  if (rop4 == kRop4PatAnd) {
    // Either the history holds a PatInvert then a PatAnd over an intersecting earlier rectangle,
    // or the PatAnd comes straight after a PatInvert whose operation rectangle meets this target.
    const bool afterPatInvert =
        (img.earlierRop4 == kRop4PatInvert && prev == kRop4PatAnd && RectsIntersect(img.earlierRect, r)) ||
        (prev == kRop4PatInvert && RectsIntersect(pdev->plugin.operationRect, given));
    const bool blackOrNone = !colour.solid || colour.rgb == 0;
    if (afterPatInvert && BlackWhiteOrNone(colour)) {
      // Keeps the plate the PatInvert drew on, since OemRealizePattern will overwrite
      // plateSelector for a solid brush before the override is applied.
      overridePlate = d.plateSelector;
      d.maskIdiom = 1;
    } else if (RopIsSourceOnly(prev) && blackOrNone && lastHoldsTarget) {
      d.maskIdiom = 1;
      // In image modes 0 and 1 the mask idiom is dropped in favour of keeping the other plane on
      // the image mode's plate.
      if (imageMode <= 1) {
        d.maskIdiom = 0;
        d.keepOtherPlane = 1;
        overridePlate = ImageModePlate(pdev);
      }
    }
  }
  // rop4 cannot be both PatAnd and PatCopy, so overridePlate is still 0 here and only the image
  // mode's plate can set it.
  const bool patCopyAfterXor =
      rop4 == kRop4PatCopy && ((prev == kRop4SrcInvert && lastHoldsTarget) ||
                               (prev == kRop4PatCopy && img.earlierRop4 == kRop4SrcInvert && Overlaps(img.earlierRect, given)));
  if (patCopyAfterXor) {
    d.keepOtherPlane = 1;
    if (const int plate = ImageModePlate(pdev)) overridePlate = plate;
  }
  return overridePlate;
}

// The raster-operation history over the plug-in's own operation rectangle;
// the closing XOR of a masking sequence clears the current ROP4 before it is
// drawn.
void AdvanceRopHistory(RenderPdev* pdev, ULONG rop4, const PdevRect& given, bool lastHoldsTarget) {
  PdevDrawState& d = pdev->drawing;
  PdevImageState& img = pdev->image;
  PdevRect& operationRect = pdev->plugin.operationRect;
  const ULONG prev = d.previousRop4;
  // A change of ROP4 always closes the current operation; only the closing XOR of a masking
  // sequence also clears d.rop4.
  if (rop4 != prev) {
    const bool maskOrFillBefore = prev == kRop4PatAnd || prev == kRop4SrcAnd || prev == kRop4PatCopy;
    if (rop4 == kRop4SrcInvert && img.earlierRop4 == kRop4SrcInvert && maskOrFillBefore &&
        EitherContains(AsGiven(d.lastDrawnRect), img.earlierRect) && lastHoldsTarget)
      d.rop4 = 0;
  } else {
    // The same ROP4 repeated extends the operation when it touches the operation rectangle, or
    // when it continues a SrcAnd/SrcPaint or PatInvert/PatAnd pair over the earlier rectangle.
    const bool continues =
        RectsTouch(operationRect, given) ||
        (img.earlierRop4 == kRop4SrcAnd && rop4 == kRop4SrcPaint && RectsIntersect(img.earlierRect, given)) ||
        (img.earlierRop4 == kRop4PatInvert && rop4 == kRop4PatAnd && RectsIntersect(img.earlierRect, given));
    if (continues) {
      // Growing the operation rectangle leaves earlierRect and earlierRop4 untouched, so the
      // history shifts only when an operation ends.
      RectUnion(operationRect, given, operationRect);
      return;
    }
  }
  // The history shifts one step: for example, after PatInvert over A and then PatAnd over B,
  // earlierRop4 becomes PatInvert, earlierRect becomes A and the operation rectangle becomes B.
  img.earlierRect = operationRect;
  img.earlierRop4 = prev;
  operationRect = given;
}

// The pattern over rect through the clip, by a ROP2, on the target plane.
void FillPattern(RenderPdev* pdev, CLIPOBJ* clip, BYTE* plane, const PdevRect& rect, LONG stride, const BYTE* pattern,
                 SIZEL size, ULONG rop2) {
  // Rectangular and complex clips are filled through the clip's rectangles; a null or trivial clip
  // fills the whole rectangle.
  if (clip && (clip->iDComplexity == DC_RECT || clip->iDComplexity == DC_COMPLEX))
    Rop2FillClip(pdev, clip, plane, stride, pattern, size, rop2);
  else
    Rop2FillPlanes(pdev, rect, plane, stride, pattern, size, rop2);
}

}  // namespace

BOOL FlushPendingWork(RenderPdev* pdev) {
  // With no pending image there is nothing to flush, which counts as success.
  if (!(pdev->flags & kPdevImagePending)) return TRUE;
  BYTE* plane = OneInkPicturePlane(pdev, pdev->drum1Plane, pdev->drum2Plane);
  return OemFlushOrMergeImage(pdev, plane, pdev->planeStride, nullptr, nullptr, nullptr, 0, nullptr, 0, 0).ok;
}

BOOL OemBrushBlt(ROP4 rop4, SURFOBJ* pso, const RECTL* target, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                 XLATEOBJ* xlate, BRUSHOBJ* brush) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !target) return FALSE;
  // PatSelect goes to its own path before any raster-operation history or plate state is touched.
  if (rop4 == kRop4PatSelect) return MaskedPatternBlt(pso, target, src, srcOrigin, clip, xlate, brush);
  PdevDrawState& d = pdev->drawing;
  const bool two = HasTwoPlanes(pdev);
  const BrushColour colour = ColourOf(brush);
  // A pattern brush copied onto two planes is drawn by the realized-brush path rather than the ROP
  // stages.
  if (two && rop4 == kRop4PatCopy && colour.present && !colour.solid)
    return OemPatCopyRealized(pso, target, clip, brush);

  const std::optional<PlaneDestination> at = DestinationOnPlane(pdev, *target, srcOrigin);
  // A target that maps to no plane area draws nothing and still counts as success.
  if (!at) return TRUE;
  const LONG stride = pdev->planeStride;
  const ULONG prev = d.previousRop4;
  const PdevRect r = InclusiveRect(*target);
  const PdevRect given = AsGiven(*target);
  // Taken from the rectangle drawn last, before AdvanceRopHistory or UpdateOperation can change
  // it.
  const bool lastHoldsTarget = EitherContains(AsGiven(d.lastDrawnRect), given);
  PdevRect dest = at->dest;

  const bool maskIdiom = StartMaskIdiom(pdev, rop4, dest);
  if (const std::optional<BOOL> done = RopFastPaths(pso, rop4, *at, src, clip, xlate, OemCopyBitsToPlanes))
    return *done;

  RopOperands op{};
  op.buf.localHeap = true;
  StartRopOperands(op, rop4, dest);
  PdevRect sourceRect{};
  if (const std::optional<BOOL> ended = ConvertRopSource(pdev, src, *at, xlate, clip, stride, op, dest, sourceRect))
    return *ended;

  // The override is worked out before the pattern is realized but applied only after, because
  // OemRealizePattern sets plateSelector for solid brushes and the override must win.
  const int overridePlate = PlateOverride(pdev, rop4, r, given, lastHoldsTarget, colour);
  // A ROP name containing 'P' uses the pattern; the pattern bits are then carried in op.buf.
  if (std::strchr(op.name, 'P') && brush) {
    const PatternResult realized = OemRealizePattern(pdev, brush, &op.patternSize, FALSE);
    op.buf.pattern = realized.bits;
    if (!op.buf.pattern) return FailForPattern(realized.outcome);
    MoveFillToSourcePlate(pdev, op, src, sourceRect, xlate);
  }
  AdvanceRopHistory(pdev, rop4, given, lastHoldsTarget);
  if (!AllocateWorkBuffers(pdev, op, dest)) return FALSE;
  if (overridePlate) d.plateSelector = static_cast<std::uint16_t>(overridePlate);

  BYTE *drum1 = nullptr, *drum2 = nullptr;
  GetInkPlanes(pdev, stride, &drum1, &drum2);
  if (two && stride > 0 && drum1 != drum2) {
    // After a SrcAnd over the same area, in separation modes 0 and 1, the cleared plane is kept
    // rather than restored.
    const bool keepCleared = pdev->separationModes[1] <= 1 && prev == kRop4SrcAnd && lastHoldsTarget;
    SaveOrRestoreMaskedPlanes(pdev, clip, rop4, dest, maskIdiom, keepCleared, drum1, drum2, stride, op);
  }
  UpdateOperation(pdev, rop4, dest, src && src->iBitmapFormat == BMF_1BPP);
  // The ROP is evaluated only after the operation is recorded, so the next call sees this one as
  // previousRop4.
  return DrawRopOnPlanes(pdev, clip, rop4, dest, stride, maskIdiom, drum1, drum2, op);
}

BOOL MaskedPatternBlt(SURFOBJ* pso, const RECTL* target, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                      XLATEOBJ* xlate, BRUSHOBJ* brush) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !target || !brush) return FALSE;
  PdevDrawState& d = pdev->drawing;
  const LONG stride = pdev->planeStride;
  const PdevRect r = InclusiveRect(*target);
  // |R.right - R.left| and |R.bottom - R.top| of the inclusive target.
  const std::int64_t spanX = std::abs(std::int64_t{r.right} - r.left);
  const std::int64_t spanY = std::abs(std::int64_t{r.bottom} - r.top);
  const BrushColour colour = ColourOf(brush);
  const bool white = colour.solid && colour.rgb == 0xFFFFFF;
  int overridePlate = 0;
  // In separation modes 2 and up, a white brush following PatCopy or PatSelect stays on the
  // current plate instead of the plate OemRealizePattern picks.
  if (pdev->separationModes[1] >= 2 && (d.previousRop4 == kRop4PatCopy || d.previousRop4 == kRop4PatSelect) && white)
    overridePlate = d.plateSelector;

  SIZEL size{8, 8};
  const PatternResult realized = OemRealizePattern(pdev, brush, &size, FALSE);
  BYTE* pattern = realized.bits;
  if (!pattern) return FailForPattern(realized.outcome);
  // A small solid fill is solid ink wherever it is painted, never a dither.
  if (colour.solid && !brush->pvRbrush && spanX < 8 && spanY < 8 && !white)
    std::memset(pattern, 0, static_cast<std::size_t>(RowBytes1bpp(size.cx) * size.cy));
  if (overridePlate) d.plateSelector = static_cast<std::uint16_t>(overridePlate);
  BYTE *drum1 = nullptr, *drum2 = nullptr;
  GetInkPlanes(pdev, stride, &drum1, &drum2);
  // plateSelector equal to kPlate1 selects drum1; any other value selects drum2.
  BYTE* plane = d.plateSelector == kPlate1 ? drum1 : drum2;
  d.targetPlane = plane;
  d.otherPlane = plane == drum1 ? drum2 : drum1;

  // ((D xor P) and S) xor P. The two pattern passes cancel outside the
  // source, so where one clip rectangle at most holds the blit the whole of
  // it is one pass over the source's rows.
  const SourceRects rects = src && src->pvScan0 && src->lDelta != 0 ? SourceRectsFor(src, *target, srcOrigin)
                                                                     : SourceRects{{}, {}, false};
  PictureBands bands{};
  LONG bandStride = 0;
  // Without a usable source, bands.first stays null, result stays FALSE, and the two XOR passes
  // cancel each other.
  if (rects.usable) {
    const PdevRect bandRect{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
    bands = SourceToPlaneFormat(pdev, static_cast<const BYTE*>(src->pvScan0), rects.source, src->lDelta,
                                src->iBitmapFormat, bandRect, &bandStride, rects.dest, xlate, TRUE, stride, clip);
  }
  const char* name = Rop3Name(kRop3PatSelect);
  const int nameLength = static_cast<int>(std::strlen(name));
  // A complex clip always takes the two-pass form.
  const bool onePass = (!clip || clip->iDComplexity != DC_COMPLEX) &&
                       RopRunsInOnePass(pdev, name, nameLength, bands.first, pattern, size);
  BOOL result = FALSE;
  if (!onePass) FillPattern(pdev, clip, plane, r, stride, pattern, size, R2_XORPEN);
  if (bands.first) {
    const PdevRect placed{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
    // One pass evaluates the whole ROP3 against the pattern; otherwise the source rows are ANDed
    // between the two pattern XORs.
    result = onePass ? EvalRop3Rpn(pdev, clip, plane, rects.dest, stride, name, nameLength, bands.first, placed,
                                   bandStride, pattern, size, nullptr, nullptr)
                     : ForEachClipRectWithSource(pdev, plane, rects.dest, stride, bands.first, placed, bandStride,
                                                 clip, AndRowsIntoPlane);
    GlobalFree(bands.first);
  }
  // The second pass completes the blit, or undoes the first when the source
  // could not be converted.
  if (!onePass) FillPattern(pdev, clip, plane, r, stride, pattern, size, R2_XORPEN);
  GlobalFree(pattern);
  return result;
}

BOOL OemCopyBitsToPlanes(SURFOBJ* pso, const RECTL* target, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                         XLATEOBJ* xlate, BOOL) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !target) return FALSE;
  // The drawing bounds are set first so that FlushPendingWork, passed as the flush step, sees the
  // area this copy covers.
  DrawBoundsFromClip(pdev, clip, InclusiveRect(*target));
  return CopySourceToPlanes(pso, target, src, srcOrigin, clip, xlate, pdev->planeStride, FlushPendingWork);
}

PatternResult OemRealizePattern(RenderPdev* pdev, BRUSHOBJ* brush, SIZEL* size, BOOL wide) {
  if (!pdev || !brush) return PatternResult{};
  // Pattern brushes and wide requests go to the library; only narrow solid brushes are realized
  // here.
  if (brush->iSolidColor == kNoSolidColor || wide) return RealizePattern(pdev, brush, size, wide);
  // Solid brushes: an 8 x 8 pattern in every resolution mode, dithered from
  // the pattern's own corner.
  const ULONG rgb = brush->iSolidColor & 0xFFFFFF;
  std::uint8_t plate = kPlate2, density = 0;
  // The colour's bytes go low byte first, classified as graphics, giving the plate and density.
  ClassifyColourForPlates(ClassCodeOfMode(pdev->separationModes[1]), static_cast<std::uint8_t>(rgb & 0xFF),
                          static_cast<std::uint8_t>((rgb >> 8) & 0xFF), static_cast<std::uint8_t>((rgb >> 16) & 0xFF),
                          kObjectKindGraphics, &plate, &density);
  // Realizing a solid brush always changes plateSelector, which is why callers apply their plate
  // overrides afterwards.
  pdev->drawing.plateSelector = plate;
  // Eight rows of one byte each: an 8 x 8 one-bit pattern.
  auto* bits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 8));
  if (!bits) return PatternResult{nullptr, PatternOutcome::kNoMemory};
  // Zero bits are ink, as the small solid fill in MaskedPatternBlt also relies on: black is all
  // ink and white none.
  if (rgb == 0) {
    std::memset(bits, 0x00, 8);
  } else if (rgb == 0xFFFFFF) {
    std::memset(bits, 0xFF, 8);
  } else {
    BYTE block[64];
    // A uniform 64-byte density block dithered over (0, 0)-(7, 7) phases the dither from the
    // pattern's own corner, not from the page.
    std::memset(block, density, sizeof(block));
    imaging::DitherMatrix8x8(block, bits, PdevRect{0, 0, 7, 7}, 8, 1);
  }
  if (size) *size = SIZEL{8, 8};
  return PatternResult{bits, PatternOutcome::kRealized};
}

BOOL OemPatCopyRealized(SURFOBJ* pso, const RECTL* target, CLIPOBJ* clip, BRUSHOBJ* brush) {
  // Hands the call straight to the library's PatCopyRealized with the same arguments.
  return PatCopyRealized(pso, target, clip, brush);
}

BOOL OemPaletteSourceSplit(RenderPdev* pdev, const BYTE* src, const PdevRect& srcRect, LONG srcStride,
                           ULONG srcFormat, XLATEOBJ* xlate) {
  // Hands the call straight to the library's PaletteSourceSplit with the same arguments.
  return PaletteSourceSplit(pdev, src, srcRect, srcStride, srcFormat, xlate);
}
