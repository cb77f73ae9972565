// Source bitmaps to one-bit bands in the planes' format (or handed to the
// image cache), and the blits that put such bands on the planes: copies,
// the two-ink SRCAND and the inverted-source OR of one-bit masks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "imaging/image_band_cache.h"
#include "imaging/image_copy.h"
#include "imaging/image_entries.h"
#include "imaging/source_bands.h"
#include "planes/colour_classes.h"
#include "planes/plane_ops.h"
#include "planes/work_buffers.h"

// Called only for plug-in devices. With a clip, its rclBounds are stored as given. Without one,
// the destination is passed through ExclusiveRect and stored instead, so plugin.drawBounds is
// always replaced.
void DrawBoundsFromClip(RenderPdev* pdev, const CLIPOBJ* clip, const PdevRect& dest) {
  if (clip) {
    const RECTL& b = clip->rclBounds;
    pdev->plugin.drawBounds = PdevRect{b.left, b.top, b.right, b.bottom};
  } else {
    const RECTL t = ExclusiveRect(dest);
    pdev->plugin.drawBounds = PdevRect{t.left, t.top, t.right, t.bottom};
  }
}

// 1 sends black-and-white one-bit copies to band 2 (the drum-1 plane).
const BYTE MonoCopyPlate[kSeparationModes] = {1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1};

namespace {


// Gives the number of palette entries for each indexed format: 2, 16 or 256. The 16-, 24- and
// 32-bpp formats, and any other format, give 0, which SourcePalette passes on as "no palette".
ULONG PaletteSize(ULONG format) {
  return format == BMF_1BPP ? 2 : format == BMF_4BPP ? 16 : format == BMF_8BPP ? 256 : 0;
}

// The source palette; a one-bit source without one is black on white.
ULONG SourcePalette(XLATEOBJ* xlate, ULONG format, ULONG* palette) {
  // The caller's buffer must hold 256 entries, because all of them are cleared whatever the
  // format.
  const ULONG count = PaletteSize(format);
  // Zeroing first makes entries past count, and every entry when no palette is obtained, read as
  // black (0x000000).
  std::fill(palette, palette + 256, 0);
  if (count == 0) return 0;
  // Having no xlate counts the same as a zero return from XLATEOBJ_cGetPalette. The count is still
  // returned, so a 4- or 8-bpp source without a palette reads as all black.
  if (!xlate || XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, count, palette) == 0) {
    // Entry 0 is already 0, so the fallback one-bit palette has index 0 black and index 1 white.
    if (format == BMF_1BPP) palette[1] = 0xFFFFFF;
  }
  return count;
}

// The source of a conversion and the band it becomes, as SourceToPlaneFormat
// received them.
struct SourceConversion {
  const BYTE* src;
  // The rectangles are held by reference, so a SourceConversion must not outlive them. In
  // SourceToPlaneFormat they are its own arguments and its local ordered dest.
  const PdevRect& srcRect;
  LONG srcStride;
  ULONG srcFormat;
  const PdevRect& bandRect;
  LONG bandStride;
  const PdevRect& dest;  // on the page, edges ordered
  const ULONG* palette;
  ULONG paletteCount;
};

// The white bands a conversion draws into: one block, the drum-2 band
// following the first on a two-ink sheet (second == first on one ink).
struct WhiteBands {
  // On two inks, first and second split one allocation. Only first is passed to GlobalFree; second
  // must never be freed on its own.
  BYTE* first = nullptr;
  BYTE* second = nullptr;
  std::int64_t bytes = 0;  // of one band
};

WhiteBands AllocateWhiteBands(std::int64_t stride, std::int64_t height, bool twoInks) {
  WhiteBands bands;
  bands.bytes = stride * height;
  // A height of zero or less, or a band above 2^40 bytes, leaves first null, and callers treat
  // that as an allocation failure.
  if (height <= 0 || bands.bytes > (std::int64_t{1} << 40)) return bands;
  const std::int64_t blockBytes = bands.bytes * (twoInks ? 2 : 1);
  bands.first = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(blockBytes)));
  if (!bands.first) return bands;
  // 0xFF is white in the planes' one-bit format, so kernels only have to lay ink down. Example:
  // stride 16 and height 100 give 1600 bytes; two inks allocate 3200, and second starts at first +
  // 1600.
  std::memset(bands.first, 0xFF, static_cast<std::size_t>(blockBytes));
  bands.second = twoInks ? bands.first + bands.bytes : bands.first;
  return bands;
}

// Which kernel converts the source, by its format, the ROP and the sheet.
enum class SourceKernel { Halftone, TwoPlates, Screen, DotForDot };

