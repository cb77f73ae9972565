/*
 * Checks how a printer driver's private DEVMODE is built, validated, merged and copied: a public
 * DEVMODEW of 220 bytes followed by a private part that holds a signature, a build number, the
 * document settings and the resolution the device really uses. Each test makes a model's caps
 * through the fixture's MakeModel, builds or edits a DEVMODE and checks it either byte by byte
 * against a hand-written image or field by field. The merge tests first install a test printer
 * with the caps as printer data, a stored "DefaultDevmode" and optionally a DEVMODE of its own,
 * then call GetMergedDevmode with or without a caller's DEVMODE. Spooler state lives in
 * plat::spooler and is reset after each fixture test, so printers and values never carry over. The
 * last tests cover size-based copying between DEVMODE shapes, paper lookups and a bounded
 * wide-string copy.
 */
#include "settings/private_devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "settings/model_fixture.h"

namespace {

using namespace fixture;

// Writes v little-endian, low byte first, so 0x3092 becomes 0x92 then 0x30; the vector is indexed
// without checks, so off + 1 must lie inside it.
void Put16(std::vector<BYTE>& b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<BYTE>(v);
  b[off + 1] = static_cast<BYTE>(v >> 8);
}
// Same little-endian order over four bytes: 0x10000 at 252 lands as 00 00 01 00.
void Put32(std::vector<BYTE>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<BYTE>(v >> (8 * i));
}
// Writes each UTF-16 unit as two bytes and no terminator; the image starts all zero, so the text
// ends on the zero after it, as long as nothing was written there before.
void PutText(std::vector<BYTE>& b, std::size_t off, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) Put16(b, off + 2 * i, s[i]);
}

// Signature bytes that the private part carries at offset 220; ValidationCases also compares them
// against pd->Signature after every validation, so they are shared by both checks.
const BYTE kSignature[26] = {0x4E, 0x45, 0x56, 0x4F, 0x20, 0x51, 0x4D, 0x37, 0x31, 0x30, 0x30, 0xBC, 0xD8,
                             0xB0, 0xBD, 0xDE, 0x20, 0x4E, 0x65, 0x76, 0x6F, 0x4B, 0x6F, 0x72, 0x74, 0x00};

// The whole expected DEVMODE, written offset by offset from the layout tables.
struct ExpectedDevmode {
  // 3456 bytes is the 220-byte public part plus a 3236-byte private part, the same two numbers
  // written into dmSize and dmDriverExtra below.
  std::vector<BYTE> b = std::vector<BYTE>(3456, 0);
  // Fills only the bytes that are the same for every model; each test then writes its model's own
  // values over this image before comparing. Offsets 0 to 102 follow the DEVMODEW layout: 64
  // dmSpecVersion, 66 dmDriverVersion, 68 dmSize, 70 dmDriverExtra.
  ExpectedDevmode(const ModelCaps& caps) {
    PutText(b, 0, caps.ModelName);
    Put16(b, 64, 0x401);
    Put16(b, 66, 0x3092);
    Put16(b, 68, 220);
    Put16(b, 70, 3236);
    Put16(b, 84, 100);   // dmScale
    Put16(b, 92, 2);     // dmColor
    Put16(b, 98, 1);     // dmTTOption
    // The private part starts right after the 220 public bytes, with the signature first.
    std::memcpy(b.data() + 220, kSignature, 26);
    Put32(b, 252, 0x10000);
    // Offset 340 is the build number that later tests read back as BuildNumber 518; the plug-in
    // generation writes 219 here instead.
    Put16(b, 340, 518);
    Put16(b, 342, 1);
    Put16(b, 344, 0x1234);
    b[346] = 1;
    // Four 32-bit values 50, 60, 70 and 80 at 476, 480, 484 and 488, ending just before the
    // settings block at 492.
    for (int i = 0; i < 4; ++i) Put32(b, 476 + 4 * i, static_cast<std::uint32_t>(50 + 10 * i));
    // The settings block is the raw bytes of the model's Defaults, 2936 of them from 492 to 3427,
    // so the tests write their expected settings relative to 492.
    std::memcpy(b.data() + 492, &caps.Defaults, 2936);
    // The drum count and colour pattern from the model's info sit right after the two resolution
    // words at 3428 and 3430; the last 20 bytes stay zero.
    b[3432] = caps.Info.DrumCount;
    b[3433] = caps.Info.DrumColorPattern;
    b[3434] = 5;
    b[3435] = 7;
  }
};

// The size check is fatal, so a DEVMODE of the wrong size stops the comparison before any byte is
// read; after that, at most 12 differing bytes are reported so a shifted layout does not flood the
// log.
void ExpectSameBytes(const std::vector<BYTE>& want, const void* got, std::size_t n) {
  const auto* g = static_cast<const BYTE*>(got);
  ASSERT_EQ(want.size(), n);
  int reported = 0;
  for (std::size_t i = 0; i < n && reported < 12; ++i) {
    if (want[i] != g[i]) {
      ADD_FAILURE() << "byte " << i << ": want " << int(want[i]) << " got " << int(g[i]);
      ++reported;
    }
  }
}

class DevmodeTest : public ::testing::Test {
 protected:
  // Every DevmodeTest needs the test printer that Printer opens and that SetValue writes to.
  void SetUp() override { AddTestPrinter(); }
  // Clears all spooler state, including printers and printer data, so the next test starts empty.
  void TearDown() override { plat::spooler::Reset(); }
};

TEST_F(DevmodeTest, DefaultDevmodeOfATwoDrumModel) {
  // A two-drum model whose default paper is A3 in landscape, as the expected bytes below show.
  CapsPtr caps = MakeModel(2);
  // The stored preview path is expected to come back as text inside the settings, at 492 + 2102;
  // this only works because the DEVMODE is built with the printer handle, which the next test does
  // not pass.
  SetValue(u"Preview EXE", TextBytes(u"C:\\preview\\pv.exe"), REG_SZ);
  Printer p;
  DevmodePtr pd(BuildDefaultDevmode(p.h, *caps));
  ASSERT_TRUE(pd);

  ExpectedDevmode e(*caps);
  // 0x1000 is DM_DUPLEX, which this model adds to the fields every model announces.
  Put32(e.b, 72, 0x16F0F | 0x1000);  // duplex offered
  Put16(e.b, 76, 2);                 // landscape
  Put16(e.b, 78, 8);                 // A3
  // Offset 86 is dmCopies.
  Put16(e.b, 80, 4200);
  Put16(e.b, 82, 2970);
  Put16(e.b, 86, 3);
  Put16(e.b, 88, 257);               // DMBIN id of bin 1
  Put16(e.b, 90, 600);               // 300 x 600 announced as 600 x 600
  Put16(e.b, 96, 600);
  PutText(e.b, 102, u"A3");
  // The settings keep the free width at +1340 and the length at +1344, here 2970 and 4200, the
  // same values as the public width at 82 and length at 80.
  Put32(e.b, 492 + 1340, 2970);
  Put32(e.b, 492 + 1344, 4200);
  // The output paper in the settings is 2100 by 2970 and is stored separately from the printed
  // paper.
  Put32(e.b, 492 + 8, 2100);         // output paper 1
  Put32(e.b, 492 + 12, 2970);
  PutText(e.b, 492 + 2102, u"C:\\preview\\pv.exe");
  // The words at 3428 and 3430 keep the device's real 300 x 600 pair, while 90 and 96 hold the
  // pair announced to applications.
  Put16(e.b, 3428, 300);             // as stored
  Put16(e.b, 3430, 600);
  ExpectSameBytes(e.b, pd.get(), sizeof(PrivateDevmode));
}

