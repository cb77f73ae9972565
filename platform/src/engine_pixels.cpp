// Pixel access shared by the engine's bit-block, blend and drawing code.
#include "engine_pixels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine_raster.h"

namespace plat::engine::pixels {

// Only 24- and 32-bit surfaces can be red first; every other format gives false.
bool RedFirst(const SURFOBJ* so) {
  return so && (so->iBitmapFormat == BMF_24BPP || so->iBitmapFormat == BMF_32BPP) && plat::engine::RedFirst(so);
}

// Exchanges bytes 0 and 2 of each 3-byte pixel in place.
void SwapRedBlue(BYTE* row, LONG count) {
  for (LONG i = 0; i < count; ++i) std::swap(row[3 * i], row[3 * i + 2]);
}

// 1-, 4- and 8-bit formats return the index, with the leftmost pixel in the high bits. Deeper
// formats return a colour with the red byte of the stored order at bits 0–7 and blue at bits
// 16–23. Any other format gives 0.
ULONG ReadRaw(const SURFOBJ* so, LONG x, LONG y, bool redFirst) {
  const BYTE* row = RowOf(so, y);
  const int blue = redFirst ? 2 : 0, red = redFirst ? 0 : 2;
  switch (so->iBitmapFormat) {
    case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1;
    case BMF_4BPP: return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    case BMF_8BPP: return row[x];
    case BMF_16BPP: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // 5-5-5 little-endian, with each channel moved to the top of its byte; 0x7FFF gives
      // 0xF8F8F8.
      return ((v >> 7) & 0xF8) | (((v >> 2) & 0xF8) << 8) | (((v << 3) & 0xF8) << 16);
    }
    case BMF_24BPP: return row[3 * x + red] | (row[3 * x + 1] << 8) | (row[3 * x + blue] << 16);
    case BMF_32BPP: return row[4 * x + red] | (row[4 * x + 1] << 8) | (row[4 * x + blue] << 16);
  }
  return 0;
}

// A table translation wins when present. Otherwise 1-bit is black or white, 4-bit index times 17
// spans 0–255 (index 8 gives 0x888888), and 8-bit is the index as grey.
ULONG IndexRgb(ULONG format, XLATEOBJ* xlate, ULONG index) {
  if (xlate && (xlate->flXlate & XO_TABLE)) return XLATEOBJ_iXlate(xlate, index) & 0xFFFFFF;
  if (format == BMF_1BPP) return index ? 0xFFFFFF : 0;
  const ULONG grey = format == BMF_4BPP ? index * 17 : index;
  return grey | (grey << 8) | (grey << 16);
}

ULONG ReadRgb(const SURFOBJ* so, XLATEOBJ* xlate, LONG x, LONG y, bool redFirst) {
  const ULONG raw = ReadRaw(so, x, y, redFirst);
  return so->iBitmapFormat > BMF_8BPP ? raw : IndexRgb(so->iBitmapFormat, xlate, raw);
}

int Luminance(ULONG rgb) {
  // The weights sum to 8192, so the shift by 13 keeps the result within 0–255; white gives 255.
  return (2449 * (rgb & 0xFF) + 4805 * ((rgb >> 8) & 0xFF) + 938 * ((rgb >> 16) & 0xFF)) >> 13;
}

// A 1-bit pixel is set when its luminance reaches the threshold. 32-bit writes 0 to the fourth
// byte. 4-, 8- and 16-bit pixels are left unchanged, and the result is false.
bool WriteRgb(SURFOBJ* so, LONG x, LONG y, ULONG rgb, int threshold, bool redFirst) {
  BYTE* row = RowOf(so, y);
  const int blue = redFirst ? 2 : 0, red = redFirst ? 0 : 2;
  switch (so->iBitmapFormat) {
    case BMF_1BPP: {
      const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
      row[x / 8] = static_cast<BYTE>(Luminance(rgb) >= threshold ? (row[x / 8] | m) : (row[x / 8] & ~m));
      return true;
    }
    case BMF_24BPP:
      row[3 * x + blue] = static_cast<BYTE>(rgb >> 16), row[3 * x + 1] = static_cast<BYTE>(rgb >> 8),
      row[3 * x + red] = static_cast<BYTE>(rgb);
      return true;
    case BMF_32BPP:
      row[4 * x + blue] = static_cast<BYTE>(rgb >> 16), row[4 * x + 1] = static_cast<BYTE>(rgb >> 8),
      row[4 * x + red] = static_cast<BYTE>(rgb), row[4 * x + 3] = 0;
      return true;
  }
  return false;
}

