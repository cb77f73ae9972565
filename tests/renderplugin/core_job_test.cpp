// Jobs through the stand-in core driver under the print host, against the
// classic library on the same printer: the same stream but for the set-up
// list's build number, an aborted job alike, and write faults that fail
// the job with their error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/engine_draw.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/print_host.h"
#include "plat/resources.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/engine_text.h"
#include "plugincommon/plugin_devmode.h"
#include "printjob/printer_setup.h"
#include "printjob/test_page.h"
#include "settings/private_devmode.h"
#include "streamdump/stream_decoder.h"
#include "support/test_bitmap.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kPrinter[] = u"Core Job Printer";
const fs::path kLib = LIB_DIR_STR;

class CoreJob : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::spooler::Reset();
    root_ = fs::temp_directory_path() / ("core_job_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    ASSERT_EQ(printjob::SetUpMachine(root_), "");
    printjob::PrinterFiles files{fs::path(MODELS_DIR_STR) / "NEVO2600.RDF", fs::path(RESOURCES_DIR_STR) / "NEVORES.DLL",
                                 kLib / "classicui.so", true};
    printjob::PluginFiles plugins{kLib / (std::string(PLUGINRENDER_STR) + ".so"),
                                  kLib / (std::string(PLUGINUI_STR) + ".so")};
    ASSERT_EQ(printjob::SetUpPrinter(files, kPrinter, u"LPT1:", plugins), "");
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
    SYSTEMTIME noon{2026, 12, 5, 11, 12, 0, 0, 0};
    plat::machine::SetLocalTime(noon);
    plat::machine::FreezeClock(true);
    auto stored = plat::spooler::GetData(kPrinter, u"DefaultDevmode");
    ASSERT_TRUE(stored && stored->bytes.size() == sizeof(PrivateDevmode));
    std::memcpy(&dm_, stored->bytes.data(), sizeof dm_);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    plat::machine::FreezeClock(false);
    plat::spooler::Reset();
    plat::machine::Reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The core's DEVMODE: the public part, then the plug-ins' part.
  std::vector<BYTE> CoreDevmode() const {
    DEVMODEW pub = dm_.Public;
    if (!form_.empty()) {
      pub.dmFields = (pub.dmFields & ~(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH)) | DM_FORMNAME;
      std::fill(std::begin(pub.dmFormName), std::end(pub.dmFormName), u'\0');
      std::copy(form_.begin(), form_.end(), pub.dmFormName);
    }
    pub.dmDriverExtra = static_cast<WORD>(oemdm::kSize);
    std::vector<BYTE> bytes(kPublicDevmodeSize + oemdm::kSize);
    std::memcpy(bytes.data(), &pub, kPublicDevmodeSize);
    oemdm::WriteHeader(bytes.data() + kPublicDevmodeSize, oemdm::kOwnHeader);
    std::memcpy(bytes.data() + kPublicDevmodeSize + oemdm::kPrivateBlock,
                reinterpret_cast<const BYTE*>(&dm_) + kPublicDevmodeSize, kPrivateDevmodeExtra);
    return bytes;
  }

  struct Outcome {
    plat::print_host::Result result;
    std::string stream;
  };
  using Draw = std::function<bool(const plat::print_host::PageContext&)>;
  static std::unique_ptr<plat::print_host::Driver> LoadDriver(bool plugin) {
    DWORD error = 0;
    auto driver = plat::print_host::Driver::Load(
        plat::u16((kLib / (plugin ? "coredriver.so" : "classicrender.so")).string()), &error);
    EXPECT_NE(driver, nullptr) << error;
    return driver;
  }
  // pages pages with two black bars each, or what draw draws; afterPage runs
  // after each sent page.
  Outcome Print(bool plugin, int pages, std::function<void(int)> afterPage = {}, Draw draw = {}) {
    auto driver = LoadDriver(plugin);
    if (!driver) return {};
    return Run(*driver, plugin, pages, std::move(afterPage), std::move(draw));
  }
  Outcome Run(plat::print_host::Driver& driver, bool plugin, int pages, std::function<void(int)> afterPage = {},
              Draw draw = {}) {
    plat::print_host::Job job;
    job.printer = printer_;
    job.deviceName = kPrinter;
    job.port = u"LPT1:";
    job.pages = pages;
    job.devmode = plugin ? CoreDevmode()
                         : std::vector<BYTE>(reinterpret_cast<const BYTE*>(&dm_),
                                             reinterpret_cast<const BYTE*>(&dm_) + sizeof dm_);
    job.drawPage = [](const plat::print_host::PageContext& page) {
      plat::gdi::Page gdi(page.surface);
      gdi.SetPaintAsBlt(true);
      BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
      const bool ok = gdi.PaintRegion({RECTL{100, 100 + 40 * page.index, 400, 130 + 40 * page.index},
                                       RECTL{50, 700, 90, 900}},
                                      black, 13) &&
                      gdi.LineTo(10, 10, 600, 400, black, 13);
      plat::engine::DeleteBrush(black);
      return ok;
    };
    if (draw) job.drawPage = std::move(draw);
    job.afterPage = std::move(afterPage);
    plat::spooler::ClearOutput(kPrinter);
    Outcome o;
    o.result = plat::print_host::RunJob(driver, job);
    const std::vector<BYTE> out = plat::spooler::Output(kPrinter);
    o.stream.assign(out.begin(), out.end());
    return o;
  }
  static std::string AsClassic(std::string stream) {
    const std::size_t at = stream.find("211;219;1;0");
    if (at != std::string::npos) stream.replace(at, 11, "211;518;1;0");
    return stream;
  }

  fs::path root_;
  HANDLE printer_ = nullptr;
  PrivateDevmode dm_{};
  std::u16string form_;  // the paper by form name alone
};

