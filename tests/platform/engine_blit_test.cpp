// The engine's own copies and stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/engine_blit.h"

namespace {

// Wraps a caller's byte vector as a surface without any engine allocation. Scan 0 and the bits
// both point at the vector's first byte, and rows follow at stride bytes. The vector must stay
// alive and keep its size while the returned surface is in use.
SURFOBJ Surface(std::vector<BYTE>& bits, LONG w, LONG h, LONG stride, ULONG format) {
  SURFOBJ so{};
  so.sizlBitmap = SIZEL{w, h};
  so.lDelta = stride;
  so.pvScan0 = bits.data();
  so.pvBits = bits.data();
  so.iBitmapFormat = format;
  return so;
}

// Reads one pixel of a 1-bit image, with the leftmost pixel in the top bit of its byte: x = 5 is
// bit 2 of byte 0, shifted down by 7 - 5.
bool Bit(const std::vector<BYTE>& bits, LONG stride, LONG x, LONG y) { return (bits[y * stride + x / 8] >> (7 - x % 8)) & 1; }

TEST(EngCopyBits, OneBitThroughThePaletteAndTheClip) {
  std::vector<BYTE> src(4 * 4, 0), dst(4 * 8, 0);
  src[0] = 0xA0;  // (0,0) and (2,0) are index 1
  SURFOBJ s = Surface(src, 16, 4, 4, BMF_1BPP), d = Surface(dst, 32, 8, 4, BMF_1BPP);
  // Index 0 translates to white and index 1 to black. The clear source background therefore
  // becomes set bits, and the two set source bits become clear ones.
  const ULONG inverted[2] = {0xFFFFFF, 0};
  XLATEOBJ* xlate = plat::engine::CreateXlate(inverted, 2);
  // The target is four pixels wide on row 2, with its right edge exclusive. The clip stops at x =
  // 8, so the fourth pixel, from source column 3, must not be written.
  RECTL target{5, 2, 9, 3};
  const RECTL clipRect{5, 0, 8, 8};
  CLIPOBJ* clip = plat::engine::CreateClip(&clipRect, 1);
  // No source point is passed, and the checks below expect source column x - 5 of row 0 at
  // destination column x of row 2.
  ASSERT_TRUE(EngCopyBits(&d, &s, clip, xlate, &target, nullptr));
  EXPECT_FALSE(Bit(dst, 4, 5, 2));  // index 1 -> black
  EXPECT_TRUE(Bit(dst, 4, 6, 2));
  EXPECT_FALSE(Bit(dst, 4, 7, 2));
  EXPECT_FALSE(Bit(dst, 4, 8, 2));  // outside the clip: left as it was
  // A missing source surface must make the call fail.
  EXPECT_FALSE(EngCopyBits(&d, nullptr, nullptr, nullptr, &target, nullptr));
  plat::engine::DeleteClip(clip);
  plat::engine::DeleteXlate(xlate);
}

TEST(EngStretchBlt, NearestSampleMirroredAndHalftoned) {
  std::vector<BYTE> src(12 * 1);  // 4 x 1, 24 bpp: red ramp
  // Byte 2 of each 3-byte pixel gets 0, 80, 160 and 240 across the four pixels; the other bytes
  // stay 0.
  for (int x = 0; x < 4; ++x) src[3 * x + 2] = static_cast<BYTE>(x * 80);
  std::vector<BYTE> dst(24 * 2);
  SURFOBJ s = Surface(src, 4, 1, 12, BMF_24BPP), d = Surface(dst, 8, 2, 24, BMF_24BPP);
  // The destination's left edge is larger than its right, which mirrors the picture. Going from 4
  // to 8 columns and from 1 to 2 rows doubles each source pixel both ways.
  RECTL from{0, 0, 4, 1}, to{8, 0, 0, 2};  // twice the size, right to left
  ASSERT_TRUE(EngStretchBlt(&d, &s, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr, COLORONCOLOR));
  // Destination column x shows source column 3 - x / 2, so x = 0 and 1 get 240 and x = 6 and 7 get
  // 0, on both rows.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 24 + 3 * x + 2], (3 - x / 2) * 80) << x << "," << y;

  // One mid-grey pixel is halftoned over a 16 x 16 one-bit plane. Under the dither rule worked out
  // in EveryFormat, grey 0x80 has luminance 128. Eight of the sixteen thresholds 8, 24, ..., 248
  // lie at or below it, so exactly half of the 256 dots come out white whatever the pattern's
  // origin.
  std::vector<BYTE> grey(3 * 1, 0x80), plane(4 * 16, 0);
  SURFOBJ g = Surface(grey, 1, 1, 3, BMF_24BPP), p = Surface(plane, 16, 16, 4, BMF_1BPP);
  RECTL one{0, 0, 1, 1}, all{0, 0, 16, 16};
  ASSERT_TRUE(EngStretchBlt(&p, &g, nullptr, nullptr, nullptr, nullptr, nullptr, &all, &one, nullptr, HALFTONE));
  int white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) white += Bit(plane, 4, x, y);
  EXPECT_EQ(white, 128);
}