namespace {

// Puts count table colours, the one of pixel i at index(i), as 3-byte
// pixels: each a 4-byte copy whose last byte the next pixel overwrites.
template <typename IndexOf>
void PutIndexed(const std::uint32_t* table, LONG count, BYTE* out, IndexOf index) {
  // The last pixel copies only 3 bytes, so out needs just 3 * count bytes.
  if (count <= 0) return;
  LONG i = 0;
  for (; i + 1 < count; ++i) std::memcpy(out + 3 * static_cast<std::ptrdiff_t>(i), &table[index(i)], 4);
  std::memcpy(out + 3 * static_cast<std::ptrdiff_t>(i), &table[index(i)], 3);
}

// Pixel x of a 1-, 4- or 8-bit row.
inline unsigned IndexAt(const BYTE* row, ULONG format, LONG x) {
  switch (format) {
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// A 3- or 4-byte pixel's colour bytes, exchanged when swap.
inline void Put3(const BYTE* from, bool swap, BYTE* to) {
  // A 32-bit pixel's fourth byte is not read.
  to[0] = from[swap ? 2 : 0], to[1] = from[1], to[2] = from[swap ? 0 : 2];
}

// A 16-bit pixel (5-5-5) as 3 bytes, red first or blue first.
inline void Put16(const BYTE* from, bool redFirst, BYTE* to) {
  const unsigned v = from[0] | (from[1] << 8);
  const BYTE red = static_cast<BYTE>((v >> 7) & 0xF8), green = static_cast<BYTE>((v >> 2) & 0xF8),
             blue = static_cast<BYTE>((v << 3) & 0xF8);
  to[0] = redFirst ? red : blue, to[1] = green, to[2] = redFirst ? blue : red;
}

}  // namespace

// For 24 and 32 bits, swap_ is set when the surface's order differs from the order asked for.
// Indexed formats get a table of 2, 16 or 256 colours, already in the output order, so reading a
// pixel is a lookup.
RowReader::RowReader(const SURFOBJ* so, XLATEOBJ* xlate, bool redFirstOut) : so_(so), swap_(false) {
  const ULONG format = so->iBitmapFormat;
  if (format == BMF_24BPP || format == BMF_32BPP) swap_ = RedFirst(so) != redFirstOut;
  // A 16-bit pixel decodes red, green, blue; swap_ says to put red first.
  if (format == BMF_16BPP) swap_ = redFirstOut;
  if (format > BMF_8BPP) return;
  table_.resize(std::size_t{1} << (format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : 8));
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const ULONG rgb = IndexRgb(format, xlate, static_cast<ULONG>(i));
    const BYTE red = static_cast<BYTE>(rgb), green = static_cast<BYTE>(rgb >> 8), blue = static_cast<BYTE>(rgb >> 16);
    // The zero fourth byte is the one PutIndexed copies and the next pixel then overwrites.
    const BYTE bytes[4] = {redFirstOut ? red : blue, green, redFirstOut ? blue : red, 0};
    std::memcpy(&table_[i], bytes, 4);
  }
}

// Pixel column(i) of row y as the i-th of count 3-byte pixels.
template <typename Column>
void RowReader::Columns(LONG y, LONG count, BYTE* out, Column column) const {
  // An unknown format writes nothing to out.
  const BYTE* row = RowOf(so_, y);
  const ULONG format = so_->iBitmapFormat;
  switch (format) {
    case BMF_1BPP:
    case BMF_4BPP:
    case BMF_8BPP:
      PutIndexed(table_.data(), count, out, [&](LONG i) { return IndexAt(row, format, column(i)); });
      return;
    case BMF_16BPP:
      for (LONG i = 0; i < count; ++i) Put16(row + 2 * static_cast<std::ptrdiff_t>(column(i)), swap_, out + 3 * i);
      return;
    case BMF_24BPP:
      for (LONG i = 0; i < count; ++i) Put3(row + 3 * static_cast<std::ptrdiff_t>(column(i)), swap_, out + 3 * i);
      return;
    case BMF_32BPP:
      for (LONG i = 0; i < count; ++i) Put3(row + 4 * static_cast<std::ptrdiff_t>(column(i)), swap_, out + 3 * i);
      return;
  }
}

void RowReader::Read(LONG x, LONG y, LONG count, BYTE* out) const {
  // 24-bit rows are copied whole, then swapped if the orders differ.
  if (so_->iBitmapFormat == BMF_24BPP) {
    std::memcpy(out, RowOf(so_, y) + 3 * static_cast<std::ptrdiff_t>(x), 3 * static_cast<std::size_t>(count));
    if (swap_) SwapRedBlue(out, count);
    return;
  }
  Columns(y, count, out, [x](LONG i) { return x + i; });
}

// Takes any list of columns, repeats and reversed order included, as stretches need.
void RowReader::Gather(const LONG* columns, LONG count, LONG y, BYTE* out) const {
  Columns(y, count, out, [columns](LONG i) { return columns[i]; });
}

// Input pixels are 3 bytes in the destination's order, which for 1-bit means blue first. 4-, 8-
// and 16-bit destinations are left unchanged.
void WriteRow(SURFOBJ* so, LONG x, LONG y, LONG count, const BYTE* in, const int (&thresholds)[4]) {
  BYTE* row = RowOf(so, y);
  switch (so->iBitmapFormat) {
    case BMF_1BPP:
      for (LONG i = 0; i < count; ++i) {
        const LONG at = x + i;
        const BYTE* px = in + 3 * i;
        const ULONG rgb = px[2] | (px[1] << 8) | (static_cast<ULONG>(px[0]) << 16);
        const BYTE m = static_cast<BYTE>(0x80 >> (at & 7));
        // The threshold is picked by the destination column modulo 4, matching the dither cell.
        row[at >> 3] = static_cast<BYTE>(Luminance(rgb) >= thresholds[at & 3] ? (row[at >> 3] | m)
                                                                                : (row[at >> 3] & ~m));
      }
      return;
    case BMF_24BPP:
      std::memcpy(row + 3 * static_cast<std::ptrdiff_t>(x), in, 3 * static_cast<std::size_t>(count));
      return;
    case BMF_32BPP:
      for (LONG i = 0; i < count; ++i) {
        BYTE* px = row + 4 * static_cast<std::ptrdiff_t>(x + i);
        std::memcpy(px, in + 3 * i, 3);
        px[3] = 0;
      }
      return;
  }
}

// Output is blue first whatever the surface's order.
void ReadRow24(const SURFOBJ* so, XLATEOBJ* xlate, LONG x, LONG y, LONG count, BYTE* out) {
  RowReader(so, xlate, false).Read(x, y, count, out);
}

// Input is blue first. A red-first 24-bit surface is swapped in place after the copy, and other
// formats go pixel by pixel through WriteRgb at a threshold of 128.
void WriteRow24(SURFOBJ* so, LONG x, LONG y, LONG count, const BYTE* in) {
  const bool redFirst = RedFirst(so);
  if (so->iBitmapFormat == BMF_24BPP) {
    BYTE* to = RowOf(so, y) + 3 * static_cast<std::ptrdiff_t>(x);
    std::memcpy(to, in, 3 * static_cast<std::size_t>(count));
    if (redFirst) SwapRedBlue(to, count);
    return;
  }
  for (LONG i = 0; i < count; ++i)
    WriteRgb(so, x + i, y, in[3 * i + 2] | (in[3 * i + 1] << 8) | (static_cast<ULONG>(in[3 * i]) << 16), 128,
             redFirst);
}

// The box around all the rectangles; an empty list gives an all-zero rectangle.
RECTL BoundsOf(const std::vector<RECTL>& rects) {
  if (rects.empty()) return RECTL{0, 0, 0, 0};
  RECTL b = rects.front();
  for (const RECTL& r : rects)
    b = RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
              std::max(b.bottom, r.bottom)};
  return b;
}