TEST_F(CoreJob, SameStreamAsTheClassicLibrary) {
  Outcome classic = Print(false, 3);
  Outcome plugin = Print(true, 3);
  ASSERT_TRUE(classic.result.ok) << classic.result.failedEntry;
  ASSERT_TRUE(plugin.result.ok) << plugin.result.failedEntry << " " << plugin.result.error;
  ASSERT_GT(plugin.stream.size(), 1000u);
  EXPECT_NE(plugin.stream.find("211;219;1;0"), std::string::npos);
  EXPECT_TRUE(AsClassic(plugin.stream) == classic.stream);
  EXPECT_EQ(plugin.result.calls, classic.result.calls);
}

TEST_F(CoreJob, AnAbortedJobAlike) {
  auto cancelAfterFirst = [](int page) {
    if (page == 0) plat::spooler::SetJobCancelled(kPrinter, true);
  };
  Outcome classic = Print(false, 3, cancelAfterFirst);
  plat::spooler::SetJobCancelled(kPrinter, false);
  Outcome plugin = Print(true, 3, cancelAfterFirst);
  plat::spooler::SetJobCancelled(kPrinter, false);
  EXPECT_TRUE(classic.result.aborted);
  EXPECT_TRUE(plugin.result.aborted);
  EXPECT_EQ(plugin.result.pagesSent, 1);
  EXPECT_TRUE(AsClassic(plugin.stream) == classic.stream);
}

