// The plug-in device under a fake core: its life, the hooks around the
// core's entries, the shadow page, and the command stream against the
// classic library's for the same DEVMODE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plat/engine.h"
#include "plat/engine_blit.h"
#include "plat/engine_clip_xlate.h"
#include "plat/engine_draw.h"
#include "plugincommon/plugin_devmode.h"
#include "render/document_entries.h"
#include "render/drawing_entries.h"
#include "render/pdev_fixture.h"
#include "render/render_surface.h"
#include "renderplugin/hook_table.h"
#include "renderplugin/plugin_pdev.h"
#include "support/frozen_clock.h"
#include "support/memory_sink.h"

namespace {

using pdevtest::kPrinter;
using renderplugin::HookSlot;

// What the fake core's entries saw.
struct CoreLog {
  // Each fake core entry appends its own name here, so tests can compare the whole sequence of
  // entries the hooks passed on, in call order.
  std::vector<std::string> calls;
};
// The core entries are plain function pointers with no context argument, so they reach the
// fixture's log through this global. SetUp points it at the log and TearDown sets it back to null,
// so calling a core entry outside a test dereferences null.
CoreLog* gLog = nullptr;

// Each fake entry uses the comma operator to record its name and then report success.
BOOL CoreStartPage(SURFOBJ*) { return gLog->calls.push_back("StartPage"), TRUE; }
BOOL CoreSendPage(SURFOBJ*) { return gLog->calls.push_back("SendPage"), TRUE; }
BOOL CoreStartDoc(SURFOBJ*, LPWSTR, DWORD) { return gLog->calls.push_back("StartDoc"), TRUE; }
BOOL CoreEndDoc(SURFOBJ*, FLONG) { return gLog->calls.push_back("EndDoc"), TRUE; }
BOOL CorePlgBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, POINTFIX*, RECTL*,
                POINTL*, ULONG) {
  return gLog->calls.push_back("PlgBlt"), TRUE;
}
BOOL CoreGradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL*, ULONG) {
  return gLog->calls.push_back("GradientFill"), TRUE;
}
// Returns the escape number it was given, so a test can see the value travel through the hook and
// back (4107 in CoreEntriesArePassedOn).
ULONG CoreEscape(SURFOBJ*, ULONG iEsc, ULONG, PVOID, ULONG, PVOID) { return gLog->calls.push_back("Escape"), iEsc; }

// Casts any function pointer to the untyped PFN that a DRVFN table holds.
template <typename F>
PFN Fn(F f) {
  // The same cast lets tests compare a saved core entry with Fn(CoreStartPage).
  return reinterpret_cast<PFN>(f);
}
// The fake core has seven entries. DrvBitBlt and DrvNextBand are absent, so the plug-in saves null
// for them, and the NextBand hook answers FALSE without logging.
DRVFN kCoreTable[] = {{INDEX_DrvStartPage, Fn(CoreStartPage)},     {INDEX_DrvSendPage, Fn(CoreSendPage)},
                      {INDEX_DrvStartDoc, Fn(CoreStartDoc)},       {INDEX_DrvEndDoc, Fn(CoreEndDoc)},
                      {INDEX_DrvPlgBlt, Fn(CorePlgBlt)},           {INDEX_DrvGradientFill, Fn(CoreGradientFill)},
                      {INDEX_DrvEscape, Fn(CoreEscape)}};

// The core's record starts with its DEVOBJ, as the hooks expect.
struct FakeCore {
  // devobj must stay the first member: CoreWrite casts the DEVOBJ pointer it receives back to the
  // whole FakeCore.
  DEVOBJ devobj{};
  DRVPROCS procs{};
  // Every byte the plug-in spools through DrvWriteSpoolBuf is appended here, across all writes of
  // a test.
  std::vector<BYTE> spooled;
  // SIZE_MAX means the cap is never reached. ShortSpoolWritesFailTheJob sets it to 40.
  std::size_t take = SIZE_MAX;  // bytes written before every write comes up short
  // Counts every write call, including short ones and ones that store nothing.
  int writes = 0;
};

// Fake spool write: it appends at most up to the take cap and returns the number of bytes actually
// stored.
DWORD WINAPI CoreWrite(DEVOBJ* devobj, PVOID buffer, DWORD size) {
  auto* core = reinterpret_cast<FakeCore*>(devobj);
  ++core->writes;
  std::size_t n = size;
  // Clamps the write to the cap. With take 40, nothing spooled yet and a 100-byte write, n becomes
  // 40. A later write finds spooled already at 40, so n becomes 0.
  if (core->spooled.size() + n > core->take) n = core->take > core->spooled.size() ? core->take - core->spooled.size() : 0;
  const auto* b = static_cast<const BYTE*>(buffer);
  core->spooled.insert(core->spooled.end(), b, b + n);
  return static_cast<DWORD>(n);
}

