// Solid-colour patterns, realized pattern brushes and the realization record.
#include "render/brush_patterns.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "imaging/image_entries.h"
#include "planes/dither_patterns.h"
#include "planes/plane_ops.h"
#include "planes/row_kernels.h"

namespace {

// The solid colour of a brush: 0xFFFFFF for one without.
ULONG SolidColour(BRUSHOBJ* brush) {
  // Only the low 24 bits of the colour are kept. A null brush, or one whose iSolidColor is
  // kNoSolidColor, is handled as white.
  return (brush && brush->iSolidColor != kNoSolidColor) ? brush->iSolidColor & 0xFFFFFF : 0xFFFFFF;
}

// Classifies the brush's colour with a separation mode; sets PlateSelector
// and returns new pattern bits of the form.
BYTE* SolidPattern(RenderPdev* pdev, BRUSHOBJ* brush, int mode, int objectKind, bool wide) {
  const ULONG rgb = SolidColour(brush);
  std::uint8_t plate = 2, density = 0;
  // The colour's low, middle and high bytes are passed in that order. plate and density start at 2
  // and 0 before the classifier fills them.
  ClassifyColourForPlates(ClassCodeOfMode(mode), static_cast<std::uint8_t>(rgb & 0xFF),
                          static_cast<std::uint8_t>((rgb >> 8) & 0xFF), static_cast<std::uint8_t>((rgb >> 16) & 0xFF),
                          objectKind, &plate, &density);
  // plateSelector is set before the allocation, so it stays changed even when the allocation fails
  // and nullptr is returned.
  pdev->drawing.plateSelector = plate;
  // The buffer is a fixed 128 bytes, the size of the span that SolidPatternBits fills. The caller
  // owns it and frees it with GlobalFree.
  auto* bits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 128));
  if (!bits) return nullptr;
  SolidPatternBits(density, SolidPatternForm{wide, pdev->resolutionMode, pdev->orientation},
                   std::span<std::uint8_t, 128>(bits, 128));
  return bits;
}

// This is the size of a narrow solid pattern: 24 by 12 in resolution mode 2, otherwise 8 by 8.
// Wide solid patterns are 32 by 32, as set in RealizePattern.
SIZEL NarrowSize(const RenderPdev* pdev) { return pdev->resolutionMode == 2 ? SIZEL{24, 12} : SIZEL{8, 8}; }

// The plate of a realized brush on a two-ink sheet.
std::uint16_t PatternPlate(RenderPdev* pdev, const RealizedBrush* rb) {
  // The graphics separation mode is clamped to at most 17 before it indexes
  // SeparationDefaultPlate. The table entry picks plate 2 or plate 1 as the fallback, and other is
  // the opposite plate.
  const int g = std::min<int>(pdev->separationModes[1], 17);
  const std::uint16_t fallback = SeparationDefaultPlate[g] ? 2 : 1;
  const std::uint16_t other = fallback == 2 ? 1 : 2;
  // Realizations stored at 24 bits (format BMF_16BPP or above) go to the other plate. The 8-bpp
  // format goes to the fallback plate.
  if (rb->format >= static_cast<std::int32_t>(BMF_16BPP)) return other;
  if (rb->format != static_cast<std::int32_t>(BMF_1BPP) && rb->format != static_cast<std::int32_t>(BMF_4BPP))
    return fallback;
  const ULONG entries = rb->format == static_cast<std::int32_t>(BMF_1BPP) ? 2 : 16;
  // If the palette is shorter than the format's 2 or 16 entries, the function falls back instead
  // of converting entries that are not there.
  if (rb->paletteCount < static_cast<std::int32_t>(entries)) return fallback;
  InkDensityPair* table = pdev->shared.paletteInk;
  PaletteToInkDensity(pdev, RealizedBrushPalette(rb), table, entries);
  // Every palette entry is mapped to an ink plate in the shared table. Mixed plates send the
  // pattern to the other plate. For example, a 1-bpp palette whose two entries are both on plate 1
  // returns plate 1, while a 4-bpp palette all on one plate returns the fallback.
  const bool shared = std::all_of(table, table + entries, [&](const InkDensityPair& p) { return p.plate == table[0].plate; });
  if (!shared) return other;
  return rb->format == static_cast<std::int32_t>(BMF_1BPP) ? table[0].plate : fallback;
}

}  // namespace