// Both of the core's write routes go through WritePrinter: short writes
// carry on, a failed write fails the job with its error and nothing follows it.
TEST_F(CoreJob, WriteFaultsFailTheJobWithTheirError) {
  const Outcome whole = Print(true, 2);
  ASSERT_TRUE(whole.result.ok);
  struct Case {
    const char* what;
    plat::spooler::WriteFault fault;
    DWORD error;  // 0: the job succeeds
  };
  plat::spooler::WriteFault full;
  full.failAfterBytes = 3000;
  full.error = ERROR_DISK_FULL;
  plat::spooler::WriteFault shortWrites;
  shortWrites.maxPerCall = 100;
  plat::spooler::WriteFault first;
  first.failOnCall = 1;
  first.error = ERROR_NOT_READY;
  const Case cases[] = {{"spool full", full, ERROR_DISK_FULL},
                        {"short writes", shortWrites, 0},
                        {"first write fails", first, ERROR_NOT_READY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::spooler::SetWriteFault(kPrinter, c.fault);
    Outcome plugin = Print(true, 2);
    plat::spooler::ClearWriteFault(kPrinter);
    if (c.error == 0) {
      EXPECT_TRUE(plugin.result.ok);
      EXPECT_TRUE(plugin.stream == whole.stream);
      continue;
    }
    EXPECT_FALSE(plugin.result.ok);
    EXPECT_EQ(plugin.result.error, c.error) << plugin.result.failedEntry;
    EXPECT_LE(plugin.stream.size(), 3000u);
  }
}

// A picture that cannot be drawn fails the job in both generations, on one
// ink and on two: a memory failure as the page ends (the picture cached or
// queued), or as a fill lands on it, fails the job (the page, or the fill's
// call) unless it spared every picture, and then the job prints what a job
// without it prints.
TEST_F(CoreJob, APictureThatCannotBeDrawnFailsTheJob) {
  dm_.Settings.PhotoMode = 1;  // pictures are cached, or queued by the plug-in
  constexpr std::size_t kTries = 12;
  for (const std::uint8_t inks : {1, 2}) {
    for (const bool plugin : {false, true}) {
      for (const bool fill : {false, true}) {
        SCOPED_TRACE(std::string(plugin ? "plug-in" : "classic") + (inks == 2 ? ", two inks" : ", one ink") +
                     (fill ? ", a fill over it" : ", the page end"));
        dm_.Settings.ColorMode = inks;
        std::size_t failAt = 0;
        const Draw draw = [&](const plat::print_host::PageContext& page) {
          plat::gdi::Page gdi(page.surface);
          gdi.SetPaintAsBlt(true);
          testsupport::Bitmap picture(64, 48, BMF_24BPP, page.device);
          picture.Fill24(0, 0, 64, 48, 0x404040);
          if (!gdi.BitBlt(picture.so, {}, 200, 200, 0xCC, nullptr)) return false;
          plat::FailNthHeapAlloc(failAt);  // what follows, up to the page end, may fail
          if (!fill) return true;
          BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
          const bool painted = gdi.PaintRegion({RECTL{190, 190, 210, 210}}, black, 13);
          plat::FailNthHeapAlloc(0);
          plat::engine::DeleteBrush(black);
          return painted;
        };
        const Outcome whole = Print(plugin, 1, {}, draw);
        ASSERT_TRUE(whole.result.ok) << whole.result.failedEntry;
        std::size_t failed = 0;
        for (failAt = 1; failAt <= kTries; ++failAt) {
          const Outcome o = Print(plugin, 1, {}, draw);
          plat::FailNthHeapAlloc(0);
          if (!o.result.ok) {
            ++failed;
            EXPECT_NE(o.result.error, 0u) << failAt << " " << o.result.failedEntry;
            EXPECT_EQ(o.result.failedEntry == "draw", fill) << failAt << " " << o.result.failedEntry;
            continue;
          }
          EXPECT_TRUE(o.stream == whole.stream) << "allocation " << failAt << ": a job that succeeds lost nothing";
        }
        EXPECT_GT(failed, 0u);
      }
    }
  }
}

// The drum pages of a stream, each as one text: its ink and its lines with
// their positions. Empty when the stream does not decode.
std::vector<std::string> DrumPagesOf(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  const streamdump::Decoded job = streamdump::DecodeStream(std::span<const std::uint8_t>(bytes, stream.size()));
  std::vector<std::string> pages;
  if (!job.ok) return pages;
  for (const streamdump::DrumPage& page : job.pages) {
    std::string text = std::to_string(page.inkCode);
    for (const std::int64_t v : {page.rgb[0], page.rgb[1], page.rgb[2], page.lab[0], page.lab[1], page.lab[2]})
      text += " " + std::to_string(v);
    for (const streamdump::RasterLine& line : page.lines) {
      text += "\n" + std::to_string(line.v) + "," + std::to_string(line.h) + ":";
      text.append(line.bytes.begin(), line.bytes.end());
    }
    pages.push_back(std::move(text));
  }
  return pages;
}

// A 48 x 32 picture or a strip of it (rows from..to): grey steps, a red and
// a blue block, so that both drums of a two-ink sheet carry some of it.
void PaintPicture(testsupport::Bitmap& picture, LONG from, LONG to) {
  for (LONG x = 0; x < 48; ++x) picture.Fill24(x, 0, x + 1, to - from, 0x010101u * static_cast<ULONG>(x * 5));
  const auto block = [&](LONG top, LONG bottom, ULONG rgb) {
    if (bottom > from && top < to) picture.Fill24(8, std::max(top, from) - from, 24, std::min(bottom, to) - from, rgb);
  };
  block(4, 14, 0x0000FF);
  block(18, 28, 0xFF0000);
}

// Pictures sent whole and in strips of 8 rows, then a line and a fill over
// them (entries whose FALSE the engine would draw again).
bool DrawPictures(const plat::print_host::PageContext& page) {
  plat::gdi::Page gdi(page.surface);
  testsupport::Bitmap whole(48, 32, BMF_24BPP, page.device);
  PaintPicture(whole, 0, 32);
  if (!gdi.BitBlt(whole.so, {}, 100, 100, 0xCC, nullptr)) return false;
  for (LONG top = 0; top < 32; top += 8) {
    testsupport::Bitmap strip(48, 8, BMF_24BPP, page.device);
    PaintPicture(strip, top, top + 8);
    if (!gdi.BitBlt(strip.so, {}, 200, 100 + top, 0xCC, nullptr)) return false;
  }
  // An 8-bit mask and its picture, combined in the cache.
  testsupport::Bitmap grey(48, 32, BMF_8BPP, page.device);
  std::vector<ULONG> greys(256);
  for (ULONG i = 0; i < 256; ++i) greys[i] = 0x010101u * i;
  for (LONG y = 0; y < 32; ++y)
    for (LONG x = 0; x < 48; ++x) static_cast<BYTE*>(grey.so->pvScan0)[y * grey.so->lDelta + x] = BYTE(x * 5);
  if (!gdi.BitBlt(grey.so, greys, 100, 200, 0x88, nullptr) || !gdi.BitBlt(grey.so, greys, 100, 200, 0xEE, nullptr))
    return false;
  BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
  const bool drawn =
      gdi.LineTo(90, 90, 260, 140, black, 13) && gdi.PaintRegion({RECTL{210, 110, 230, 130}}, black, 13);
  plat::engine::DeleteBrush(black);
  return drawn;
}

// The picture stretched, blended at half strength, drawn with white
// transparent and stretched with a raster operation.
bool DrawStretchesAndBlends(const plat::print_host::PageContext& page) {
  plat::gdi::Page gdi(page.surface);
  testsupport::Bitmap picture(48, 32, BMF_24BPP, page.device);
  PaintPicture(picture, 0, 32);
  const RECTL all{0, 0, 48, 32};
  return gdi.StretchBlt(picture.so, {}, RECTL{100, 100, 196, 164}, all) &&
         gdi.AlphaBlend(picture.so, {}, RECTL{220, 100, 268, 132}, all, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0}) &&
         gdi.TransparentBlt(picture.so, {}, RECTL{100, 200, 148, 232}, all, 0xFFFFFF) &&
         gdi.StretchBltROP(picture.so, {}, RECTL{220, 200, 292, 248}, all, nullptr, 0xCCCC);
}