// A private part of the plug-in: header, then the private bytes of dm.
std::vector<BYTE> PartOf(const PrivateDevmode& dm, DWORD version = 1) {
  // The part is exactly kSize bytes. The header records that size, the signature and the caller's
  // version. The tests show version 1 being accepted and versions 0 and 2 falling back to the
  // printer's defaults.
  std::vector<BYTE> part(oemdm::kSize);
  oemdm::WriteHeader(part.data(), {static_cast<DWORD>(oemdm::kSize), oemdm::kSignature, version});
  // Copies the private bytes of dm, which sit after its public DEVMODE, into the part's private
  // block.
  std::memcpy(part.data() + oemdm::kPrivateBlock, reinterpret_cast<const BYTE*>(&dm) + kPublicDevmodeSize,
              kPrivateDevmodeExtra);
  return part;
}

// Turns the spooled bytes into a string so stream comparisons can use find, replace and readable
// diffs.
std::string Text(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

class PluginPdevTest : public pdevtest::PrinterFixture {
 protected:
  // The base fixture runs first because it supplies hdev and printer, which the fake core's DEVOBJ
  // needs.
  void SetUp() override {
    pdevtest::PrinterFixture::SetUp();
    gLog = &log;
    // Counted before any surface of this test exists, so TearDown can check that every surface
    // made since has been deleted.
    baseSurfaces = plat::engine::LiveSurfaceCount();
    core.procs.DrvWriteSpoolBuf = CoreWrite;
    core.devobj.hEngine = hdev;
    core.devobj.hPrinter = printer;
    core.devobj.pDrvProcs = &core.procs;
    // Makes the engine device's pdev the fake core's DEVOBJ, as a real core's record would be.
    plat::engine::SetDevicePdev(hdev, reinterpret_cast<DHPDEV>(&core.devobj));
    // The core's page is only 8 x 8. The shadow page is sized from the plug-in's page width, not
    // from this bitmap.
    HBITMAP bm = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
    coreSurface = reinterpret_cast<HSURF>(bm);
    // Associating the bitmap with hdev gives the page surface the fixture's device, which the
    // hooks resolve from the page they are given.
    ASSERT_TRUE(EngAssociateSurface(coreSurface, hdev, 0x185EB));
    // The page stays locked for the whole test and is unlocked in TearDown.
    page = EngLockSurface(coreSurface);
  }
  void TearDown() override {
    // Disables a device left enabled by the test, before the surface-count check, so its planes
    // and shadow page are counted as freed.
    if (pp) OemDisablePdev(&core.devobj);
    EngUnlockSurface(page);
    EngDeleteSurface(coreSurface);
    // Any surface the plug-in created and did not delete shows up here as a difference.
    EXPECT_EQ(plat::engine::LiveSurfaceCount(), baseSurfaces);
    gLog = nullptr;
    pdevtest::PrinterFixture::TearDown();
  }

  // The public DEVMODE and the private part are copied into fixture members because the DEVOBJ
  // keeps pointers into them for as long as the device lives.
  PluginPdev* EnablePlugin(PrivateDevmode& dm, DWORD version = 1) {
    publicDm = dm.Public;
    part = PartOf(dm, version);
    core.devobj.pPublicDM = &publicDm;
    core.devobj.pOEMDM = part.data();
    // Zeroing GDIINFO and DEVINFO means every value a test checks was written by the enable
    // itself.
    std::memset(&gdi, 0, sizeof gdi);
    std::memset(&devinfo, 0, sizeof devinfo);
    // A distinct non-null marker stands for the core's default palette, so
    // EnableBuildsTheRecordInPlace can check that the plug-in leaves it as it is.
    devinfo.hpalDefault = reinterpret_cast<HPALETTE>(this);  // the core's
    // Only the first hatch handle is non-null. Enable is expected to clear it, which the check
    // below tests.
    HSURF hatches[6] = {reinterpret_cast<HSURF>(1)};
    DRVENABLEDATA coreData{0x20000, static_cast<ULONG>(std::size(kCoreTable)), kCoreTable};
    pp = OemEnablePdev(&core.devobj, const_cast<LPWSTR>(kPrinter), 6, hatches, sizeof gdi, &gdi, sizeof devinfo,
                       &devinfo, &coreData);
    // The plug-in's record is stored in pdevOEM after the enable, as a core stores it; later hooks
    // and OemRenderResetPdev reach the plug-in's record through the DEVOBJ.
    core.devobj.pdevOEM = pp;
    if (pp) {
      EXPECT_EQ(hatches[0], nullptr);
    }
    return pp;
  }

  template <typename F>
  F Hook(ULONG index) {
    // HookSlot maps a driver entry index to its position in the plug-in's hook table. The caller
    // must choose F to match that entry's signature.
    return reinterpret_cast<F>(renderplugin::OemHookTable()[static_cast<std::size_t>(HookSlot(index))].pfn);
  }

  // A page through the hooks: a black bar painted and a line, as a core does.
  void PrintPages(int pages) {
    std::u16string doc = u"Doc";
    // The last argument, 5, is the job id; ResetCarriesTheJobToTheNewDevice expects it back as
    // jobId.
    ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
    for (int i = 0; i < pages; ++i) {
      ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(page));
      DrawOn(page, true);
      ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvSendPage)(page));
    }
    ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, FLONG)>(INDEX_DrvEndDoc)(page, 0));
  }
  void DrawOn(SURFOBJ* pso, bool hooks) {
    // A trivial clip of 300 x 40 dots is the painted bar.
    CLIPOBJ* clip = plat::engine::CreateTrivialClip(RECTL{100, 120, 400, 160});
    BRUSHOBJ* black = plat::engine::CreateSolidBrush(0);
    // Through the hooks the brush is bound to the plug-in's plane surface; on the classic path it
    // is bound to the classic surface, so each path realizes the brush where it draws.
    plat::engine::UseBrushOn(black, hooks ? pp->render.surfaceObject : pso);
    using PaintFn = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
    // The mix 0x0D0D is copy-pen in both halves, and the same paint goes through the plug-in's
    // hook or straight to the classic DrvPaint.
    const BOOL painted = hooks ? Hook<PaintFn>(INDEX_DrvPaint)(pso, clip, black, nullptr, 0x0D0D)
                               : DrvPaint(pso, clip, black, nullptr, 0x0D0D);
    EXPECT_TRUE(painted);
    plat::engine::DeleteBrush(black);
    plat::engine::DeleteClip(clip);
  }

  // The classic library's stream of the same job (DEVMODE marked classic).
  std::vector<BYTE> ClassicStream(PrivateDevmode dm, int pages) {
    // The driver version marks the DEVMODE as classic, so Enable builds a classic record for the
    // same settings.
    dm.Public.dmDriverVersion = kClassicDriverVersion;
    RenderPdev* classic = Enable(dm);
    EXPECT_NE(classic, nullptr);
    if (!classic) return {};
    HSURF hs = DrvEnableSurface(reinterpret_cast<DHPDEV>(classic));
    SURFOBJ* so = EngLockSurface(hs);
    testsupport::MemorySink sink;
    std::u16string doc = u"Doc";
    EXPECT_TRUE(DrvStartDoc(so, doc.data(), 5));
    // The memory sink is attached after StartDoc has returned. Everything the pages and EndDoc
    // write is collected in it.
    classic->sink = sink.Sink();
    for (int i = 0; i < pages; ++i) {
      EXPECT_TRUE(DrvStartPage(so));
      DrawOn(so, false);
      EXPECT_TRUE(DrvSendPage(so));
    }
    EXPECT_TRUE(DrvEndDoc(so, 0));
    EngUnlockSurface(so);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(classic));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(classic));
    // Points the engine device back at the fake core's record so later hooks in the same test
    // resolve to it again.
    plat::engine::SetDevicePdev(hdev, reinterpret_cast<DHPDEV>(&core.devobj));
    return sink.bytes;
  }

  FakeCore core;
  CoreLog log;
  HSURF coreSurface = nullptr;
  SURFOBJ* page = nullptr;
  // Non-null only while a plug-in device is enabled; tests that disable it themselves reset it to
  // null so TearDown does not disable it twice.
  PluginPdev* pp = nullptr;
  DEVMODEW publicDm{};
  std::vector<BYTE> part;
  std::size_t baseSurfaces = 0;
};