SourceKernel ChooseSourceKernel(const RenderPdev* pdev, const SourceConversion& c, bool blackWhite) {
  const bool twoInks = HasTwoPlanes(pdev);
  const ULONG rop4 = pdev->drawing.rop4;
  // separationModes[2] is read as the image mode here; CopyDotForDot and PaletteSourceSplit read
  // separationModes[1] as the graphics mode.
  const BYTE imageMode = pdev->separationModes[2];
  const ULONG format = c.srcFormat;
  // The plug-in screens an 8-bpp MERGEPAINT source in every image mode.
  const bool screensMergePaint = imageMode <= 1 || IsPluginPdev(pdev);
  // Deep means the source needs a full colour conversion. That covers any 4-, 16-, 24- or 32-bpp
  // source, and an 8-bpp source unless it is a MERGEPAINT that gets screened. It also covers a
  // one-bit source that is not black-and-white, drawn with SRCPAINT or SRCAND on a two-ink sheet
  // above image mode 1.
  const bool deep = format == BMF_4BPP || format == BMF_16BPP || format == BMF_24BPP || format == BMF_32BPP ||
                    (format == BMF_8BPP && !(rop4 == kRop4MergePaint && screensMergePaint)) ||
                    (format == BMF_1BPP && twoInks && imageMode > 1 && (rop4 == kRop4SrcPaint || rop4 == kRop4SrcAnd) &&
                     !blackWhite);
  // A deep source is split onto both plates only on two inks, above image mode 1, with a ROP that
  // reads just the source. Every other deep source goes through the one-band halftone.
  if (deep) return twoInks && imageMode > 1 && RopIsSourceOnly(rop4) ? SourceKernel::TwoPlates : SourceKernel::Halftone;
  const bool screen = (screensMergePaint && format == BMF_8BPP && rop4 == kRop4MergePaint) ||
                      (imageMode <= 1 && format == BMF_1BPP && rop4 == kRop4SrcPaint && !blackWhite);
  if (screen) return SourceKernel::Screen;
  // Only an unscaled black-and-white source is copied dot for dot. Example: a 100 x 50 one-bit
  // SRCCOPY source into a 100 x 50 band gives DotForDot; into a 200 x 100 band the sizes differ,
  // so it gives Halftone, which scales.
  const bool sameSize =
      RectWidth(c.srcRect) == RectWidth(c.bandRect) && RectHeight(c.srcRect) == RectHeight(c.bandRect);
  return blackWhite && sameSize ? SourceKernel::DotForDot : SourceKernel::Halftone;
}

// A screened 8-bpp MERGEPAINT source lands on both bands alike. FALSE when
// the screen could not have its memory.
BOOL ScreenIntoBands(RenderPdev* pdev, const SourceConversion& c, const WhiteBands& bands, POINTL origin) {
  // The screen is drawn into the first band only; the steps below decide what the second band
  // holds.
  if (!ScreenSourceToPlane(pdev, bands.first, c.bandRect, c.bandStride, c.src, c.srcRect, c.srcStride, pdev->amiLine,
                           pdev->amiAngle, pdev->resolutionX, c.palette, c.paletteCount, c.srcFormat, origin))
    return FALSE;
  // The one-bit SRCPAINT case of ChooseSourceKernel ends here, leaving the second band white and
  // shared.operation unchanged.
  if (pdev->drawing.rop4 != kRop4MergePaint) return TRUE;
  pdev->shared.operation = kOperationDirect;
  // On two inks, image mode 0 without the plug-in copies the second band over the first. The
  // second band is still white from AllocateWhiteBands at that point. Every other case copies the
  // screen onto the second band, so the two bands end up equal either way.
  if (!HasTwoPlanes(pdev)) return TRUE;
  // The plug-in puts the screened source on both bands in every mode.
  if (pdev->separationModes[2] != 0 || IsPluginPdev(pdev))
    std::memcpy(bands.second, bands.first, static_cast<std::size_t>(bands.bytes));
  else
    std::memcpy(bands.first, bands.second, static_cast<std::size_t>(bands.bytes));
  return TRUE;
}

// A dot-for-dot copy for a mask's paint opens a brush-or-mask operation.
void MarkDotForDotOperation(RenderPdev* pdev) {
  const ULONG rop4 = pdev->drawing.rop4;
  // Only these three ROPs change shared.operation; any other ROP leaves it as it was.
  if (rop4 == kRop4Dsna || rop4 == kRop4MergePaint || rop4 == kRop4SrcPaint) pdev->shared.operation = kOperationBrushOrMask;
}

