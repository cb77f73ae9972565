// The engine's copies and stretches on bitmap surfaces: pixman copies rows
// between surfaces of one deep format; other copies and every stretch go a
// row at a time, source rows read in the destination's byte order.
#include "plat/engine_blit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_pixels.h"

namespace {

using namespace plat::engine::pixels;

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

bool SameBits(const SURFOBJ* a, const SURFOBJ* b) { return a->pvScan0 == b->pvScan0; }

// A copy pixman can make: the same 24- or 32-bit format, nothing to translate,
// two surfaces.
bool PixmanCopies(SURFOBJ* dst, SURFOBJ* src) {
  return dst->iBitmapFormat == src->iBitmapFormat &&
         (dst->iBitmapFormat == BMF_24BPP || dst->iBitmapFormat == BMF_32BPP) && !SameBits(dst, src);
}

// Box-filter taps of one destination pixel: the source pixels its footprint
// covers, weighted by the covered length (in 1/count of a source pixel; the
// weights sum to the source length).
struct Tap {
  LONG index;
  std::uint32_t weight;
};
std::vector<Tap> BoxTaps(std::int64_t index, std::int64_t count, LONG srcLow, LONG srcHigh, bool flip) {
  const std::int64_t i = flip ? count - 1 - index : index;
  const std::int64_t length = srcHigh - srcLow;
  const std::int64_t from = i * length, to = (i + 1) * length;  // in 1/count source pixels
  std::vector<Tap> taps;
  for (std::int64_t j = from / count; j * count < to; ++j) {
    const std::int64_t lo = std::max(from, j * count), hi = std::min(to, (j + 1) * count);
    if (hi > lo) taps.push_back(Tap{static_cast<LONG>(srcLow + j), static_cast<std::uint32_t>(hi - lo)});
  }
  return taps;
}

// The thresholds of one-bit destination row y by column & 3: the 4 x 4
// ordered dither anchored at ht, or mid-grey.
void RowThresholds(bool dither, LONG y, const POINTL& ht, int (&out)[4]) {
  for (LONG c = 0; c < 4; ++c)
    out[c] = dither ? 8 + 16 * kBayer4[((y - ht.y) % 4 + 4) % 4][((c - ht.x) % 4 + 4) % 4] : 128;
}

// Whether columns[from..to) run one by one, left to right (a 1:1 row).
bool Consecutive(const std::vector<LONG>& columns, std::size_t from, std::size_t to) {
  for (std::size_t i = from + 1; i < to; ++i)
    if (columns[i] != columns[i - 1] + 1) return false;
  return true;
}

}  // namespace

extern "C" {

PLATAPI BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         POINTL* pptlSrc) {
  if (!HasBits(psoDest) || !HasBits(psoSrc) || !prclDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const POINTL origin = pptlSrc ? *pptlSrc : POINTL{0, 0};
  // Only pixels with a source pixel are written.
  const RECTL fromSource{prclDest->left - origin.x, prclDest->top - origin.y,
                         prclDest->left - origin.x + psoSrc->sizlBitmap.cx,
                         prclDest->top - origin.y + psoSrc->sizlBitmap.cy};
  const std::vector<RECTL> rects = ClipRectsIn(pco, psoDest, Meet(*prclDest, fromSource));
  pixman_image_t* dst = PixmanCopies(psoDest, psoSrc) ? PixmanView(psoDest) : nullptr;
  pixman_image_t* src = dst ? PixmanView(psoSrc) : nullptr;
  if (dst && src) {
    for (const RECTL& r : rects)
      pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, origin.x + (r.left - prclDest->left),
                               origin.y + (r.top - prclDest->top), 0, 0, r.left, r.top, r.right - r.left,
                               r.bottom - r.top);
  } else {
    // Rows go through a copy so a source overlapping the destination reads
    // what was there before.
    const bool overlap = SameBits(psoDest, psoSrc);
    const bool inPlace = psoDest->iBitmapFormat == BMF_24BPP && !overlap;
    const RowReader reader(psoSrc, pxlo, RedFirst(psoDest));
    std::vector<BYTE> saved;
    std::vector<BYTE> row;
    for (const RECTL& r : rects) {
      const LONG w = r.right - r.left, h = r.bottom - r.top;
      const std::size_t n = 3 * static_cast<std::size_t>(w);
      const LONG sx = origin.x + (r.left - prclDest->left), sy = origin.y + (r.top - prclDest->top);
      if (overlap) {
        saved.resize(n * h);
        for (LONG y = 0; y < h; ++y) reader.Read(sx, sy + y, w, saved.data() + n * y);
      }
      row.resize(n);
      for (LONG y = 0; y < h; ++y) {
        if (inPlace) {
          reader.Read(sx, sy + y, w, RowOf(psoDest, r.top + y) + 3 * static_cast<std::ptrdiff_t>(r.left));
          continue;
        }
        const BYTE* from = overlap ? saved.data() + n * y : row.data();
        if (!overlap) reader.Read(sx, sy + y, w, row.data());
        WriteRow(psoDest, r.left, r.top + y, w, from, kMidThresholds);
      }
    }
  }
  if (src) pixman_image_unref(src);
  if (dst) pixman_image_unref(dst);
  ++psoDest->iUniq;
  return TRUE;
}

