// An application's bitmap pattern brushes through the engine's GDI front in
// whole jobs of both generations, on one ink and on two drums: painted,
// filled, pattern-blitted, painted as a blit and lined, every brush size
// prints its own dots anchored to the page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/engine_draw.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/print_host.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "printjob/printer_setup.h"
#include "renderplugin/plugin_pdev.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kPrinter[] = u"Pattern Brush Printer";

// The brushes' picture: black where this says so, else white, with no
// period of its own that a brush's size could hide.
bool BlackAt(LONG x, LONG y) {
  const std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  return ((h >> 13) & 3) == 0;
}

struct BrushCase {
  LONG width;
  LONG height;
  ULONG format;
};

std::string Named(const BrushCase& c) {
  static const char* const kBits[] = {"", "1", "4", "8", "16", "24", "32"};
  return std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + kBits[c.format] + " bpp";
}

// An application's bitmap of the picture in the brush's format, with the
// palette of its colours (index 0 black, the last white).
class PatternBitmap {
 public:
  explicit PatternBitmap(const BrushCase& c) {
    bitmap_ = EngCreateBitmap(SIZEL{c.width, c.height}, 0, c.format, BMF_TOPDOWN, nullptr);
    so_ = bitmap_ ? EngLockSurface(reinterpret_cast<HSURF>(bitmap_)) : nullptr;
    if (!so_) return;
    const ULONG entries = c.format == BMF_1BPP ? 2 : c.format == BMF_4BPP ? 16 : c.format == BMF_8BPP ? 256 : 0;
    palette_.assign(entries, 0x808080);
    if (entries) palette_.front() = 0, palette_.back() = 0xFFFFFF;
    for (LONG y = 0; y < c.height; ++y) {
      BYTE* row = static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta;
      for (LONG x = 0; x < c.width; ++x) Put(row, x, c.format, BlackAt(x, y));
    }
  }
  ~PatternBitmap() {
    if (so_) EngUnlockSurface(so_);
    if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
  }
  PatternBitmap(const PatternBitmap&) = delete;
  PatternBitmap& operator=(const PatternBitmap&) = delete;
  HSURF surface() const { return reinterpret_cast<HSURF>(bitmap_); }
  const std::vector<ULONG>& palette() const { return palette_; }

 private:
  static void Put(BYTE* row, LONG x, ULONG format, bool black) {
    switch (format) {
      case BMF_1BPP:
        if (!black) row[x / 8] = static_cast<BYTE>(row[x / 8] | (0x80 >> (x % 8)));
        break;
      case BMF_4BPP:
        if (!black) row[x / 2] = static_cast<BYTE>(row[x / 2] | (x % 2 ? 0x0F : 0xF0));
        break;
      case BMF_8BPP: row[x] = black ? 0 : 0xFF; break;
      case BMF_16BPP: row[2 * x] = black ? 0 : 0xFF, row[2 * x + 1] = black ? 0 : 0x7F; break;
      case BMF_24BPP: std::memset(row + 3 * x, black ? 0 : 0xFF, 3); break;
      case BMF_32BPP: std::memset(row + 4 * x, black ? 0 : 0xFF, 3); break;
    }
  }
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* so_ = nullptr;
  std::vector<ULONG> palette_;
};

// The ways a region reaches the driver, each in its own box.
enum class Route { kPaint, kFill, kPatBlt, kPaintAsBlt, kLines };
constexpr Route kRoutes[] = {Route::kPaint, Route::kFill, Route::kPatBlt, Route::kPaintAsBlt, Route::kLines};
constexpr const char* kRouteNames[] = {"paint", "path fill", "pattern blit", "paint as blit", "lines"};

// A brush and where its boxes go: from left, top, one box a route to the
// right or downwards. Boxes start off whole bytes, so that the page's
// anchoring shows.
struct Placed {
  BrushCase brush;
  LONG left;
  LONG top;
  bool down = false;
};
constexpr LONG kBox = 150;
constexpr LONG kBoxStep = 190;
RECTL BoxOf(const Placed& p, Route route) {
  const LONG step = kBoxStep * static_cast<LONG>(route);
  const LONG left = p.left + (p.down ? 0 : step), top = p.top + (p.down ? step : 0);
  return RECTL{left, top, left + kBox, top + kBox};
}