// Whether the source's rows share bytes with either plane (a blit from the
// device's own surface), which only a copy into a band keeps apart.
bool SourceMeetsPlanes(const RenderPdev* pdev, const BYTE* src, const PdevRect& srcRect, LONG srcStride,
                       LONG planeStride) {
  // Covers rows firstRow..lastRow as the half-open range [lo, lo + bytes) for either sign of
  // stride. Example: rows 2..4 with stride -100 give a = -200 and b = -400, so lo = base - 400 and
  // the range is 200 + 100 = 300 bytes long. It ends at base - 100, the end of row 2.
  auto span = [](const BYTE* base, std::int64_t firstRow, std::int64_t lastRow, LONG stride) {
    const std::int64_t a = firstRow * stride, b = lastRow * stride;
    const auto lo = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(std::min(a, b));
    const auto bytes = static_cast<std::uintptr_t>((a < b ? b - a : a - b) + std::abs(std::int64_t{stride}));
    return std::pair<std::uintptr_t, std::uintptr_t>{lo, lo + bytes};
  };
  const auto s = span(src, srcRect.top, srcRect.bottom, srcStride);
  for (const BYTE* plane : {pdev->drum1Plane, pdev->drum2Plane}) {
    // Each plane is taken to start at its pointer and to run planeHeight rows of |planeStride|
    // bytes. A null plane or a height of zero or less cannot meet the source.
    if (!plane || pdev->planeHeight <= 0) continue;
    const auto p = span(plane, 0, pdev->planeHeight - 1, std::abs(planeStride));
    // Two half-open ranges overlap exactly when each starts before the other ends, so ranges that
    // only touch do not count.
    if (s.first < p.second && p.first < s.second) return true;
  }
  return false;
}

// Black-and-white one-bit sources are copied dot for dot, never screened;
// on two inks the copy goes to the drum its ROP and the graphics mode pick.
void CopyDotForDot(RenderPdev* pdev, const SourceConversion& c, const WhiteBands& bands) {
  // A white entry 0 means a 0 bit is white. That is the opposite of the bands, where set bits are
  // white, so the rows are copied inverted. Otherwise the rows keep their sense and are ANDed onto
  // the white band.
  if ((c.palette[0] & 0xFFFFFF) == 0xFFFFFF)
    CopyRowsInverted(nullptr, bands.first, c.bandRect, c.bandStride, c.src, c.srcRect, c.srcStride);
  else
    WhiteThenAndKernel(nullptr, bands.first, c.bandRect, c.bandStride, c.src, c.srcRect, c.srcStride);
  MarkDotForDotOperation(pdev);
  // On one ink the first band is the only band, so the copy is complete.
  if (!HasTwoPlanes(pdev)) return;
  const ULONG rop4 = pdev->drawing.rop4;
  // This is a SRCPAINT in image mode 0 that lies inside the rectangle of an earlier SRCAND.
  const bool paintAfterMask = rop4 == kRop4SrcPaint && pdev->separationModes[2] == 0 &&
                              pdev->image.earlierRop4 == kRop4SrcAnd && RectContains(pdev->image.earlierRect, c.dest);
  const bool copy = rop4 == kRop4SrcCopy || rop4 == kRop4StretchCopy;
  // The mode is clamped so that a larger value still indexes inside MonoCopyPlate.
  const BYTE graphicsMode = std::min<BYTE>(pdev->separationModes[1], kSeparationModes - 1);
  // There are three outcomes on two inks. A moved copy goes to the second band (the drum-1 plane)
  // and the first band is whitened. A copy whose plate is 0 stays on the first band alone. Any
  // other ROP is duplicated, so both bands carry the source.
  if (paintAfterMask || (copy && MonoCopyPlate[graphicsMode] == 1)) {
    std::memcpy(bands.second, bands.first, static_cast<std::size_t>(bands.bytes));
    std::memset(bands.first, 0xFF, static_cast<std::size_t>(bands.bytes));
  } else if (!copy) {
    std::memcpy(bands.second, bands.first, static_cast<std::size_t>(bands.bytes));
  }
}

}  // namespace