TEST_F(PluginPdevTest, HookTableInItsOrder) {
  // The plug-in's table order, checked entry by entry; 29 entries, which must match the count that
  // OemEnableDriver reports.
  const ULONG expected[] = {12, 13, 19, 18, 20, 23, 14, 15, 16, 17, 31, 33, 32, 24, 35,
                            34, 58, 57, 26, 27, 28, 53, 47, 37, 69, 70, 74, 71, 68};
  const auto table = renderplugin::OemHookTable();
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].iFunc, expected[i]) << "entry " << i;
    EXPECT_NE(table[i].pfn, nullptr);
  }
  DRVENABLEDATA ded{};
  OemEnableDriver(&ded);
  EXPECT_EQ(ded.iDriverVersion, 0x10000u);
  EXPECT_EQ(ded.c, 29u);
  // The enable data points at the hook table itself, not at a copy of it.
  EXPECT_EQ(ded.pdrvfn, table.data());
}

TEST_F(PluginPdevTest, EnableBuildsTheRecordInPlace) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  EXPECT_TRUE(IsValidPdev(&pp->render));
  EXPECT_EQ(pp->render.generation, PdevGeneration::Plugin);
  EXPECT_EQ(pp->render.plugin.devobj, &core.devobj);
  // The planes of the job are the record's: their device pointer is it.
  std::u16string doc = u"Doc";
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
  ASSERT_NE(pp->render.surfaceObject, nullptr);
  // The job's plane surface carries the plug-in's render record as its dhpdev, so entries given
  // that surface find the record.
  EXPECT_EQ(pp->render.surfaceObject->dhpdev, reinterpret_cast<DHPDEV>(&pp->render));
  EXPECT_EQ(pp->render.surfaceObject->hdev, hdev);
  EXPECT_EQ(plat::engine::DeviceHooks(pp->render.surface), 0u) << "the core's device hooks the page, not the planes";
  // The core's entries saved by index, null where it has none.
  EXPECT_EQ(pp->coreEntries[HookSlot(INDEX_DrvStartPage)], Fn(CoreStartPage));
  // DrvBitBlt is not among the fake core's seven entries, so its saved slot is null.
  EXPECT_EQ(pp->coreEntries[HookSlot(INDEX_DrvBitBlt)], nullptr);
  // GDIINFO and DEVINFO of the plug-in build; the core's palette stays.
  EXPECT_EQ(gdi.ulNumColors, 0xFFFFFFu);
  EXPECT_EQ(gdi.xStyleStep, 1);
  EXPECT_EQ(gdi.yStyleStep, 1);
  // Six for a 300 dpi device: 300 divided by 50.
  EXPECT_EQ(gdi.denStyleStep, 300 / 50);
  EXPECT_EQ(pp->pageWidth, static_cast<std::int32_t>(gdi.ulHorzRes));
  EXPECT_EQ(pp->pageHeight, static_cast<std::int32_t>(gdi.ulVertRes));
  EXPECT_EQ(devinfo.flGraphicsCaps, 0x5Fu);
  EXPECT_EQ(devinfo.iDitherFormat, BMF_24BPP);
  EXPECT_EQ(devinfo.cxDither, 0);
  EXPECT_EQ(devinfo.hpalDefault, reinterpret_cast<HPALETTE>(this));
  // The plug-in makes no palette of its own; the core's palette stays the default.
  EXPECT_EQ(pp->render.palette, nullptr);
}

