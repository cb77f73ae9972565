// The engine's ternary raster operations on bitmap surfaces: every ROP3 is
// applied bit by bit to the blue, green and red bytes of pattern, source and
// destination, a row at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine_pixels.h"
#include "plat/engine_blit.h"

namespace {

using namespace plat::engine::pixels;

// Under RopWord's bit layout 0xCC sets exactly the result bits whose index has S set (0x04, 0x08,
// 0x40, 0x80), so the result is the source; EngBitBlt hands an unmasked 0xCC to EngCopyBits.
constexpr ULONG kRopSrcCopy = 0xCC;
// 0xAA sets exactly the bits whose index has D set (0x02, 0x08, 0x20, 0x80), so the result is the
// destination and an unmasked blit with it changes nothing.
constexpr ULONG kRopDest = 0xAA;

// What a ROP3 reads: its result differs with the pattern, the source or the
// destination bit.
bool ReadsPattern(ULONG rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }
// Shifting by 2 lines up the bits with S = 1 against the bits with S = 0 (mask 0x33); if they
// match, the source never changes the result. For 0xCC, 0x33 differs from 0x00, so it reads the
// source; for 0xAA, 0x22 equals 0x22, so it does not. ReadsPattern does the same with a shift of 4
// over the P bit.
bool ReadsSource(ULONG rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }

// Result bits of ROP3 R: bit (P << 2 | S << 1 | D) of R for each bit position,
// eight bytes a step.
template <unsigned R, typename Word>
Word RopWord(Word P, Word S, Word D) {
  // Each term selects the bit positions where P, S and D equal one minterm, and the result ORs
  // together the minterms whose bit R sets. Because R is a template constant, the untaken branches
  // fold away.
  Word out = 0;
  if (R & 0x01) out |= ~P & ~S & ~D;
  if (R & 0x02) out |= ~P & ~S & D;
  if (R & 0x04) out |= ~P & S & ~D;
  if (R & 0x08) out |= ~P & S & D;
  if (R & 0x10) out |= P & ~S & ~D;
  if (R & 0x20) out |= P & ~S & D;
  if (R & 0x40) out |= P & S & ~D;
  if (R & 0x80) out |= P & S & D;
  return out;
}

// Combines n bytes of pattern, source and destination in place in d. Eight bytes go at a time as
// 64-bit words; memcpy keeps the loads free of alignment demands.
template <unsigned R>
void RopRow(const BYTE* p, const BYTE* s, BYTE* d, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t P, S, D;
    std::memcpy(&P, p + i, 8), std::memcpy(&S, s + i, 8), std::memcpy(&D, d + i, 8);
    D = RopWord<R>(P, S, D);
    std::memcpy(d + i, &D, 8);
  }
  // The tail works on promoted unsigned values, whose complements set high bits; the cast back to
  // BYTE keeps only the low eight.
  for (; i < n; ++i) d[i] = static_cast<BYTE>(RopWord<R, unsigned>(p[i], s[i], d[i]));
}

using RopFn = void (*)(const BYTE*, const BYTE*, BYTE*, std::size_t);
template <std::size_t... I>
constexpr std::array<RopFn, 256> MakeRops(std::index_sequence<I...>) {
  // One RopRow instantiation for each of the 256 ROP3 values, in index order.
  return {&RopRow<I>...};
}
// Indexed directly by a ROP3 byte; the table is built at compile time.
constexpr std::array<RopFn, 256> kRops = MakeRops(std::make_index_sequence<256>{});