// The lines of a box: a row across it and a column down it.
struct Lines {
  LONG x1, y, x2;  // the row, x1..x2 drawn and one dot past x2
  LONG x, y1, y2;  // the column
};
Lines LinesOf(const RECTL& box) {
  return Lines{box.left, box.top + 3, box.right - 20, box.left + 70, box.top + 10, box.bottom - 5};
}

// Whether the brush inks a dot of a box.
bool Expected(Route route, const RECTL& box, LONG x, LONG y, const BrushCase& c) {
  if (route == Route::kLines) {
    const Lines l = LinesOf(box);
    const bool on = (y == l.y && x >= l.x1 && x <= l.x2 + 1) || (x == l.x && y >= l.y1 && y <= l.y2 + 1);
    if (!on) return false;
  }
  return BlackAt(x % c.width, y % c.height);
}

bool DrawRoute(plat::gdi::Page& page, plat::gdi::Page& asBlt, Route route, const RECTL& box, BRUSHOBJ* brush) {
  switch (route) {
    case Route::kPaint: return page.PaintRegion({box}, brush, R2_COPYPEN);
    case Route::kFill: {
      plat::engine::SubPath rect{{POINTFIX{box.left * 16, box.top * 16}, POINTFIX{box.right * 16, box.top * 16},
                                  POINTFIX{box.right * 16, box.bottom * 16}, POINTFIX{box.left * 16, box.bottom * 16}},
                                 true, false};
      return page.FillPath({rect}, brush, R2_COPYPEN, false);
    }
    case Route::kPatBlt: return page.PatBlt(box, brush, 0xF0);
    case Route::kPaintAsBlt: return asBlt.PaintRegion({box}, brush, R2_COPYPEN);
    case Route::kLines: {
      const Lines l = LinesOf(box);
      return page.LineTo(l.x1, l.y, l.x2, l.y, brush, R2_COPYPEN) && page.LineTo(l.x, l.y1, l.x, l.y2, brush, R2_COPYPEN);
    }
  }
  return false;
}

bool InkOn(const RenderPdev& pdev, const BYTE* plane, LONG x, LONG y) {
  return (plane[static_cast<std::ptrdiff_t>(y) * pdev.planeStride + x / 8] & (0x80 >> (x % 8))) == 0;
}

// The first dot of a box whose ink is not the brush's on the drum that
// carries it, or that has ink on the other drum; empty when none.
std::string Mismatch(const RenderPdev& pdev, const BYTE* carrier, const BYTE* other, Route route, const RECTL& box,
                     const BrushCase& c) {
  if (box.right > pdev.planeWidth || box.bottom > pdev.planeHeight) return "the box is off the plane";
  for (LONG y = box.top; y < box.bottom; ++y)
    for (LONG x = box.left; x < box.right; ++x) {
      const std::string dot = "dot " + std::to_string(x) + "," + std::to_string(y);
      if (InkOn(pdev, carrier, x, y) != Expected(route, box, x, y, c))
        return dot + (InkOn(pdev, carrier, x, y) ? " inked" : " left white");
      if (other != carrier && InkOn(pdev, other, x, y)) return dot + " inked on the other drum";
    }
  return {};
}

// The drum of the brush's black on a two-drum sheet: a blit puts each colour
// on its own drum; the classic's DrvPaint and every line draw a pattern on
// one plate, which for brushes of 16 bpp and more is the other one.
bool OnBlacksDrum(bool plugin, Route route, const BrushCase& c) {
  const bool onePlate = route == Route::kLines || (!plugin && (route == Route::kPaint || route == Route::kFill));
  return !onePlate || c.format < BMF_16BPP;
}