// The extent and resolution arguments are ignored. The colour is classified with the graphics
// separation mode (index 1) and the graphics object kind.
BYTE* BrushToPattern(RenderPdev* pdev, BRUSHOBJ* brush, LONG, LONG, ULONG, BOOL wide) {
  pdev->drawing.keepOtherPlane = 0;
  return SolidPattern(pdev, brush, pdev->separationModes[1], kObjectKindGraphics, wide != FALSE);
}

// Same as BrushToPattern, but with the text separation mode (index 0) and the text object kind.
BYTE* BrushToPatternWide(RenderPdev* pdev, BRUSHOBJ* brush, LONG, LONG, ULONG, BOOL wide) {
  pdev->drawing.keepOtherPlane = 0;
  return SolidPattern(pdev, brush, pdev->separationModes[0], kObjectKindText, wide != FALSE);
}

namespace {

// The realization of a pattern brush, or null when it has none or it is
// unusable; sourceStride out. Its size is the engine's: the memory it holds
// bounds what is made from it.
const RealizedBrush* UsableRealization(BRUSHOBJ* brush, std::int64_t& sourceStride) {
  // The realization the brush already holds in pvRbrush is used first. BRUSHOBJ_pvGetRbrush is
  // asked only when pvRbrush is null.
  const auto* rb = static_cast<const RealizedBrush*>(brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush));
  if (!rb || rb->width <= 0 || rb->height <= 0) return nullptr;
  // A stride of zero or less, as for a format RowBytesForFormat does not accept, rejects the
  // realization.
  sourceStride = RowBytesForFormat(rb->width, static_cast<ULONG>(rb->format));
  return sourceStride > 0 ? rb : nullptr;
}

const ULONG* PaletteOf(const RealizedBrush* rb, ULONG& count) {
  // Only formats 1 to 8 bpp carry a palette. A 24-bit realization gives count 0 and a null
  // palette.
  const bool paletted = rb->format >= static_cast<std::int32_t>(BMF_1BPP) &&
                        rb->format <= static_cast<std::int32_t>(BMF_8BPP);
  count = paletted ? static_cast<ULONG>(rb->paletteCount) : 0;
  return paletted ? RealizedBrushPalette(rb) : nullptr;
}

// The largest pattern a drawing on the device's plane reads: a row's bits
// and the plane's rows; 0 where the device has no plane yet.
SIZEL PlaneLimit(const RenderPdev* pdev) {
  // The product is computed in 64 bits so a wide stride cannot overflow. For example, planeStride
  // 600 gives a width limit of 4800. A negative planeHeight becomes 0, which means no row limit.
  const std::int64_t bits = std::int64_t{pdev->planeStride} * 8;
  return SIZEL{bits > 0 && bits <= INT32_MAX ? static_cast<LONG>(bits) : 0, std::max<LONG>(pdev->planeHeight, 0)};
}

// Widths that are not a multiple of 8 repeat to the least common multiple
// with 8, so that the page anchoring stays whole bytes; a side past the
// limit (a multiple of 8 wide) is cut to it, which anchors the same dots
// inside the limit. New pattern bits from a plate of the brush's own size;
// size out.
BYTE* WidenedPattern(const BYTE* plate, LONG w, LONG h, SIZEL limit, SIZEL& size) {
  // For example, w = 12 gives 24 (3 bytes per row, the plate repeated twice), w = 16 stays 16, and
  // w = 3 gives 24. A positive width limit from PlaneLimit is always a multiple of 8.
  std::int64_t wideW = std::lcm(std::int64_t{w}, std::int64_t{8});
  if (limit.cx > 0) wideW = std::min<std::int64_t>(wideW, limit.cx);
  const LONG rows = limit.cy > 0 ? std::min(h, limit.cy) : h;
  const std::int64_t outRow = wideW / 8;
  auto* out = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(outRow * rows)));
  if (!out) return nullptr;
  // Source rows step by the plate's own 1-bpp row size, not by the output row size.
  const std::int64_t plateRow = RowBytes1bpp(w);
  for (LONG y = 0; y < rows; ++y) {
    BYTE* dst = out + y * outRow;
    // Each output row starts as all ones. Only zero bits of the source clear the matching output
    // bit, with the most significant bit leftmost.
    std::memset(dst, 0xFF, static_cast<size_t>(outRow));
    const BYTE* src = plate + y * plateRow;
    LONG sx = 0;
    for (std::int64_t x = 0; x < wideW; ++x) {
      if (!(src[sx / 8] & (0x80 >> (sx % 8)))) dst[x / 8] = static_cast<BYTE>(dst[x / 8] & ~(0x80 >> (x % 8)));
      // sx wraps at w so the plate row repeats across wideW. For example, with w = 12 and wideW =
      // 24, x = 12 reads sx = 0 again.
      if (++sx == w) sx = 0;
    }
  }
  // size reports the widened width and the row count, which may have been cut. Callers pass it on
  // as the pattern's size.
  size = SIZEL{static_cast<LONG>(wideW), rows};
  return out;
}