// 1-bit rows hold the leftmost pixel in the most significant bit. Callers keep x and y inside the
// mask, which EngBitBlt's bounds do.
bool MaskBit(const SURFOBJ* mask, LONG x, LONG y) {
  return (RowOf(mask, y)[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

extern "C" {

PLATAPI BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4) {
  // The low byte is the foreground ROP3, applied where the mask bit is 1; the next byte is the
  // background, applied where it is 0. With no mask, both are the foreground.
  const ULONG fore = rop4 & 0xFF;
  const ULONG back = psoMask ? (rop4 >> 8) & 0xFF : fore;
  const bool usesSource = ReadsSource(fore) || ReadsSource(back);
  const bool usesPattern = ReadsPattern(fore) || ReadsPattern(back);
  const bool masked = fore != back;
  if (!HasBits(psoTrg) || !prclTrg || (usesSource && !HasBits(psoSrc)) || (usesPattern && !pbo) ||
      (masked && (!HasBits(psoMask) || psoMask->iBitmapFormat != BMF_1BPP))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Returns TRUE without touching the surface, so iUniq stays as it was.
  if (!masked && fore == kRopDest) return TRUE;
  const RECTL target = Ordered(*prclTrg);
  const POINTL srcAt = pptlSrc ? *pptlSrc : POINTL{0, 0};
  const POINTL maskAt = pptlMask ? *pptlMask : POINTL{0, 0};
  if (!masked && fore == kRopSrcCopy) {
    RECTL copyTo = target;
    POINTL from = srcAt;
    return EngCopyBits(psoTrg, psoSrc, pco, pxlo, &copyTo, &from);
  }
  RECTL bounds = target;
  // The source, placed so that srcAt lands on target.left, limits the area. With target.left 10,
  // srcAt.x 5 and a source 20 wide, the source covers x 5..25, so at most x 10..25 is drawn.
  if (usesSource)
    bounds = Meet(bounds, RECTL{target.left - srcAt.x, target.top - srcAt.y,
                                target.left - srcAt.x + psoSrc->sizlBitmap.cx,
                                target.top - srcAt.y + psoSrc->sizlBitmap.cy});
  if (masked)
    bounds = Meet(bounds, RECTL{target.left - maskAt.x, target.top - maskAt.y,
                                target.left - maskAt.x + psoMask->sizlBitmap.cx,
                                target.top - maskAt.y + psoMask->sizlBitmap.cy});
  BrushRow brush;
  if (usesPattern) BrushRowOf(pbo, brush);
  const POINTL brushAt = pptlBrush ? *pptlBrush : POINTL{0, 0};
  // A source on the destination's bits is read before the rows are written.
  const bool overlap = usesSource && psoSrc->pvScan0 == psoTrg->pvScan0;
  std::vector<BYTE> patternRows, s, d, other, saved;
  // A solid brush, or no pattern at all, needs a single row.
  const LONG patternHeight = usesPattern && !brush.solid ? brush.height : 1;
  // Rows are combined in the destination's byte order.
  const bool deep = psoTrg->iBitmapFormat == BMF_24BPP;
  // A red-first 24-bit target gets its pattern and source swapped to red-first as well, so every
  // byte meets its like.
  const bool swap = deep && RedFirst(psoTrg);
  // A 24-bit source already in the target's order is read straight from its bits, with no copy
  // into s.
  const bool sourceInPlace = usesSource && psoSrc->iBitmapFormat == BMF_24BPP && RedFirst(psoSrc) == swap;
  std::optional<RowReader> srcRows, dstRows;
  if (usesSource) srcRows.emplace(psoSrc, pxlo, swap);
  // A target that is not 24-bit has each row read into d and written back through WriteRow24.
  if (!deep) dstRows.emplace(psoTrg, nullptr, false);
  for (const RECTL& r : ClipRectsIn(pco, psoTrg, bounds)) {
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    // Three bytes a pixel.
    const std::size_t n = 3 * static_cast<std::size_t>(w);
    // s starts at zeros, so a ROP that ignores the source reads zeros from it.
    s.assign(n, 0), d.resize(n), other.resize(n);
    // The brush's rows across the rectangle, made once.
    patternRows.assign(n * patternHeight, 0);
    if (usesPattern)
      for (LONG i = 0; i < patternHeight; ++i) {
        brush.Fill(r.left, brushAt.y + i, w, brushAt, patternRows.data() + n * i);
        if (swap) SwapRedBlue(patternRows.data() + n * i, w);
      }
    // The source point of this clip rectangle's top-left pixel.
    const LONG sx = srcAt.x + (r.left - target.left), sy = srcAt.y + (r.top - target.top);
    // The whole rectangle's source is copied before any row is written, so rows already drawn are
    // never read back as source.
    if (overlap) {
      saved.resize(n * h);
      for (LONG y = 0; y < h; ++y) srcRows->Read(sx, sy + y, w, saved.data() + n * y);
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
      // The double modulo keeps a negative remainder in range: with height 8, brushAt.y 3 and y 1,
      // (1 - 3) % 8 is -2, and the brush row is 6.
      const BYTE* pat = patternRows.data() + n * (((y - brushAt.y) % patternHeight + patternHeight) % patternHeight);
      const BYTE* src = s.data();
      if (overlap)
        src = saved.data() + n * (y - r.top);
      else if (sourceInPlace)
        src = RowOf(psoSrc, sy + (y - r.top)) + 3 * static_cast<std::ptrdiff_t>(sx);
      else if (usesSource)
        srcRows->Read(sx, sy + (y - r.top), w, s.data());
      BYTE* dst = deep ? RowOf(psoTrg, y) + 3 * static_cast<std::ptrdiff_t>(r.left) : d.data();
      if (dst == d.data()) dstRows->Read(r.left, y, w, d.data());
      // The background result is made on a copy before the foreground overwrites dst; then each
      // pixel whose mask bit is 0 takes its three bytes from the copy.
      if (masked) {
        std::memcpy(other.data(), dst, n);
        kRops[back](pat, src, other.data(), n);
        kRops[fore](pat, src, dst, n);
        const LONG mx = maskAt.x + (r.left - target.left), my = maskAt.y + (y - target.top);
        for (LONG x = 0; x < w; ++x)
          if (!MaskBit(psoMask, mx + x, my)) std::memcpy(dst + 3 * x, other.data() + 3 * x, 3);
      } else {
        kRops[fore](pat, src, dst, n);
      }
      if (dst == d.data()) WriteRow24(psoTrg, r.left, y, w, d.data());
    }
  }
  // Marks the surface as changed.
  ++psoTrg->iUniq;
  return TRUE;
}

PLATAPI BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                              POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  if (!HasBits(psoDest) || !prclDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONG fore = rop4 & 0xFF, back = psoMask ? (rop4 >> 8) & 0xFF : fore;
  // With no source read, this is a plain blit; pptlHTOrg serves as the brush origin.
  if (!ReadsSource(fore) && !ReadsSource(back)) {
    RECTL target = Ordered(*prclDest);
    return EngBitBlt(psoDest, nullptr, psoMask, pco, nullptr, &target, nullptr, pptlMask, pbo, pptlHTOrg, rop4);
  }
  if (!HasBits(psoSrc) || !prclSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The source stretched to the destination's size, then combined.
  const RECTL target = Ordered(*prclDest);
  const LONG w = target.right - target.left, h = target.bottom - target.top;
  // An empty destination succeeds without drawing.
  if (w <= 0 || h <= 0) return TRUE;
  SIZEL size{w, h};
  // Not zeroed, since the stretch writes every pixel of it.
  HBITMAP temp = EngCreateBitmap(size, 0, BMF_24BPP, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
  SURFOBJ* stretched = temp ? EngLockSurface(reinterpret_cast<HSURF>(temp)) : nullptr;
  if (!stretched) {
    if (temp) EngDeleteSurface(reinterpret_cast<HSURF>(temp));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Mirroring moves from the destination rectangle to the stretch.
  RECTL into{0, 0, w, h};
  // Ordered loses a flipped destination, so the flip is put on the stretch's target rectangle
  // instead.
  if (prclDest->right < prclDest->left) std::swap(into.left, into.right);
  if (prclDest->bottom < prclDest->top) std::swap(into.top, into.bottom);
  RECTL from = *prclSrc;
  BOOL ok = EngStretchBlt(stretched, psoSrc, nullptr, nullptr, pxlo, pca, nullptr, &into, &from, nullptr, iMode);
  if (ok) {
    RECTL to = target;
    POINTL origin{0, 0};
    // The stretch has already applied pxlo, so the combining blit gets no translation; the
    // temporary bitmap sits at 0, 0.
    ok = EngBitBlt(psoDest, stretched, psoMask, pco, nullptr, &to, &origin, pptlMask, pbo, pptlHTOrg, rop4);
  }
  // The temporary bitmap is freed whether or not the stretch and blit succeeded.
  EngUnlockSurface(stretched);
  EngDeleteSurface(reinterpret_cast<HSURF>(temp));
  return ok;
}

}  // extern "C"