std::vector<RECTL> ClipRects(CLIPOBJ* pco, const SURFOBJ* so) {
  return ClipRectsIn(pco, so, RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy});
}

// Every rectangle is cut to the intersection of the surface and bounds, and empty pieces are
// dropped.
std::vector<RECTL> ClipRectsIn(CLIPOBJ* pco, const SURFOBJ* so, const RECTL& bounds) {
  const RECTL all = Meet(RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}, bounds);
  std::vector<RECTL> rects;
  if (IsEmpty(all)) return rects;
  auto add = [&](const RECTL& r) {
    const RECTL m = Meet(r, all);
    if (!IsEmpty(m)) rects.push_back(m);
  };
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    rects.push_back(all);
  } else if (pco->iDComplexity == DC_RECT) {
    add(pco->rclBounds);
  } else {
    // A count followed by up to 64 rectangles, in the layout CLIPOBJ_bEnum fills for
    // CT_RECTANGLES.
    struct {
      ULONG c;
      RECTL rects[64];
    } batch;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more;
    do {
      batch.c = 0;
      more = CLIPOBJ_bEnum(pco, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
      for (ULONG i = 0; i < batch.c && i < 64; ++i) add(batch.rects[i]);
    } while (more && batch.c > 0);
  }
  return rects;
}