// The core's public DEVMODE may be shorter than 220 bytes: only dmSize
// bytes are read, the rest is zero, and the assembled one says 220.
TEST_F(PluginPdevTest, ShortPublicDevmodesAreReadToTheirSize) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  dm.Public.dmFields = DM_PAPERSIZE | DM_FORMNAME;
  dm.Public.dmPaperSize = DMPAPER_A5;
  dm.Margins[0] = 120;
  const std::vector<BYTE> part = PartOf(dm);
  // 100 bytes is a short public DEVMODE; 220 is the full one.
  for (WORD size : {WORD{100}, WORD{220}}) {
    SCOPED_TRACE(size);
    // Exactly dmSize bytes, so that a longer read is caught.
    std::vector<BYTE> shortPublic(size);
    DEVMODEW pub = dm.Public;
    pub.dmSize = size;
    // Only the first size bytes of the DEVMODE, with dmSize set to that size, are copied into the
    // buffer.
    std::memcpy(shortPublic.data(), &pub, size);
    PrivateDevmodePtr assembled =
        AssemblePluginDevmode(printer, reinterpret_cast<const DEVMODEW*>(shortPublic.data()), part.data());
    ASSERT_NE(assembled, nullptr);
    EXPECT_EQ(assembled->Public.dmSize, kPublicDevmodeSize);
    EXPECT_EQ(assembled->Public.dmDriverVersion, kPluginDriverVersion);
    EXPECT_EQ(assembled->Public.dmDriverExtra, kPrivateDevmodeExtra);
    EXPECT_EQ(assembled->Public.dmPaperSize, DMPAPER_A5);
    const auto* bytes = reinterpret_cast<const BYTE*>(assembled.get());
    if (size == 100) {
      // Everything from byte 100 up to the full public size must come out zero, not read from
      // beyond the short buffer.
      EXPECT_TRUE(std::all_of(bytes + 100, bytes + kPublicDevmodeSize, [](BYTE b) { return b == 0; }));
    }
    // The private margin comes from the part whatever the public size.
    EXPECT_EQ(assembled->Margins[0], 120);
  }
}