TEST_F(DevmodeTest, DefaultDevmodeOfAOneDrumModelWithFreePaper) {
  // A one-drum model built without a printer handle, so no printer data such as the preview path
  // can be read.
  CapsPtr caps = MakeModel(1);
  DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
  ASSERT_TRUE(pd);

  ExpectedDevmode e(*caps);
  Put32(e.b, 72, 0x16F0F);
  Put16(e.b, 76, 1);
  // 256 is DMPAPER_USER, the free paper; the form name at 102 becomes "Free size".
  Put16(e.b, 78, 256);
  Put16(e.b, 80, 1481);  // (148051 + 50) / 100
  Put16(e.b, 82, 1000);  // (100049 + 50) / 100
  Put16(e.b, 86, 5);     // low 16 bits of 0x10005
  Put16(e.b, 88, 7);
  // This model's default resolution is 300 x 300, so the announced pair and the stored pair agree.
  Put16(e.b, 90, 300);
  Put16(e.b, 96, 300);
  PutText(e.b, 102, u"Free size");
  Put32(e.b, 492 + 1340, 1000);
  Put32(e.b, 492 + 1344, 1481);
  Put16(e.b, 3428, 300);
  Put16(e.b, 3430, 300);
  ExpectSameBytes(e.b, pd.get(), sizeof(PrivateDevmode));
}

// Each case changes only the default resolution entry, index 1, on a new model. The announced pair
// is not always the stored one: 300 x 600 is announced as 600 x 600, but 300 x 400 as 300 x 300,
// and 400 x 300 stays as it is. XResolution and YResolution in the header keep the raw pair in
// every case.
TEST_F(DevmodeTest, ResolutionPairsAnnouncedToApplications) {
  struct Case {
    std::int32_t x, y;
    SHORT quality, yres;
  } cases[] = {{300, 600, 600, 600}, {300, 400, 300, 300}, {600, 600, 600, 600}, {400, 300, 400, 300}};
  for (const Case& c : cases) {
    CapsPtr caps = MakeModel(2);
    caps->Resolutions[1].X = c.x;
    caps->Resolutions[1].Y = c.y;
    DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
    EXPECT_EQ(pd->Public.dmPrintQuality, c.quality) << c.x << "x" << c.y;
    EXPECT_EQ(pd->Public.dmYResolution, c.yres) << c.x << "x" << c.y;
    EXPECT_EQ(pd->XResolution, c.x);
    EXPECT_EQ(pd->YResolution, c.y);
  }
}

TEST_F(DevmodeTest, LongNamesAreCutAndTerminatedInThePublicPart) {
  CapsPtr caps = MakeModel(2);
  // The model name is replaced with 40 characters, more than the 32-character dmDeviceName can
  // hold with its terminator.
  GlobalFree(caps->ModelName);
  caps->ModelName = DuplicateText(std::u16string(40, u'M'));
  // The name entry found under 2 feeds dmFormName, as the check below shows; its first 255
  // characters are all set to 'F'.
  for (int i = 0; i < 255; ++i) NameListFind(caps->Names, 2)->Text[i] = u'F';
  DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
  // Both fields keep 31 characters and end on a terminator in their 32nd slot.
  EXPECT_EQ(FieldText(pd->Public.dmDeviceName), std::u16string(31, u'M'));
  EXPECT_EQ(FieldText(pd->Public.dmFormName), std::u16string(31, u'F'));
}

// Validation repairs and rewrites fields, so a freshly built DEVMODE must already satisfy every
// rule it checks; any byte it changed would show a mismatch between builder and validator.
TEST_F(DevmodeTest, ValidatingTheBuiltDevmodeChangesNothing) {
  CapsPtr caps = MakeModel(2);
  DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
  std::vector<BYTE> before = Bytes(pd.get(), sizeof(PrivateDevmode));
  ASSERT_TRUE(ValidateDevmode(nullptr, &pd->Public, *caps));
  ExpectSameBytes(before, pd.get(), sizeof(PrivateDevmode));
}