// Wraps the surface's own bits, and the caller must unref the image. A stride or base not 4-byte
// aligned gives null, and callers then copy row by row.
pixman_image_t* PixmanView(SURFOBJ* so) {
  if (!HasBits(so) || (so->iBitmapFormat != BMF_24BPP && so->iBitmapFormat != BMF_32BPP)) return nullptr;
  if (so->lDelta % 4 != 0 || reinterpret_cast<std::uintptr_t>(so->pvScan0) % 4 != 0) return nullptr;
  const bool redFirst = RedFirst(so);
  const pixman_format_code_t format = so->iBitmapFormat == BMF_24BPP ? (redFirst ? PIXMAN_b8g8r8 : PIXMAN_r8g8b8)
                                                                     : (redFirst ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8);
  return pixman_image_create_bits(format,
                                  so->sizlBitmap.cx, so->sizlBitmap.cy, static_cast<uint32_t*>(so->pvScan0),
                                  so->lDelta);
}

void BrushRow::Fill(LONG x, LONG y, LONG count, const POINTL& origin, BYTE* out) const {
  if (solid || width <= 0 || height <= 0) {
    for (LONG i = 0; i < count; ++i) std::memcpy(out + 3 * i, color, 3);
    return;
  }
  // The modulo is made non-negative so the tile repeats left of the origin. With width 8, origin.x
  // 3 and x 1, the column is ((1 - 3) % 8 + 8) % 8 = 6.
  const LONG py = (((y - origin.y) % height) + height) % height;
  const BYTE* prow = pattern.data() + static_cast<std::size_t>(py) * width * 3;
  LONG px = (((x - origin.x) % width) + width) % width;
  for (LONG i = 0; i < count; ++i) {
    std::memcpy(out + 3 * i, prow + 3 * px, 3);
    if (++px == width) px = 0;
  }
}

// Pixels are stored blue first, as 3 bytes each. A tile with no size is treated as solid. The
// result is true for any non-null brush.
bool BrushRowOf(BRUSHOBJ* pbo, BrushRow& row) {
  if (!pbo) return false;
  const raster::Ink ink = raster::InkOf(pbo);
  auto put = [](ULONG rgb, BYTE* out) {
    out[0] = static_cast<BYTE>(rgb >> 16), out[1] = static_cast<BYTE>(rgb >> 8), out[2] = static_cast<BYTE>(rgb);
  };
  row.solid = ink.solid || ink.width <= 0 || ink.height <= 0;
  put(ink.rgb, row.color);
  if (!row.solid) {
    row.width = ink.width;
    row.height = ink.height;
    row.pattern.resize(ink.pixels.size() * 3);
    for (std::size_t i = 0; i < ink.pixels.size(); ++i) put(ink.pixels[i], row.pattern.data() + 3 * i);
  }
  return true;
}

// An 8 × 8 cell whose lines run through row or column 4 and the two diagonals; an unknown style
// has no lines.
bool HatchPixel(ULONG hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 4;
    case HS_VERTICAL: return x == 4;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 4 || y == 4;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

}  // namespace plat::engine::pixels
