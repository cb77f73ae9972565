/*
 * These tests drive the imaging routines that turn source bitmaps into ink densities and then into
 * one-bit band planes. Each output is compared with the same result rebuilt from the lower-level
 * kernels: ConvertToDensity, SeparateToTwoInks, ApplyToneCurve, DitherByScreen, DitherScreenPlain
 * and DiffuseError. The Device fixture owns a RenderPdev with fixed contrast, brightness, screen
 * and resolution settings, and frees its job screens and diffusion row when it goes. Bands holds
 * white 1-bpp bands and Expected rebuilds one band from a density block, so routing tests only
 * compare bytes. The plat heap hooks check that each failed allocation leaves bands white or
 * yields a null screen with ERROR_NOT_ENOUGH_MEMORY.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/brush_dither.h"
#include "imaging/density.h"
#include "imaging/halftone.h"
#include "imaging/image_entries.h"
#include "imaging/screen_dither.h"
#include "imaging/tone.h"
#include "planes/colour_classes.h"
#include "planes/plane_ops.h"

using namespace imaging;

namespace {

// Packs r into the low byte, g into the next and b into the third; for example Rgb(10, 20, 30) is
// 0x1E140A.
constexpr ULONG Rgb(int r, int g, int b) { return ULONG(r) | (ULONG(g) << 8) | (ULONG(b) << 16); }
// The three weights sum to 8192, so the shift by 13 gives a weighted mean in 0..255. Subtracting
// it from 255 turns white into density 0 and black into 255.
int Luminance(int r, int g, int b) { return 255 - ((2449 * r + 4805 * g + 938 * b) >> 13); }

// Every test builds its own Device, so screens, palette ink and carry rows never leak between
// cases.
struct Device {
  std::unique_ptr<RenderPdev> pdev = std::make_unique<RenderPdev>();
  Device() {
    pdev->contrast = 4;
    pdev->brightness = 4;
    pdev->amiLine = 100;
    pdev->amiAngle = 45;
    pdev->resolutionX = 600;
    // 0xCCCC is the source-only ROP the routing cases call SRCCOPY; tests override it to reach the
    // separated paths.
    pdev->drawing.rop4 = 0xCCCC;
    pdev->planeHeight = 1000;
  }
  // Frees whatever ScreenOnFirstUse built and the diffusion carry row, if one was allocated,
  // before the RenderPdev itself is released.
  ~Device() {
    FreeJobScreens(pdev.get());
    if (pdev->image.diffusionCarryRow) GlobalFree(pdev->image.diffusionCarryRow);
  }
  RenderPdev* operator->() { return pdev.get(); }
  RenderPdev* get() { return pdev.get(); }
};

// Index i maps to Rgb(i, i, i), so an 8-bpp index i has density Luminance(i, i, i); index 0 gives
// 255 and index 255 gives 0.
std::vector<ULONG> GreyPalette() {
  std::vector<ULONG> p(256);
  for (int i = 0; i < 256; ++i) p[i] = Rgb(i, i, i);
  return p;
}

// Each case writes one row into out starting at column 1. The 0xEE guards at out[0] and at out[1 +
// n] check that exactly n bytes are written.
TEST(ConvertToDensity, EveryFormat) {
  Device dev;
  const ULONG palette2[2] = {Rgb(255, 255, 255), Rgb(10, 20, 30)};
  std::vector<ULONG> palette16(16);
  for (int i = 0; i < 16; ++i) palette16[i] = Rgb(i * 17, 255 - i * 17, i * 5);
  const std::vector<ULONG> grey = GreyPalette();
  // Worked cases. In the 1-bpp case, 0xA0 reads MSB first as entries 1,0,1,0, and entry 0 is
  // white, hence 0. In the 4-bpp case, 0x12 and 0x34 hold nibbles 1,2,3,4, so x = 1..3 picks
  // entries 2,3,4. For 16 bpp, the little-endian words are 0x7C1F (red and blue at 0x1F) and
  // 0x03E0 (green at 0x1F). Each field is scaled to 0xF8, and 938 * 0xF8 equals 7504 * 0x1F. The
  // 24 and 32 bpp rows store blue first.
  struct Case {
    const char* what;
    ULONG format;
    std::vector<BYTE> row;
    PdevRect srcRect;
    const ULONG* palette;
    ULONG count;
    std::vector<int> want;
  } cases[] = {
      {"1 bpp", BMF_1BPP, {0xA0}, {0, 0, 3, 0}, palette2, 2,
       {Luminance(10, 20, 30), 0, Luminance(10, 20, 30), 0}},
      {"4 bpp from an odd x", BMF_4BPP, {0x12, 0x34}, {1, 0, 3, 0}, palette16.data(), 16,
       {Luminance(2 * 17, 255 - 2 * 17, 10), Luminance(3 * 17, 255 - 3 * 17, 15), Luminance(4 * 17, 255 - 4 * 17, 20)}},
      {"8 bpp", BMF_8BPP, {0, 255, 128}, {0, 0, 2, 0}, grey.data(), 256, {255, 0, Luminance(128, 128, 128)}},
      {"16 bpp 5-5-5", BMF_16BPP, {0x1F, 0x7C, 0xE0, 0x03}, {0, 0, 1, 0}, nullptr, 0,
       {255 - ((2449 * 0xF8 + 7504 * 0x1F) >> 13), 255 - ((4805 * 0xF8) >> 13)}},
      {"24 bpp", BMF_24BPP, {30, 20, 10, 255, 255, 255}, {0, 0, 1, 0}, nullptr, 0, {Luminance(10, 20, 30), 0}},
      {"32 bpp ignores the fourth byte", BMF_32BPP, {30, 20, 10, 99, 0, 0, 0, 7}, {0, 0, 1, 0}, nullptr, 0,
       {Luminance(10, 20, 30), 255}},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> out(8, 0xEE);
    // The rectangles are inclusive, so {1, 0, 3, 0} is three pixels.
    const LONG n = c.srcRect.right - c.srcRect.left + 1;
    // The destination rectangle {1, 0, n, 0} with stride 8 places the row from column 1, leaving
    // out[0] as a guard.
    ASSERT_EQ(ConvertToDensity(dev.get(), c.row.data(), c.srcRect, LONG(c.row.size()), out.data(), {1, 0, n, 0}, 8,
                               c.palette, c.count, c.format),
              1)
        << c.what;
    EXPECT_EQ(out[0], 0xEE) << c.what;
    for (LONG i = 0; i < n; ++i) EXPECT_EQ(out[1 + i], c.want[i]) << c.what << " pixel " << i;
    EXPECT_EQ(out[1 + n], 0xEE) << c.what;
  }
}

// Three contracts are checked: an unrecognised format code, a palette too short for 8 bpp, and a
// flipped destination with raised contrast.
TEST(ConvertToDensity, UnknownFormatShortPaletteToneAndFlip) {
  Device dev;
  const BYTE rows[2][3] = {{0, 100, 200}, {50, 60, 70}};
  std::vector<BYTE> out(6, 0xEE);
  // Format code 7 is rejected with -1 and the output stays all 0xEE.
  EXPECT_EQ(ConvertToDensity(dev.get(), &rows[0][0], {0, 0, 2, 1}, 3, out.data(), {0, 0, 2, 1}, 3, nullptr, 0, 7), -1);
  EXPECT_EQ(out, std::vector<BYTE>(6, 0xEE));
  const std::vector<ULONG> grey = GreyPalette();
  // A 255-entry palette still returns 1 for 8 bpp, but the following check expects nothing to be
  // written.
  EXPECT_EQ(ConvertToDensity(dev.get(), &rows[0][0], {0, 0, 2, 1}, 3, out.data(), {0, 0, 2, 1}, 3, grey.data(), 255,
                             BMF_8BPP),
            1);
  EXPECT_EQ(out, std::vector<BYTE>(6, 0xEE)) << "a short palette converts nothing";

  // With destinationFlipped set, source row 0 lands in output row 1 and source row 1 in output row
  // 0.
  dev->drawing.destinationFlipped = 2;
  dev->contrast = 7;
  const ULONG raw[3] = {Rgb(255, 255, 255), Rgb(100, 100, 100), Rgb(10, 10, 10)};
  std::vector<ULONG> palette(256, Rgb(255, 255, 255));
  std::copy(raw, raw + 3, palette.begin());
  const BYTE indices[2][2] = {{0, 1}, {2, 1}};
  ConvertToDensity(dev.get(), &indices[0][0], {0, 0, 1, 1}, 2, out.data(), {0, 0, 1, 1}, 3, palette.data(), 256, BMF_8BPP);
  BYTE d[3];
  // Expected values: the raw palette colours go through RgbToDensity and then
  // ContrastBrightness(7, 4, ...). Row {2, 1} comes first because of the flip, and the third byte
  // of each 3-byte row stays 0xEE since the rectangle spans two columns.
  RgbToDensity(raw, d, 3);
  const BYTE bottomUp[6] = {ContrastBrightness(7, 4, d[2]), ContrastBrightness(7, 4, d[1]), 0xEE,
                            ContrastBrightness(7, 4, d[0]), ContrastBrightness(7, 4, d[1]), 0xEE};
  EXPECT_EQ(out, std::vector<BYTE>(bottomUp, bottomUp + 6));
}

// Separation mode 2 is set at index 1 of separationModes. Each pixel's density must land on
// exactly the plate ClassifyColourForPlates picks, with 0 on the other.
TEST(SeparateToTwoInks, EachPixelOnItsPlate) {
  Device dev;
  dev->separationModes[1] = 2;
  // Five pixels, three bytes each, stored blue, green, red.
  const BYTE bgr[] = {0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 200, 0};
  std::vector<BYTE> p1(5, 0xEE), p2(5, 0xEE);
  ASSERT_EQ(SeparateToTwoInks(dev.get(), bgr, {0, 0, 4, 0}, 15, p1.data(), p2.data(), {0, 0, 4, 0}, 5, nullptr, 0,
                              BMF_24BPP),
            1);
  for (int x = 0; x < 5; ++x) {
    std::uint8_t plate = 0, density = 0;
    // The classifier takes red, green, blue, so the bytes are passed in reverse of their storage
    // order.
    ClassifyColourForPlates(ClassCodeOfMode(2), bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], 0, &plate, &density);
    EXPECT_EQ(p1[x], plate == 1 ? density : 0) << x;
    EXPECT_EQ(p2[x], plate == 2 ? density : 0) << x;
  }
  // Palette formats through the device's palette table.
  const ULONG palette[2] = {Rgb(255, 0, 0), Rgb(0, 0, 255)};
  // 0x40 is 01 followed by zeros, MSB first, so pixel 0 uses entry 0 and pixel 1 uses entry 1.
  const BYTE bits = 0x40;
  ASSERT_EQ(SeparateToTwoInks(dev.get(), &bits, {0, 0, 1, 0}, 4, p1.data(), p2.data(), {0, 0, 1, 0}, 5, palette, 2,
                              BMF_1BPP),
            1);
  for (int x = 0; x < 2; ++x) {
    // The call leaves each palette entry's plate and density in shared.paletteInk, and each output
    // pixel must copy its entry's pair.
    const InkDensityPair pair = dev->shared.paletteInk[x];
    EXPECT_EQ(p1[x], pair.plate == 1 ? pair.density : 0);
    EXPECT_EQ(p2[x], pair.plate == 2 ? pair.density : 0);
  }
  // Format 0 is rejected with -1.
  EXPECT_EQ(SeparateToTwoInks(dev.get(), &bits, {0, 0, 1, 0}, 4, p1.data(), p2.data(), {0, 0, 1, 0}, 5, palette, 2, 0), -1);
}

// The rectangle {1, 0, 2, 1} covers columns 1..2 of both rows: 0, 9, 9, 7. That gives counts[0] =
// 1, counts[9] = 2 and counts[7] = 1, and CountDensityLevels sees 3 non-empty bins.
TEST(Histograms, LevelsAndColours) {
  const BYTE image[2][4] = {{0, 0, 9, 1}, {255, 9, 7, 7}};
  DWORD counts[256] = {};
  DensityHistogram(&image[0][0], {1, 0, 2, 1}, 4, counts);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[9], 2u);
  EXPECT_EQ(counts[7], 1u);
  EXPECT_EQ(counts[255], 0u) << "outside the rect";
  EXPECT_EQ(CountDensityLevels(counts), 3);
  EXPECT_TRUE(HasManyLevels(2, 2, 600, 600, counts));
  // In two, pixels are black, white and black, giving two 255s and one 0. In three, the last
  // pixel's bytes differ, and the call is expected to return false for it.
  const BYTE two[] = {0, 0, 0, 255, 255, 255, 0, 0, 0};
  const BYTE three[] = {0, 0, 0, 255, 255, 255, 0, 0, 9};
  DWORD c2[256] = {}, c3[256] = {};
  EXPECT_TRUE(RgbDensityHistogram(two, {0, 0, 2, 0}, 9, c2));
  EXPECT_EQ(c2[255], 2u);
  EXPECT_EQ(c2[0], 1u);
  EXPECT_FALSE(HasManyLevels(3, 1, 600, 600, c2));
  EXPECT_FALSE(RgbDensityHistogram(three, {0, 0, 2, 0}, 9, c3));
}

// Bands of a source: the expected ink of one density block through the
// kernels, to compare the routing with.
struct Bands {
  // The stride rounds the width up to whole 32-bit words: 24 or 30 pixels give 4 bytes, 40 give 8
  // and 2048 give 256.
  LONG width, rows, stride;
  std::vector<BYTE> bits;
  // All bands are stored back to back and start at 0xFF, so a band nothing wrote to stays white.
  Bands(LONG w, LONG h, int count) : width(w), rows(h), stride((w + 31) / 32 * 4), bits(size_t(stride) * h * count, 0xFF) {}
  BYTE* band(int k) { return bits.data() + size_t(stride) * rows * k; }
  PdevRect rect() const { return {0, 0, width - 1, rows - 1}; }
  std::vector<BYTE> copy(int k) { return std::vector<BYTE>(band(k), band(k) + size_t(stride) * rows); }
  // A band is white when every one of its stride * rows bytes is 0xFF.
  bool white(int k) { return copy(k) == std::vector<BYTE>(size_t(stride) * rows, 0xFF); }
};

// The density block is taken by value, so the tone curve here never alters the caller's copy.
std::vector<BYTE> Expected(RenderPdev* pdev, std::vector<BYTE> density, LONG w, LONG h, const Bands& b, POINTL origin,
                           bool plain) {
  ApplyToneCurve(pdev->photoMode, PresetOf(pdev), density.data(), w, h, w, pdev->resolutionMode, false);
  // The same parameters as the calls under test make ScreenOnFirstUse hand back the screen already
  // built for this job, so both sides dither with one tile.
  JobScreen* screen = ScreenOnFirstUse(pdev, 600, 100, 45);
  std::vector<BYTE> out(size_t(b.stride) * b.rows, 0xFF);
  const DensityImage src{density.data(), w, h, w};
  // The band origin sets the screen phase, so a wrong origin shifts every dot.
  const BandBuffer band{out.data(), b.stride, b.rows, origin};
  if (plain)
    DitherScreenPlain(src, band, b.rect(), screen->view());
  else
    DitherByScreen(DitherContextOf(pdev), src, band, b.rect(), screen->view());
  return out;
}

// Each byte is (x * 7 + y * 13) mod 256; for example (2, 1) gives 27, so neighbouring pixels
// differ and misrouting shows up.
std::vector<BYTE> GreySource(LONG w, LONG h) {
  std::vector<BYTE> s(size_t(w) * h);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) s[size_t(y) * w + x] = BYTE((x * 7 + y * 13) % 256);
  return s;
}

// The cases cover equal size, a source smaller than the band (20x15 into 60x45), a larger one
// (80x60 into 40x30) and a mixed one (80x20 into 40x30).
TEST(HalftoneSourceToPlanes, OneInkEqualSizeEnlargedAndReduced) {
  const std::vector<ULONG> grey = GreyPalette();
  struct Case {
    LONG sw, sh, bw, bh;
  } cases[] = {{40, 30, 40, 30}, {20, 15, 60, 45}, {80, 60, 40, 30}, {80, 20, 40, 30}};
  for (const auto& c : cases) {
    Device dev;
    const std::vector<BYTE> src = GreySource(c.sw, c.sh);
    Bands bands(c.bw, c.bh, 1);
    // An odd origin, {13, 7}, checks that the screen phase reaches the kernel.
    const POINTL origin{13, 7};
    ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, src.data(),
                                       {0, 0, c.sw - 1, c.sh - 1}, c.sw, 100, 45, 600, grey.data(), 256, BMF_8BPP, origin));
    // The density of the source, reduced as CopyRectReduce reduces.
    std::vector<BYTE> density(size_t(c.sw) * c.sh);
    ConvertToDensity(dev.get(), src.data(), {0, 0, c.sw - 1, c.sh - 1}, c.sw, density.data(), {0, 0, c.sw - 1, c.sh - 1},
                     c.sw, grey.data(), 256, BMF_8BPP);
    // The source is never enlarged: 20x15 into 60x45 keeps a 20x15 block, while 80x60 into 40x30
    // is reduced to 40x30.
    const LONG w = std::min(c.sw, c.bw), h = std::min(c.sh, c.bh);
    std::vector<BYTE> reduced(size_t(w) * h);
    // Equal sizes skip CopyRectReduce and use the converted density as it is.
    if (w == c.sw && h == c.sh)
      reduced = density;
    else
      ASSERT_EQ(CopyRectReduce(density.data(), {0, 0, c.sw - 1, c.sh - 1}, c.sw, reduced.data(), {0, 0, w - 1, h - 1}, w), 1);
    EXPECT_EQ(bands.copy(0), Expected(dev.get(), reduced, w, h, bands, origin, false)) << c.sw << "x" << c.sh;
  }
}

// A picture kept whole, taken from inside a larger source and tall enough to
// be converted in several bands of rows: every band, one ink or separated,
// is the density of its own rows.
TEST(HalftoneSourceToPlanes, APictureKeptWholeConvertsEveryBandFromItsRows) {
  const std::vector<ULONG> grey = GreyPalette();
  // At 2048x1300 the picture is tall enough to be converted in several row bands. Its offset of
  // (37, 11) inside the 2100x1400 source checks that each band reads its own rows.
  const LONG fullW = 2100, fullH = 1400, x0 = 37, y0 = 11, w = 2048, h = 1300;
  const std::vector<BYTE> full = GreySource(fullW, fullH);
  const PdevRect pick{x0, y0, x0 + w - 1, y0 + h - 1};
  for (bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separated" : "one ink");
    Device dev;
    if (separate) {
      dev->flags |= kPdevTwoPlanes;
      // Two planes plus a ROP without the source sends the picture down the separated path.
      dev->drawing.rop4 = 0x5555;  // no source-only ROP: separated
    }
    Bands bands(w, h, separate ? 2 : 1);
    ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, full.data(), pick, fullW,
                                       100, 45, 600, grey.data(), 256, BMF_8BPP, {0, 0}));
    std::vector<BYTE> p1(size_t(w) * h), p2(size_t(w) * h);
    if (separate) {
      SeparateToTwoInks(dev.get(), full.data(), pick, fullW, p1.data(), p2.data(), {0, 0, w - 1, h - 1}, w, grey.data(),
                        256, BMF_8BPP);
      // When separated, band 0 carries plate 2 and band 1 carries plate 1.
      EXPECT_EQ(bands.copy(0), Expected(dev.get(), p2, w, h, bands, {0, 0}, false));
      EXPECT_EQ(bands.copy(1), Expected(dev.get(), p1, w, h, bands, {0, 0}, false));
    } else {
      ConvertToDensity(dev.get(), full.data(), pick, fullW, p1.data(), {0, 0, w - 1, h - 1}, w, grey.data(), 256,
                       BMF_8BPP);
      EXPECT_EQ(bands.copy(0), Expected(dev.get(), p1, w, h, bands, {0, 0}, false));
    }
  }
}

// Each case picks a ROP and an image separation mode and names the band that must receive the ink;
// -1 means separated and -2 means a 1-bpp source.
TEST(HalftoneSourceToPlanes, TwoInkRouting) {
  const std::vector<ULONG> grey = GreyPalette();
  const std::vector<BYTE> src = GreySource(24, 16);
  struct Case {
    const char* what;
    std::uint32_t rop4;
    int imageMode;
    int inkBand;  // -1: separated
  } cases[] = {
      {"SRCCOPY in mode 0 goes to band 2", 0xCCCC, 0, 1},
      {"SRCCOPY in mode 1 stays in band 1", 0xCCCC, 1, 0},
      {"SRCAND (source, no pattern) in mode 0 stays in band 1", 0x8888, 0, 0},
      {"a ROP without the source is separated", 0x5555, 0, -1},
      {"a 1-bpp SRCCOPY is separated", 0xCCCC, 0, -2},
      {"mode 2 is separated", 0xCCCC, 2, -1},
  };
  for (const auto& c : cases) {
    Device dev;
    dev->flags |= kPdevTwoPlanes;
    dev->drawing.rop4 = c.rop4;
    // Index 2 of separationModes holds the image mode read by the routing.
    dev->separationModes[2] = std::uint8_t(c.imageMode);
    Bands bands(24, 16, 2);
    ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, src.data(),
                                       {0, 0, 23, 15}, 24, 100, 45, 600, grey.data(), 256, BMF_8BPP, {0, 0}));
    // Bytes of 0x3C give a 1-bpp pattern of black and white. In mode 0 its black is expected on
    // band 2 only.
    if (c.inkBand == -2) {
      const ULONG black[2] = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
      std::vector<BYTE> bits(4 * 16, 0x3C);
      Bands b2(24, 16, 2);
      ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), b2.band(0), b2.rect(), b2.stride, bits.data(), {0, 0, 23, 15}, 4, 100,
                                         45, 600, black, 2, BMF_1BPP, {0, 0}));
      EXPECT_TRUE(b2.white(0)) << c.what << ": black is a drum-1 colour in mode 0";
      EXPECT_FALSE(b2.white(1)) << c.what;
      continue;
    }
    if (c.inkBand >= 0) {
      // When routed to one band, the other must stay white and the chosen one must carry ink.
      EXPECT_TRUE(bands.white(1 - c.inkBand)) << c.what;
      EXPECT_FALSE(bands.white(c.inkBand)) << c.what;
      continue;
    }
    // Plate 2 to band 1, plate 1 to band 2.
    std::vector<BYTE> p1(24 * 16), p2(24 * 16);
    SeparateToTwoInks(dev.get(), src.data(), {0, 0, 23, 15}, 24, p1.data(), p2.data(), {0, 0, 23, 15}, 24, grey.data(),
                      256, BMF_8BPP);
    // The separated cases must match plate 2 in band 0 and plate 1 in band 1.
    EXPECT_EQ(bands.copy(0), Expected(dev.get(), p2, 24, 16, bands, {0, 0}, false)) << c.what;
    EXPECT_EQ(bands.copy(1), Expected(dev.get(), p1, 24, 16, bands, {0, 0}, false)) << c.what;
  }
}

TEST(HalftoneSourceToPlanes, OneBitSourcesTakeThePlainScreenAndPhotosDiffuse) {
  const ULONG palette[2] = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
  std::vector<BYTE> bits(4 * 16);
  // XOR with the index gives each byte a different pattern.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE(0x0F ^ i);
  Device dev;
  dev->resolutionMode = 2;  // DitherByScreen would smooth pairs
  Bands bands(24, 16, 1);
  ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, bits.data(), {0, 0, 23, 15},
                                     4, 100, 45, 600, palette, 2, BMF_1BPP, {0, 0}));
  std::vector<BYTE> density(24 * 16);
  ConvertToDensity(dev.get(), bits.data(), {0, 0, 23, 15}, 4, density.data(), {0, 0, 23, 15}, 24, palette, 2, BMF_1BPP);
  // A 1-bpp source must equal the plain screen even in resolution mode 2, where DitherByScreen
  // would differ.
  EXPECT_EQ(bands.copy(0), Expected(dev.get(), density, 24, 16, bands, {0, 0}, true));

  Device photo;
  // In photo mode 1 the picture is diffused, not screened; the flat density of 128 makes the
  // expected pattern depend only on DiffuseError.
  photo->photoMode = 1;
  const std::vector<ULONG> grey = GreyPalette();
  const std::vector<BYTE> flat(24 * 16, 128);
  Bands diffused(24, 16, 1);
  ASSERT_TRUE(HalftoneSourceToPlanes(photo.get(), diffused.band(0), diffused.rect(), diffused.stride, flat.data(),
                                     {0, 0, 23, 15}, 24, 100, 45, 600, grey.data(), 256, BMF_8BPP, {0, 0}));
  std::vector<BYTE> d(24 * 16);
  ConvertToDensity(photo.get(), flat.data(), {0, 0, 23, 15}, 24, d.data(), {0, 0, 23, 15}, 24, grey.data(), 256, BMF_8BPP);
  // Tone curve preset 0 and resolution mode 0 are the values the fresh Device carries.
  ApplyToneCurve(1, 0, d.data(), 24, 16, 24, 0, false);
  std::vector<BYTE> want(diffused.copy(0).size(), 0xFF);
  DiffuseError({}, {d.data(), 24, 16, 24}, {want.data(), diffused.stride, 16, {0, 0}}, diffused.rect());
  EXPECT_EQ(diffused.copy(0), want);
}

// A 1500x1200 source reduced to 100x80 must not allocate a density block of source size, which
// would be 1,800,000 bytes.
TEST(HalftoneSourceToPlanes, ConvertsOnlyWhatTheReductionKeeps) {
  Device dev;
  const std::vector<ULONG> grey = GreyPalette();
  const LONG sw = 1500, sh = 1200;
  const std::vector<BYTE> src(size_t(sw) * sh, 90);
  Bands bands(100, 80, 1);
  // The screen is built before the peak is reset, so its tile does not count toward the measured
  // growth.
  ScreenOnFirstUse(dev.get(), 600, 100, 45);
  plat::ResetHeapPeak();
  const std::size_t before = plat::HeapLiveBytes();
  ASSERT_TRUE(HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, src.data(), {0, 0, sw - 1, sh - 1},
                                     sw, 100, 45, 600, grey.data(), 256, BMF_8BPP, {0, 0}));
  // The limit is sw * sh / 20, which is 90,000 bytes.
  EXPECT_LT(plat::HeapPeakBytes() - before, size_t(sw) * sh / 20) << "no source-size density block";
  EXPECT_FALSE(bands.white(0));
}

// Allocation n fails for n = 1, 2, and so on, until a call finally succeeds. Every failing run, in
// both photo modes and with one or two inks, must leave both bands white.
TEST(HalftoneSourceToPlanes, AnyFailedAllocationLeavesTheBandsWhite) {
  const std::vector<ULONG> grey = GreyPalette();
  const std::vector<BYTE> src = GreySource(30, 20);
  for (int photo : {0, 1}) {
    for (bool twoInks : {false, true}) {
      bool reachedSuccess = false;
      for (std::size_t n = 1; n < 20 && !reachedSuccess; ++n) {
        Device dev;
        dev->photoMode = std::uint8_t(photo);
        dev->drawing.rop4 = twoInks ? 0x8888 : 0xCCCC;
        if (twoInks) dev->flags |= kPdevTwoPlanes;
        Bands bands(30, 20, 2);
        plat::FailNthHeapAlloc(n);
        const BOOL ok = HalftoneSourceToPlanes(dev.get(), bands.band(0), bands.rect(), bands.stride, src.data(),
                                               {0, 0, 29, 19}, 30, 100, 45, 600, grey.data(), 256, BMF_8BPP, {0, 0});
        // The hook is disarmed before the checks so the assertions' own allocations are not
        // affected.
        plat::FailNthHeapAlloc(0);
        if (ok) {
          reachedSuccess = true;
          continue;
        }
        EXPECT_TRUE(bands.white(0) && bands.white(1)) << "photo " << photo << " two " << twoInks << " failing " << n;
      }
      // If no n below 20 let the call succeed, the loop never reached the success path.
      EXPECT_TRUE(reachedSuccess);
    }
  }
}

// Mode -1 is one ink. In modes 0 and 1 of a two-plane device, the screened picture must go to one
// band while the other band is filled with zero bytes.
TEST(ScreenSourceToPlane, PlaneOfTheImageSeparationMode) {
  const std::vector<ULONG> grey = GreyPalette();
  const std::vector<BYTE> src = GreySource(24, 16);
  for (int mode : {-1, 0, 1}) {
    Device dev;
    // MERGEPAINT is a ROP that reads the source.
    dev->drawing.rop4 = 0xBBBB;  // MERGEPAINT
    if (mode >= 0) {
      dev->flags |= kPdevTwoPlanes;
      dev->separationModes[2] = std::uint8_t(mode);
    }
    Bands bands(24, 16, 2);
    ASSERT_TRUE(ScreenSourceToPlane(dev.get(), bands.band(0), bands.rect(), bands.stride, src.data(), {0, 0, 23, 15}, 24,
                                    100, 45, 600, grey.data(), 256, BMF_8BPP, {5, 5}));
    std::vector<BYTE> density(24 * 16);
    ConvertToDensity(dev.get(), src.data(), {0, 0, 23, 15}, 24, density.data(), {0, 0, 23, 15}, 24, grey.data(), 256,
                     BMF_8BPP);
    const std::vector<BYTE> want = Expected(dev.get(), density, 24, 16, bands, {5, 5}, false);
    const std::vector<BYTE> zero(want.size(), 0);
    if (mode < 0) {
      EXPECT_EQ(bands.copy(0), want);
      EXPECT_TRUE(bands.white(1)) << "one ink: band 2 untouched";
    } else if (mode == 0) {
      EXPECT_EQ(bands.copy(0), zero);
      EXPECT_EQ(bands.copy(1), want);
    } else {
      EXPECT_EQ(bands.copy(0), want);
      EXPECT_EQ(bands.copy(1), zero);
    }
  }
}

TEST(RealizeBrush, DitherAndOneColourFallback) {
  // An 8 x 8 one-bit pattern: a diagonal of entry 1 on entry 0.
  std::vector<BYTE> pattern(4 * 8, 0);
  // Row y sets bit 7 - y of its first byte, which draws a diagonal.
  for (int y = 0; y < 8; ++y) pattern[size_t(y) * 4] = BYTE(0x80 >> y);
  struct Case {
    const char* what;
    ULONG colour0, colour1;
    bool fallback;
  } cases[] = {
      {"light colour on white falls back to its pattern", Rgb(250, 250, 250), Rgb(255, 255, 255), true},
      {"white on white stays white", Rgb(255, 255, 255), Rgb(255, 255, 255), false},
      {"black is dithered solid", Rgb(0, 0, 0), Rgb(255, 255, 255), false},
      {"a light second colour never falls back", Rgb(255, 255, 255), Rgb(250, 250, 250), false},
  };
  for (const auto& c : cases) {
    Device dev;
    const ULONG palette[2] = {c.colour0, c.colour1};
    std::vector<BYTE> plate(8, 0x00);
    ASSERT_TRUE(RealizeBrushOnePlate(dev.get(), plate.data(), pattern.data(), {8, 8}, 4, palette, 2, BMF_1BPP));
    // The call is expected to leave shared.operation at 0.
    EXPECT_EQ(dev->shared.operation, 0) << c.what;
    if (c.fallback) {
      BYTE d = 0;
      // The fallback plate is the inverse of BuildBrushPatternBits for colour 0's density, at
      // level 6, and must hold some ink.
      RgbToDensity(&c.colour0, &d, 1);
      std::vector<BYTE> bits(8);
      ASSERT_TRUE(BuildBrushPatternBits(d, 6, {8, 8}, pattern.data(), bits.data()));
      for (int i = 0; i < 8; ++i) EXPECT_EQ(plate[i], BYTE(~bits[i])) << c.what;
      EXPECT_FALSE(PlateIsWhite(plate.data(), 8, 8, 1)) << c.what;
    } else {
      std::vector<BYTE> density(64), want(8);
      // Without the fallback, the plate must equal the 8x8 matrix dither of the converted pattern.
      ConvertToDensity(dev.get(), pattern.data(), {0, 0, 7, 7}, 4, density.data(), {0, 0, 7, 7}, 8, palette, 2, BMF_1BPP);
      DitherMatrix8x8(density.data(), want.data(), {0, 0, 7, 7}, 8, 1);
      EXPECT_EQ(plate, want) << c.what;
    }
  }
}

TEST(RealizeBrush, TwoPlatesAndTheirFallback) {
  std::vector<BYTE> pattern(4 * 16, 0);
  for (int y = 0; y < 16; ++y) pattern[size_t(y) * 4] = BYTE(0x80 >> (y % 8));
  Device dev;
  dev->flags |= kPdevTwoPlanes;
  int checked = 0;
  // Modes 0..17 are tried, but only those that give the light entry a density of 1 to 3 are
  // checked.
  for (int mode = 0; mode < 18; ++mode) {
    dev->separationModes[1] = std::uint8_t(mode);
    // A light colour: its dither is white; the fallback puts the pattern on its plate.
    const ULONG palette[2] = {Rgb(255, 255, 255), Rgb(252, 253, 251)};
    std::vector<BYTE> plate1(16, 0x00), plate2(16, 0x00);
    ASSERT_TRUE(RealizeBrushTwoPlates(dev.get(), plate1.data(), plate2.data(), pattern.data(), {8, 16}, 4, palette, 2,
                                      BMF_1BPP));
    const InkDensityPair light = dev->shared.paletteInk[1];
    // Density 0 leaves nothing to draw, and above 3 the ordinary dither already marks the plate.
    if (light.density == 0 || light.density > 3) continue;  // dithers to something, or nothing to fall back on
    std::vector<BYTE> bits(16);
    ASSERT_TRUE(BuildBrushPatternBits(light.density, 6, {8, 16}, pattern.data(), bits.data()));
    // The pattern must sit on the plate named in paletteInk, and the other plate must stay white.
    std::vector<BYTE>& inked = light.plate == 2 ? plate2 : plate1;
    std::vector<BYTE>& other = light.plate == 2 ? plate1 : plate2;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inked[i], BYTE(~bits[i])) << "mode " << mode;
    EXPECT_TRUE(PlateIsWhite(other.data(), 8, 16, 1)) << "mode " << mode;
    ++checked;
  }
  // At least one mode must have reached the fallback check.
  EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// HalftoneToPlanes: tone unless a mask blit follows, then diffusion or the
// screen, its phase from the picture rectangle.
TEST(HalftoneToPlanes, ToneThenDiffusionOrScreen) {
  const LONG w = 20, h = 10;
  std::vector<BYTE> density(size_t(w) * h);
  // i * 3 wraps at 256, so the block covers many levels.
  for (size_t i = 0; i < density.size(); ++i) density[i] = BYTE(i * 3);
  struct Case {
    const char* what;
    int photoMode;
    std::uint8_t operation, blitState;
    std::uint32_t previousRop4;
    bool tone, diffuse, plain;
  } cases[] = {
      {"screen", 0, 0, 0, 0xCCCC, true, false, false},
      {"diffusion", 1, 0, 0, 0xCCCC, true, true, false},
      {"photo mode 2 diffuses at the real size", 2, 0, 0, 0xCCCC, true, true, false},
      {"brush in photo mode 1 takes the plain screen", 1, 1, 0, 0xCCCC, true, false, true},
      {"mask blit without tone", 1, 0, 40, 0x8888, false, false, true},
      {"blit state 12 after SRCAND: no tone", 0, 0, 12, 0x8888, false, false, false},
      {"blit state 12 after SRCCOPY keeps tone", 0, 0, 12, 0xCCCC, true, false, false},
      {"blit state 30 after SRCPAINT: no tone", 0, 0, 30, 0xEEEE, false, false, false},
  };
  for (const auto& c : cases) {
    Device dev;
    dev->contrast = 6;
    dev->photoMode = std::uint8_t(c.photoMode);
    dev->shared.operation = c.operation;
    dev->image.blitState = c.blitState;
    dev->drawing.previousRop4 = c.previousRop4;
    // The expected band origin {7, 3} is the top-left corner of this rectangle.
    dev->shared.pictureRect = {7, 3, 46, 22};
    Bands bands(40, 20, 1);
    std::vector<BYTE> work(density);
    ASSERT_TRUE(HalftoneToPlanes(dev.get(), bands.band(0), bands.stride, bands.rows, bands.rect(), work.data(), w,
                                 {0, 0, w - 1, h - 1}, 100, 45, 600))
        << c.what;
    std::vector<BYTE> toned(density);
    // HalftoneToPlanes tones the work buffer in place, so work must equal ToneAdjust with contrast
    // 6 and brightness 4, then the curve, or the untouched density when tone is skipped.
    if (c.tone) {
      ToneAdjust(0, 6, 4, toned.data(), w, h, w);
      ApplyToneCurve(c.photoMode, 0, toned.data(), w, h, w, 0, false);
    }
    EXPECT_EQ(work, toned) << c.what;
    std::vector<BYTE> want(bands.copy(0).size(), 0xFF);
    const BandBuffer band{want.data(), bands.stride, bands.rows, {7, 3}};
    const DensityImage src{toned.data(), w, h, w};
    JobScreen* screen = ScreenOnFirstUse(dev.get(), 600, 100, 45);
    if (c.diffuse)
      DiffuseError({}, src, band, bands.rect());
    else if (c.plain)
      DitherScreenPlain(src, band, bands.rect(), screen->view());
    else
      DitherByScreen(DitherContextOf(dev.get()), src, band, bands.rect(), screen->view());
    EXPECT_EQ(bands.copy(0), want) << c.what;
  }
}

TEST(ScreenOnFirstUse, BuiltOnceWithTheFixedMatrixOfTwoInkModes) {
  Device dev;
  dev->flags |= kPdevTwoPlanes;
  dev->separationModes[2] = 9;
  JobScreen* first = ScreenOnFirstUse(dev.get(), 600, 200, 0);  // generated side 6, matrix 8
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->side, 8);
  EXPECT_GE(first->bytes, 64u);
  // A second call with other parameters returns the first screen, so the parameters of the first
  // use fix the job's screen.
  EXPECT_EQ(ScreenOnFirstUse(dev.get(), 300, 50, 10), first) << "kept for the job";
  // FreeImageBuffers must release the tile and clear screenTile, letting the next call build
  // again.
  FreeImageBuffers(dev.get());
  EXPECT_EQ(dev->image.screenTile, nullptr);
  // Failing the first allocation of a rebuild makes ScreenOnFirstUse return null.
  plat::FailNthHeapAlloc(1);
  EXPECT_EQ(ScreenOnFirstUse(dev.get(), 600, 100, 45), nullptr);
  plat::FailNthHeapAlloc(0);
}

}  // namespace

// The picture paths report a missing screen as a want of memory: no screen
// parameters are refused (out-of-range ones fall back to a usable screen),
// and a screen is missing only when an allocation of its build failed.
TEST(ScreenOnFirstUse, NoParametersRefusedAndMissingOnlyForWantOfMemory) {
  struct Case {
    const char* what;
    LONG dpi, lines, angle;
    int resolutionMode;
    std::uint8_t twoInkMode;  // 0: one ink
  };
  const Case cases[] = {
      {"no lines", 600, 0, 45, 0, 0},
      {"negative lines", 600, -5, 45, 0, 0},
      {"one line: a cell beyond the working arrays", 600, 1, 0, 0, 0},
      {"a cell below one dot", 1, 100, 45, 0, 0},
      {"a negative resolution", -600, 85, 45, 1, 0},
      {"angles folded", 4800, 10, 1000, 2, 0},
      {"negative angle, paired pixels", 600, 100, -720, 2, 0},
      {"the fixed matrix of a two-ink mode", 600, 1, 30, 2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // failAt rises from 1 until both screens are built with the countdown unspent. Each lower
    // value must fail one of the two builds and set ERROR_NOT_ENOUGH_MEMORY.
    for (std::size_t failAt = 1;; ++failAt) {
      Device dev;
      dev->resolutionMode = c.resolutionMode;
      if (c.twoInkMode) {
        dev->flags |= kPdevTwoPlanes;
        dev->separationModes[2] = c.twoInkMode;
      }
      // The error code is cleared first so that a stale one cannot satisfy the check below.
      SetLastError(ERROR_SUCCESS);
      plat::FailNthHeapAlloc(failAt);
      JobScreen* screen = ScreenOnFirstUse(dev.get(), c.dpi, c.lines, c.angle);
      // The second screen is asked for only when the first exists, so a failure in either build
      // shows up as a null.
      JobScreen* second = screen ? SecondScreenOnFirstUse(dev.get(), c.dpi, c.lines, c.angle) : nullptr;
      // The countdown still armed: the builds took fewer than failAt allocations.
      void* probe = GlobalAlloc(GMEM_FIXED, 1);
      plat::FailNthHeapAlloc(0);
      if (probe) GlobalFree(probe);
      if (!probe) {
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_GT(screen->side, 0);
        EXPECT_GT(second->side, 0);
        break;
      }
      EXPECT_TRUE(!screen || !second) << "allocation " << failAt;
      EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY}) << "allocation " << failAt;
      // Both builds together must use fewer than ten allocations, or the loop stops.
      ASSERT_LT(failAt, 10u);
    }
  }
}