// An 8-bit grey ramp blitted whole, then the same picture stretched in four
// strips beside it (strips a cache continues), then a fill below.
bool DrawWholeThenStrips(const plat::print_host::PageContext& page) {
  plat::gdi::Page gdi(page.surface);
  testsupport::Bitmap ramp(64, 48, BMF_8BPP, page.device);
  std::vector<ULONG> greys(256);
  for (ULONG i = 0; i < 256; ++i) greys[i] = 0x010101u * i;
  for (LONG y = 0; y < 48; ++y)
    for (LONG x = 0; x < 64; ++x)
      static_cast<BYTE*>(ramp.so->pvScan0)[y * ramp.so->lDelta + x] = static_cast<BYTE>((x * 4 + y * 3) % 256);
  if (!gdi.BitBlt(ramp.so, greys, 300, 300, 0xCC, nullptr)) return false;
  for (LONG strip = 0; strip < 4; ++strip) {
    const LONG y0 = strip * 12, y1 = y0 + 12;
    if (!gdi.StretchBlt(ramp.so, greys, RECTL{600, 300 + 200 * y0 / 48, 900, 300 + 200 * y1 / 48},
                        RECTL{0, y0, 64, y1}))
      return false;
  }
  BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
  const bool painted = gdi.PaintRegion({RECTL{100, 900, 400, 1000}}, black, 13);
  plat::engine::DeleteBrush(black);
  return painted;
}