TEST_F(PluginPdevTest, PartsThatAreNotOursTakeThePrintersDefaults) {
  struct Case {
    DWORD version;
    std::int32_t marginLeft;
  };
  // The printer's defaults have a left margin of 5 mm; the part's is 12 mm.
  for (const Case& c : {Case{1, 120}, Case{2, 50}, Case{0, 50}}) {
    PrivateDevmode dm = pdevtest::BaseDevmode();
    dm.Margins[0] = 120;
    ASSERT_NE(EnablePlugin(dm, c.version), nullptr);
    EXPECT_EQ(pp->render.marginLeft, c.marginLeft) << "version " << c.version;
    // Each round disables its device so the next round's enable starts from nothing.
    OemDisablePdev(&core.devobj);
    pp = nullptr;
  }
}

TEST_F(PluginPdevTest, PaperOfTheDevmode) {
  struct Case {
    const char* what;
    DWORD fields;
    SHORT paper;
    const char16_t* form;
    SHORT width, length;
    std::uint16_t expectWidth, expectLength;
  };
  // Sizes are in tenths of a millimetre. A paper that is not found falls back to A4, 2100 x 2970.
  const Case cases[] = {
      {"A5, the spooler's form 11", DM_PAPERSIZE, DMPAPER_A5, nullptr, 0, 0, 1480, 2100},
      {"form 99", DM_PAPERSIZE, 99, nullptr, 0, 0, 1100, 2080},
      {"past the forms and the Paper records", DM_PAPERSIZE, 200, nullptr, 0, 0, 2100, 2970},
      {"form A3 by name", DM_FORMNAME, 0, u"A3", 0, 0, 2970, 4200},
      {"unknown form name", DM_FORMNAME, 0, u"No Such Form", 0, 0, 2100, 2970},
      {"own size", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, nullptr, 1000, 1500, 1000, 1500},
      {"user id", DM_PAPERSIZE, DMPAPER_USER, nullptr, 1200, 1600, 1200, 1600},
      // The driver's DEVMODEs always carry a form name, that of the last form.
      {"user id with a form name", DM_PAPERSIZE | DM_FORMNAME | DM_PAPERWIDTH | DM_PAPERLENGTH, DMPAPER_USER,
       u"Letter", 3200, 4350, 3200, 4350},
      {"nothing", 0, 0, nullptr, 0, 0, 2100, 2970},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateDevmode dm = pdevtest::BaseDevmode();
    dm.Public.dmFields = c.fields;
    dm.Public.dmPaperSize = c.paper;
    dm.Public.dmPaperWidth = c.width;
    dm.Public.dmPaperLength = c.length;
    // Copies only the characters of the form name, two bytes each, into the DEVMODE's name field.
    if (c.form) std::memcpy(dm.Public.dmFormName, c.form, std::char_traits<char16_t>::length(c.form) * 2);
    ASSERT_NE(EnablePlugin(dm), nullptr);
    EXPECT_EQ(pp->render.paperWidth, c.expectWidth);
    EXPECT_EQ(pp->render.paperLength, c.expectLength);
    OemDisablePdev(&core.devobj);
    pp = nullptr;
  }
}

// Paper ids past the spooler's forms are looked up in "Paper", whose list
// ends at the first record with a side of 0 or a unit flag other than 0
// (millimetres) and 1 (inches); what is not found there, a bad record
// included, prints on A4.
TEST_F(PluginPdevTest, PaperRecordsEndAtTheFirstThatIsNotAPaper) {
  struct Record {
    std::int32_t width, length;
    std::uint16_t id, unitFlag;
  };
  struct Case {
    const char* what;
    std::vector<Record> records;
    SHORT paper;
    std::uint16_t expectWidth, expectLength;
  };
  // Stored sides are read at a hundredth: 100000 by 150000 becomes 1000 by 1500, and an inch
  // record of 127000 by 177800 becomes 1270 by 1778.
  const Case cases[] = {
      {"millimetres", {{100000, 150000, 200, 0}}, 200, 1000, 1500},
      {"inches", {{100000, 150000, 300, 0}, {127000, 177800, 301, 1}}, 301, 1270, 1778},
      {"after a record of width 0", {{0, 150000, 300, 0}, {120000, 160000, 301, 0}}, 301, 2100, 2970},
      {"after a record of length 0", {{100000, 0, 300, 0}, {120000, 160000, 301, 0}}, 301, 2100, 2970},
      {"after a unit flag of 2", {{100000, 150000, 300, 2}, {120000, 160000, 301, 0}}, 301, 2100, 2970},
      {"the matching record of width 0", {{0, 150000, 300, 0}}, 300, 2100, 2970},
      {"the matching record of unit flag 7", {{100000, 150000, 300, 7}}, 300, 2100, 2970},
      {"the matching record too long for the page", {{100000, 7000000, 300, 0}}, 300, 2100, 2970},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> papers;
    for (const Record& r : c.records) pdevtest::AddPaperRecord(papers, r.width, r.length, r.id, r.unitFlag);
    // Replaces the printer's "Paper" data for this case before the device is enabled, so the
    // lookup sees only these records.
    SetData(u"Paper", papers);
    PrivateDevmode dm = pdevtest::BaseDevmode();
    dm.Public.dmFields = DM_PAPERSIZE;
    dm.Public.dmPaperSize = c.paper;
    ASSERT_NE(EnablePlugin(dm), nullptr);
    EXPECT_EQ(pp->render.paperWidth, c.expectWidth);
    EXPECT_EQ(pp->render.paperLength, c.expectLength);
    OemDisablePdev(&core.devobj);
    pp = nullptr;
  }
}

