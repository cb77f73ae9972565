// DCs on windows and bitmaps: blits, transparent stretches, fills, text, the
// DIB section's layout, and owner-drawn items painted on the item's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "plat/resources.h"

#include "plat/dialog.h"

namespace {

// A bottom-up or top-down 24-bit section filled by fill(x, y) -> 0xRRGGBB.
template <typename Fill>
HGDIOBJ Section(int width, int height, bool topDown, Fill fill) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative biHeight makes the rows top-down, first row first in memory; a positive one stores
  // them bottom-up, so the last image row comes first.
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HGDIOBJ bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Each row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, and (15 + 3) & ~3 is 16;
  // width 4 gives 12; width 1 gives 3, rounded to 4.
  const int stride = (width * 3 + 3) & ~3;
  for (int y = 0; y < height; ++y) {
    // In a bottom-up section, image row y lies at memory row height - 1 - y, so fill(x, 0) always
    // lands on the top row of the picture.
    BYTE* row = static_cast<BYTE*>(bits) + (topDown ? y : height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const DWORD c = fill(x, y);
      // DIB pixels are stored blue, green, red, so the low byte of 0xRRGGBB goes first: 0xFF0000
      // is written as 00 00 FF.
      row[x * 3] = static_cast<BYTE>(c);
      row[x * 3 + 1] = static_cast<BYTE>(c >> 8);
      row[x * 3 + 2] = static_cast<BYTE>(c >> 16);
    }
  }
  return bitmap;
}

// Every test must delete each GDI object and release each DC it makes, or TearDown fails on the
// live counts taken in SetUp.
class GdiDc : public ::testing::Test {
 protected:
  void SetUp() override { objects_ = plat::LiveGdiObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(plat::LiveGdiObjectCount(), objects_);
    EXPECT_EQ(plat::LiveDcCount(), 0u);
  }
  std::size_t objects_ = 0;
};