// Solid fills in black, grey and red, a hatched fill and text.
bool DrawFillsAndText(const plat::print_host::PageContext& page) {
  plat::gdi::Page gdi(page.surface);
  BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
  BRUSHOBJ* grey = plat::engine::CreateSolidBrush(0x808080);
  BRUSHOBJ* red = plat::engine::CreateSolidBrush(0x0000FF);
  BRUSHOBJ* hatch = plat::engine::CreateHatchBrush(HS_DIAGCROSS, 0, 0xFFFFFF);
  FONTOBJ* font = plat::engine::CreateFont(plat::engine::DefaultFontFile(), 24);
  bool drawn = font && gdi.PaintRegion({RECTL{100, 100, 120, 120}}, black, 13) &&
               gdi.PaintRegion({RECTL{130, 100, 150, 120}}, grey, 13) &&
               gdi.PaintRegion({RECTL{160, 100, 180, 120}}, red, 13) &&
               gdi.PaintRegion({RECTL{190, 100, 230, 140}}, hatch, 13) &&
               gdi.TextOut(font, u"Ink", 100, 170, black) && gdi.TextOut(font, u"Red", 160, 170, red);
  if (font) plat::engine::DeleteFont(font);
  for (BRUSHOBJ* b : {black, grey, red, hatch}) plat::engine::DeleteBrush(b);
  return drawn;
}