// Copies and stretches from every source format the drivers hand the engine
// (1, 4 and 8 bits through a palette or as grey, 16, 24 and 32 bits, blue or
// red first) onto 24-bit (both orders), 32-bit and one-bit surfaces: 1:1,
// integer and other scales, mirrored, partly off both surfaces, through a
// clip. Every pixel is checked against the rule worked out pixel by pixel
// here: nearest sample, box average, ordered dither, copy and SRCINVERT.
class EveryFormat : public ::testing::Test {
 protected:
  // Owns one engine bitmap. It is created top-down, locked to get its surface and, when a device
  // is given, associated with it. The destructor unlocks before deleting. Copying is removed so
  // that one handle is never unlocked and deleted twice.
  struct Bitmap {
    HBITMAP bm = nullptr;
    SURFOBJ* so = nullptr;
    Bitmap(LONG w, LONG h, ULONG format, HDEV device) {
      bm = EngCreateBitmap(SIZEL{w, h}, 0, format, BMF_TOPDOWN, nullptr);
      so = EngLockSurface(reinterpret_cast<HSURF>(bm));
      // Only red-first surfaces get a device here, the one from SetUp whose palette is PAL_RGB.
      // That link is all that separates them from blue-first surfaces of the same format.
      if (device) EngAssociateSurface(reinterpret_cast<HSURF>(bm), device, 0);
    }
    ~Bitmap() {
      EngUnlockSurface(so);
      EngDeleteSurface(reinterpret_cast<HSURF>(bm));
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    BYTE* Row(LONG y) const { return static_cast<BYTE*>(so->pvScan0) + y * so->lDelta; }
    // Takes every byte of every row, padding included, so the final comparison also catches writes
    // past a row's pixels.
    std::vector<BYTE> Bytes() const {
      const BYTE* b = static_cast<const BYTE*>(so->pvScan0);
      return std::vector<BYTE>(b, b + std::size_t(so->lDelta) * so->sizlBitmap.cy);
    }
    // Fills every byte, padding included, from a fixed seed. The same seed gives the same bytes on
    // every run, so the expected image can be worked out before the call.
    void Random(unsigned seed) {
      std::mt19937 rng(seed);
      BYTE* b = static_cast<BYTE*>(so->pvScan0);
      for (std::size_t i = 0; i < std::size_t(so->lDelta) * so->sizlBitmap.cy; ++i) b[i] = static_cast<BYTE>(rng());
    }
  };

  void SetUp() override {
    rgbDevice = plat::engine::CreateDevice(nullptr);
    rgbPalette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    plat::engine::SetDevicePalette(rgbDevice, rgbPalette);
  }
  void TearDown() override {
    EngDeletePalette(rgbPalette);
    plat::engine::DeleteDevice(rgbDevice);
  }