// The stream of the plug-in is the classic one with the build number of its
// generation in the set-up list. A minute turns between the two jobs, as it
// may on a slow machine: on one frozen clock they carry one time.
TEST_F(PluginPdevTest, SameStreamAsTheClassicLibrary) {
  // Both jobs read their time from this frozen clock, so the minute of host time that passes
  // between them does not change their streams.
  testsupport::FrozenClock still(testsupport::kMinuteBeforeNewYear);
  for (int pages : {1, 3}) {
    SCOPED_TRACE(pages);
    PrivateDevmode dm = pdevtest::BaseDevmode();
    dm.Public.dmDriverVersion = kPluginDriverVersion;
    // The fake core lives for the whole test, so each round clears what the previous round
    // spooled.
    core.spooled.clear();
    ASSERT_NE(EnablePlugin(dm), nullptr);
    PrintPages(pages);
    OemDisablePdev(&core.devobj);
    pp = nullptr;
    plat::machine::HostTimePasses(60000);
    std::string classic = Text(ClassicStream(dm, pages));
    const std::string plugin = Text(core.spooled);
    // A non-trivial stream guards against two empty streams comparing equal.
    ASSERT_GT(plugin.size(), 1000u);
    ASSERT_NE(classic.find("211;518;1;0"), std::string::npos);
    // Replaces the 11-character set-up entry of the classic generation with the plug-in's, which
    // is the only difference the comparison allows.
    classic.replace(classic.find("211;518;1;0"), 11, "211;219;1;0");
    EXPECT_EQ(plugin, classic);
  }
  // The log spans both rounds: the classic path never calls the fake core, so it begins with the
  // plug-in's first StartDoc and ends with its last EndDoc.
  EXPECT_EQ(log.calls.front(), "StartDoc");
  EXPECT_EQ(log.calls.back(), "EndDoc");
}

TEST_F(PluginPdevTest, ShortSpoolWritesFailTheJob) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  // The first write stores only its first 40 bytes and reports a short count.
  core.take = 40;
  std::u16string doc = u"Doc";
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(page));
  DrawOn(page, true);
  // The sheet the plug-in could not send fails its page, whatever the core says.
  EXPECT_FALSE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvSendPage)(page));
  // The short write is reported as a write fault, and SendPage fails even though the core's own
  // SendPage succeeds.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  // Aborts the job; the return value is not checked, only what follows.
  Hook<BOOL (*)(SURFOBJ*, FLONG)>(INDEX_DrvEndDoc)(page, ED_ABORTDOC);
  // Still 40 bytes: the abort spooled nothing more.
  EXPECT_EQ(core.spooled.size(), 40u);
  EXPECT_EQ(pp->render.jobFailed, static_cast<DWORD>(ERROR_WRITE_FAULT));
  // Nothing is written after the failure.
  EXPECT_EQ(core.writes, 1);
}