InPlaceSource OneBitSourceInPlace(RenderPdev* pdev, const BYTE* src, const PdevRect& srcRect, LONG srcStride,
                                  ULONG srcFormat, const PdevRect& bandRect, const PdevRect& dest, XLATEOBJ* xlate,
                                  CLIPOBJ* clip, LONG planeStride, bool takeInverted) {
  // Answers None unless every condition holds: one ink, nonzero stride, not the declined pair, and
  // non-empty rectangles. The size must match so there is no scaling, the palette must be
  // black-and-white, and the rows must not share memory with a plane. A source with a white entry
  // 0 is accepted only when takeInverted is set.
  if (!pdev || !src || srcStride == 0 || srcFormat != BMF_1BPP || HasTwoPlanes(pdev) ||
      pdev->image.blitState == kBlitDeclinedPair || RectIsEmpty(srcRect) || RectIsEmpty(bandRect))
    return InPlaceSource::None;
  if (RectWidth(srcRect) != RectWidth(bandRect) || RectHeight(srcRect) != RectHeight(bandRect))
    return InPlaceSource::None;
  ULONG palette[256];
  SourcePalette(xlate, srcFormat, palette);
  if (!IsBlackWhitePalette(palette)) return InPlaceSource::None;
  const bool inverted = (palette[0] & 0xFFFFFF) == 0xFFFFFF;
  if ((inverted && !takeInverted) || SourceMeetsPlanes(pdev, src, srcRect, srcStride, planeStride))
    return InPlaceSource::None;
  // The side effects happen only once the answer is known to be positive: plug-in draw bounds,
  // blackWhiteSource cleared, and the operation marked as in CopyDotForDot.
  if (IsPluginPdev(pdev)) DrawBoundsFromClip(pdev, clip, dest);
  pdev->shared.blackWhiteSource = 0;
  MarkDotForDotOperation(pdev);
  // Inverted tells the caller to invert the bits while copying straight onto the plane.
  return inverted ? InPlaceSource::Inverted : InPlaceSource::AsIs;
}

PictureBands SourceToPlaneFormat(RenderPdev* pdev, const BYTE* src, const PdevRect& srcRect, LONG srcStride,
                                 ULONG srcFormat, const PdevRect& bandRect, LONG* bandStride, const PdevRect& destIn,
                                 XLATEOBJ* xlate, BOOL direct, LONG planeStride, CLIPOBJ* clip) {
  // An empty result means the picture went to the image cache or was lost; in the loss case
  // PictureLost has been called. Bands that do come back are one block, freed through first.
  if (!pdev || !src || !bandStride || RectIsEmpty(srcRect)) return {};
  if (IsPluginPdev(pdev)) DrawBoundsFromClip(pdev, clip, destIn);
  // The edges are ordered so that a mirrored target still gives left <= right. dest is also the
  // halftone origin and the rectangle recorded for the declined pair.
  const PdevRect dest{std::min(destIn.left, destIn.right), std::min(destIn.top, destIn.bottom),
                      std::max(destIn.left, destIn.right), std::max(destIn.top, destIn.bottom)};
  ULONG palette[256];
  const ULONG paletteCount = SourcePalette(xlate, srcFormat, palette);
  // Band rows are rounded up by AlignTo4 to a multiple of four bytes; for example, 13 bytes per
  // row become 16.
  const std::int64_t stride = AlignTo4(RowBytes1bpp(RectWidth(bandRect)));
  // A zero stride, or one that does not fit a LONG, returns here before *bandStride is written.
  if (stride <= 0 || stride > std::numeric_limits<LONG>::max()) return {};
  *bandStride = static_cast<LONG>(stride);
  const SourceConversion conversion{src,  srcRect, srcStride,   srcFormat,   bandRect, *bandStride,
                                    dest, palette, paletteCount};

  // Only a source that is not one-bit, not asked for directly, with picture options on, goes to
  // the image cache. One-bit sources are always converted here, and *bandStride is already set for
  // the caller.
  if (srcFormat != BMF_1BPP && !direct && PictureOptionsOn(pdev))
    return SubmitImageToCache(pdev, src, srcRect, srcStride, srcFormat, dest, palette, paletteCount, planeStride, clip);

  // The height comes from bandRect and the stride from its width; the two-ink flag decides whether
  // the block holds one band or two.
  const WhiteBands bands = AllocateWhiteBands(stride, RectHeight(bandRect), HasTwoPlanes(pdev));
  if (!bands.first) {
    (void)PictureLost(pdev);  // the caller sees no bands
    return {};
  }
  const bool blackWhite = srcFormat == BMF_1BPP && IsBlackWhitePalette(palette);
  // The flag holds only while the kernel runs and is cleared once it returns, whether or not the
  // kernel succeeded.
  pdev->shared.blackWhiteSource = blackWhite ? 1 : 0;
  const POINTL origin{dest.left, dest.top};
  auto halftone = [&] {
    return HalftoneSourceToPlanes(pdev, bands.first, bandRect, *bandStride, src, srcRect, srcStride, pdev->amiLine,
                                  pdev->amiAngle, pdev->resolutionX, palette, paletteCount, srcFormat, origin);
  };
  BOOL drawn = TRUE;
  // The declined pair skips ChooseSourceKernel and is always halftoned. Resetting blitState to
  // idle makes the next call choose a kernel normally.
  if (pdev->image.blitState == kBlitDeclinedPair) {
    // The declined pair of the transparent-image recogniser is rendered directly.
    drawn = halftone();
    pdev->shared.pictureRect = dest;
    pdev->shared.operation = kOperationDirect;
    pdev->image.blitState = kBlitIdle;
  } else {
    switch (ChooseSourceKernel(pdev, conversion, blackWhite)) {
      case SourceKernel::TwoPlates:
        drawn = RenderImageTwoPlates(pdev, bands.second, bands.first, bandRect, *bandStride, origin, src, srcRect,
                                     srcStride, palette, paletteCount, srcFormat, pdev->amiLine, pdev->amiAngle,
                                     pdev->resolutionX, FALSE);
        break;
      case SourceKernel::Screen: drawn = ScreenIntoBands(pdev, conversion, bands, origin); break;
      // CopyDotForDot returns nothing, so drawn stays TRUE on this path.
      case SourceKernel::DotForDot: CopyDotForDot(pdev, conversion, bands); break;
      case SourceKernel::Halftone: drawn = halftone(); break;
    }
  }
  pdev->shared.blackWhiteSource = 0;
  if (!drawn) {
    // On failure the whole block, both bands included, is freed through first before the loss is
    // recorded.
    GlobalFree(bands.first);
    (void)PictureLost(pdev);  // the caller sees no bands
    return {};
  }
  return PictureBands{bands.first, bands.second};
}