  // Pixel (x, y) of a source as 0x00BBGGRR.
  static ULONG SourceRgb(const Bitmap& b, bool redFirst, const std::vector<ULONG>& palette, LONG x, LONG y) {
    const BYTE* row = b.Row(y);
    ULONG index = 0;
    switch (b.so->iBitmapFormat) {
      // One-bit pixels are read leftmost in the top bit. Four-bit pixels put the even column in
      // the high nibble, so x = 3 is the low nibble of byte 1.
      case BMF_1BPP: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
      case BMF_4BPP: index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4; break;
      case BMF_8BPP: index = row[x]; break;
      // Sixteen-bit pixels are read little-endian as 5-5-5: bits 10-14 become red, bits 5-9 green
      // and bits 0-4 blue, each shifted up by 3. So 0x7FFF gives 0xF8F8F8.
      case BMF_16BPP: {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        return ((v >> 10 & 31) << 3) | ((v >> 5 & 31) << 11) | ((v & 31) << 19);
      }
      // 24- and 32-bit pixels are 3 or 4 bytes apart, and the fourth byte is ignored. Byte 0 is
      // red on red-first surfaces and blue otherwise.
      default: {
        const BYTE* p = row + (b.so->iBitmapFormat == BMF_24BPP ? 3 : 4) * x;
        return redFirst ? p[0] | p[1] << 8 | p[2] << 16 : p[2] | p[1] << 8 | p[0] << 16;
      }
    }
    // With a palette, an index past its end reads as black, and each entry's top byte is dropped.
    // The 11-entry 4-bit palette makes indices 11 to 15 black, and the 200-entry 8-bit one makes
    // indices 200 to 255 black.
    if (!palette.empty()) return index < palette.size() ? palette[index] & 0xFFFFFF : 0;
    const ULONG format = b.so->iBitmapFormat;
    // Without a palette, indices are spread over 0 to 255 as grey. One bit gives 0 or 255, four
    // bits reach at most 15 * 17 = 255, and eight bits stay as they are. Multiplying by 0x010101
    // copies the level into all three bytes.
    const ULONG grey = format == BMF_1BPP ? index * 255 : format == BMF_4BPP ? index * 17 : index;
    return grey * 0x010101;
  }

  // Puts 0x00BBGGRR at (x, y) of a destination; one bit where the luminance
  // reaches the threshold.
  static void PutRgb(std::vector<BYTE>& bytes, const Bitmap& b, bool redFirst, LONG x, LONG y, ULONG rgb,
                     int threshold) {
    // Writes into the expected bytes, not into the surface; b supplies only the format and the
    // stride.
    BYTE* row = bytes.data() + y * b.so->lDelta;
    const int r = rgb & 255, g = rgb >> 8 & 255, bl = rgb >> 16 & 255;
    if (b.so->iBitmapFormat == BMF_1BPP) {
      // The three weights sum to 8192, so the shift by 13 keeps luminance within 0 to 255, with
      // white giving 255. A set bit is white and is set when the luminance reaches the threshold,
      // which is 128 for plain copies and stretches.
      const bool on = ((2449 * r + 4805 * g + 938 * bl) >> 13) >= threshold;
      // Only the bit for x changes; the rest of the byte keeps the destination's starting bits.
      row[x / 8] = static_cast<BYTE>(on ? row[x / 8] | 0x80 >> x % 8 : row[x / 8] & ~(0x80 >> x % 8));
      return;
    }
    BYTE* p = row + (b.so->iBitmapFormat == BMF_24BPP ? 3 : 4) * x;
    p[0] = static_cast<BYTE>(redFirst ? r : bl), p[1] = static_cast<BYTE>(g),
    p[2] = static_cast<BYTE>(redFirst ? bl : r);
    // A 32-bit destination is expected to hold 0 in its fourth byte.
    if (b.so->iBitmapFormat == BMF_32BPP) p[3] = 0;
  }