// Each case edits a fresh default DEVMODE of a two-drum model, validates it and checks the repair.
// Some checks read caps.Defaults too, because validation writes free paper and page-record values
// back into the model's defaults. In this model the first paper is 2100 x 2970 and paper index 4
// is a custom paper with id 300.
TEST_F(DevmodeTest, ValidationCases) {
  struct Case {
    const char* name;
    std::function<void(PrivateDevmode&)> edit;
    std::function<void(const PrivateDevmode&, const ModelCaps&)> check;
  } cases[] = {
      {"paper by id",
       [](PrivateDevmode& d) { d.Public.dmPaperSize = 9; },
       [](const PrivateDevmode& d, const ModelCaps&) {
         // Id 9 matches the first paper, index 0, and both the settings and the public size take
         // its 2100 x 2970.
         EXPECT_EQ(d.Settings.PaperIndex, 0);
         EXPECT_EQ(d.Settings.PaperWidth, 2100);
         EXPECT_EQ(d.Settings.PaperLength, 2970);
         EXPECT_EQ(d.Public.dmPaperWidth, 2100);
         EXPECT_EQ(d.Public.dmPaperLength, 2970);
       }},
      {"a master selection beyond 2 takes the defaults'",
       [](PrivateDevmode& d) {
         // ColorMode 2 with a master selection of 3 is outside the range, so Seihan takes the
         // value from the defaults.
         d.Settings.ColorMode = 2;
         d.Settings.Seihan = 3;
       },
       [](const PrivateDevmode& d, const ModelCaps& caps) { EXPECT_EQ(d.Settings.Seihan, caps.Defaults.Seihan); }},
      {"unknown id takes the first paper",
       [](PrivateDevmode& d) { d.Public.dmPaperSize = 77; },
       [](const PrivateDevmode& d, const ModelCaps&) {
         // Id 77 matches nothing, and the lookup falls back to the first paper.
         EXPECT_EQ(d.Settings.PaperIndex, 0);
         EXPECT_EQ(d.Public.dmPaperWidth, 2100);
       }},
      {"size 0 matching a paper takes its id",
       [](PrivateDevmode& d) {
         // With dmPaperSize 0 the paper is looked up by size: 2159 x 2794 is the custom paper,
         // whose id 300 goes into dmPaperSize, and the free width is the size times 100, 215900.
         d.Public.dmPaperSize = 0;
         d.Public.dmPaperWidth = 2159;
         d.Public.dmPaperLength = 2794;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.Settings.PaperIndex, 4);  // the custom paper
         EXPECT_EQ(d.Public.dmPaperSize, 300);
         EXPECT_EQ(d.Settings.FreeWidth, 215900);
         EXPECT_EQ(d.Settings.PaperWidth, 2159);
       }},
      {"free size matching nothing is the free paper",
       [](PrivateDevmode& d) {
         // A free size that matches no paper selects the free paper, index 3, keeps the requested
         // size and also stores it times 100 in the model's defaults, 1234 becoming 123400.
         d.Public.dmPaperSize = 256;
         d.Public.dmPaperWidth = 1234;
         d.Public.dmPaperLength = 2345;
       },
       [](const PrivateDevmode& d, const ModelCaps& caps) {
         EXPECT_EQ(d.Settings.PaperIndex, 3);
         EXPECT_EQ(d.Public.dmPaperSize, 256);
         EXPECT_EQ(d.Settings.PaperWidth, 1234);
         EXPECT_EQ(d.Settings.PaperLength, 2345);
         EXPECT_EQ(caps.Defaults.FreeWidth, 123400);
         EXPECT_EQ(caps.Defaults.FreeLength, 234500);
       }},
      {"no paper size field: by size only",
       [](PrivateDevmode& d) {
         // Without DM_PAPERSIZE in dmFields the id is ignored and only the size counts;
         // dmPaperSize is left as it was, even though it is not the id of the paper found.
         d.Public.dmFields &= ~DM_PAPERSIZE;
         d.Public.dmPaperSize = 8;
         d.Public.dmPaperWidth = 2100;
         d.Public.dmPaperLength = 2970;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.Settings.PaperIndex, 0);
         EXPECT_EQ(d.Settings.PaperWidth, 2100);
         EXPECT_EQ(d.Settings.FreeLength, 297000);
         EXPECT_EQ(d.Public.dmPaperSize, 8);  // untouched
       }},
      {"bin 256 is index 1",
       [](PrivateDevmode& d) { d.Public.dmDefaultSource = 256; },
       [](const PrivateDevmode& d, const ModelCaps&) { EXPECT_EQ(d.Settings.BinIndex, 1); }},
      {"bin below 256 is index 0",
       [](PrivateDevmode& d) { d.Public.dmDefaultSource = 7; },
       [](const PrivateDevmode& d, const ModelCaps&) { EXPECT_EQ(d.Settings.BinIndex, 0); }},
      {"bin index beyond the list takes the default",
       [](PrivateDevmode& d) { d.Public.dmDefaultSource = 300; },
       [](const PrivateDevmode& d, const ModelCaps&) { EXPECT_EQ(d.Settings.BinIndex, 1); }},
      {"indices beyond their lists take the defaults",
       [](PrivateDevmode& d) {
         // Each index is past its list: speed 9, density 200 and 2, resolution 5 and output paper
         // 7 fall back to the defaults 1, 1, 0, 1 and 0. As the bin cases above show,
         // dmDefaultSource 256 and up maps to bin index source minus 256, below 256 to index 0,
         // and an index past the list to the default.
         d.Settings.SpeedIndex = 9;
         d.Settings.Density1 = 200;
         d.Settings.Density2 = 2;
         d.Settings.ResolutionIndex = 5;
         d.Settings.OutputPaperIndex = 7;
         d.Settings.OutputPaperWidth = 1;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.Settings.SpeedIndex, 1);
         EXPECT_EQ(d.Settings.Density1, 1);
         EXPECT_EQ(d.Settings.Density2, 0);
         EXPECT_EQ(d.Settings.ResolutionIndex, 1);
         EXPECT_EQ(d.Settings.OutputPaperIndex, 0);
       }},
      {"copies and orientation",
       [](PrivateDevmode& d) {
         // Copies are copied into the settings, and orientation 1 (portrait) clears Landscape.
         d.Public.dmCopies = 44;
         d.Public.dmOrientation = 1;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.Settings.Copies, 44);
         EXPECT_EQ(d.Settings.Landscape, 0);
       }},
      {"unavailable drum colours are picked again",
       [](PrivateDevmode& d) {
         // Colour 1063 is not available to this model's drums, so each drum gets a new colour:
         // 1001 for drum 1 and 1004 for drum 2.
         d.Settings.Drum1Color = 1063;
         d.Settings.Drum2Color = 1063;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.Settings.Drum1Color, 1001);
         EXPECT_EQ(d.Settings.Drum2Color, 1004);
       }},
      {"information taken keeps the colours",
       [](PrivateDevmode& d) {
         // With InfoTaken set, the colours came from the device, so validation keeps them even
         // when the model does not list them.
         d.InfoTaken = 1;
         d.Settings.Drum1Color = 1063;
       },
       [](const PrivateDevmode& d, const ModelCaps&) { EXPECT_EQ(d.Settings.Drum1Color, 1063); }},
      {"page record turned by 90 degrees",
       [](PrivateDevmode& d) {
         // A page record turned by 90 degrees swaps its sizes: 2970 by 2100 becomes free width
         // 210000 and length 297000, stored times 100 and landscape. Applying it also clears
         // Duplex, UpLayout and the output paper, switches the public part to the free paper with
         // the record's form name, and writes the same values into the model's defaults.
         d.AppPage.ApplyFlag = 1;
         d.AppPage.Rotation = 90;
         d.AppPage.Size1 = 2970;
         d.AppPage.Size2 = 2100;
         SetFieldText(d.AppPage.FormName, u"Poster");
         d.Settings.Duplex = 1;
         d.Settings.UpLayout = 1;
       },
       [](const PrivateDevmode& d, const ModelCaps& caps) {
         EXPECT_EQ(d.Settings.Landscape, 1);
         EXPECT_EQ(d.Settings.Rotate, 1);
         EXPECT_EQ(d.Settings.FreeWidth, 210000);
         EXPECT_EQ(d.Settings.FreeLength, 297000);
         EXPECT_EQ(d.Settings.FreePaper, 1);
         EXPECT_EQ(d.Settings.AppPageApplied, 1);
         EXPECT_EQ(d.Settings.Duplex, 0);
         EXPECT_EQ(d.Settings.UpLayout, 0);
         EXPECT_EQ(d.Settings.OutputPaperIndex, 0);
         EXPECT_EQ(d.AppPage.Applied, 1);
         EXPECT_EQ(d.Public.dmPaperSize, 256);
         EXPECT_EQ(d.Public.dmOrientation, 2);
         EXPECT_EQ(d.Public.dmPaperWidth, 2100);
         EXPECT_EQ(d.Public.dmPaperLength, 2970);
         EXPECT_EQ(FieldText(d.Public.dmFormName), u"Poster");
         EXPECT_EQ(caps.Defaults.FreeWidth, 210000);
         EXPECT_EQ(caps.Defaults.Landscape, 1);
         EXPECT_EQ(caps.Defaults.AppPageApplied, 1);
       }},
      {"page record with a size out of range is refused",
       [](PrivateDevmode& d) {
         // 50000000 is outside the accepted size range, so the record is not applied and the
         // default free width of 100000 stays.
         d.AppPage.ApplyFlag = 1;
         d.AppPage.Size1 = 50000000;
         d.AppPage.Size2 = 2100;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.AppPage.Applied, 0);
         EXPECT_EQ(d.Settings.FreePaper, 0);
         EXPECT_EQ(d.Settings.FreeWidth, 100000);
       }},
      {"page record not asked for is cleared",
       [](PrivateDevmode& d) {
         // ApplyFlag is left at 0, so the record is cleared: Applied, both sizes and the rotation
         // go to zero, but only the first character of the form name is zeroed, which is why
         // FormName[1] still holds 'Y'.
         d.AppPage.Applied = 1;
         d.AppPage.Size1 = 5;
         d.AppPage.Size2 = 6;
         d.AppPage.Rotation = 90;
         d.AppPage.FormName[0] = u'X';
         d.AppPage.FormName[1] = u'Y';
         d.Settings.AppPageApplied = 1;
       },
       [](const PrivateDevmode& d, const ModelCaps&) {
         EXPECT_EQ(d.AppPage.Applied, 0);
         EXPECT_EQ(d.AppPage.Size1, 0);
         EXPECT_EQ(d.AppPage.Size2, 0);
         EXPECT_EQ(d.AppPage.Rotation, 0);
         EXPECT_EQ(d.AppPage.FormName[0], 0);
         EXPECT_EQ(d.AppPage.FormName[1], u'Y');
         EXPECT_EQ(d.Settings.AppPageApplied, 0);
       }},
  };
  // Each case gets its own model, because validation writes into caps.Defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapsPtr caps = MakeModel(2);
    DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
    c.edit(*pd);
    ASSERT_TRUE(ValidateDevmode(nullptr, &pd->Public, *caps));
    c.check(*pd, *caps);
    // The header is always rewritten.
    EXPECT_EQ(0, std::memcmp(pd->Signature, kSignature, 26));
    // 518 is the classic generation's build number, written again by every validation.
    EXPECT_EQ(pd->BuildNumber, 518);
  }
}