PatternResult NoMemory() { return PatternResult{nullptr, PatternOutcome::kNoMemory}; }

}  // namespace

BOOL FailForPattern(PatternOutcome outcome) {
  // Only kCannotRealize gives ERROR_INVALID_PARAMETER. Every other outcome gives
  // ERROR_NOT_ENOUGH_MEMORY.
  SetLastError(outcome == PatternOutcome::kCannotRealize ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

PatternResult RealizePattern(RenderPdev* pdev, BRUSHOBJ* brush, SIZEL* patternSize, BOOL wide) {
  // A null brush returns the default result: null bits with kCannotRealize.
  if (!brush) return PatternResult{};
  if (brush->iSolidColor != kNoSolidColor) {
    // A solid brush ignores any size asked for: 32 by 32 when wide, otherwise the narrow size for
    // the resolution mode.
    if (patternSize) *patternSize = wide ? SIZEL{32, 32} : NarrowSize(pdev);
    BYTE* bits = SolidPattern(pdev, brush, pdev->separationModes[1], kObjectKindGraphics, wide != FALSE);
    return bits ? PatternResult{bits, PatternOutcome::kRealized} : NoMemory();
  }
  std::int64_t sourceStride = 0;
  const RealizedBrush* rb = UsableRealization(brush, sourceStride);
  // A pattern brush without a usable realization returns kCannotRealize, not kNoMemory.
  if (!rb) return PatternResult{};
  const LONG w = rb->width, h = rb->height;
  // GPTR zero-fills the plate before RealizeBrushOnePlate writes into it.
  auto* plate = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(RowBytes1bpp(w) * h)));
  if (!plate) return NoMemory();
  ULONG paletteCount = 0;
  const ULONG* palette = PaletteOf(rb, paletteCount);
  if (!RealizeBrushOnePlate(pdev, plate, RealizedBrushRows(rb), SIZEL{w, h}, static_cast<LONG>(sourceStride), palette,
                            paletteCount, static_cast<ULONG>(rb->format))) {
    GlobalFree(plate);
    return NoMemory();
  }
  pdev->drawing.hatchMarker = 0;
  SIZEL size{};
  BYTE* out = WidenedPattern(plate, w, h, PlaneLimit(pdev), size);
  // WidenedPattern makes its own copy, so the plate is freed on both the success and the failure
  // path.
  GlobalFree(plate);
  if (!out) return NoMemory();
  // With one plane the pattern always goes to plate 2. With two planes, PatternPlate chooses from
  // the realization's format and palette.
  pdev->drawing.plateSelector = HasTwoPlanes(pdev) ? PatternPlate(pdev, rb) : 2;
  if (patternSize) *patternSize = size;
  return PatternResult{out, PatternOutcome::kRealized};
}

PatternResult PenPattern(RenderPdev* pdev, BRUSHOBJ* brush, SIZEL& size, ULONG resolution, BOOL wide,
                         SolidPatternMaker solid) {
  // Only a non-null brush without a solid colour is realized at its own size. A null brush goes to
  // solid, which for BrushToPattern and BrushToPatternWide means white.
  if (brush && brush->iSolidColor == kNoSolidColor) return RealizePattern(pdev, brush, &size, wide);
  // On this path size keeps the values it was asked for.
  BYTE* bits = solid(pdev, brush, size.cx, size.cy, resolution, wide);
  return bits ? PatternResult{bits, PatternOutcome::kRealized} : NoMemory();
}