  HDEV rgbDevice = nullptr;
  HPALETTE rgbPalette = nullptr;
};

TEST_F(EveryFormat, RowsEqualTheRuleAtEveryPixel) {
  struct Source {
    const char* name;
    ULONG format;
    int entries;  // palette entries; 0: none (grey or colour)
    bool redFirst;
  };
  // The 2-entry palette covers every 1-bit index, but random 4- and 8-bit data also hits indices
  // past the ends of the 11- and 200-entry palettes. Zero entries mean grey for 1-, 4- and 8-bit
  // sources and direct colour for the others.
  const Source sources[] = {{"1 bit", BMF_1BPP, 2, false},      {"1 bit grey", BMF_1BPP, 0, false},
                            {"4 bit", BMF_4BPP, 11, false},     {"4 bit grey", BMF_4BPP, 0, false},
                            {"8 bit", BMF_8BPP, 200, false},    {"8 bit grey", BMF_8BPP, 0, false},
                            {"16 bit", BMF_16BPP, 0, false},    {"24 bit", BMF_24BPP, 0, false},
                            {"24 bit rgb", BMF_24BPP, 0, true}, {"32 bit rgb", BMF_32BPP, 0, true}};
  struct Target {
    const char* name;
    ULONG format;
    bool redFirst;
  };
  const Target targets[] = {{"24", BMF_24BPP, false}, {"24 rgb", BMF_24BPP, true}, {"32", BMF_32BPP, false},
                            {"1", BMF_1BPP, false}};
  struct Geometry {
    const char* name;
    RECTL from, to;
  };
  // Each pair is a source rectangle and then a destination rectangle, and a side given larger
  // first reverses that axis. With a 13 x 7 source and a 40 x 30 destination, "3x mirrored across"
  // is 39 x 21, and "off the destination" runs to 56, 39.
  const Geometry geometries[] = {
      {"1:1", {0, 0, 13, 7}, {3, 2, 16, 9}},
      {"1:1 odd columns", {1, 1, 12, 7}, {5, 4, 16, 10}},
      {"1:1 mirrored", {0, 0, 13, 7}, {16, 9, 3, 2}},
      {"1:1 source upside down", {0, 7, 13, 0}, {3, 13, 16, 20}},
      {"2x", {0, 0, 13, 7}, {0, 0, 26, 14}},
      {"3x mirrored across", {0, 0, 13, 7}, {39, 1, 0, 22}},
      {"half", {0, 0, 12, 6}, {2, 2, 8, 5}},
      {"5:3", {1, 0, 10, 6}, {1, 1, 16, 11}},
      {"off the source", {-2, -1, 15, 9}, {0, 0, 17, 10}},
      {"2x off the source", {-2, 3, 15, 9}, {1, 12, 35, 24}},
      {"off the destination", {0, 0, 13, 7}, {30, 25, 56, 39}},
  };
  enum Call { kCopy, kXor, kNearest, kHalftone };
  // The clip is the union of rows 0-11 across the whole width and rows 12-29 between columns 5 and
  // 34. Pixels outside it must keep their random starting bytes.
  const RECTL clipRects[2] = {{0, 0, 40, 12}, {5, 12, 35, 30}};
  CLIPOBJ* clip = plat::engine::CreateClip(clipRects, 2);
  auto inClip = [&](LONG x, LONG y) {
    return std::any_of(clipRects, clipRects + 2, [&](const RECTL& c) {
      return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
    });
  };
  // The halftone origin is handed to the stretch. The dither cell index (y - 2 + 4) % 4 keeps the
  // + 4 so that it never goes negative.
  const POINTL ht{1, 2};
  const LONG dw = 40, dh = 30;
  for (const Source& sc : sources) {
    // Every source is filled from seed 11 and every palette from seed 12, so a failure reproduces
    // exactly.
    Bitmap src(13, 7, sc.format, sc.redFirst ? rgbDevice : nullptr);
    src.Random(11);
    std::vector<ULONG> palette;
    std::mt19937 rng(12);
    for (int i = 0; i < sc.entries; ++i) palette.push_back(rng() & 0xFFFFFF);
    XLATEOBJ* xlate = plat::engine::CreateXlate(palette.data(), static_cast<ULONG>(palette.size()));
    for (const Target& tc : targets) {
      for (const Geometry& g : geometries) {
        for (Call call : {kCopy, kXor, kNearest, kHalftone}) {
          // XOR is checked only onto 24-bit destinations, the only ones whose starting colour the
          // rule reads back, 3 bytes per pixel.
          if (call == kXor && tc.format != BMF_24BPP) continue;
          // Pixman's copy between 32-bit surfaces sets the fourth byte its own way.
          if (call == kCopy && tc.format == BMF_32BPP && sc.format == BMF_32BPP) continue;
          Bitmap dst(dw, dh, tc.format, tc.redFirst ? rgbDevice : nullptr);
          dst.Random(13);
          // The expectation starts as the untouched destination, and only pixels the rule reaches
          // are rewritten.
          std::vector<BYTE> expect = dst.Bytes();
          const std::string what = std::string(sc.name) + " onto " + tc.name + ", " + g.name + ", call " +
                                   std::to_string(call);
          RECTL from = g.from, to = g.to;
          // d and s are the rectangles with their sides in order. An axis flips when exactly one
          // of the two rectangles is reversed on it, so "1:1 source upside down" flips vertically
          // and "3x mirrored across" flips horizontally.
          const RECTL d{std::min(to.left, to.right), std::min(to.top, to.bottom), std::max(to.left, to.right),
                        std::max(to.top, to.bottom)};
          const RECTL s{std::min(from.left, from.right), std::min(from.top, from.bottom),
                        std::max(from.left, from.right), std::max(from.top, from.bottom)};
          const bool flipX = (to.right < to.left) != (from.right < from.left);
          const bool flipY = (to.bottom < to.top) != (from.bottom < from.top);
          // These are 64-bit so that the area products in the box average cannot overflow.
          const std::int64_t w = d.right - d.left, h = d.bottom - d.top, sw = s.right - s.left,
                             sh = s.bottom - s.top;
          auto onSource = [&](LONG x, LONG y) { return x >= 0 && y >= 0 && x < 13 && y < 7; };
          auto colour = [&](LONG x, LONG y) { return SourceRgb(src, sc.redFirst, palette, x, y); };
          const bool deep = tc.format != BMF_1BPP;
          // Only the part of d on the 40 x 30 destination is worked out.
          for (LONG y = std::max<LONG>(d.top, 0); y < std::min<LONG>(d.bottom, dh); ++y)
            for (LONG x = std::max<LONG>(d.left, 0); x < std::min<LONG>(d.right, dw); ++x) {
              if (!inClip(x, y)) continue;
              // i and j count the pixel's place in d from the side its source starts at: with
              // flipX and w = 13, x = d.left gives i = 12.
              const std::int64_t i = flipX ? w - 1 - (x - d.left) : x - d.left;
              const std::int64_t j = flipY ? h - 1 - (y - d.top) : y - d.top;
              // Copies and XORs take no stretch or flip, so destination (x, y) reads source (x -
              // d.left, y - d.top), which matches the zero source point passed below. In "off the
              // destination", only columns 30 to 34 of rows 25 to 29 lie in both the destination
              // and the clip, and they read source columns and rows 0 to 4.
              if (call == kCopy || call == kXor) {
                const LONG sx = x - d.left, sy = y - d.top;
                // A destination pixel with no source pixel under it keeps its starting bytes.
                if (!onSource(sx, sy)) continue;
                ULONG rgb = colour(sx, sy);
                if (call == kXor) {
                  // The call has not been made yet, so this reads the destination's starting
                  // colour.
                  const BYTE* p = dst.Row(y) + 3 * x;
                  rgb ^= tc.redFirst ? p[0] | p[1] << 8 | p[2] << 16 : p[2] | p[1] << 8 | p[0] << 16;
                }
                PutRgb(expect, dst, tc.redFirst, x, y, rgb, 128);
                continue;
              }
              // Box average for halftone onto colour. Measure in units where a destination pixel
              // spans sw by sh and a source pixel spans w by h, and weight each source pixel by
              // its overlap. For "half", 12 x 6 to 6 x 3, each destination pixel overlaps a 2 x 2
              // block by 6 x 3 = 18 of its 72, which gives the plain mean.
              if (call == kHalftone && deep) {
                // The source area under the pixel, in 1/w and 1/h of a pixel.
                std::uint64_t sum[3] = {0, 0, 0};
                for (LONG v = 0; v < 7; ++v)
                  for (LONG u = 0; u < 13; ++u) {
                    const std::int64_t ax = std::max(i * sw, (u - s.left) * w),
                                       bx = std::min((i + 1) * sw, (u - s.left + 1) * w);
                    const std::int64_t ay = std::max(j * sh, (v - s.top) * h),
                                       by = std::min((j + 1) * sh, (v - s.top + 1) * h);
                    if (bx <= ax || by <= ay) continue;
                    const ULONG c = colour(u, v);
                    for (int k = 0; k < 3; ++k) sum[k] += std::uint64_t((bx - ax) * (by - ay)) * (c >> 8 * k & 255);
                  }
                // The total is the whole area, so any part of a destination pixel lying off the 13
                // x 7 source counts as black.
                const std::uint64_t total = std::uint64_t(sw * sh);
                ULONG rgb = 0;
                // Adding half the total before dividing rounds each channel to the nearest value.
                for (int k = 0; k < 3; ++k) rgb |= ULONG((sum[k] + total / 2) / total) << 8 * k;
                PutRgb(expect, dst, tc.redFirst, x, y, rgb, 128);
                continue;
              }
              // Nearest sample, used for COLORONCOLOR and for halftone onto one bit. It takes the
              // source pixel under the destination pixel's centre, s.left + (i + 0.5) * sw / w,
              // rounded down. For "2x", with sw = 13 and w = 26, i = 3 gives 91 / 52 = 1.
              const LONG sx = static_cast<LONG>(s.left + (2 * i + 1) * sw / (2 * w));
              const LONG sy = static_cast<LONG>(s.top + (2 * j + 1) * sh / (2 * h));
              // Samples that fall off the source, as happens in "off the source" where s.left is
              // -2, leave the pixel as it was.
              if (!onSource(sx, sy)) continue;
              static constexpr int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
              // Halftone onto one bit compares luminance with 8 + 16 times a 4 x 4 order entry,
              // taken relative to the halftone origin. Pixel (1, 2) uses entry 0, which gives
              // threshold 8.
              const int threshold = call == kHalftone ? 8 + 16 * kOrder[(y - ht.y + 4) % 4][(x - ht.x + 4) % 4] : 128;
              PutRgb(expect, dst, tc.redFirst, x, y, colour(sx, sy), threshold);
            }
          POINTL origin{0, 0};
          // The copy gets the ordered destination rectangle even where it runs past the surface,
          // as in "off the destination".
          RECTL target = d;
          BOOL ok = FALSE;
          // The result expected for 0x6666 is source XOR destination. Stretches get the rectangles
          // as written, reversed sides included, together with the halftone origin.
          if (call == kCopy)
            ok = EngCopyBits(dst.so, src.so, clip, xlate, &target, &origin);
          else if (call == kXor)
            ok = EngBitBlt(dst.so, src.so, nullptr, clip, xlate, &target, &origin, nullptr, nullptr, nullptr, 0x6666);
          else
            ok = EngStretchBlt(dst.so, src.so, nullptr, clip, xlate, nullptr, const_cast<POINTL*>(&ht), &to, &from,
                               nullptr, call == kHalftone ? HALFTONE : COLORONCOLOR);
          ASSERT_TRUE(ok) << what;
          const std::vector<BYTE> got = dst.Bytes();
          // The comparison is byte by byte over whole rows, padding too, and a failure names the
          // byte's column and row.
          for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], expect[k]) << what << ": byte " << k % dst.so->lDelta << " of row "
                                         << k / dst.so->lDelta;
        }
      }
    }
    // The translation object serves every target of one source and is deleted after all of them.
    plat::engine::DeleteXlate(xlate);
  }
  plat::engine::DeleteClip(clip);
}

}  // namespace