// A one-drum model prints one ink on its drum whatever a DEVMODE asks; a
// two-drum model keeps what was asked.
TEST_F(DevmodeTest, OneDrumModelsTakeOneInkOnTheirDrum) {
  // The same edit, ColorMode 2 with the second ink, is run on both models; the one-drum model is
  // forced back to mode 1 and ink 0.
  for (int drums : {1, 2}) {
    SCOPED_TRACE(drums);
    CapsPtr caps = MakeModel(drums);
    DevmodePtr pd(BuildDefaultDevmode(nullptr, *caps));
    pd->Settings.ColorMode = 2;
    pd->Settings.OneInkIndex = 1;
    ASSERT_TRUE(ValidateDevmode(nullptr, &pd->Public, *caps));
    EXPECT_EQ(pd->Settings.ColorMode, drums == 1 ? 1 : 2);
    EXPECT_EQ(pd->Settings.OneInkIndex, drums == 1 ? 0 : 1);
  }
}

// Rotate and Landscape start at 7, so a value the function leaves alone stays visible. 0 and 180
// keep the order of the sizes, 90 and 270 swap them, and only 90 and 180 set Rotate. 45 leaves
// both flags at 7 but still stores the sizes times 100, and the call still returns true.
TEST_F(DevmodeTest, PageRecordRotations) {
  struct Case {
    std::int32_t rotation;
    std::uint8_t rotate, landscape;
    std::int32_t width, length;
  } cases[] = {{0, 0, 0, 100, 200}, {90, 1, 1, 200, 100}, {180, 1, 0, 100, 200}, {270, 0, 1, 200, 100},
               {45, 7, 7, 100, 200}};
  for (const Case& c : cases) {
    AppPageRecord r{};
    r.ApplyFlag = 1;
    r.Rotation = c.rotation;
    r.Size1 = 100;
    r.Size2 = 200;
    DocSettings s{};
    s.Rotate = s.Landscape = 7;
    EXPECT_TRUE(ApplyAppPageRecord(r, s, nullptr));
    EXPECT_EQ(s.Rotate, c.rotate) << c.rotation;
    EXPECT_EQ(s.Landscape, c.landscape) << c.rotation;
    EXPECT_EQ(s.FreeWidth, c.width * 100) << c.rotation;
    EXPECT_EQ(s.FreeLength, c.length * 100) << c.rotation;
  }
}

// A DEVMODE with the right public size but a private part of 100 bytes, not 3236, is not this
// driver's: validation returns false, FillPrivateHeader returns 0, even with null arguments, and
// the 0x5A filler bytes are all still in place.
TEST_F(DevmodeTest, ForeignDevmodesAreLeftAlone) {
  CapsPtr caps = MakeModel(2);
  std::vector<BYTE> buffer(220 + 100, 0x5A);
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
  dm->dmSize = 220;
  dm->dmDriverExtra = 100;
  std::vector<BYTE> before = buffer;
  EXPECT_FALSE(ValidateDevmode(nullptr, dm, *caps));
  EXPECT_EQ(FillPrivateHeader(dm, caps.get()), 0);
  EXPECT_EQ(FillPrivateHeader(nullptr, nullptr), 0);
  EXPECT_EQ(buffer, before);
}

// Each case starts with every option installed, SortKind 2 and all four option values at 1, while
// permanent holds 4, 5, 6 and 8, so a check can tell which side a value came from. A missing
// option takes its value from permanent, and the separator is reset only when the option it
// depends on is missing.
TEST(OptionRules, AgainstPermanent) {
  DocSettings permanent{};
  permanent.SortMode = 4;
  permanent.Staple = 5;
  permanent.TapeSort = 6;
  permanent.Interleaf = 8;
  struct Case {
    const char* name;
    std::function<void(DocSettings&)> setup;
    std::function<void(const DocSettings&)> check;
  } cases[] = {
      {"no sorter: sort and staple from permanent", [](DocSettings& s) { s.SortKind = 0; },
       [](const DocSettings& s) {
         // With no sorter, both sorting and stapling come from permanent.
         EXPECT_EQ(s.SortMode, 4);
         EXPECT_EQ(s.Staple, 5);
       }},
      {"sorter without stapler: staple only", [](DocSettings& s) { s.SortKind = 1; },
       [](const DocSettings& s) {
         // A sorter without a stapler keeps the sort mode but takes the staple value from
         // permanent.
         EXPECT_EQ(s.SortMode, 1);
         EXPECT_EQ(s.Staple, 5);
       }},
      {"sorter with stapler: both kept", [](DocSettings& s) { s.SortKind = 2; },
       [](const DocSettings& s) {
         EXPECT_EQ(s.SortMode, 1);
         EXPECT_EQ(s.Staple, 1);
       }},
      {"no tape sorter", [](DocSettings& s) { s.TapeSorterInstalled = 0; s.ProgramSeparator = 1; },
       [](const DocSettings& s) {
         // Without the tape sorter the tape-sort value comes from permanent, and separator 1 is
         // turned off, while separator 2 belongs to the bin list and stays.
         EXPECT_EQ(s.TapeSort, 6);
         EXPECT_EQ(s.ProgramSeparator, 0);
       }},
      {"no tape sorter keeps the bin-list separator",
       [](DocSettings& s) { s.TapeSorterInstalled = 0; s.ProgramSeparator = 2; },
       [](const DocSettings& s) { EXPECT_EQ(s.ProgramSeparator, 2); }},
      {"tape sorter present", [](DocSettings& s) { s.ProgramSeparator = 1; },
       [](const DocSettings& s) {
         EXPECT_EQ(s.TapeSort, 1);
         EXPECT_EQ(s.ProgramSeparator, 1);
       }},
      {"no hold memory: hold modes become print", [](DocSettings& s) { s.HoldMemoryInstalled = 0; s.OutputMode = 2; },
       [](const DocSettings& s) { EXPECT_EQ(s.OutputMode, 0); }},
      {"no hold memory: USB output stays", [](DocSettings& s) { s.HoldMemoryInstalled = 0; s.OutputMode = 3; },
       [](const DocSettings& s) { EXPECT_EQ(s.OutputMode, 3); }},
      {"hold memory present", [](DocSettings& s) { s.OutputMode = 1; },
       [](const DocSettings& s) { EXPECT_EQ(s.OutputMode, 1); }},
      {"no bin list", [](DocSettings& s) { s.BinListInstalled = 0; s.ProgramSeparator = 2; },
       [](const DocSettings& s) {
         // Without the bin list, the interleaf value comes from permanent and separator 2 is
         // turned off.
         EXPECT_EQ(s.Interleaf, 8);
         EXPECT_EQ(s.ProgramSeparator, 0);
       }},
      {"bin list present", [](DocSettings& s) { s.ProgramSeparator = 2; },
       [](const DocSettings& s) {
         EXPECT_EQ(s.Interleaf, 1);
         EXPECT_EQ(s.ProgramSeparator, 2);
       }},
  };
  for (const Case& c : cases) {
    DocSettings s{};
    s.SortKind = 2;
    s.SortMode = s.Staple = s.TapeSort = s.Interleaf = 1;
    s.TapeSorterInstalled = s.HoldMemoryInstalled = s.BinListInstalled = 1;
    c.setup(s);
    // The rules run after setup, on the case's installed flags; the trace is added afterwards and
    // only labels failures in the check.
    ApplyOptionRules(s, permanent);
    SCOPED_TRACE(c.name);
    c.check(s);
  }
}