BOOL PatCopyRealized(SURFOBJ* pso, const RECTL* dest, CLIPOBJ* clip, BRUSHOBJ* brush) {
  RenderPdev* pdev = PdevFromSurface(pso);
  if (!pdev || !dest || !brush) return FALSE;
  std::int64_t sourceStride = 0;
  const RealizedBrush* rb = UsableRealization(brush, sourceStride);
  // Returns FALSE with ERROR_INVALID_PARAMETER.
  if (!rb) return FailForPattern(PatternOutcome::kCannotRealize);
  const LONG w = rb->width, h = rb->height;
  const std::int64_t plateBytes = RowBytes1bpp(w) * h;
  // One zero-filled allocation holds both plates back to back, plateBytes each, so a single
  // GlobalFree releases them.
  auto* plates = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(2 * plateBytes)));
  if (!plates) return FailForPattern(PatternOutcome::kNoMemory);
  ULONG paletteCount = 0;
  const ULONG* palette = PaletteOf(rb, paletteCount);
  BYTE* plate1 = plates;
  BYTE* plate2 = plates + plateBytes;
  if (!RealizeBrushTwoPlates(pdev, plate1, plate2, RealizedBrushRows(rb), SIZEL{w, h}, static_cast<LONG>(sourceStride),
                             palette, paletteCount, static_cast<ULONG>(rb->format))) {
    GlobalFree(plates);
    return FailForPattern(PatternOutcome::kNoMemory);
  }
  SIZEL size{};
  // Both plates share w, h and the plane limit, so the second call writes the same size as the
  // first.
  BYTE* pattern2 = WidenedPattern(plate2, w, h, PlaneLimit(pdev), size);
  BYTE* pattern1 = WidenedPattern(plate1, w, h, PlaneLimit(pdev), size);
  GlobalFree(plates);
  // If only one widening succeeded, that pattern is still freed at the end.
  BOOL result = pattern1 && pattern2;
  if (result) {
    BYTE *drum1 = nullptr, *drum2 = nullptr;
    GetInkPlanes(pdev, pso->lDelta, &drum1, &drum2);
    // dest is exclusive. It is turned into inclusive corners, then cut to the plane's rectangle
    // from (0, 0) to (planeWidth - 1, planeHeight - 1).
    const PdevRect inclusive = InclusiveRect(*dest);
    PdevRect cut = inclusive;
    RectIntersect(cut, PdevRect{0, 0, pdev->planeWidth - 1, pdev->planeHeight - 1}, cut);
    // Plate 2 first, then plate 1, each plane on its own.
    const std::pair<BYTE*, const BYTE*> steps[] = {{drum2, pattern2}, {drum1, pattern1}};
    // Both targetPlane and otherPlane are set to the step's plane, so each fill writes one plane
    // with its own pattern.
    for (const auto& [plane, pattern] : steps) {
      pdev->drawing.targetPlane = plane;
      pdev->drawing.otherPlane = plane;
      // A destination wholly outside the plane draws nothing, and the call still returns TRUE.
      if (RectIsEmpty(cut)) break;
      // Each clip part is filled with R2_COPYPEN, which copies the pattern over the plane.
      ForEachDestPart(clip, cut, [&, plane = plane, pattern = pattern](const PdevRect& part) {
        Rop2FillPlanes(pdev, part, plane, pso->lDelta, pattern, size, R2_COPYPEN);
      });
    }
  } else {
    result = FailForPattern(PatternOutcome::kNoMemory);
  }
  if (pattern1) GlobalFree(pattern1);
  if (pattern2) GlobalFree(pattern2);
  return result;
}

std::int64_t RealizedRowBytes(std::int64_t width, ULONG patternFormat) {
  int bits = 0;
  switch (patternFormat) {
    case BMF_1BPP: bits = 1; break;
    case BMF_4BPP: bits = 4; break;
    case BMF_8BPP: bits = 8; break;
    // 16-, 24- and 32-bpp patterns are all sized at 24 bits, because RealizeBrushRecord stores
    // them that way.
    case BMF_16BPP: case BMF_24BPP: case BMF_32BPP: bits = 24; break;
    default: return -1;
  }
  if (width <= 0 || width > (1 << 20)) return -1;
  // Bits are rounded up to whole 32-bit words. For example, 10 pixels at 4 bpp is 40 bits, giving
  // 2 words or 8 bytes; 3 pixels at 24 bits is 72 bits, giving 3 words or 12 bytes.
  return ((width * bits + 31) / 32) * 4;
}