class PatternBrushJob : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::spooler::Reset();
    ASSERT_EQ(printjob::SetUpMachine(folder_.path() / "root"), "");
    const fs::path lib = LIB_DIR_STR;
    const printjob::PrinterFiles files{fs::path(MODELS_DIR_STR) / "NEVO2600.RDF",
                                       fs::path(RESOURCES_DIR_STR) / "NEVORES.DLL", lib / "classicui.so", true};
    const printjob::PluginFiles plugins{lib / (std::string(PLUGINRENDER_STR) + ".so"),
                                        lib / (std::string(PLUGINUI_STR) + ".so")};
    ASSERT_EQ(printjob::SetUpPrinter(files, kPrinter, u"LPT1:", plugins), "");
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    plat::spooler::Reset();
    plat::machine::Reset();
  }

  // Prints the pages of brushes with both generations on one ink and two
  // drums; each box's dots are checked before its page is sent.
  void PrintBrushes(const std::vector<std::vector<Placed>>& pages) {
    for (const bool plugin : {false, true})
      for (const int inks : {1, 2}) {
        SCOPED_TRACE(std::string(plugin ? "plug-in" : "classic") + (inks == 2 ? ", two drums" : ", one ink"));
        PrintBrushes(plugin, inks, pages);
      }
  }

  // A job of pages drawn by draw, which also has the render record of the
  // page's device.
  using Draw = std::function<bool(const plat::print_host::PageContext&, const RenderPdev&)>;
  plat::print_host::Result Run(bool plugin, int inks, int pages, const Draw& draw) {
    DWORD error = 0;
    auto driver = plat::print_host::Driver::Load(
        plat::u16(std::string(LIB_DIR_STR) + (plugin ? "/coredriver.so" : "/classicrender.so")), &error);
    EXPECT_NE(driver, nullptr) << error;
    if (!driver) return {};
    // The printer's defaults, as a job that brings no DEVMODE takes them.
    EXPECT_EQ(printjob::SetPrinterDefaults(kPrinter, {{"PaperIndex", paper_},
                                                      {"ResolutionIndex", resolution_},
                                                      {"ColorMode", std::to_string(inks)},
                                                      {"Seihan", inks == 2 ? "2" : "1"}}),
              "");
    plat::print_host::Job job;
    job.printer = printer_;
    job.deviceName = kPrinter;
    job.port = u"LPT1:";
    job.pages = pages;
    job.drawPage = [&](const plat::print_host::PageContext& page) {
      const RenderPdev& pdev =
          plugin ? PluginPdevOfDevice(page.pdev)->render : *reinterpret_cast<const RenderPdev*>(page.pdev);
      EXPECT_EQ(pdev.drum1Plane != pdev.drum2Plane, inks == 2);
      return draw(page, pdev);
    };
    plat::spooler::ClearOutput(kPrinter);
    return plat::print_host::RunJob(*driver, job);
  }

  void PrintBrushes(bool plugin, int inks, const std::vector<std::vector<Placed>>& pages) {
    const auto draw = [&](const plat::print_host::PageContext& page, const RenderPdev& pdev) {
      plat::gdi::Page gdi(page.surface);
      plat::gdi::Page asBlt(page.surface);
      asBlt.SetPaintAsBlt(true);
      // Solid black in the top left corner says which drum black takes.
      BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
      EXPECT_TRUE(gdi.PaintRegion({RECTL{0, 0, 8, 8}}, black, R2_COPYPEN));
      plat::engine::DeleteBrush(black);
      const BYTE* blacks = InkOn(pdev, pdev.drum1Plane, 0, 0) ? pdev.drum1Plane : pdev.drum2Plane;
      const BYTE* others = blacks == pdev.drum1Plane ? pdev.drum2Plane : pdev.drum1Plane;
      for (const Placed& placed : pages[static_cast<std::size_t>(page.index)]) {
        const BrushCase& c = placed.brush;
        PatternBitmap bitmap(c);
        BRUSHOBJ* brush = plat::engine::CreatePatternBrush(bitmap.surface(), bitmap.palette());
        for (const Route route : kRoutes) {
          SCOPED_TRACE(Named(c) + ", " + kRouteNames[static_cast<int>(route)]);
          const RECTL box = BoxOf(placed, route);
          EXPECT_TRUE(DrawRoute(gdi, asBlt, route, box, brush)) << GetLastError();
          const BYTE* carrier = OnBlacksDrum(plugin, route, c) ? blacks : others;
          EXPECT_EQ(Mismatch(pdev, carrier, carrier == blacks ? others : blacks, route, box, c), "");
        }
        plat::engine::DeleteBrush(brush);
      }
      return true;
    };
    const plat::print_host::Result result = Run(plugin, inks, static_cast<int>(pages.size()), draw);
    EXPECT_TRUE(result.ok) << result.failedEntry << " (" << result.error << ")";
    EXPECT_EQ(result.pagesSent, static_cast<int>(pages.size()));
  }

  testsupport::TempFolder folder_{"pattern_brush_job"};
  HANDLE printer_ = nullptr;
  std::string paper_ = "3";       // Statement, 5.5 x 8.5 in
  std::string resolution_ = "0";  // 300 dpi
};