// ---------------------------------------------------------------------------
// The merge

class MergeTest : public ::testing::Test {
 protected:
  // A fresh two-drum model for each test; Install stores it as printer data.
  CapsPtr caps = MakeModel(2);
  // The DEVMODE written as "DefaultDevmode"; tests can change it and write it back.
  DevmodePtr defaults;

  // A printer holding the model's printer data and "DefaultDevmode"; with
  // printerDevmode also a DEVMODE of its own.
  void Install(const PrivateDevmode* printerDevmode) {
    // The printer must exist before its data is written. StoreCapsAsPrinterData returns 1 on
    // success, and the test stops if it does not. defaults is built without a handle, so it
    // matches what the model alone gives.
    AddTestPrinter(printerDevmode ? Bytes(printerDevmode, sizeof(PrivateDevmode)) : std::vector<BYTE>{});
    ASSERT_EQ(StoreCapsAsPrinterData(caps.get()), 1);
    defaults.reset(BuildDefaultDevmode(nullptr, *caps));
    WriteDefaultDevmode(kPrinter.c_str(), &defaults->Public);
  }
  void TearDown() override { plat::spooler::Reset(); }

  // The printer's own DEVMODE: another copy count and document setting, and
  // different device-level values that the merge must not keep.
  DevmodePtr PrinterDevmode() {
    // Copies 7 and Kimitu 1 are document values that should come through the merge. The sort kind,
    // hold memory, resolution index, ink marks, Lab entry 5, address, XResolution and InfoTaken
    // are device values that the merge replaces with the stored defaults.
    DevmodePtr p(BuildDefaultDevmode(nullptr, *caps));
    p->Public.dmCopies = 7;
    p->Settings.Kimitu = 1;
    SetSortKind(p->Settings, 0);
    p->Settings.HoldMemoryInstalled = 0;
    p->Settings.ResolutionIndex = 0;
    std::memset(p->Settings.InkMarks, 0, kColorIdCount);
    p->Settings.InkMarks[ColorIdIndex(1063)] = 1;
    p->Settings.InkLab.Entry[5] = {9, 9, 9};
    SetFieldText(p->Settings.PrinterAddress, u"9.9.9.9");
    p->XResolution = 999;
    p->InfoTaken = 1;
    return p;
  }

  // A caller's DEVMODE as an application would hand it back.
  DevmodePtr Caller() {
    // Copies 12 and Rotate 1 mark the caller's document values; sort kind 1, no ink information,
    // the single mark on colour 1050 with value 2, Lab entry 7 and the address are device values
    // the merge is expected to replace.
    DevmodePtr c(BuildDefaultDevmode(nullptr, *caps));
    c->Public.dmCopies = 12;
    c->Settings.Rotate = 1;
    SetSortKind(c->Settings, 1);
    c->Settings.InkInformation = 0;
    std::memset(c->Settings.InkMarks, 0, kColorIdCount);
    c->Settings.InkMarks[ColorIdIndex(1050)] = 2;
    c->Settings.InkLab.Entry[7] = {7, 7, 7};
    SetFieldText(c->Settings.PrinterAddress, u"1.2.3.4");
    return c;
  }

  DevmodePtr Merge(const PrivateDevmode* caller) {
    Printer p;
    // Only the caller's public part is passed; the merge finds the private part after it through
    // dmSize. The returned DEVMODE is owned by the DevmodePtr.
    return DevmodePtr(GetMergedDevmode(p.h, caller ? &caller->Public : nullptr));
  }

  void ExpectDeviceLevelOfDefaults(const PrivateDevmode& m, bool ink) {
    EXPECT_EQ(m.Settings.SortKind, 2);
    EXPECT_EQ(m.Settings.SorterInstalled, 1);
    EXPECT_EQ(m.Settings.StaplerInstalled, 1);
    EXPECT_EQ(m.Settings.HoldMemoryInstalled, 1);
    EXPECT_EQ(m.Settings.ResolutionIndex, 1);
    EXPECT_EQ(m.Settings.InkInformation, 1);
    EXPECT_EQ(FieldText(m.Settings.PrinterAddress), u"0.0.0.0");
    EXPECT_EQ(m.XResolution, 300);
    EXPECT_EQ(m.YResolution, 600);
    if (ink) {
      EXPECT_EQ(0, std::memcmp(m.Settings.InkMarks, caps->Defaults.InkMarks, kColorIdCount));
      EXPECT_EQ(0, std::memcmp(&m.Settings.InkLab, &kInkLabDefaults, sizeof(InkLabTable)));
    }
  }
};

// Without a caller, the printer's own DEVMODE supplies the document values, copies 7 and Kimitu 1,
// but its InfoTaken flag and device values are replaced by the defaults.
TEST_F(MergeTest, PrinterLayerOverDefaults) {
  DevmodePtr own = PrinterDevmode();
  Install(own.get());
  DevmodePtr m = Merge(nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Public.dmCopies, 7);
  EXPECT_EQ(m->Settings.Kimitu, 1);
  EXPECT_EQ(m->InfoTaken, 0);
  ExpectDeviceLevelOfDefaults(*m, true);
}