BOOL RealizeBrushRecord(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch) {
  const ULONG format = pattern->iBitmapFormat;
  const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
  const std::int64_t rowBytes = RealizedRowBytes(w, format);
  if (rowBytes < 0 || h <= 0 || h > (1 << 20) || !pattern->pvScan0) return FALSE;
  // The palette is taken only from a table translation with a non-null table. Otherwise the count
  // is 0.
  const ULONG paletteCount = (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate) ? xlate->cEntries : 0;
  const std::int64_t total = static_cast<std::int64_t>(kRealizedBrushRows) + rowBytes * h + 4LL * paletteCount;
  // For example, a 32 by 32 pattern at 24 bits totals 32 + 96 × 32 = 3104 bytes, far below the 64
  // MiB cap.
  if (paletteCount > 65536 || total > (64LL << 20)) return FALSE;
  auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
  if (!rb) return FALSE;
  // 16- and 32-bpp pixels are converted to 24-bit rows and marked top-down. Every other format is
  // copied byte for byte.
  const bool converted = format == BMF_16BPP || format == BMF_32BPP;
  *rb = RealizedBrush{w,
                      h,
                      static_cast<std::int32_t>(converted ? BMF_24BPP : format),
                      static_cast<std::int32_t>(pattern->fjBitmap | (converted ? BMF_TOPDOWN : 0)),
                      static_cast<std::int32_t>(paletteCount),
                      static_cast<std::int32_t>(kRealizedBrushRows + rowBytes * h),
                      static_cast<std::int32_t>(hatch),
                      0};
  // Rows follow the 32-byte header directly. The palette follows the rows at paletteOffset.
  BYTE* rows = reinterpret_cast<BYTE*>(rb) + kRealizedBrushRows;
  if (paletteCount) std::memcpy(reinterpret_cast<BYTE*>(rb) + rb->paletteOffset, xlate->pulXlate, 4 * paletteCount);
  // Row y is read from pvScan0 + y × lDelta, so a negative lDelta walks the surface backwards. Its
  // absolute value bounds the copy.
  const std::int64_t sourceRow = std::llabs(static_cast<long long>(pattern->lDelta));
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = static_cast<const BYTE*>(pattern->pvScan0) + static_cast<std::ptrdiff_t>(y) * pattern->lDelta;
    BYTE* dst = rows + y * rowBytes;
    // Zeroing first leaves defined padding wherever the source row is shorter than rowBytes.
    std::memset(dst, 0, static_cast<size_t>(rowBytes));
    if (!converted) {
      std::memcpy(dst, src, static_cast<size_t>(std::min(sourceRow, rowBytes)));
      continue;
    }
    // With a table translation, every pixel value goes through XLATEOBJ_iXlate. Otherwise the
    // pixel bits are unpacked directly.
    const bool trivial = !xlate || !(xlate->flXlate & XO_TABLE);
    for (LONG x = 0; x < w; ++x) {
      // A 16-bpp pixel is read as two little-endian bytes. A 32-bpp pixel uses its low three bytes
      // and ignores the fourth.
      ULONG v = format == BMF_16BPP ? static_cast<ULONG>(src[2 * x] | (src[2 * x + 1] << 8))
                                    : static_cast<ULONG>(src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16));
      ULONG rgb;
      if (!trivial) {
        rgb = XLATEOBJ_iXlate(xlate, v);
      } else if (format == BMF_16BPP) {
        // 5-5-5 bits.
        rgb = ((v >> 7) & 0xF8) | (((v >> 2) & 0xF8) << 8) | (((v << 3) & 0xF8) << 16);
      } else {
        // Bytes blue, green, red.
        rgb = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
      }
      // rgb is stored high byte first. For example, a 32-bpp pixel with bytes 33 22 11 gives rgb
      // 0x332211, which is stored as 33 22 11. A 16-bit value 0x7C00 gives rgb 0xF8, which is
      // stored as 00 00 F8.
      dst[3 * x] = static_cast<BYTE>((rgb >> 16) & 0xFF);
      dst[3 * x + 1] = static_cast<BYTE>((rgb >> 8) & 0xFF);
      dst[3 * x + 2] = static_cast<BYTE>(rgb & 0xFF);
    }
  }
  // The record is attached to the brush only after it is filled, and UsableRealization later reads
  // it through pvRbrush.
  brush->pvRbrush = rb;
  return TRUE;
}