CutOut CutOutToPlaneFormat(RenderPdev* pdev, LONG planeStride, const PdevRect& dest, const BYTE* bits,
                           const PdevRect& source, LONG srcStride, ULONG srcFormat, CLIPOBJ* clip, XLATEOBJ* xlate) {
  // done stays false when nothing could be cut, and the caller then converts the whole source.
  // When done is true with no bands, the cut went to the image cache or was lost.
  CutOut out{false, {}, dest, 0};
  if (!clip) return out;
  PdevRect cut;
  // dest is handled as inclusive, so the clip's bounds are made inclusive before the intersection.
  RectIntersect(dest, InclusiveRect(clip->rclBounds), cut);
  // 4- and 8-bpp sources are first widened to 24 bpp, so the clipped copy and the conversion work
  // on direct colour. 1-, 16-, 24- and 32-bpp sources are copied in their own format.
  const bool expand = srcFormat == BMF_4BPP || srcFormat == BMF_8BPP;
  const ULONG format = expand ? BMF_24BPP : srcFormat;
  const std::int64_t cutStride = RowBytesForFormat(RectWidth(cut), format);
  if (RectIsEmpty(cut) || cutStride <= 0) return out;
  const std::int64_t cutBytes = cutStride * RectHeight(cut);
  auto* cutBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(cutBytes)));
  BYTE* expanded = nullptr;
  const BYTE* from = bits;
  PdevRect fromRect = source;
  LONG fromStride = srcStride;
  bool ok = cutBits != nullptr;
  // Pixels the clip leaves out keep this 0xFF fill, which is white in every byte.
  if (ok) std::memset(cutBits, 0xFF, static_cast<std::size_t>(cutBytes));
  if (ok && expand) {
    const std::int64_t wideStride = RowBytesForFormat(RectWidth(source), BMF_24BPP);
    expanded = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(wideStride * RectHeight(source))));
    ULONG palette[256];
    const ULONG count = SourcePalette(xlate, srcFormat, palette);
    // The widened copy is rebased at 0,0 and keeps source's size, in the same inclusive form as
    // cutRect.
    const PdevRect wideRect{0, 0, static_cast<LONG>(RectWidth(source) - 1), static_cast<LONG>(RectHeight(source) - 1)};
    // A failed allocation or conversion clears ok. ClippedCopy and the conversion are then
    // skipped, and done stays false.
    ok = expanded && SourceToRgb24(bits, source, srcStride, expanded, wideRect, static_cast<LONG>(wideStride), palette,
                                   count, srcFormat);
    from = expanded, fromRect = wideRect, fromStride = static_cast<LONG>(wideStride);
  }
  const PdevRect cutRect{0, 0, static_cast<LONG>(RectWidth(cut) - 1), static_cast<LONG>(RectHeight(cut) - 1)};
  if (ok && ClippedCopy(pdev, dest, from, fromRect, fromStride, format, clip, cutBits, cutRect,
                        static_cast<LONG>(cutStride))) {
    // Passing FALSE for direct lets the cut go to the image cache when picture options are on. The
    // band rectangle is the cut's own size, so nothing is scaled.
    out.bands = SourceToPlaneFormat(pdev, cutBits, cutRect, static_cast<LONG>(cutStride), format, cutRect,
                                    &out.bandStride, cut, xlate, FALSE, planeStride, clip);
    out.dest = cut;
    out.done = true;
  }
  // Both scratch buffers are freed only after SourceToPlaneFormat has returned with its result.
  if (expanded) GlobalFree(expanded);
  if (cutBits) GlobalFree(cutBits);
  return out;
}