TEST_F(PluginPdevTest, ShadowPageIsKeptAndWhitenedBetweenPages) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  std::u16string doc = u"Doc";
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(page));
  // The shadow page exists from StartPage on, and the render record's shadowObject is the same
  // object.
  ASSERT_NE(pp->shadow.object, nullptr);
  EXPECT_EQ(pp->render.plugin.shadowObject, pp->shadow.object);
  EXPECT_EQ(pp->shadow.object->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(pp->shadow.object->sizlBitmap.cx, pp->pageWidth);
  EXPECT_TRUE(ShadowPageIsWhite(pp->shadow.object));
  // Kept so the next page can be checked to reuse this bitmap.
  HSURF first = pp->shadow.surface;
  // A 24-bit picture copied onto the page reaches the shadow page.
  HBITMAP pic = EngCreateBitmap(SIZEL{16, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(pic));
  // Every byte 0x20, so the picture is dark and any copy of it leaves the shadow page not white.
  std::memset(src->pvBits, 0x20, src->cjBits);
  // Rows 300 to 304, which the touched-row range below reports as given.
  RECTL dest{50, 300, 66, 304};
  POINTL origin{0, 0};
  using CopyFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
  EXPECT_TRUE(Hook<CopyFn>(INDEX_DrvCopyBits)(page, src, nullptr, nullptr, &dest, &origin));
  EXPECT_FALSE(ShadowPageIsWhite(pp->shadow.object));
  EXPECT_EQ(pp->shadow.touchedTop, 300);
  EXPECT_EQ(pp->shadow.touchedBottom, 304);
  // FillPath is left to GDI: FALSE, the shadow page untouched.
  using FillFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
  // Returning FALSE hands the path to GDI; the touched rows stay at 300.
  EXPECT_FALSE(Hook<FillFn>(INDEX_DrvFillPath)(page, nullptr, nullptr, nullptr, nullptr, 0x0D0D, 0));
  EXPECT_EQ(pp->shadow.touchedTop, 300);
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvSendPage)(page));
  // After SendPage the shadow object is gone from both the plug-in and the render record, while
  // its surface handle is kept for reuse.
  EXPECT_EQ(pp->shadow.object, nullptr);
  EXPECT_EQ(pp->render.plugin.shadowObject, nullptr);
  // The next page gets the same bitmap back, white again.
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(page));
  EXPECT_EQ(pp->shadow.surface, first);
  EXPECT_TRUE(ShadowPageIsWhite(pp->shadow.object));
  EngUnlockSurface(src);
  EngDeleteSurface(reinterpret_cast<HSURF>(pic));
  // Disabled without SendPage: the shadow page goes too (checked in TearDown).
  OemDisablePdev(&core.devobj);
  pp = nullptr;
  // The hooks passed each of these calls on to the core; there is no EndDoc because the device was
  // disabled inside the job.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"StartDoc", "StartPage", "SendPage", "StartPage"}));
}

TEST_F(PluginPdevTest, ShadowPageOfAnotherSizeIsMadeAnew) {
  // Drives the shadow-page functions directly, without a plug-in device.
  ShadowPage shadow{};
  ASSERT_TRUE(BeginShadowPage(shadow, hdev, 40, 30));
  // With a null rectangle the call is made without a rectangle; the memset that follows blackens
  // every byte, so a later whitening is visible.
  TouchShadowRows(shadow, nullptr);
  std::memset(shadow.object->pvBits, 0, shadow.object->cjBits);
  EndShadowPage(shadow);
  // A width of 50 instead of 40 makes a new bitmap of the new size, white.
  ASSERT_TRUE(BeginShadowPage(shadow, hdev, 50, 30));
  EXPECT_EQ(shadow.object->sizlBitmap.cx, 50);
  EXPECT_TRUE(ShadowPageIsWhite(shadow.object));
  // A page left without SendPage is taken back and whitened.
  TouchShadowRows(shadow, nullptr);
  std::memset(shadow.object->pvBits, 0, shadow.object->cjBits);
  // Begins again without EndShadowPage; the page must still come back white.
  ASSERT_TRUE(BeginShadowPage(shadow, hdev, 50, 30));
  EXPECT_TRUE(ShadowPageIsWhite(shadow.object));
  // A width of 0 fails and leaves no shadow object.
  EXPECT_FALSE(BeginShadowPage(shadow, hdev, 0, 30));
  EXPECT_EQ(shadow.object, nullptr);
  // Frees the bitmap the last successful Begin left behind.
  DeleteShadowPage(shadow);
}

// A new DEVMODE between pages: the old device's job carries over, its
// shadow page goes; a page-size change ends the old job's stream first.
TEST_F(PluginPdevTest, ResetCarriesTheJobToTheNewDevice) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  std::u16string doc = u"Doc";
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(page));
  DrawOn(page, true);
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvSendPage)(page));
  // After SendPage the shadow page is kept for the next page; the reset must drop it.
  ASSERT_NE(pp->shadow.kept, nullptr);
  // Bytes spooled so far, so the test can see that the reset adds to the old device's stream.
  const std::size_t firstJob = core.spooled.size();

  FakeCore next;
  next.procs.DrvWriteSpoolBuf = CoreWrite;
  // The copy gives the new DEVOBJ the same engine and printer handles; its own procs make its
  // writes land in next.spooled.
  next.devobj = core.devobj;
  next.devobj.pDrvProcs = &next.procs;
  PrivateDevmode a5 = dm;
  a5.Public.dmPaperSize = DMPAPER_A5;
  DEVMODEW pub = a5.Public;
  std::vector<BYTE> nextPart = PartOf(a5);
  next.devobj.pPublicDM = &pub;
  next.devobj.pOEMDM = nextPart.data();
  DRVENABLEDATA coreData{0x20000, static_cast<ULONG>(std::size(kCoreTable)), kCoreTable};
  GDIINFO nextGdi{};
  DEVINFO nextInfo{};
  // The new device is enabled with no device name and no hatch handles.
  PluginPdev* second = OemEnablePdev(&next.devobj, nullptr, 0, nullptr, sizeof nextGdi, &nextGdi, sizeof nextInfo,
                                     &nextInfo, &coreData);
  ASSERT_NE(second, nullptr);
  next.devobj.pdevOEM = second;
  // Hands the job from the old device to the new one.
  EXPECT_TRUE(OemRenderResetPdev(&core.devobj, &next.devobj));
  EXPECT_EQ(pp->shadow.kept, nullptr) << "the old device's shadow page is gone";
  // The old job ended, so the new device counts from 0 in the same job.
  EXPECT_EQ(second->render.pageCounter, 0u);
  // The job id given at StartDoc, 5, carries over to the new device.
  EXPECT_EQ(second->render.jobId, 5u);
  // The old job's sheet and job end went out through the old device.
  EXPECT_GT(core.spooled.size(), firstJob);
  EXPECT_EQ(core.spooled.back(), 'R');
  OemDisablePdev(&next.devobj);
  // Once the new device is disabled, a reset has no plug-in record behind it and fails.
  EXPECT_FALSE(OemRenderResetPdev(&core.devobj, &next.devobj)) << "no device behind it any more";
}