// Each case installs the printer with or without its own DEVMODE, edits a caller DEVMODE and
// merges. The caller is taken only if its driver version, private size and device name all pass;
// otherwise the printer's values, copies 7, remain. Its device values never survive, except ink
// data when InfoTaken is set.
TEST_F(MergeTest, CallerDevmodes) {
  struct Case {
    const char* name;
    bool printerLayer;
    std::function<void(PrivateDevmode&)> edit;
    std::function<void(const PrivateDevmode&)> check;
  } cases[] = {
      {"taken whole", true, [](PrivateDevmode&) {},
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Public.dmCopies, 12);
         EXPECT_EQ(m.Settings.Rotate, 1);
         EXPECT_EQ(m.Settings.Kimitu, 0);  // the caller's private part replaced the printer's
       }},
      {"other driver version ignored", true, [](PrivateDevmode& c) { c.Public.dmDriverVersion = 0x3093; },
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Public.dmCopies, 7);
         EXPECT_EQ(m.Settings.Rotate, 0);
         EXPECT_EQ(m.Settings.Kimitu, 1);
       }},
      {"other private size ignored", true, [](PrivateDevmode& c) { c.Public.dmDriverExtra = 3000; },
       [](const PrivateDevmode& m) { EXPECT_EQ(m.Public.dmCopies, 7); }},
      {"empty device name ignored", true, [](PrivateDevmode& c) { c.Public.dmDeviceName[0] = 0; },
       [](const PrivateDevmode& m) { EXPECT_EQ(m.Public.dmCopies, 7); }},
      {"copies 0 become 1", true, [](PrivateDevmode& c) { c.Public.dmCopies = 0; },
       [](const PrivateDevmode& m) { EXPECT_EQ(m.Public.dmCopies, 1); }},
      {"negative copies become 1", true, [](PrivateDevmode& c) { c.Public.dmCopies = -5; },
       [](const PrivateDevmode& m) { EXPECT_EQ(m.Public.dmCopies, 1); }},
      {"partial paper keeps the merged paper", true,
       [](PrivateDevmode& c) {
         c.Public.dmPaperSize = 0;
         c.Public.dmPaperWidth = 1000;
         c.Public.dmPaperLength = 0;
         c.Public.dmOrientation = 1;
       },
       [](const PrivateDevmode& m) {
         // Width 1000 with length 0 is not a whole size, so the merged paper stays A3 landscape:
         // id 8, 2970 by 4200, orientation 2, and the caller's orientation 1 is dropped with it.
         EXPECT_EQ(m.Public.dmPaperSize, 8);
         EXPECT_EQ(m.Public.dmPaperWidth, 2970);
         EXPECT_EQ(m.Public.dmPaperLength, 4200);
         EXPECT_EQ(m.Public.dmOrientation, 2);
       }},
      {"a whole size is taken with its orientation", true,
       [](PrivateDevmode& c) {
         c.Public.dmPaperSize = 0;
         c.Public.dmPaperWidth = 1000;
         c.Public.dmPaperLength = 1500;
         c.Public.dmOrientation = 1;
       },
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Public.dmPaperSize, 0);
         EXPECT_EQ(m.Public.dmPaperWidth, 1000);
         EXPECT_EQ(m.Public.dmPaperLength, 1500);
         EXPECT_EQ(m.Public.dmOrientation, 1);
       }},
      {"collate needs DM_COLLATE in the merged fields", true,
       [](PrivateDevmode& c) {
         // The caller sets DM_COLLATE, but dmCollate is taken only when the merged fields from the
         // printer layer have it.
         c.Public.dmCollate = 1;
         c.Public.dmFields |= DM_COLLATE;
       },
       [](const PrivateDevmode& m) { EXPECT_EQ(m.Public.dmCollate, 0); }},
      {"scale and source copied", true,
       [](PrivateDevmode& c) {
         c.Public.dmScale = 50;
         c.Public.dmDefaultSource = 7;
       },
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Public.dmScale, 50);
         EXPECT_EQ(m.Public.dmDefaultSource, 7);
       }},
      {"device-level values come from the defaults", true, [](PrivateDevmode&) {},
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Settings.SortKind, 2);
         EXPECT_EQ(m.Settings.InkInformation, 1);
         EXPECT_EQ(FieldText(m.Settings.PrinterAddress), u"0.0.0.0");
         EXPECT_EQ(m.Settings.InkMarks[ColorIdIndex(1050)], 0);
         EXPECT_EQ(m.Settings.InkLab.Entry[7].L, kInkLabDefaults.Entry[7].L);
       }},
      {"information taken keeps the caller's inks only", true, [](PrivateDevmode& c) { c.InfoTaken = 1; },
       [](const PrivateDevmode& m) {
         // InfoTaken keeps the caller's ink marks and Lab table, including the zero for colour
         // 1001 that the defaults set to 1, but sort kind and address still come from the
         // defaults.
         EXPECT_EQ(m.InfoTaken, 1);
         EXPECT_EQ(m.Settings.InkMarks[ColorIdIndex(1050)], 2);
         EXPECT_EQ(m.Settings.InkMarks[ColorIdIndex(1001)], 0);
         EXPECT_EQ(m.Settings.InkLab.Entry[7].L, 7);
         EXPECT_EQ(m.Settings.SortKind, 2);
         EXPECT_EQ(FieldText(m.Settings.PrinterAddress), u"0.0.0.0");
       }},
      {"printer layer absent: device-level values still restored", false, [](PrivateDevmode&) {},
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Public.dmCopies, 12);
         EXPECT_EQ(m.Settings.SortKind, 2);
         EXPECT_EQ(m.Settings.SorterInstalled, 1);
         EXPECT_EQ(m.Settings.StaplerInstalled, 1);
         EXPECT_EQ(m.Settings.InkInformation, 1);
         EXPECT_EQ(FieldText(m.Settings.PrinterAddress), u"0.0.0.0");
         EXPECT_EQ(m.Settings.InkMarks[ColorIdIndex(1001)], 1);
       }},
      {"indices beyond the lists take the defaults", true,
       [](PrivateDevmode& c) {
         // Indices past their lists in the caller fall back to the model's defaults: paper 1 (A3),
         // speed 1, bin 1, density 0, output paper 0.
         c.Settings.PaperIndex = 99;
         c.Settings.SpeedIndex = 50;
         c.Settings.BinIndex = 9;
         c.Settings.Density2 = 3;
         c.Settings.OutputPaperIndex = 9;
       },
       [](const PrivateDevmode& m) {
         EXPECT_EQ(m.Settings.PaperIndex, 1);
         EXPECT_EQ(m.Settings.SpeedIndex, 1);
         EXPECT_EQ(m.Settings.BinIndex, 1);
         EXPECT_EQ(m.Settings.Density2, 0);
         EXPECT_EQ(m.Settings.OutputPaperIndex, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevmodePtr own = PrinterDevmode();
    Install(c.printerLayer ? own.get() : nullptr);
    DevmodePtr caller = Caller();
    c.edit(*caller);
    DevmodePtr m = Merge(caller.get());
    ASSERT_TRUE(m);
    c.check(*m);
    // The merge must have closed every spooler handle it opened, whichever path it took.
    EXPECT_EQ(plat::spooler::OpenHandleCount(), 0u);
  }
}

// When the printer's DEVMODE has DM_COLLATE in its fields, the caller's collate value of 1 is
// taken.
TEST_F(MergeTest, CollateFollowsTheMergedFields) {
  DevmodePtr own = PrinterDevmode();
  own->Public.dmFields |= DM_COLLATE;
  Install(own.get());
  DevmodePtr caller = Caller();
  caller->Public.dmCollate = 1;
  DevmodePtr m = Merge(caller.get());
  EXPECT_EQ(m->Public.dmCollate, 1);
}

TEST_F(MergeTest, WithoutDefaultDevmodeThereIsNothing) {
  AddTestPrinter();
  // Without a stored "DefaultDevmode" the merge has no base and returns null.
  EXPECT_EQ(Merge(nullptr), nullptr);
  // A stored value that is not our DEVMODE is refused too.
  SetValue(u"DefaultDevmode", std::vector<BYTE>(300, 0));
  EXPECT_EQ(Merge(nullptr), nullptr);
}

// Indices that the stored default DEVMODE itself holds beyond the lists take
// the printer's "Defaults" values, not 0.
TEST_F(MergeTest, DamagedDefaultIndicesTakeThePrintersDefaults) {
  // The stored defaults are damaged after Install and written again, so the merge reads the bad
  // indices from the stored base and must replace them with the model's defaults.
  Install(nullptr);
  defaults->Settings.PaperIndex = 200;
  defaults->Settings.SpeedIndex = 9;
  defaults->Settings.Density1 = 7;
  defaults->Settings.BinIndex = 5;
  WriteDefaultDevmode(kPrinter.c_str(), &defaults->Public);
  DevmodePtr m = Merge(nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Settings.PaperIndex, caps->Defaults.PaperIndex);
  EXPECT_EQ(m->Settings.SpeedIndex, caps->Defaults.SpeedIndex);
  EXPECT_EQ(m->Settings.Density1, caps->Defaults.Density1);
  EXPECT_EQ(m->Settings.BinIndex, caps->Defaults.BinIndex);
}

// Kind bytes beyond their range (a master selection of 3 would send no drum
// page) take the printer's "Defaults" values, whether the caller's DEVMODE or
// the stored one holds them.
TEST_F(MergeTest, KindsOutOfRangeTakeThePrintersDefaults) {
  // Each field is given through a pointer to member, so one loop runs each out-of-range value
  // first through the caller's DEVMODE and then through the stored default. The stored default is
  // written back right after each merge, so later cases start clean. ColorMode 0 and 3 are both
  // rejected, so its range is 1 to 2.
  struct Case {
    const char* name;
    std::uint8_t DocSettings::*field;
    std::uint8_t value;
  } cases[] = {
      {"master selection 3", &DocSettings::Seihan, 3},
      {"master selection 255", &DocSettings::Seihan, 255},
      {"colour mode 0", &DocSettings::ColorMode, 0},
      {"colour mode 3", &DocSettings::ColorMode, 3},
      {"output mode 5", &DocSettings::OutputMode, 5},
      {"separation kind 4", &DocSettings::SeparationKind, 4},
      {"duplex 3", &DocSettings::Duplex, 200},
  };
  Install(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDevmode caller = *defaults;
    caller.Settings.*c.field = c.value;
    DevmodePtr fromCaller = Merge(&caller);
    ASSERT_TRUE(fromCaller);
    EXPECT_EQ(fromCaller->Settings.*c.field, caps->Defaults.*c.field);

    PrivateDevmode stored = *defaults;
    stored.Settings.*c.field = c.value;
    WriteDefaultDevmode(kPrinter.c_str(), &stored.Public);
    DevmodePtr fromStored = Merge(nullptr);
    WriteDefaultDevmode(kPrinter.c_str(), &defaults->Public);
    ASSERT_TRUE(fromStored);
    EXPECT_EQ(fromStored->Settings.*c.field, caps->Defaults.*c.field);
  }
  // When the reference settings are out of range too, the field takes the first value of its
  // range; ColorMode 9 with reference 7 becomes 1.
  DocSettings s{};
  DocSettings damaged{};
  s.ColorMode = 9;
  damaged.ColorMode = 7;
  ReplaceKindsOutOfRange(s, damaged);
  EXPECT_EQ(s.ColorMode, 1) << "damaged defaults give the first value of the range";
}

TEST_F(MergeTest, OptionRulesRunAgainstPermanentOrZero) {
  // The model's defaults, which Install stores and which also serve as "Permanent", have no sorter
  // and sort and staple values of 1; the caller asks for 3 for both without a sorter.
  SetSortKind(caps->Defaults, 0);
  caps->Defaults.SortMode = 1;
  caps->Defaults.Staple = 1;
  Install(nullptr);
  DevmodePtr caller = Caller();
  SetSortKind(caller->Settings, 0);
  caller->Settings.SortMode = 3;
  caller->Settings.Staple = 3;

  DevmodePtr m = Merge(caller.get());
  EXPECT_EQ(m->Settings.SortMode, 1);  // "Permanent" is the model's defaults
  EXPECT_EQ(m->Settings.Staple, 1);

  // With "Permanent" deleted, the option rules run against zero settings, so both values become 0.
  ASSERT_EQ(DeletePrinterDataW(Printer().h, u"Permanent"), ERROR_SUCCESS);
  m = Merge(caller.get());
  EXPECT_EQ(m->Settings.SortMode, 0);
  EXPECT_EQ(m->Settings.Staple, 0);
}

// ---------------------------------------------------------------------------

std::vector<BYTE> MakeDevmode(WORD size, WORD extra, BYTE fill) {
  // Builds a bare DEVMODE of size plus extra bytes, all set to fill, with the sum taken in size_t.
  // The driver version 0x1000 + fill shows which buffer a header came from, for example 0x1022 for
  // fill 0x22.
  std::vector<BYTE> b(std::size_t{size} + extra, fill);
  auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
  dm->dmSize = size;
  dm->dmDriverExtra = extra;
  dm->dmSpecVersion = 0x401;
  dm->dmDriverVersion = static_cast<WORD>(0x1000 + fill);
  return b;
}

TEST(DevmodeCopy, SpecVersionBySize) {
  // The sizes 188, 212 and 220 are the DEVMODEW sizes of spec versions 0x320, 0x400 and 0x401; any
  // other size keeps its own version, including 0, and a null DEVMODE gives 0.
  EXPECT_EQ(SpecVersionForSize(nullptr), 0);
  struct Case {
    WORD size, own, want;
  } cases[] = {{188, 0x999, 0x320}, {212, 0x999, 0x400}, {220, 0x999, 0x401}, {200, 0x777, 0x777}, {200, 0, 0}};
  for (const Case& c : cases) {
    std::vector<BYTE> b = MakeDevmode(c.size, 0, 0);
    reinterpret_cast<DEVMODEW*>(b.data())->dmSpecVersion = c.own;
    EXPECT_EQ(SpecVersionForSize(reinterpret_cast<DEVMODEW*>(b.data())), c.want) << c.size;
  }
}

// The target keeps its own shape: 188 public bytes and 100 private bytes, with its driver version
// and a spec version taken from its size. Bytes 0 to 187 come from the start of the source, and
// the private part from the source's byte 220 on. The result is the target's total size, 288, and
// -1 for a null or a size with no spec version.
TEST(DevmodeCopy, CommonBytesWithTheTargetsShapeKept) {
  std::vector<BYTE> src = MakeDevmode(220, 3236, 0x11);
  std::vector<BYTE> dst = MakeDevmode(188, 100, 0x22);
  auto* s = reinterpret_cast<DEVMODEW*>(src.data());
  auto* t = reinterpret_cast<DEVMODEW*>(dst.data());
  EXPECT_EQ(CopyDevmode(s, t), 188 + 100);
  EXPECT_EQ(t->dmSize, 188);
  EXPECT_EQ(t->dmDriverExtra, 100);
  EXPECT_EQ(t->dmDriverVersion, 0x1022);
  EXPECT_EQ(t->dmSpecVersion, 0x320);
  EXPECT_EQ(dst[0], 0x11);
  EXPECT_EQ(dst[187], 0x11);
  EXPECT_EQ(dst[188], 0x11);  // private part from the source's byte 220
  EXPECT_EQ(dst[287], 0x11);

  EXPECT_EQ(CopyDevmode(nullptr, t), -1);
  EXPECT_EQ(CopyDevmode(s, nullptr), -1);
  std::vector<BYTE> odd = MakeDevmode(200, 0, 0);
  reinterpret_cast<DEVMODEW*>(odd.data())->dmSpecVersion = 0;
  EXPECT_EQ(CopyDevmode(s, reinterpret_cast<DEVMODEW*>(odd.data())), -1);
}

// With no input DEVMODE, the whole 3456-byte source is copied, and one byte less of room gives 0.
// With a smaller input, the output takes the input's 188 + 100 shape and header and nothing is
// written past byte 287; 200 bytes of room is too little. When the shapes are equal, the source's
// header is copied.
TEST(DevmodeCopy, OutputShapedLikeTheSmallerOfSourceAndInput) {
  std::vector<BYTE> src = MakeDevmode(220, 3236, 0x11);
  auto* s = reinterpret_cast<DEVMODEW*>(src.data());
  {
    std::vector<BYTE> out(3456, 0);
    EXPECT_EQ(CopyDevmodeOut(s, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), out.size()), 1);
    EXPECT_EQ(out, src);
    EXPECT_EQ(CopyDevmodeOut(s, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 3455), 0);
  }
  {
    std::vector<BYTE> in = MakeDevmode(188, 100, 0x33);
    std::vector<BYTE> out(3456, 0);
    auto* o = reinterpret_cast<DEVMODEW*>(out.data());
    EXPECT_EQ(CopyDevmodeOut(s, reinterpret_cast<DEVMODEW*>(in.data()), o, out.size()), 1);
    EXPECT_EQ(o->dmSize, 188);
    EXPECT_EQ(o->dmSpecVersion, 0x320);
    EXPECT_EQ(o->dmDriverExtra, 100);
    EXPECT_EQ(o->dmDriverVersion, 0x1033);
    EXPECT_EQ(out[288], 0);  // nothing beyond the shape
    EXPECT_EQ(CopyDevmodeOut(s, reinterpret_cast<DEVMODEW*>(in.data()), o, 200), 0);
  }
  {
    std::vector<BYTE> in = MakeDevmode(220, 3236, 0x44);  // a tie takes the source
    std::vector<BYTE> out(3456, 0);
    auto* o = reinterpret_cast<DEVMODEW*>(out.data());
    EXPECT_EQ(CopyDevmodeOut(s, reinterpret_cast<DEVMODEW*>(in.data()), o, out.size()), 1);
    EXPECT_EQ(o->dmDriverVersion, 0x1011);
  }
}