// Works in this order: saved planes freed, then rectangles worked out, then an in-place copy, a
// clip cut-out or a whole conversion. flushPending runs after any conversion and before anything
// is written to the planes, and its result is what the call returns.
BOOL CopySourceToPlanes(SURFOBJ* pso, const RECTL* target, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                        XLATEOBJ* xlate, LONG planeStride, BOOL (*flushPending)(RenderPdev*)) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !target || !src) return FALSE;
  // No bands: the image cache took the picture, or it was lost.
  const PictureWatch watch(pdev);
  FreeSavedPlanes(pdev);
  const SourceRects rects = SourceRectsFor(src, *target, srcOrigin);
  // An unusable rectangle pair draws nothing and counts as success.
  if (!rects.usable) return TRUE;
  pdev->drawing.clipComplexity = clip ? clip->iDComplexity : DC_TRIVIAL;
  const bool caching = CachesPictures(pdev);
  // The complexity read on entry is written back into the caller's clip after flushPending and
  // before the clip rectangles are walked.
  BYTE savedComplexity = pdev->drawing.clipComplexity;
  const auto* bits = static_cast<const BYTE*>(src->pvScan0);
  PdevRect bandDest = rects.dest;
  LONG bandStride = 0;
  PictureBands bands{};
  const PdevRect bandRect{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
  // A black-and-white one-bit copy goes straight from the source to the
  // plane; the plug-in's 300 x 600 rows are paired differently after a copy
  // than after the AND that places a band, so its bands stay.
  const bool pluginPairs = IsPluginPdev(pdev) && pdev->resolutionMode == 2;
  const InPlaceSource inPlace =
      pluginPairs ? InPlaceSource::None
                  : OneBitSourceInPlace(pdev, bits, rects.source, src->lDelta, src->iBitmapFormat, bandRect,
                                        rects.dest, xlate, clip, planeStride, true);
  // OneBitSourceInPlace refuses two planes, so drum2 is the only plane written on this path.
  if (inPlace != InPlaceSource::None) {
    const BOOL flushed = flushPending(pdev);
    if (clip) clip->iDComplexity = savedComplexity;
    BYTE* drum2 = nullptr;
    GetInkPlanes(pdev, planeStride, nullptr, &drum2);
    ForEachClipRectWithSource(pdev, drum2, rects.dest, planeStride, bits, rects.source, src->lDelta, clip,
                              inPlace == InPlaceSource::AsIs ? CopyRowsShifted : CopyRowsInverted);
    return flushed;
  }
  // Only caching devices with a rectangular or complex clip cut out a source that is not one-bit.
  // Trivial clips and one-bit sources are converted whole.
  if (caching && clip && (clip->iDComplexity == DC_RECT || clip->iDComplexity == DC_COMPLEX) &&
      src->iBitmapFormat != BMF_1BPP) {
    // Only the part inside the clip goes to the picture.
    const CutOut cut = CutOutToPlaneFormat(pdev, planeStride, rects.dest, bits, rects.source, src->lDelta,
                                           src->iBitmapFormat, clip, xlate);
    if (cut.done) {
      // No bands here means the cut-out went to the image cache or was lost, and watch.Answer
      // decides the result.
      if (!cut.bands.first) return watch.Answer(TRUE);
      bands = cut.bands;
      bandStride = cut.bandStride;
      bandDest = cut.dest;
    }
  }
  if (!bands.first) {
    // direct is TRUE when the device does not cache pictures, so only caching devices can take the
    // cache path of SourceToPlaneFormat.
    bands = SourceToPlaneFormat(pdev, bits, rects.source, src->lDelta, src->iBitmapFormat, bandRect, &bandStride,
                                rects.dest, xlate, caching ? FALSE : TRUE, planeStride, clip);
  }
  BYTE* band = bands.first;
  BYTE* band2 = bands.second;
  if (!band) return watch.Answer(TRUE);
  const BOOL flushed = flushPending(pdev);
  if (clip) clip->iDComplexity = savedComplexity;
  const PdevRect placed{0, 0, bandDest.right - bandDest.left, bandDest.bottom - bandDest.top};
  BYTE *drum1 = nullptr, *drum2 = nullptr;
  GetInkPlanes(pdev, planeStride, &drum1, &drum2);
  // The first band goes to drum2, and a distinct second band goes to drum1, matching
  // MonoCopyPlate's band 2 as the drum-1 plane.
  ForEachClipRectWithSource(pdev, drum2, bandDest, planeStride, band, placed, bandStride, clip, WhiteThenAndKernel);
  if (HasTwoPlanes(pdev) && band2 && band2 != band)
    ForEachClipRectWithSource(pdev, drum1, bandDest, planeStride, band2, placed, bandStride, clip, WhiteThenAndKernel);
  // Freeing band releases both bands, because they share one block.
  GlobalFree(band);
  return flushed;
}