// Small and large, square and long brushes of paletted and direct formats,
// twelve rows of boxes a page.
TEST_F(PatternBrushJob, EverySizePrintsOnEveryRoute) {
  std::vector<BrushCase> brushes;
  const SIZEL sizes[] = {{8, 8}, {64, 64}, {65, 65}, {128, 128}, {4097, 8}, {8, 4097}};
  for (const SIZEL& size : sizes)
    for (const ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) brushes.push_back({size.cx, size.cy, format});
  // 16 bpp is left out: its white is 0xF8F8F8, dithered to a dot or two.
  for (const ULONG format : {BMF_4BPP, BMF_32BPP}) {
    brushes.push_back({65, 65, format});
    brushes.push_back({4097, 8, format});
  }
  std::vector<std::vector<Placed>> pages;
  for (std::size_t i = 0; i < brushes.size(); ++i) {
    if (i % 12 == 0) pages.emplace_back();
    pages.back().push_back(Placed{brushes[i], 13, 21 + 180 * static_cast<LONG>(i % 12)});
  }
  PrintBrushes(pages);
}

// On a page wider and longer than 4097 dots (A4 at 600 dpi), a 4097-dot
// brush repeats where its own size ends, not where a byte or a cut does.
TEST_F(PatternBrushJob, LongBrushesRepeatAtTheirOwnSize) {
  paper_ = "4";       // A4
  resolution_ = "3";  // 600 dpi
  std::vector<Placed> page;
  for (const ULONG format : {BMF_1BPP, BMF_24BPP}) {
    const LONG shift = format == BMF_1BPP ? 0 : 5 * kBoxStep;
    page.push_back(Placed{{4097, 8, format}, 4097 - 70, 21 + shift, true});
    page.push_back(Placed{{8, 4097, format}, 13 + shift, 4097 - 70});
  }
  PrintBrushes({page});
}

// A brush the driver cannot realize (wider than 2^20 dots): the classic's
// paint leaves it to the engine, which paints it on the page's own bits, the
// drum 2 plane; a blit of it fails its job with its own error. The plug-in's
// page is a device the engine cannot paint on: its fill is a blit too. A
// draw that fails by itself gives no error, whatever the page's start left.
TEST_F(PatternBrushJob, BrushesTheDriverCannotRealize) {
  const BrushCase huge{(1 << 20) + 8, 2, BMF_1BPP};
  PatternBitmap bitmap(huge);
  const Placed placed{huge, 13, 21};
  for (const bool plugin : {false, true})
    for (const int inks : {1, 2})
      for (const Route route : {Route::kPaint, Route::kPatBlt}) {
        SCOPED_TRACE(std::string(plugin ? "plug-in" : "classic") + (inks == 2 ? ", two drums, " : ", one ink, ") +
                     kRouteNames[static_cast<int>(route)]);
        const RECTL box = BoxOf(placed, route);
        std::string mismatch;
        const auto draw = [&](const plat::print_host::PageContext& page, const RenderPdev& pdev) {
          plat::gdi::Page gdi(page.surface);
          BRUSHOBJ* brush = plat::engine::CreatePatternBrush(bitmap.surface(), bitmap.palette());
          const bool drawn = DrawRoute(gdi, gdi, route, box, brush);
          plat::engine::DeleteBrush(brush);
          if (drawn) mismatch = Mismatch(pdev, pdev.drum2Plane, pdev.drum1Plane, route, box, huge);
          return drawn;
        };
        const plat::print_host::Result result = Run(plugin, inks, 1, draw);
        if (!plugin && route == Route::kPaint) {
          EXPECT_TRUE(result.ok) << result.failedEntry << " (" << result.error << ")";
          EXPECT_EQ(mismatch, "");
        } else {
          EXPECT_FALSE(result.ok);
          EXPECT_EQ(result.failedEntry, "draw");
          EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
      }
  const plat::print_host::Result refused =
      Run(false, 1, 1, [](const plat::print_host::PageContext&, const RenderPdev&) { return false; });
  EXPECT_EQ(refused.failedEntry, "draw");
  EXPECT_EQ(refused.error, 0u);
}

}  // namespace