// By id, the result is the 0-based index, 0 on a miss, so a miss lands on the first paper: id 8 is
// index 1, the custom id 300 is index 4. By size, the result is 1-based with 0 meaning no match,
// and the order matters: 2970 x 2100 does not match the 2100 x 2970 paper. A count of 4 leaves the
// custom paper out.
TEST(PaperLookup, ByIdAndBySize) {
  CapsPtr caps = MakeModel(2);
  const PaperEntry* p = caps->Papers;
  EXPECT_EQ(FindPaperById(p, 5, 8), 1u);
  EXPECT_EQ(FindPaperById(p, 5, 300), 4u);
  EXPECT_EQ(FindPaperById(p, 5, 42), 0u);
  EXPECT_EQ(FindPaperById(p, 4, 300), 0u);  // beyond the count
  EXPECT_EQ(FindPaperById(nullptr, 5, 8), 0u);
  EXPECT_EQ(FindPaperBySize(p, 5, 2100, 2970), 1u);  // 1-based
  EXPECT_EQ(FindPaperBySize(p, 5, 2159, 2794), 5u);
  EXPECT_EQ(FindPaperBySize(p, 5, 2970, 2100), 0u);
  EXPECT_EQ(FindPaperBySize(p, 5, 30000000, 2100), 0u);
}