TEST_F(PluginPdevTest, CoreEntriesArePassedOn) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  using PlgFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, POINTFIX*,
                         RECTL*, POINTL*, ULONG);
  using GradFn = BOOL (*)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL*, ULONG);
  using EscFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
  EXPECT_TRUE(Hook<PlgFn>(INDEX_DrvPlgBlt)(page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 0));
  EXPECT_TRUE(Hook<GradFn>(INDEX_DrvGradientFill)(page, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
  // The escape number 4107 reaches CoreEscape and comes back as its result.
  EXPECT_EQ(Hook<EscFn>(INDEX_DrvEscape)(page, 4107, 0, nullptr, 0, nullptr), 4107u);
  // Entries the core does not have answer 0 / FALSE.
  using BandFn = BOOL (*)(SURFOBJ*, POINTL*);
  POINTL at{};
  // NextBand is not among the core's entries, so the hook answers FALSE and nothing is logged.
  EXPECT_FALSE(Hook<BandFn>(INDEX_DrvNextBand)(page, &at));
  // A blend outside a document is refused, not passed to the core.
  using AlphaFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
  // No StartDoc has run, so the blend is refused and never reaches the core.
  EXPECT_FALSE(Hook<AlphaFn>(INDEX_DrvAlphaBlend)(page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Only the three entries the core has and was asked for reached it.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"PlgBlt", "GradientFill", "Escape"}));
}

TEST_F(PluginPdevTest, HooksOfAnotherDeviceFail) {
  using PaintFn = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
  // Cleared first, so the error checked below can only come from the hook.
  SetLastError(0);
  // Fails with ERROR_INVALID_PARAMETER because EnablePlugin was never called.
  EXPECT_FALSE(Hook<PaintFn>(INDEX_DrvPaint)(page, nullptr, nullptr, nullptr, 0x0D0D));  // no plug-in device yet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null surface fails as well.
  EXPECT_FALSE(Hook<BOOL (*)(SURFOBJ*)>(INDEX_DrvStartPage)(nullptr));
}

TEST_F(PluginPdevTest, RealizedPatternRowsStayInsideShortScanLines) {
  PrivateDevmode dm = pdevtest::BaseDevmode();
  ASSERT_NE(EnablePlugin(dm), nullptr);
  std::u16string doc = u"Doc";
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(page, doc.data(), 5));
  // 3 x 2 pixels of 24 bits: 9 bytes a scan line, 12 a realized row.
  std::vector<BYTE> bits(18, 0x40);
  // A stride of 9 is passed so the two rows are packed at 9 bytes each, shorter than the 12 bytes
  // of a realized row.
  HBITMAP bm = EngCreateBitmap(SIZEL{3, 2}, 9, BMF_24BPP, BMF_TOPDOWN, bits.data());
  SURFOBJ* pattern = EngLockSurface(reinterpret_cast<HSURF>(bm));
  BRUSHOBJ* brush = plat::engine::CreateSolidBrush(0);
  using RealizeFn = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
  // Realizing from these short lines must succeed while reading each row only within its 9 bytes.
  EXPECT_TRUE(Hook<RealizeFn>(INDEX_DrvRealizeBrush)(brush, page, pattern, nullptr, nullptr, 0xFFFFFFFF));
  plat::engine::DeleteBrush(brush);
  EngUnlockSurface(pattern);
  EngDeleteSurface(reinterpret_cast<HSURF>(bm));
  // The job still ends normally after the realization.
  ASSERT_TRUE(Hook<BOOL (*)(SURFOBJ*, FLONG)>(INDEX_DrvEndDoc)(page, 0));
}

}  // namespace
