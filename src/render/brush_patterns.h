// Brushes as the drawing paths see them: the realized brush record that
// DrvRealizeBrush makes, and the default plate of pattern brushes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "planes/colour_classes.h"
#include "plat/engine_draw.h"
#include "planes/pdev_record.h"

// The realization of a hatch or pattern brush, in memory the engine owns
// (BRUSHOBJ_pvAllocRbrush): this header, then height rows of rowBytes (top
// row first), then paletteCount 0x00BBGGRR entries at paletteOffset.
struct RealizedBrush {
  std::int32_t width;
  std::int32_t height;
  std::int32_t format;  // BMF_1BPP..BMF_8BPP, or BMF_24BPP (also for 16- and 32-bpp patterns)
  std::int32_t flags;  // the pattern's fjBitmap, BMF_TOPDOWN added for converted patterns
  std::int32_t paletteCount;
  std::int32_t paletteOffset;  // from the record's start: 32 + rowBytes x height
  std::int32_t hatch;  // iHatch as the engine passed it
  std::int32_t reserved;
};
static_assert(offsetof(RealizedBrush, width) == 0);
static_assert(offsetof(RealizedBrush, height) == 4);
static_assert(offsetof(RealizedBrush, format) == 8);
static_assert(offsetof(RealizedBrush, flags) == 12);
static_assert(offsetof(RealizedBrush, paletteCount) == 16);
static_assert(offsetof(RealizedBrush, paletteOffset) == 20);
static_assert(offsetof(RealizedBrush, hatch) == 24);
inline constexpr std::size_t kRealizedBrushRows = 32;  // offset of the first row
static_assert(sizeof(RealizedBrush) == kRealizedBrushRows);

inline const BYTE* RealizedBrushRows(const RealizedBrush* rb) {
  return reinterpret_cast<const BYTE*>(rb) + kRealizedBrushRows;
}
inline const ULONG* RealizedBrushPalette(const RealizedBrush* rb) {
  return reinterpret_cast<const ULONG*>(reinterpret_cast<const BYTE*>(rb) + rb->paletteOffset);
}

// Row bytes of a realized pattern of width pixels in its stored format
// (16- and 32-bpp patterns are stored at 24 bits): whole 32-bit words; -1
// for another format or a size out of range.
std::int64_t RealizedRowBytes(std::int64_t width, ULONG patternFormat);

// Makes the realization of a pattern surface into the brush. FALSE when the
// pattern cannot be read, its size is out of range or the engine gives no
// memory.
BOOL RealizeBrushRecord(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch);

// New pattern bits (128 bytes) for a solid-colour brush, colour classified
// with the graphics (BrushToPattern) or text (BrushToPatternWide) separation
// mode; sets PlateSelector. resolution is (y << 16) | x. NULL on failure.
BYTE* BrushToPattern(RenderPdev* pdev, BRUSHOBJ* brush, LONG patternWidth, LONG patternHeight, ULONG resolution,
                     BOOL wide);
BYTE* BrushToPatternWide(RenderPdev* pdev, BRUSHOBJ* brush, LONG patternWidth, LONG patternHeight, ULONG resolution,
                         BOOL wide);
// What a brush's pattern came to: its bits, or why there are none.
enum class PatternOutcome {
  kRealized,
  kCannotRealize,  // no brush, or a pattern brush the engine holds no realization of
  kNoMemory,
};
struct PatternResult {
  BYTE* bits = nullptr;  // kRealized only: new pattern bits, GlobalFree by the caller
  PatternOutcome outcome = PatternOutcome::kCannotRealize;
};
// The last error of a draw that failed for want of a pattern:
// ERROR_INVALID_PARAMETER for a brush that cannot be realized,
// ERROR_NOT_ENOUGH_MEMORY otherwise. FALSE.
BOOL FailForPattern(PatternOutcome outcome);

// New one-bit pattern bits for a brush; patternSize in: the size asked for,
// out: the pattern's size. A pattern brush keeps its own size, its width
// repeated to a whole number of bytes (the least common multiple with 8); a
// side longer than the device's plane (its rows' bits, its rows) is cut to
// it, as no drawing reaches past the plane: the bits take at most one plane,
// and at most 8 times the brush's one-bit plate.
PatternResult RealizePattern(RenderPdev* pdev, BRUSHOBJ* brush, SIZEL* patternSize, BOOL wide);
// The pattern of a pen or of text: a solid colour's (white without a
// brush) from solid, BrushToPattern or BrushToPatternWide, at the size
// asked; a brush without a solid colour realized at its own size by
// RealizePattern. size in: the size asked for, out: the pattern's.
using SolidPatternMaker = BYTE* (*)(RenderPdev* pdev, BRUSHOBJ* brush, LONG patternWidth, LONG patternHeight,
                                    ULONG resolution, BOOL wide);
PatternResult PenPattern(RenderPdev* pdev, BRUSHOBJ* brush, SIZEL& size, ULONG resolution, BOOL wide,
                         SolidPatternMaker solid);
// PATCOPY of a pattern brush on a two-ink sheet; dest exclusive. FALSE, with
// the last error of FailForPattern, when the brush cannot be realized or
// memory fails.
BOOL PatCopyRealized(SURFOBJ* pso, const RECTL* dest, CLIPOBJ* clip, BRUSHOBJ* brush);