BOOL CopyBitsToPlanes(SURFOBJ* pso, const RECTL* target, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                      XLATEOBJ* xlate, BOOL) {
  // The surface's lDelta serves as the plane stride, and FlushImageIfPending flushes any pending
  // picture.
  return CopySourceToPlanes(pso, target, src, srcOrigin, clip, xlate, pso ? pso->lDelta : 0, FlushImageIfPending);
}

// Direct one-bit bands of the source over dest; none when none were made.
static PictureBands DirectBands(RenderPdev* pdev, SURFOBJ* pso, const SourceRects& rects, SURFOBJ* src, XLATEOBJ* xlate,
                        CLIPOBJ* clip, LONG* bandStride) {
  const PdevRect bandRect{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
  // Passing TRUE for direct keeps the source away from the image cache, so no bands means the
  // conversion failed or the picture was lost.
  return SourceToPlaneFormat(pdev, static_cast<const BYTE*>(src->pvScan0), rects.source, src->lDelta,
                             src->iBitmapFormat, bandRect, bandStride, rects.dest, xlate, TRUE, pso->lDelta, clip);
}

BOOL SrcAndToPlanes(SURFOBJ* pso, const PdevRect& dest, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                    XLATEOBJ* xlate) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !src) return FALSE;
  const SourceRects rects =
      SourceRectsFor(src, ExclusiveRect(dest), srcOrigin);
  if (!rects.usable) return FALSE;
  LONG stride = 0;
  // Only the first band is used. On two inks the second band shares its block and is released by
  // GlobalFree(band).
  BYTE* band = DirectBands(pdev, pso, rects, src, xlate, clip, &stride).first;
  if (!band) return FALSE;
  BYTE *drum1 = nullptr, *drum2 = nullptr;
  GetInkPlanes(pdev, pso->lDelta, &drum1, &drum2);
  BYTE* inkPlane = OneInkPicturePlane(pdev, drum1, drum2);
  BYTE* other = inkPlane == drum2 ? drum1 : drum2;
  const PdevRect placed{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
  BOOL result = ForEachClipRectWithSource(pdev, inkPlane, rects.dest, pso->lDelta, band, placed, stride, clip,
                                          AndRowsIntoPlane);
  const RECTL& last = pdev->drawing.lastDrawnRect;
  // After a PATINVERT whose last drawn rectangle contains dest, a one-bit mask is ANDed into both
  // planes alike.
  const bool overPatInvert = pdev->drawing.previousRop4 == kRop4PatInvert && src->iBitmapFormat == BMF_1BPP &&
                             RectContains(InclusiveRect(last), rects.dest);
  if (overPatInvert) {
    result = ForEachClipRectWithSource(pdev, other, rects.dest, pso->lDelta, band, placed, stride, clip,
                                       AndRowsIntoPlane);
  } else {
    // The mask's ink knocks the other ink out.
    const std::int64_t bytes = std::int64_t{stride} * RectHeight(placed);
    // Inverting makes the mask's ink dots set bits. ORing them into the other plane turns it white
    // wherever the picture plane received ink.
    for (std::int64_t i = 0; i < bytes; ++i) band[i] = static_cast<BYTE>(~band[i]);
    result = ForEachClipRectWithSource(pdev, other, rects.dest, pso->lDelta, band, placed, stride, clip,
                                       OrRowsIntoPlane);
  }
  GlobalFree(band);
  return result;
}