// Form indices are 1-based: 9 is the first paper, 8 the second, 300 the fifth; 0 means not found,
// also for a null list or a paper past the count.
TEST(PaperLookup, ByFormIndexIsOneBased) {
  CapsPtr caps = MakeModel(2);
  const PaperEntry* p = caps->Papers;
  EXPECT_EQ(FindPaperByFormIndex(p, 5, 9), 1u);
  EXPECT_EQ(FindPaperByFormIndex(p, 5, 8), 2u);
  EXPECT_EQ(FindPaperByFormIndex(p, 5, 300), 5u);
  EXPECT_EQ(FindPaperByFormIndex(p, 4, 300), 0u);  // beyond the count
  EXPECT_EQ(FindPaperByFormIndex(p, 5, 42), 0u);
  EXPECT_EQ(FindPaperByFormIndex(nullptr, 5, 8), 0u);
}

// The plug-in generation's DEVMODE differs from the classic one only in the
// driver version and the build number; validation finds the same paper.
TEST_F(DevmodeTest, PluginGenerationDevmode) {
  CapsPtr caps = MakeModel(2);
  Printer p;
  DevmodePtr classic(BuildDefaultDevmode(p.h, *caps));
  DevmodePtr plugin(BuildDefaultDevmode(p.h, *caps, Generation::Plugin));
  ASSERT_TRUE(classic && plugin);
  const auto* c = reinterpret_cast<const BYTE*>(classic.get());
  const auto* g = reinterpret_cast<const BYTE*>(plugin.get());
  EXPECT_EQ(U16(g, 66), 0x3093);
  EXPECT_EQ(U16(g, 340), 219);
  EXPECT_EQ(U16(c, 66), 0x3092);
  EXPECT_EQ(U16(c, 340), 518);
  for (std::size_t i = 0; i < sizeof(PrivateDevmode); ++i) {
    if (i == 66 || i == 67 || i == 340 || i == 341) continue;
    ASSERT_EQ(c[i], g[i]) << "byte " << i;
  }
  for (SHORT paper : {SHORT{8}, SHORT{300}, SHORT{42}}) {
    DevmodePtr a(BuildDefaultDevmode(p.h, *caps));
    DevmodePtr b(BuildDefaultDevmode(p.h, *caps, Generation::Plugin));
    a->Public.dmPaperSize = b->Public.dmPaperSize = paper;
    ASSERT_TRUE(ValidateDevmode(p.h, &a->Public, *caps));
    ASSERT_TRUE(ValidateDevmode(p.h, &b->Public, *caps, Generation::Plugin));
    EXPECT_EQ(a->Settings.PaperIndex, b->Settings.PaperIndex) << paper;
    EXPECT_EQ(b->BuildNumber, 219) << "validation keeps the plug-in's build number";
  }
  // A paper without an id is announced as a free size.
  caps->Papers[caps->Defaults.PaperIndex].PaperId = 0;
  DevmodePtr zero(BuildDefaultDevmode(p.h, *caps, Generation::Plugin));
  EXPECT_EQ(zero->Public.dmPaperSize, 256);
  DevmodePtr classicZero(BuildDefaultDevmode(p.h, *caps));
  EXPECT_EQ(classicZero->Public.dmPaperSize, 0) << "the classic DEVMODE keeps its bytes";
}

// Both pointers are odd addresses, so the copy must work byte by byte. With room for 3 characters,
// it copies 'A' and 'B' and a two-byte terminator and touches neither dst[0] nor dst[7].
TEST(WideCopy, BoundedOnBothSidesAndUnaligned) {
  BYTE src[9] = {0, 'A', 0, 'B', 0, 'C', 0, 0, 0};
  BYTE dst[8];
  std::memset(dst, 0x7F, sizeof(dst));
  EXPECT_TRUE(CopyWideString16(dst + 1, 3, src + 1, 4));
  EXPECT_EQ(dst[0], 0x7F);
  EXPECT_EQ(dst[1], 'A');
  EXPECT_EQ(dst[3], 'B');
  EXPECT_EQ(dst[5], 0);
  EXPECT_EQ(dst[6], 0);
  EXPECT_EQ(dst[7], 0x7F);
  BYTE empty[2] = {0, 0};
  // An empty source copies nothing and returns false.
  EXPECT_FALSE(CopyWideString16(dst, 4, empty, 1));
  BYTE unterminated[4] = {'x', 0, 'y', 0};
  // A source of exactly 2 characters with no terminator is still copied, and the terminator is
  // added at bytes 4 and 5.
  EXPECT_TRUE(CopyWideString16(dst, 4, unterminated, 2));
  EXPECT_EQ(dst[4], 0);
  EXPECT_EQ(dst[5], 0);
}

}  // namespace