// Whole jobs with the n-th heap allocation failing, for every n up to one
// past the job's last: each either fails with an error or prints exactly the
// drum pages of the job that nothing failed. Classic and plug-in, one ink
// and two drums; pictures in both photo modes.
TEST_F(CoreJob, EveryFailedAllocationFailsTheJobOrLosesNothing) {
  dm_.Public.dmPaperSize = DMPAPER_A5;  // a small sheet keeps each run short
  dm_.Public.dmFields |= DM_PAPERSIZE;
  struct Content {
    const char* what;
    Draw draw;
    std::vector<std::uint8_t> photoModes;
  };
  const Content contents[] = {
      {"the test page",
       [](const plat::print_host::PageContext& page) { return printjob::DrawTestPage(page.surface, 0, 300) == TRUE; },
       {0, 1}},
      {"pictures", DrawPictures, {0, 1}},
      {"stretches and blends", DrawStretchesAndBlends, {0, 1}},
      {"a picture whole, then in stretched strips", DrawWholeThenStrips, {1}},
      {"fills and text", DrawFillsAndText, {0}},
  };
  constexpr std::size_t kMostRuns = 20000;
  const std::uint8_t seihan = dm_.Settings.Seihan;
  for (const bool plugin : {false, true}) {
    auto driver = LoadDriver(plugin);
    ASSERT_NE(driver, nullptr);
    for (const Content& content : contents) {
      for (const std::uint8_t inks : {1, 2}) {
        for (const std::uint8_t photoMode : content.photoModes) {
          const std::string what = std::string(content.what) + (plugin ? ", plug-in" : ", classic") +
                                   (inks == 2 ? ", two inks" : ", one ink") + ", photo mode " +
                                   std::to_string(photoMode);
          SCOPED_TRACE(what);
          dm_.Settings.ColorMode = inks;
          dm_.Settings.Seihan = inks == 2 ? 2 : seihan;  // two inks on both drums
          dm_.Settings.PhotoMode = photoMode;
          const Outcome whole = Run(*driver, plugin, 1, {}, content.draw);
          ASSERT_TRUE(whole.result.ok) << whole.result.failedEntry;
          const std::vector<std::string> pages = DrumPagesOf(whole.stream);
          ASSERT_EQ(pages.size(), inks);
          std::size_t failed = 0, lost = 0, n = 1;
          for (;; ++n) {
            ASSERT_LT(n, kMostRuns);
            plat::FailNthHeapAlloc(n);
            const Outcome o = Run(*driver, plugin, 1, {}, content.draw);
            // The countdown still armed: the job made fewer than n allocations.
            void* probe = GlobalAlloc(GMEM_FIXED, 1);
            plat::FailNthHeapAlloc(0);
            if (probe) GlobalFree(probe);
            if (!o.result.ok) {
              ++failed;
              EXPECT_NE(o.result.error, 0u) << "allocation " << n << ": " << o.result.failedEntry;
            } else if (DrumPagesOf(o.stream) != pages && ++lost <= 3) {
              ADD_FAILURE() << "allocation " << n << ": the job succeeds with its drum pages changed";
            }
            if (!probe) break;
          }
          EXPECT_EQ(lost, 0u) << "of " << n << " runs";
          EXPECT_GT(failed, 0u);
        }
      }
    }
  }
}

// Paper by the spooler's forms: by position (the paper id) and by name; a
// user form gives its size; a form the stream cannot carry fails the device
// as a bad "Paper" record does.
TEST_F(CoreJob, PaperFromTheSpoolersForms) {
  PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &admin, &administer));
  std::u16string card = u"Card 100x150", huge = u"Banner";
  FORM_INFO_1W cardForm{FORM_USER, card.data(), SIZEL{100000, 150000}, RECTL{0, 0, 100000, 150000}};
  FORM_INFO_1W hugeForm{FORM_USER, huge.data(), SIZEL{7000000, 100000}, RECTL{0, 0, 7000000, 100000}};
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<LPBYTE>(&cardForm)));
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<LPBYTE>(&hugeForm)));
  ClosePrinter(admin);
  struct Case {
    const char* what;
    SHORT paper;
    std::u16string form;
    const char* size;  // null: the device is refused
  };
  const Case cases[] = {
      {"A3 by its number", DMPAPER_A3, u"", "&40;297;420&z"},
      {"A5 by its number", DMPAPER_A5, u"", "&40;148;210&z"},
      {"the user form by its number", 119, u"", "&40;100;150&z"},
      {"A3 by name", 0, u"A3", "&40;297;420&z"},
      {"the user form by name", 0, u"Card 100x150", "&40;100;150&z"},
      {"no such form", 0, u"Card 100x151", "&40;210;297&z"},
      {"a form too long for the stream", 0, u"Banner", nullptr},
      {"the same by its number", 120, u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_ = c.form;
    dm_.Public.dmPaperSize = c.paper ? c.paper : DMPAPER_A4;
    dm_.Public.dmFields |= DM_PAPERSIZE;
    Outcome plugin = Print(true, 1);
    if (!c.size) {
      EXPECT_FALSE(plugin.result.ok);
      EXPECT_EQ(plugin.result.failedEntry, "DrvEnablePDEV");
      continue;
    }
    ASSERT_TRUE(plugin.result.ok) << plugin.result.failedEntry;
    EXPECT_NE(plugin.stream.find(c.size), std::string::npos);
  }
}

}  // namespace