TEST_F(GdiDc, SectionsReportTheirLayout) {
  struct Case {
    int width, height;
    bool topDown;
    LONG stride;
  };
  // The expected strides follow the rounding in Section: 5 pixels give 16 bytes, 4 give 12, 1
  // gives 4.
  for (const Case& c : {Case{5, 3, false, 16}, Case{4, 2, true, 12}, Case{1, 1, false, 4}}) {
    HGDIOBJ b = Section(c.width, c.height, c.topDown, [](int, int) { return 0u; });
    ASSERT_NE(b, nullptr);
    DIBSECTION ds{};
    // A buffer the size of DIBSECTION gets the full section, including the header whose biHeight
    // keeps its sign.
    ASSERT_EQ(GetObjectW(b, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBmih.biHeight, c.topDown ? -c.height : c.height);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm)) << "a BITMAP-sized buffer gets a BITMAP";
    EXPECT_TRUE(DeleteObject(b));
  }
  BITMAPINFO eight{};
  eight.bmiHeader.biWidth = 4;
  eight.bmiHeader.biHeight = 4;
  eight.bmiHeader.biBitCount = 8;
  // bits starts non-null so the check below shows that a refused call clears it.
  void* bits = &eight;
  // This header has an 8-bit depth and leaves biSize and biPlanes at zero; the call must fail.
  EXPECT_EQ(CreateDIBSection(nullptr, &eight, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  // A zero width gives no bitmap.
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
}

TEST_F(GdiDc, BlitsStretchesAndFillsChangePixels) {
  HWND dialog = plat::CreateHeadlessDialog({{7, plat::ControlKind::Static, u"", true, SS_OWNERDRAW, {0, 0, 8, 8}}});
  HWND item = GetDlgItem(dialog, 7);
  HDC dc = GetDC(item);
  // A 2 x 2 source, top-down: red (key), green / blue, white.
  HGDIOBJ source = Section(2, 2, true, [](int x, int y) {
    // Indexed [y][x], and the section is top-down, so the first row is red then green.
    static const DWORD c[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    return c[y][x];
  });
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ before = SelectObject(memory, source);
  // RGB(50, 60, 70) reads back from the picture as 0x323C46: 50 is 0x32, 60 is 0x3C and 70 is
  // 0x46.
  HBRUSH grey = CreateSolidBrush(RGB(50, 60, 70));
  const RECT all{0, 0, 8, 8};
  EXPECT_EQ(FillRect(dc, &all, grey), 1);
  EXPECT_TRUE(DeleteObject(grey));
  // Stretching 2 x 2 to 4 x 4 gives each source pixel a 2 x 2 block: the red block at (0..1, 0..1)
  // is skipped as the key, green fills (2..3, 0..1), blue (0..1, 2..3) and white (2..3, 2..3).
  ASSERT_TRUE(TransparentBlt(dc, 0, 0, 4, 4, memory, 0, 0, 2, 2, RGB(255, 0, 0)));
  // A plain copy at (6, 6) keeps the red pixel, so red shows there but not in the stretched area.
  ASSERT_TRUE(BitBlt(dc, 6, 6, 2, 2, memory, 0, 0, SRCCOPY));
  plat::ui::Picture p = plat::ui::Snapshot(item);
  ASSERT_EQ(p.width, 8);
  EXPECT_EQ(p.At(0, 0), 0x323C46u) << "the key colour is not drawn";
  EXPECT_EQ(p.At(1, 1), 0x323C46u);
  EXPECT_EQ(p.At(2, 0), 0x00FF00u) << "nearest neighbour: each source pixel twice";
  EXPECT_EQ(p.At(3, 1), 0x00FF00u);
  EXPECT_EQ(p.At(1, 3), 0x0000FFu);
  EXPECT_EQ(p.At(3, 3), 0xFFFFFFu);
  EXPECT_EQ(p.At(6, 6), 0xFF0000u) << "a copy keeps every colour";
  EXPECT_EQ(p.At(7, 7), 0xFFFFFFu);
  // (5, 5) lies between the two drawings, so it keeps the grey fill.
  EXPECT_EQ(p.At(5, 5), 0x323C46u);
  // The item's blit log holds one entry, and its first pixel is the source's red top-left.
  ASSERT_EQ(plat::Blits(item).size(), 1u);
  EXPECT_EQ(plat::Blits(item)[0].firstPixel, 0xFF0000u);
  // The original bitmap goes back into the memory DC before it and the source are deleted, so the
  // source is not deleted while selected.
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(source);
  ReleaseDC(item, dc);
  DestroyWindow(dialog);
  // The blit log is cleared so entries from this test do not reach later ones.
  plat::ClearBlits();
}

TEST_F(GdiDc, TextIsDrawnInTheTextColourInsideItsRectangle) {
  // GetObjectW below must return a full DIBSECTION, and the rows are read bottom-up, as with a
  // positive-height section.
  HGDIOBJ bitmap = CreateCompatibleBitmap(nullptr, 60, 20);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ before = SelectObject(dc, bitmap);
  const RECT all{0, 0, 60, 20};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // SetTextColor returns the previous colour, which for a new DC is expected to be black.
  EXPECT_EQ(SetTextColor(dc, RGB(0, 0, 255)), 0u);
  SetBkColor(dc, RGB(255, 255, 0));
  // The clip covers only the left half, x from 0 to 29, of the 60-pixel bitmap.
  RECT clip{0, 0, 30, 20};
  EXPECT_GT(DrawTextW(dc, u"WWWWWWWWWW", -1, &clip, DT_SINGLELINE | DT_VCENTER), 0);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  int blue = 0, outside = 0;
  for (int y = 0; y < 20; ++y) {
    // Row 19 - y: the bitmap's memory rows run bottom-up.
    const BYTE* row = static_cast<const BYTE*>(ds.dsBm.bmBits) + (19 - y) * ds.dsBm.bmWidthBytes;
    for (int x = 0; x < 60; ++x) {
      const bool white = row[x * 3] == 255 && row[x * 3 + 1] == 255 && row[x * 3 + 2] == 255;
      // Any pixel at x >= 30 that is not white means text was drawn outside the rectangle.
      if (x >= 30 && !white) ++outside;
      // Byte 0 is blue and byte 2 red: blue text (0, 0, 255) passes, while the yellow background
      // (blue 0) and white (equal bytes) never pass.
      if (row[x * 3] > row[x * 3 + 2] + 100) ++blue;
    }
  }
  EXPECT_GT(blue, 40) << "glyphs in blue over the yellow background";
  EXPECT_EQ(outside, 0) << "clipped to the rectangle";
  RECT measure{0, 0, 1000, 0};
  // DT_CALCRECT measures without drawing and sets right to the width of the text.
  DrawTextW(dc, u"ab", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(measure.right, 5);
  EXPECT_LT(measure.right, 30);
  SelectObject(dc, before);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

// Owner-drawn statics are drawn once per invalidation, while visible.
int g_draws = 0;
// Counts and fills only WM_DRAWITEM for statics; anything else returns FALSE so the dialog handles
// it as usual.
INT_PTR CALLBACK DrawingProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_DRAWITEM) return FALSE;
  const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (d->CtlType != ODT_STATIC) return FALSE;
  ++g_draws;
  // The whole item rectangle is filled, so the item's far corner must show the highlight colour.
  FillRect(d->hDC, &d->rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
  return TRUE;
}

TEST_F(GdiDc, OwnerDrawnStaticsPaintWhenInvalid) {
  // The item spans (2, 2) to (12, 10), so its snapshot is 10 x 8.
  HWND dialog = plat::CreateHeadlessDialog({{9, plat::ControlKind::Static, u"", true, SS_OWNERDRAW, {2, 2, 12, 10}}},
                                           DrawingProc);
  HWND item = GetDlgItem(dialog, 9);
  // g_draws is a global, so it is reset before the paints this test counts.
  g_draws = 0;
  plat::PaintWindow(dialog);
  plat::PaintWindow(dialog);
  EXPECT_EQ(g_draws, 1) << "new windows start invalid; a valid one is not drawn again";
  plat::ui::Picture p = plat::ui::Snapshot(item);
  ASSERT_EQ(p.width, 10);
  ASSERT_EQ(p.height, 8);
  // (9, 7) is the item's bottom-right pixel, which shows the highlight fill that the handler
  // paints over the whole item.
  EXPECT_EQ(p.At(9, 7), 0x0078D7u);
  ShowWindow(item, SW_HIDE);
  // The item is invalidated while hidden; the paint after it must not draw.
  InvalidateRect(item, nullptr, FALSE);
  plat::PaintWindow(dialog);
  EXPECT_EQ(g_draws, 1) << "hidden: not drawn";
  ShowWindow(item, SW_SHOW);
  // No new InvalidateRect comes before this paint, yet g_draws must reach 2 once the item is shown
  // again.
  plat::PaintWindow(dialog);
  EXPECT_EQ(g_draws, 2) << "drawn once shown again";
  DestroyWindow(dialog);
  // A destroyed window gives an empty snapshot.
  EXPECT_EQ(plat::ui::Snapshot(item).width, 0);
}

// A dialog drawn to a picture shows its image statics with their images: the
// bitmap of an SS_BITMAP static and the icon of an SS_ICON static, blended by
// the icon's alpha, not empty frames; and what the dialog painted itself lies
// under its controls.
TEST_F(GdiDc, ImageStaticsAndTheDialogsOwnPaintAreDrawn) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gdi_dc_icons";
  std::filesystem::create_directories(folder);
  plat::ui::Picture blue;  // 8 x 8, blue
  blue.width = 8;
  blue.height = 8;
  // Picture pixels are three bytes each, red, green, blue, so {0, 0, 255} is blue.
  for (int i = 0; i < 64; ++i) blue.rgb.insert(blue.rgb.end(), {0, 0, 255});
  ASSERT_TRUE(plat::ui::WritePng(blue, (folder / "blue.png").string()));
  // The listing maps icon id 5 to blue.png, the id loaded with MAKEINTRESOURCEW(5) below.
  std::ofstream(folder / "icons.res") << "RESOURCES 1\n[ICON]\n5\tblue.png\n";
  // The module name is bound to the listing, which lets LoadLibraryW below return a module for it.
  plat::resources::MapModule(u"gdiicons.dll", (folder / "icons.res").string());
  HMODULE module = LoadLibraryW(u"gdiicons.dll");
  ASSERT_NE(module, nullptr);
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(5));
  ASSERT_NE(icon, nullptr);
  // A 10 x 6 red bitmap exactly fills the SS_BITMAP static at (10, 10)-(20, 16), so (19, 15) is
  // its last pixel.
  HGDIOBJ red = Section(10, 6, false, [](int, int) { return 0xFF0000u; });

  HWND dialog = plat::CreateHeadlessDialog({{30, plat::ControlKind::Static, u"", true, SS_BITMAP, {10, 10, 20, 16}},
                                            {31, plat::ControlKind::Static, u"", true, SS_ICON, {40, 10, 72, 42}}});
  // At 120 x 80 the dialog is wide and tall enough for the green square at (90, 60)-(100, 70).
  MoveWindow(dialog, 0, 0, 120, 80, FALSE);
  SendDlgItemMessageW(dialog, 30, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(red));
  SendDlgItemMessageW(dialog, 31, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  // The dialog paints on itself through its own DC; the render must keep that paint under its
  // controls.
  HDC dc = GetDC(dialog);
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  const RECT painted{90, 60, 100, 70};
  FillRect(dc, &painted, green);
  DeleteObject(green);
  ReleaseDC(dialog, dc);

  const plat::ui::Picture drawn = plat::ui::RenderWindow(dialog);
  ASSERT_GE(drawn.width, 100);
  EXPECT_EQ(drawn.At(12, 12), 0xFF0000u) << "the bitmap";
  EXPECT_EQ(drawn.At(19, 15), 0xFF0000u) << "the bitmap's last pixel";
  EXPECT_EQ(drawn.At(43, 13), 0x0000FFu) << "the icon";
  EXPECT_EQ(drawn.At(95, 65), 0x00A000u) << "the dialog's own paint";
  // (5, 5) is outside every control and the green square, so only the dialog face colour shows
  // there.
  EXPECT_EQ(drawn.At(5, 5), 0xF0F0F0u) << "the face where nothing was drawn";

  // The dialog goes first, then the bitmap and icon it showed, then the module and the temporary
  // folder.
  DestroyWindow(dialog);
  DeleteObject(red);
  DestroyIcon(icon);
  FreeLibrary(module);
  std::filesystem::remove_all(folder);
}

// A checked box shows a check mark, not a filled square (which reads as the
// indeterminate state); an unchecked one is empty.
TEST_F(GdiDc, ACheckedBoxIsDrawnWithACheckMark) {
  HWND dialog = plat::CreateHeadlessDialog(
      {{40, plat::ControlKind::Button, u"On", true, BS_AUTOCHECKBOX, {10, 10, 110, 30}},
       {41, plat::ControlKind::Button, u"Off", true, BS_AUTOCHECKBOX, {10, 40, 110, 60}}});
  MoveWindow(dialog, 0, 0, 120, 70, FALSE);
  // Only control 40 is checked; 41 stays unchecked.
  CheckDlgButton(dialog, 40, BST_CHECKED);
  const plat::ui::Picture drawn = plat::ui::RenderWindow(dialog);
  ASSERT_GE(drawn.height, 60);
  // The 12 x 12 box lies at the control's left, centred on its height.
  auto inkInside = [&](LONG top) {
    int ink = 0;
    for (LONG y = top + 1; y < top + 11; ++y)
      for (LONG x = 11; x < 21; ++x) ink += drawn.At(x, y) == 0x000000u ? 1 : 0;
    return ink;
  };
  // Each box is centred on its control's 20-pixel height: 10 + (20 - 12) / 2 = 14 for the first
  // control and 40 + 4 = 44 for the second.
  const LONG checkedTop = 14, uncheckedTop = 44;
  EXPECT_EQ(drawn.At(13, checkedTop + 3), 0xFFFFFFu) << "the mark leaves the box's upper left white";
  EXPECT_EQ(drawn.At(15, checkedTop + 8), 0x000000u) << "the foot of the mark";
  EXPECT_EQ(drawn.At(19, checkedTop + 4), 0x000000u) << "the long stroke near its top";
  EXPECT_GT(inkInside(checkedTop), 10);
  // Between 10 and 30 black pixels out of the 100 inside: enough for a stroke, too few for a fill.
  EXPECT_LT(inkInside(checkedTop), 30) << "a mark, not a filled square";
  EXPECT_EQ(inkInside(uncheckedTop), 0);
  DestroyWindow(dialog);
}

}  // namespace