BOOL InvertedSourceOrPlanes(SURFOBJ* pso, const PdevRect& dest, SURFOBJ* src, const POINTL* srcOrigin, CLIPOBJ* clip,
                            XLATEOBJ* xlate) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !src) return FALSE;
  const SourceRects rects =
      SourceRectsFor(src, ExclusiveRect(dest), srcOrigin);
  if (!rects.usable) return FALSE;
  LONG stride = 0;
  const PictureBands bands = DirectBands(pdev, pso, rects, src, xlate, clip, &stride);
  BYTE* band = bands.first;
  BYTE* band2 = bands.second;
  if (!band) return FALSE;
  const PdevRect placed{0, 0, rects.dest.right - rects.dest.left, rects.dest.bottom - rects.dest.top};
  // On two inks the second band directly follows the first in one block, so one loop over twice
  // the bytes inverts both. Example: stride 16 and 50 rows give 800 bytes per band and 1600
  // inverted.
  const std::int64_t bytes = std::int64_t{stride} * RectHeight(placed) * (band2 != band ? 2 : 1);
  for (std::int64_t i = 0; i < bytes; ++i) band[i] = static_cast<BYTE>(~band[i]);
  BYTE *drum1 = nullptr, *drum2 = nullptr;
  GetInkPlanes(pdev, pso->lDelta, &drum1, &drum2);
  BOOL result =
      ForEachClipRectWithSource(pdev, drum2, rects.dest, pso->lDelta, band, placed, stride, clip, OrRowsIntoPlane);
  if (HasTwoPlanes(pdev) && band2 != band)
    result = ForEachClipRectWithSource(pdev, drum1, rects.dest, pso->lDelta, band2, placed, stride, clip,
                                       OrRowsIntoPlane);
  GlobalFree(band);
  return result;
}

BOOL PaletteSourceSplit(RenderPdev* pdev, const BYTE* src, const PdevRect& srcRect, LONG srcStride, ULONG srcFormat,
                        XLATEOBJ* xlate) {
  if (!pdev || !src) return FALSE;
  // Answers TRUE at the first colour that lands on the plate the clamped graphics mode names. A
  // table entry of 1 picks plate 1; any other value picks plate 2.
  const int g = std::min<int>(pdev->separationModes[1], kSeparationModes - 1);
  const std::uint8_t wanted = SeparationDefaultPlate[g] == 1 ? 1 : 2;
  const int code = ClassCodeOfMode(g);
  // In graphics modes 12 and 13, white is not counted as a colour.
  const bool skipWhite = g == 12 || g == 13;
  auto onWantedPlate = [&](BYTE red, BYTE green, BYTE blue, bool whiteCounts) {
    if (!whiteCounts && red == 255 && green == 255 && blue == 255) return false;
    std::uint8_t plate = 0, density = 0;
    ClassifyColourForPlates(code, red, green, blue, kObjectKindImage, &plate, &density);
    return plate == wanted;
  };
  if (srcFormat == BMF_1BPP || srcFormat == BMF_4BPP || srcFormat == BMF_8BPP) {
    ULONG palette[256];
    const ULONG count = SourcePalette(xlate, srcFormat, palette);
    // shared.paletteInk is filled for the whole palette, up to 256 entries, and still holds that
    // classification after the call returns.
    InkDensityPair* table = pdev->shared.paletteInk;
    PaletteToInkDensity(pdev, palette, table, count);
    for (ULONG i = 0; i < count; ++i) {
      if (skipWhite && (palette[i] & 0xFFFFFF) == 0xFFFFFF) continue;
      if (table[i].plate == wanted) return TRUE;
    }
    return FALSE;
  }
  if (srcFormat != BMF_16BPP && srcFormat != BMF_24BPP && srcFormat != BMF_32BPP) return FALSE;
  // Deep sources are scanned pixel by pixel over the inclusive srcRect; an empty rectangle or a
  // negative left edge answers FALSE.
  if (RectIsEmpty(srcRect) || srcRect.left < 0) return FALSE;
  const int bytes = srcFormat == BMF_16BPP ? 2 : srcFormat == BMF_24BPP ? 3 : 4;
  for (std::int64_t y = srcRect.top; y <= srcRect.bottom; ++y) {
    const BYTE* row = src + y * srcStride;
    for (std::int64_t x = srcRect.left; x <= srcRect.right; ++x) {
      // 24- and 32-bpp pixels are stored blue, green, red, so p[2] is red.
      const BYTE* p = row + x * bytes;
      if (bytes == 2) {
        // 16 bpp is read little-endian as three five-bit fields, red in bits 10-14, each moved to
        // the top of a byte. Example: 0x7C00 gives 248, 0, 0 and 0x7FFF gives 248, 248, 248. No
        // channel can reach 255, so passing true for white changes nothing.
        const unsigned v = p[0] | (p[1] << 8);
        if (onWantedPlate(static_cast<BYTE>((v >> 7) & 0xF8), static_cast<BYTE>((v >> 2) & 0xF8),
                          static_cast<BYTE>((v << 3) & 0xF8), true))
          return TRUE;
      } else if (onWantedPlate(p[2], p[1], p[0], !skipWhite)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}