PLATAPI BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL*,
                           ULONG iMode) {
  if (!HasBits(psoDest) || !HasBits(psoSrc) || !prclDest || !prclSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool flipX = (prclDest->right < prclDest->left) != (prclSrc->right < prclSrc->left);
  const bool flipY = (prclDest->bottom < prclDest->top) != (prclSrc->bottom < prclSrc->top);
  const RECTL d = Ordered(*prclDest), s = Ordered(*prclSrc);
  if (IsEmpty(d) || IsEmpty(s)) return TRUE;
  const std::int64_t dw = d.right - d.left, dh = d.bottom - d.top;
  const std::int64_t sw = s.right - s.left, sh = s.bottom - s.top;
  const LONG srcWidth = psoSrc->sizlBitmap.cx, srcHeight = psoSrc->sizlBitmap.cy;
  const POINTL ht = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
  const bool deep = psoDest->iBitmapFormat == BMF_24BPP || psoDest->iBitmapFormat == BMF_32BPP;
  const bool box = iMode == HALFTONE && deep;
  const bool dither = iMode == HALFTONE && psoDest->iBitmapFormat == BMF_1BPP;
  // Source rows come in the destination's byte order; each is read before
  // the destination row is written, straight into it when it is 24-bit and
  // not the source's bits.
  const RowReader reader(psoSrc, pxlo, RedFirst(psoDest));
  const bool inPlace = psoDest->iBitmapFormat == BMF_24BPP && !SameBits(psoDest, psoSrc);
  int thresholds[4];
  std::vector<BYTE> row;
  // Writes pixels [from, to) of the clip rectangle's row y, which fill(out) makes.
  auto put = [&](const RECTL& r, LONG y, LONG from, LONG to, const auto& fill) {
    if (from >= to) return;
    if (inPlace) {
      fill(RowOf(psoDest, y) + 3 * static_cast<std::ptrdiff_t>(r.left + from));
      return;
    }
    row.resize(3 * static_cast<std::size_t>(to - from));
    fill(row.data());
    RowThresholds(dither, y, ht, thresholds);
    WriteRow(psoDest, r.left + from, y, to - from, row.data(), thresholds);
  };
  for (const RECTL& r : ClipRectsIn(pco, psoDest, d)) {
    const LONG w = r.right - r.left;
    if (box) {
      // Separable box filter: each source row of the footprint converted
      // once, filtered across, then the rows weighted down. Taps off the
      // source are left out. A pixel whose footprint lies in one source
      // pixel (1:1 and integer enlargements) is that pixel.
      std::vector<std::vector<Tap>> across(w);
      std::vector<LONG> columns(w);
      bool single = true;
      LONG lo = srcWidth, hi = 0;
      for (LONG x = 0; x < w; ++x) {
        for (const Tap& t : BoxTaps(r.left + x - d.left, dw, s.left, s.right, flipX))
          if (t.index >= 0 && t.index < srcWidth) across[x].push_back(t);
        for (const Tap& t : across[x]) lo = std::min(lo, t.index), hi = std::max(hi, t.index + 1);
        single = single && across[x].size() == 1 && across[x][0].weight == sw;
        if (single) columns[x] = across[x][0].index;
      }
      const bool oneToOne = single && !flipX && Consecutive(columns, 0, columns.size());
      const std::uint64_t total = std::uint64_t(sw) * std::uint64_t(sh);
      std::vector<std::uint64_t> acc(3 * static_cast<std::size_t>(w));
      std::vector<BYTE> source(3 * static_cast<std::size_t>(std::max<LONG>(hi - lo, 0)));
      for (LONG y = r.top; y < r.bottom; ++y) {
        const std::vector<Tap> down = BoxTaps(y - d.top, dh, s.top, s.bottom, flipY);
        if (single && down.size() == 1 && down[0].weight == sh && down[0].index >= 0 && down[0].index < srcHeight) {
          put(r, y, 0, w, [&](BYTE* out) {
            if (oneToOne)
              reader.Read(columns[0], down[0].index, w, out);
            else
              reader.Gather(columns.data(), w, down[0].index, out);
          });
          continue;
        }
        std::fill(acc.begin(), acc.end(), 0);
        for (const Tap& t : down) {
          if (t.index < 0 || t.index >= srcHeight || hi <= lo) continue;
          reader.Read(lo, t.index, hi - lo, source.data());
          for (LONG x = 0; x < w; ++x) {
            std::uint32_t c0 = 0, c1 = 0, c2 = 0;
            for (const Tap& a : across[x]) {
              const BYTE* px = source.data() + 3 * static_cast<std::size_t>(a.index - lo);
              c0 += a.weight * px[0], c1 += a.weight * px[1], c2 += a.weight * px[2];
            }
            acc[3 * x] += std::uint64_t(t.weight) * c0, acc[3 * x + 1] += std::uint64_t(t.weight) * c1,
                acc[3 * x + 2] += std::uint64_t(t.weight) * c2;
          }
        }
        put(r, y, 0, w, [&](BYTE* out) {
          for (std::size_t i = 0; i < acc.size(); ++i) out[i] = static_cast<BYTE>((acc[i] + total / 2) / total);
        });
      }
      continue;
    }
    // Nearest samples. Columns off the source leave their pixels alone; they
    // lie at the ends of the row, the sampled ones between.
    std::vector<LONG> columns(w);
    LONG first = w, last = 0;
    for (LONG x = 0; x < w; ++x) {
      columns[x] = NearestOf(r.left + x - d.left, dw, s.left, s.right, flipX);
      if (columns[x] >= 0 && columns[x] < srcWidth) first = std::min(first, x), last = x + 1;
    }
    if (first >= last) continue;
    const bool oneToOne = Consecutive(columns, first, last);
    for (LONG y = r.top; y < r.bottom; ++y) {
      const LONG sy = NearestOf(y - d.top, dh, s.top, s.bottom, flipY);
      if (sy < 0 || sy >= srcHeight) continue;
      put(r, y, first, last, [&](BYTE* out) {
        if (oneToOne)
          reader.Read(columns[first], sy, last - first, out);
        else
          reader.Gather(columns.data() + first, last - first, sy, out);
      });
    }
  }
  ++psoDest->iUniq;
  return TRUE;
}

}  // extern "C"
