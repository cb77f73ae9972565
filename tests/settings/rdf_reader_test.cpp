// The model data file reader against the sample models and damaged copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rdf_fixture.h"
#include "settings/doc_settings.h"
#include "settings/rdf_reader.h"
#include "support/peer.h"
#include "support/run_command.h"

namespace {

using namespace rdftest;

// Offsets where two records differ, for a readable failure.
std::string Differences(const void* want, const void* got, std::size_t n) {
  // Both records are read as raw bytes, so any struct can be compared this way. n must not be
  // larger than either object. For example, byte 3 being 5 in want and 7 in got appends "
  // @3:5!=7".
  const auto* a = static_cast<const BYTE*>(want);
  const auto* b = static_cast<const BYTE*>(got);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // Each mismatching byte adds " @offset:want!=got". Identical records give an empty string, so
    // the failure message stays blank when memcmp passes.
    if (a[i] != b[i]) out += " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "!=" + std::to_string(b[i]);
  }
  return out;
}

// Resolves a name id through the caps' name list and copies the text into a u16string, so
// EXPECT_EQ can compare it with a literal. The tests also compare it with an empty literal.
std::u16string Name(const ModelCaps& caps, unsigned id) { return std::u16string(plat::view(NameListText(caps.Names, id))); }

// ---------------------------------------------------------------------------
// Value scanner

TEST(RdfValueTest, ScansFieldsByFormat) {
  // One scanner case holds the raw value, a format made of two-character directives, the expected
  // return value, and the expected contents of the number and text targets, in target order.
  struct Case {
    const char16_t* value;
    const char* format;
    int result;
    std::vector<int> numbers;
    std::vector<std::u16string> texts;
  };
  // The cases cover blanks and tabs around commas, digits cut short by other characters,
  // saturation at both 32-bit limits, fields the value does not supply, an empty format, and
  // unknown or incomplete directives, which must return -1.
  const Case cases[] = {
      {u"701", "%d", 1, {701}, {}},
      {u"  -45 ,\t+90", "%d%d", 1, {-45, 90}, {}},
      {u"12abc,7", "%d%d", 1, {12, 7}, {}},             // digits end at the first other character
      {u"abc", "%d", 1, {0}, {}},                       // no digits: 0
      {u"99999999999", "%d", 1, {2147483647}, {}},      // saturated, not wrapped
      {u"-99999999999", "%d", 1, {-2147483647 - 1}, {}},
      {u"A4 ,9,2100,2970,MM", "%s%d%d%d%s", 1, {9, 2100, 2970}, {u"A4 ", u"MM"}},
      {u"Letter,1", "%s%d%d%d%s", 1, {1, 0, 0}, {u"Letter", u""}},  // missing fields are zero / empty
      {u"", "%d%d", 1, {0, 0}, {}},
      {u"5", "", 1, {}, {}},
      {u"5", "%x", -1, {}, {}},
      {u"5", "%d%f", -1, {}, {}},
      {u"5", "%", -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::utf8(c.value) + " / " + c.format);
    // The targets start at sentinel values, -7 and "x". The missing-field cases expect 0 or empty,
    // so the scanner must write every target, not just the ones the value supplies.
    std::vector<int> numbers(4, -7);
    std::vector<std::u16string> texts(2, u"x");
    std::vector<RdfTarget> targets;
    std::size_t n = 0;
    std::size_t t = 0;
    // Builds one target per two-character directive. "%s%d%d%d%s" gives text, number, number,
    // number, text, bound to texts[0], numbers[0..2] and texts[1]. The i + 1 bound means a lone
    // "%" makes no target at all.
    for (std::size_t i = 0; i + 1 < std::strlen(c.format); i += 2) {
      if (c.format[i + 1] == 's') {
        targets.push_back({nullptr, &texts[t++]});
      } else {
        targets.push_back({&numbers[n++], nullptr});
      }
    }
    // A return of 1 is success. A return of -1 marks a format the scanner rejects.
    EXPECT_EQ(ScanRdfValue(c.value, c.format, targets), c.result);
    // Outputs are checked only on success, because a rejected format may leave the targets in any
    // state.
    if (c.result != 1) continue;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(numbers[i], c.numbers[i]) << i;
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(texts[i], c.texts[i]) << i;
  }
}

TEST(RdfValueTest, TextFieldsAreCutAt256UnitsAndTargetsMustCoverTheFormat) {
  std::u16string text;
  // The value is 300 'n' units followed by ",4". The text field must be cut to kRdfTextMax units,
  // yet the scan must still resume after the comma and read 4 into the number.
  const std::u16string value = std::u16string(300, u'n') + u",4";
  int number = 0;
  const RdfTarget targets[] = {{nullptr, &text}, {&number, nullptr}};
  ASSERT_EQ(ScanRdfValue(value, "%s%d", targets), 1);
  EXPECT_EQ(text.size(), kRdfTextMax);
  EXPECT_EQ(number, 4);
  // Three directives against a two-entry target array must be refused with -1, not filled past the
  // end.
  EXPECT_EQ(ScanRdfValue(value, "%s%d%d", targets), -1);
}

TEST(RdfValueTest, NextFieldConsumesTheSeparator) {
  std::u16string field;
  // Leading blanks are skipped and the comma is consumed. "  ab,cd" returns 5 (two blanks, "ab",
  // the comma), so the caller can advance by that count straight to "cd".
  EXPECT_EQ(NextRdfField(u"  ab,cd", field), 5u);
  EXPECT_EQ(field, u"ab");
  // A final field with no comma consumes the rest of the input: 2 units here.
  EXPECT_EQ(NextRdfField(u"cd", field), 2u);
  EXPECT_EQ(field, u"cd");
  // Empty input consumes nothing and still clears the field, so a stale value from the previous
  // call does not survive.
  EXPECT_EQ(NextRdfField(u"", field), 0u);
  EXPECT_EQ(field, u"");
}

// ---------------------------------------------------------------------------
// Sample models

class RdfSampleTest : public RdfTest {
 protected:
  // Loads a sample model and checks its scalar part, "Defaults" and
  // "Permanent" (equal in the samples) byte for byte; null when the load fails.
  CapsPtr LoadWhole(const Model& model, const CapsInfo& info, const DocSettings& defaults) {
    // Load sets result to 1 on success. Any other value makes LoadWhole record a failure and
    // return null, and the callers assert on that null.
    int result = 0;
    RdfLoadReport report;
    CapsPtr caps = Load(model, SampleText(model), &result, &report);
    // On failure, the report names the section and key where reading stopped.
    EXPECT_EQ(result, 1) << plat::utf8(report.section) << " / " << plat::utf8(report.key);
    if (result != 1) return nullptr;
    // The byte-for-byte compare also covers padding. The expected records are therefore
    // value-initialised with {} so their padding is zero, and Differences lists every offset that
    // differs.
    EXPECT_EQ(std::memcmp(&info, &caps->Info, sizeof(CapsInfo)), 0) << Differences(&info, &caps->Info, sizeof(CapsInfo));
    EXPECT_EQ(std::memcmp(&defaults, &caps->Defaults, sizeof(DocSettings)), 0)
        << Differences(&defaults, &caps->Defaults, sizeof(DocSettings));
    EXPECT_EQ(std::memcmp(&caps->Defaults, &caps->Permanent, sizeof(DocSettings)), 0);
    return caps;
  }
};

// CapsInfo of the NEVO RP2600 as its file describes it (Windows 7 x64 profile,
// English resources).
CapsInfo TwoDrumInfo() {
  // Value-initialised, so every field not set below, and any padding, is zero, as the memcmp in
  // LoadWhole requires.
  CapsInfo i{};
  i.DocumentPaperCount = 7;
  i.CustomPaperCount = 2;
  i.MaxPaperWidth = 320000;
  i.MaxPaperLength = 435000;
  i.MinPaperWidth = 90000;
  i.MinPaperLength = 148000;
  i.FreeDefaultWidth = 215900;
  i.FreeDefaultLength = 279400;
  i.Margins[0] = 50;
  i.Margins[1] = 50;
  i.Margins[2] = 40;
  i.Margins[3] = 60;
  // Ids 33 and 34 are the two custom paper names, as the sample test checks. Id 35, one past
  // NameCount, is absent.
  i.NameCount = 34;
  i.FirstCustomNameId = 33;
  i.OutputPaperCount = 4;
  i.ResolutionCount = 4;
  i.SpeedCount = 5;
  i.DensityCount = 5;
  i.SortEnable = 1;
  i.StapleEnable = 1;
  i.SortCount = 3;
  i.TapeSortEnable = 1;
  i.HoldMemoryEnable = 1;
  i.HoldMemoryDefaultOnOFF = 1;
  i.HoldMemoryDirectoryEnable = 1;
  i.ProgramPrintEnable = 1;
  i.AishiEnable = 1;
  i.IntervalEnable = 1;
  i.TurboEnable = 1;
  i.KimituEnable = 1;
  i.SpeedListEnable = 1;
  i.DensityListEnable = 1;
  i.ResolutionEnable = 1;
  i.UserPaperResisterEnable = 1;
  i.UserPaperFileEnable = 1;
  i.NinsyoNoMax = 9999;
  // Flags set to 1 in bulk through their addresses. Each flag listed here appears in no other
  // assignment in this function.
  for (std::uint8_t* b : {&i.OutputPaperEnable, &i.PageLayoutEnable, &i.SyuuiYohakuEnable, &i.RotateEnable,
                          &i.LayoutImageEnable, &i.RenzokuModeEnable, &i.OutputModeEnable, &i.SeihanEnable,
                          &i.UsbOutEnable, &i.PhotoModeEnable, &i.AmiLineEnable, &i.AmiAngleEnable,
                          &i.GazouTyouseiEnable, &i.AkarusaEnable, &i.ContrastEnable, &i.GyakkouEnable, &i.EdgeEnable,
                          &i.TextProcEnable, &i.TextVolumeEnable, &i.KaityoSmoothEnable, &i.PhotoSyuruiEnable,
                          &i.InkInformationEnable, &i.OsusumeSepaEnable}) {
    *b = 1;
  }
  i.BinCount = 3;
  i.BinListEnable = 1;
  i.BinListDefaultOnOFF = 1;
  i.DrumCount = 2;
  i.InkColorList = 1;
  i.RGPanelResetEnable = 1;
  i.RGPanelResetDefault = 1;
  i.AmiLineMin = 50;
  i.AmiLineMax = 200;
  i.AmiAngleMax = 90;
  i.AmiLineDefault = 100;
  i.AmiAngleDefault = 45;
  i.TextProcDefault = 1;
  // The WindowsKind test below shows this value comes from the OS profile, not the file. 111 is
  // what the fixture's profile yields.
  i.WindowsKind = 111;
  // ResourceLanguage comes from the resource library. String 800 reads "1" in the bundle test, and
  // the field stays 0 when the library is unloaded.
  i.ResourceLanguage = 1;
  i.SepaProcUseFlag = 1;
  i.SepaDefaultA = 4;
  i.SepaDefaultACopy = 4;
  i.SepaDefaultB = 3;  // KanPare
  i.KanPareUseFlag = 1;
  i.SepaDefault = 1;
  i.UnitValue = 130;
  i.DuplexEnable = 1;
  i.SaveSettingEnable = 1;
  i.SaveSettingFileEnable = 1;
  i.PreviewEnable = 1;
  i.RecognizedByPreview = 300;
  for (std::uint8_t* b : {&i.RensyaEnable, &i.NupEnable, &i.BookletEnable, &i.FourPBookletEnable,
                          &i.BindingMarginEnable, &i.AutoReduceEnable, &i.FitPageEnable, &i.ImagePositionEnable,
                          &i.ImagePositionEachSettingEnable, &i.ImagePositionResetEnable, &i.AppSepaSupportEnable,
                          &i.SepaEnable, &i.Drum2LightPrintEnable, &i.ReversePrintEnable, &i.DrumReverseEnable,
                          &i.PrinterIPAdressEnable, &i.PrintColorEntryEnable}) {
    *b = 1;
  }
  i.GetInformationType = 2;
  i.GetInformationOn = 1;
  i.GetInformationBoth = 1;
  i.GetInformationEnable = 1;
  i.OverseaModelUIChange = 1;
  i.OriginalSizeEnable = 1;
  i.OrientationEnable = 1;
  i.PrintCopiesEnable = 1;
  i.NinsyoEnable = 1;
  i.SyouInkModeEnable = 1;
  i.CopiesMin = 1;
  i.CopiesMax = 9999;
  return i;
}

// Fields both models share: the fixed rules of every load.
void CommonDefaults(DocSettings& d) {
  // Every load starts from these values whatever the model file says, so both expected records
  // share them.
  d.InkLab = kInkLabDefaults;
  d.HoldNameFromDoc = 1;
  d.UsbNameFromDoc = 1;
  d.Copies = 1;
  SetFieldText(d.PrinterAddress, u"0.0.0.0");
  d.ProgramPrintBlock[0] = {1, 1};
  // Block 0 is {1, 1} and blocks 1 to 5 are {0, 1}: six blocks in all.
  for (int g = 1; g < 6; ++g) d.ProgramPrintBlock[g] = {0, 1};
}

DocSettings TwoDrumDefaults() {
  DocSettings d{};
  CommonDefaults(d);
  d.ColorMode = 2;
  d.OneInkIndex = 1;
  d.Seihan = 1;
  d.FreeWidth = 215900;
  d.FreeLength = 279400;
  // The chained assignment gives the one-ink colour, drum 1 and stored colour A the ink code 1001.
  // Drum 2 and stored colour B get 1003.
  d.OneInkColor = d.Drum1Color = d.StoredColorA = 1001;
  d.Drum2Color = d.StoredColorB = 1003;
  d.InkMarks[0] = 1;  // 1001
  d.InkMarks[2] = 1;  // 1003
  // PaperIndex is zero-based. In the list checked below, 2 is the third document paper: Tabloid,
  // Legal, Letter.
  d.PaperIndex = 2;   // Letter
  d.HoldBox = 1;
  d.Thumbnail = 1;
  // These equal CapsInfo's SepaDefaultA, SepaDefaultACopy and SepaDefaultB (4, 4, 3), so the
  // separation defaults are copied from the info into the document settings.
  d.SeparationModeA = d.SeparationModeACopy = d.StoredModeA = 4;
  d.SeparationModeB = d.StoredModeB = 3;
  d.TextProc = 1;
  d.TextVolumeB = 1;
  d.AmiLine = 100;
  d.AmiAngle = 45;
  d.Akarusa = 3;
  d.Contrast = 3;
  d.Gyakkou = 2;
  d.PhotoSyurui = 1;
  d.SpeedIndex = 2;
  d.Density1 = 2;
  d.Density2 = 2;
  d.RGPanelReset = 1;
  d.InkInformation = 1;
  d.HoldMemoryInstalled = 1;
  d.BinListInstalled = 1;
  d.ImagePositionEach = 1;
  return d;
}

CapsInfo OneDrumInfo() {
  CapsInfo i{};
  // DocumentPaperCount excludes the custom papers. The loaded Papers array holds 9 file papers
  // plus 1 custom, 10 in all. For the two-drum model it is 7 plus 2.
  i.DocumentPaperCount = 9;
  i.CustomPaperCount = 1;
  i.MaxPaperWidth = 297000;
  i.MaxPaperLength = 432000;
  i.MinPaperWidth = 100000;
  i.MinPaperLength = 148000;
  i.FreeDefaultWidth = 210000;
  i.FreeDefaultLength = 297000;
  for (auto& m : i.Margins) m = 50;
  i.NameCount = 27;
  // FirstCustomNameId equals NameCount here because there is a single custom paper, Ticket, which
  // takes the last name id, 27.
  i.FirstCustomNameId = 27;
  i.OutputPaperCount = 4;
  i.ResolutionCount = 2;
  i.SpeedCount = 3;
  i.DensityCount = 5;
  i.SortCount = 1;
  i.TapeSortEnable = 2;
  i.HoldMemoryEnable = 2;
  i.HoldMemoryDirectoryEnable = 2;
  i.ProgramPrintEnable = 1;
  i.IntervalEnable = 1;
  i.KimituEnable = 1;
  i.SpeedListEnable = 1;
  i.DensityListEnable = 1;
  i.ResolutionEnable = 1;
  i.UserPaperResisterEnable = 1;
  i.UserPaperFileEnable = 1;
  i.NinsyoNoMax = 999;
  for (std::uint8_t* b : {&i.OutputPaperEnable, &i.PageLayoutEnable, &i.SyuuiYohakuEnable, &i.RotateEnable,
                          &i.LayoutImageEnable, &i.OutputModeEnable, &i.SeihanEnable, &i.PhotoModeEnable,
                          &i.AmiLineEnable, &i.AmiAngleEnable, &i.GazouTyouseiEnable, &i.AkarusaEnable,
                          &i.ContrastEnable, &i.EdgeEnable, &i.TextProcEnable, &i.TextVolumeEnable,
                          &i.InkInformationEnable}) {
    *b = 1;
  }
  i.UsbOutEnable = 2;
  i.OsusumeSepaEnable = 2;
  i.DrillEnable = 2;
  i.BinCount = 1;
  i.BinListEnable = 2;
  i.DrumCount = 1;
  i.InkColorList = 1;
  // DrumColorPattern is set only for the one-drum model. The two-drum record leaves it at zero.
  i.DrumColorPattern = 1;
  i.RGPanelResetEnable = 2;
  i.AmiLineMin = 50;
  i.AmiLineMax = 150;
  i.AmiAngleMax = 90;
  i.AmiLineDefault = 75;
  i.AmiAngleDefault = 45;
  i.WindowsKind = 111;
  i.ResourceLanguage = 1;
  i.SepaDefaultA = 2;
  i.SepaDefaultACopy = 2;
  i.SepaDefaultB = 2;
  i.SaveSettingEnable = 1;
  i.SaveSettingFileEnable = 1;
  i.PreviewEnable = 1;
  // 1 here against 300 for the two-drum model: the field holds whatever number the file gives.
  i.RecognizedByPreview = 1;
  i.RensyaEnable = 1;
  i.NupEnable = 1;
  i.BookletEnable = 1;
  i.FourPBookletEnable = 2;
  i.BindingMarginEnable = 1;
  i.AutoReduceEnable = 1;
  i.FitPageEnable = 1;
  for (std::uint8_t* b : {&i.ImagePositionEnable, &i.ImagePositionEachSettingEnable, &i.ImagePositionResetEnable,
                          &i.AppSepaSupportEnable, &i.SepaEnable, &i.Drum2LightPrintEnable, &i.DrumReverseEnable,
                          &i.PrintColorEntryEnable, &i.NinsyoEnable, &i.SyouInkModeEnable}) {
    *b = 2;
  }
  i.ReversePrintEnable = 1;
  i.PrinterIPAdressEnable = 1;
  i.GetInformationType = 1;
  i.GetInformationOn = 1;
  i.GetInformationEnable = 1;
  i.OriginalSizeEnable = 1;
  i.OrientationEnable = 1;
  i.PrintCopiesEnable = 1;
  i.CopiesMin = 1;
  i.CopiesMax = 9999;
  return i;
}

DocSettings OneDrumDefaults() {
  DocSettings d{};
  CommonDefaults(d);
  d.ColorMode = 1;
  d.OneInkIndex = 0;
  d.FreeWidth = 210000;
  d.FreeLength = 297000;
  // With one drum, every colour slot holds the same ink code, 1001.
  d.OneInkColor = d.Drum1Color = d.Drum2Color = d.StoredColorA = d.StoredColorB = 1001;
  d.InkMarks[0] = 1;
  // Zero-based again: A3, B4, A4.
  d.PaperIndex = 2;  // A4
  d.HoldBox = 1;
  d.SyuuiYohaku = 1;
  d.SeparationModeA = d.SeparationModeACopy = d.StoredModeA = 2;
  d.SeparationModeB = d.StoredModeB = 2;
  d.PhotoMode = 1;
  d.TextVolumeA = 1;
  d.AmiLine = 75;
  d.AmiAngle = 45;
  d.Edge = 1;
  d.Akarusa = 2;
  d.Contrast = 2;
  d.Gyakkou = 1;
  d.PhotoSyurui = 3;  // photo kind not offered
  d.SpeedIndex = 1;
  d.Density1 = 2;
  d.Density2 = 2;
  d.ResolutionIndex = 1;
  d.AutoReduce = 1;
  d.FitPage = 1;
  return d;
}

// An expected paper entry. Width and length are in the list's stored units, thousandths of a
// millimetre (A4 is 210000 x 297000). Then come the inch flag, the paper id, and the text its
// NameId resolves to.
struct PaperWant {
  std::int32_t width, length;
  std::uint16_t inch, id;
  const char16_t* name;
};

// Only the first want.size() entries are checked, so the list must hold at least that many. The
// Zero field must be 0 in each checked entry.
void ExpectPapers(const ModelCaps& caps, const PaperEntry* list, const std::vector<PaperWant>& want) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].Width, want[i].width);
    EXPECT_EQ(list[i].Length, want[i].length);
    EXPECT_EQ(list[i].InchFlag, want[i].inch);
    EXPECT_EQ(list[i].PaperId, want[i].id);
    EXPECT_EQ(list[i].Zero, 0);
    EXPECT_EQ(Name(caps, list[i].NameId), want[i].name);
  }
}

TEST_F(RdfSampleTest, TwoDrumModelLoadsWhole) {
  // LoadWhole returns null on a failed load, so the assert stops the test before the dereference
  // below.
  CapsPtr caps = LoadWhole(kTwoDrum, TwoDrumInfo(), TwoDrumDefaults());
  ASSERT_NE(caps, nullptr);
  const ModelCaps& c = *caps;

  // Custom papers follow the document papers in one array. Seven file papers come first, including
  // Free Size with id 256, then the two custom ones with ids 300 and 301.
  ExpectPapers(c, c.Papers,
               {{279400, 431800, 0, 3, u"Tabloid"},
                {215900, 355600, 0, 5, u"Legal"},
                {215900, 279400, 0, 1, u"Letter"},
                {139700, 215900, 0, 6, u"Statement"},
                {210000, 297000, 0, 9, u"A4"},
                {215900, 330200, 0, 119, u"Legal 13"},
                {215900, 279400, 0, 256, u"Free Size"},
                {215900, 139700, 1, 300, u"Half Letter Wide"},
                {127000, 188000, 0, 301, u"Program Card"}});
  // The output list starts with an all-zero "Same as Document Size" entry, followed by the file's
  // entries.
  ExpectPapers(c, c.OutputPapers,
               {{0, 0, 0, 0, u"Same as Document Size"},
                {279400, 431800, 0, 3, u"Tabloid"},
                {215900, 355600, 0, 5, u"Legal"},
                {215900, 279400, 0, 1, u"Letter"}});
  // FreePaper is a single entry. Passing its address lets ExpectPapers treat it as a one-entry
  // list. Its name is "Free", unlike the "Free Size" entry in Papers.
  ExpectPapers(c, &c.FreePaper, {{215900, 279400, 0, 256, u"Free"}});
  // The first custom paper takes FirstCustomNameId, 33.
  EXPECT_EQ(c.Papers[7].NameId, 33);

  // The last field of each entry is its name id, and ids run on from list to list: bins 13 to 15,
  // speeds 16 to 20, densities 21 to 25, resolutions 26 to 29, sorts 30 to 32. The custom names
  // follow at 33.
  const BinEntry bins[] = {{0, 15, 0, 13}, {1, 256, 1, 14}, {2, 257, 2, 15}};
  EXPECT_EQ(std::memcmp(bins, c.Bins, sizeof(bins)), 0);
  EXPECT_EQ(Name(c, 15), u"Paper Feed Unit 3");
  const ResolutionEntry dpi[] = {{300, 300, 0, 26}, {300, 600, 1, 27}, {300, 400, 2, 28}, {600, 600, 3, 29}};
  EXPECT_EQ(std::memcmp(dpi, c.Resolutions, sizeof(dpi)), 0);
  const LevelEntry speeds[] = {{1, 16}, {2, 17}, {3, 18}, {4, 19}, {5, 20}};
  EXPECT_EQ(std::memcmp(speeds, c.Speeds, sizeof(speeds)), 0);
  const LevelEntry densities[] = {{1, 21}, {2, 22}, {3, 23}, {4, 24}, {5, 25}};
  EXPECT_EQ(std::memcmp(densities, c.Densities, sizeof(densities)), 0);
  const LevelEntry sorts[] = {{0, 30}, {1, 31}, {2, 32}};
  EXPECT_EQ(std::memcmp(sorts, c.Sorts, sizeof(sorts)), 0);
  EXPECT_EQ(Name(c, 32), u"Sorter with Stapler");
  EXPECT_EQ(Name(c, 34), u"Program Card");
  // Nothing is found one past NameCount, so the name list ends at 34.
  EXPECT_EQ(NameListFind(c.Names, 35), nullptr);

  // Custom papers are also kept in their own list, with names stored in fixed text fields rather
  // than as name ids.
  ASSERT_NE(c.CustomPapers, nullptr);
  EXPECT_EQ(c.CustomPapers->Count, 2);
  EXPECT_EQ(FieldText(c.CustomPapers->Entry[0].Name), u"Half Letter Wide");
  EXPECT_EQ(c.CustomPapers->Entry[0].Width, 215900);
  EXPECT_EQ(c.CustomPapers->Entry[0].InchFlag, 1);
  EXPECT_EQ(c.CustomPapers->Entry[1].PaperId, 301);
}

TEST_F(RdfSampleTest, OneDrumModelLoadsWhole) {
  CapsPtr caps = LoadWhole(kOneDrum, OneDrumInfo(), OneDrumDefaults());
  ASSERT_NE(caps, nullptr);
  const ModelCaps& c = *caps;

  ExpectPapers(c, c.Papers,
               {{297000, 420000, 0, 8, u"A3"},
                {257000, 364000, 0, 12, u"B4"},
                {210000, 297000, 0, 9, u"A4"},
                {182000, 257000, 0, 13, u"B5"},
                {148000, 210000, 0, 11, u"A5"},
                {100000, 148000, 0, 43, u"Postcard"},
                {148000, 200000, 0, 119, u"Wide Postcard"},
                {210000, 330000, 0, 120, u"Foolscap"},  // unit "mm" in lower case
                {210000, 297000, 0, 256, u"Free Size"},
                {80000, 180000, 0, 300, u"Ticket"}});
  // Only the leading entry and A3 are checked, although OutputPaperCount is 4.
  ExpectPapers(c, c.OutputPapers, {{0, 0, 0, 0, u"Same as Document Size"}, {297000, 420000, 0, 8, u"A3"}});
  ExpectPapers(c, &c.FreePaper, {{210000, 297000, 0, 256, u"Free"}});
  const BinEntry bins[] = {{0, 15, 0, 15}};
  EXPECT_EQ(std::memcmp(bins, c.Bins, sizeof(bins)), 0);
  const ResolutionEntry dpi[] = {{300, 300, 0, 24}, {400, 400, 1, 25}};
  EXPECT_EQ(std::memcmp(dpi, c.Resolutions, sizeof(dpi)), 0);
  const LevelEntry sorts[] = {{0, 26}};
  EXPECT_EQ(std::memcmp(sorts, c.Sorts, sizeof(sorts)), 0);
  // The single custom paper takes the last name id, 27, and sits at Papers[9].
  EXPECT_EQ(Name(c, 27), u"Ticket");
  EXPECT_EQ(c.CustomPapers->Count, 1);
}

// An outside INI reader's view of a file: "section\tkey\tvalue" lines.
std::string CrudiniLines(const std::string& path) {
  // The parsing in the test below expects each output line as "[ section ] key = value".
  std::string out;
  // stderr is discarded, so a failing command shows up as empty output, which the ASSERT in the
  // test catches.
  const std::string cmd = "crudini --get --format=lines '" + path + "' 2>/dev/null";
  testsupport::RunCommand(cmd, &out);
  return out;
}

TEST_F(RdfSampleTest, SampleListsMatchTheirSizesForAnOutsideIniReader) {
  // Skips the test unless crudini is installed.
  REQUIRE_PEER(testsupport::HasProgram("crudini"), "crudini");
  for (const Model& m : {kTwoDrum, kOneDrum}) {
    SCOPED_TRACE(m.file);
    const std::string lines = CrudiniLines(std::string(MODELS_DIR_STR) + "/" + m.file);
    ASSERT_FALSE(lines.empty());
    // Every "...Size = n" of a list section has its entries 1..n beside it.
    std::size_t at = 0;
    int lists = 0;
    // Each "ListSize = " hit marks a list's size key, for example "DocumentPaperListSize = 7".
    while ((at = lines.find("ListSize = ", at)) != std::string::npos) {
      // For a hit on the first line, rfind returns npos, and npos + 1 wraps to 0, so the line
      // start is still correct.
      const std::size_t lineStart = lines.rfind('\n', at) + 1;
      // Keeps the section with its brackets, "[ name ]", by taking the two characters of " ]" as
      // well.
      const std::string section = lines.substr(lineStart, lines.find(" ]", lineStart) - lineStart + 2);
      // 11 is the length of "ListSize = ", so atoi reads the number right after it.
      const int size = std::atoi(lines.c_str() + at + 11);
      // A size of 7 requires the keys "1 = " through "7 = " under the same "[ section ]".
      for (int i = 1; i <= size; ++i) {
        EXPECT_NE(lines.find(section + " " + std::to_string(i) + " = "), std::string::npos) << section << " " << i;
      }
      ++lists;
      // Steps past this hit so the next find moves on to the following size key.
      ++at;
    }
    // Each of the two samples has exactly eight list sections with a size key.
    EXPECT_EQ(lists, 8);
  }
}

// ---------------------------------------------------------------------------
// Damaged files stop at the right key

TEST_F(RdfSampleTest, DamagedFilesStopAtTheFaultyKey) {
  // A damage case: the line with key `key` is replaced by `line` or removed, and the report must
  // then name this fault, section and key.
  struct Case {
    const char* what;
    const char* key;   // line to change
    const char* line;  // new line, "" removes it
    RdfFault fault;
    const char16_t* section;
    const char16_t* faultKey;
  };
  // An empty value counts as missing, as a removed key does. A size of 255, or 0 for bins and
  // resolutions, is a bad list size. A custom list without its size also fails. A number beyond 32
  // bits is out of range rather than saturated.
  const Case cases[] = {
      {"version 700", "Version", "Version=700", RdfFault::BadVersion, u"RDF format version", u"Version"},
      {"no version", "Version", "", RdfFault::MissingKey, u"RDF format version", u"Version"},
      {"no document list", "DocumentPaperList", "", RdfFault::MissingKey, u"NEVO RP2600", u"DocumentPaperList"},
      {"list size 255", "DocumentPaperListSize", "DocumentPaperListSize=255", RdfFault::BadListSize,
       u"RP2600 Document Papers", u"DocumentPaperListSize"},
      {"negative list size", "BinListSize", "BinListSize=-1", RdfFault::BadListSize, u"RP2600 Bins", u"BinListSize"},
      {"empty bin list", "BinListSize", "BinListSize=0", RdfFault::BadListSize, u"RP2600 Bins", u"BinListSize"},
      {"empty resolution list", "ResolutionListSize", "ResolutionListSize=0", RdfFault::BadListSize,
       u"RP2600 Resolutions", u"ResolutionListSize"},
      {"missing entry", "3", "", RdfFault::MissingKey, u"RP2600 Document Papers", u"3"},
      {"paper size overflows", "1", "1=Tabloid,3,99999999999,17000,INCH", RdfFault::BadValue,
       u"RP2600 Document Papers", u"1"},
      {"empty value", "ImagePositionEachSettingDefault", "ImagePositionEachSettingDefault=", RdfFault::MissingKey,
       u"NEVO RP2600", u"ImagePositionEachSettingDefault"},
      {"limit overflows", "MaxPaperSize", "MaxPaperSize=30000000,4350", RdfFault::BadValue, u"NEVO RP2600",
       u"MaxPaperSize"},
      {"no drum count", "DrumCount", "", RdfFault::MissingKey, u"NEVO RP2600", u"DrumCount"},
      // The driver prints on one drum or two; any other count would print two.
      {"no drums", "DrumCount", "DrumCount=0", RdfFault::BadDrumCount, u"NEVO RP2600", u"DrumCount"},
      {"negative drums", "DrumCount", "DrumCount=-1", RdfFault::BadDrumCount, u"NEVO RP2600", u"DrumCount"},
      {"three drums", "DrumCount", "DrumCount=3", RdfFault::BadDrumCount, u"NEVO RP2600", u"DrumCount"},
      {"257 drums", "DrumCount", "DrumCount=257", RdfFault::BadDrumCount, u"NEVO RP2600", u"DrumCount"},
      {"no sort list size", "SortListSize", "", RdfFault::MissingKey, u"RP2600 Sorters", u"SortListSize"},
      {"last key missing", "TapeSortDefaultOnOFF", "", RdfFault::MissingKey, u"NEVO RP2600", u"TapeSortDefaultOnOFF"},
      {"custom list without size", "CustomPaperListSize", "", RdfFault::MissingKey, u"RP2600 Custom Papers",
       u"CustomPaperListSize"},
      // Numbers beyond 32 bits fit no field; _wtoi's saturation would load them as the largest value.
      {"drum count beyond 32 bits", "DrumCount", "DrumCount=4294967297", RdfFault::OutOfRange, u"NEVO RP2600",
       u"DrumCount"},
      {"preview flag beyond 32 bits", "RecognizedByPreview", "RecognizedByPreview=99999999999", RdfFault::OutOfRange,
       u"NEVO RP2600", u"RecognizedByPreview"},
      {"negative beyond 32 bits", "MarginSize", "MarginSize=0,-99999999999,0,0", RdfFault::OutOfRange, u"NEVO RP2600",
       u"MarginSize"},
  };
  // Every case damages the two-drum sample and expects the load to fail with result 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = -1;
    RdfLoadReport report;
    const std::string text = WithLine(SampleText(kTwoDrum), c.key, c.line);
    CapsPtr caps = Load(kTwoDrum, text, &result, &report);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(report.fault, c.fault);
    EXPECT_EQ(report.section, c.section);
    EXPECT_EQ(report.key, c.faultKey);
    // The report's line is the changed line's, or 0 for a key that is not there.
    if (*c.line != '\0') {
      // The changed line is searched for after a newline, so it is never the file's first line.
      // The line number is 1 for the newline at `at` plus 1 to count from one, plus the newlines
      // before it. A change on the third line has one newline before `at`, giving 3.
      const std::size_t at = text.find(std::string("\n") + c.line);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(report.line, 2 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    } else if (c.fault == RdfFault::MissingKey) {
      EXPECT_EQ(report.line, 0u);
    }
  }
}

TEST_F(RdfSampleTest, TheLoadMessageNamesTheFaultKeySectionAndLine) {
  int result = -1;
  RdfLoadReport report;
  // The overflowing DrumCount sits on a line of the file, so the report carries a nonzero line
  // number for the message.
  CapsPtr caps = Load(kTwoDrum, WithLine(SampleText(kTwoDrum), "DrumCount", "DrumCount=4294967297"), &result, &report);
  ASSERT_EQ(result, 0);
  ASSERT_GT(report.line, 0u);
  EXPECT_EQ(RdfLoadMessage(report), u"model data file: \"DrumCount\" in [NEVO RP2600], line " +
                                        plat::u16(std::to_string(report.line)) + u": a number that does not fit its field");
  report.line = 0;
  report.fault = RdfFault::MissingKey;
  EXPECT_EQ(RdfLoadMessage(report), u"model data file: \"DrumCount\" in [NEVO RP2600]: missing or empty");
  EXPECT_EQ(RdfLoadMessage(RdfLoadReport{}), u"");
}

TEST_F(RdfSampleTest, WhatWasReadBeforeTheFaultStays) {
  int result = -1;
  // A failed load still returns the caps filled so far, which the checks below read.
  CapsPtr caps = Load(kTwoDrum, WithLine(SampleText(kTwoDrum), "DrumCount", ""), &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(caps->Info.DocumentPaperCount, 7);  // lists come first
  EXPECT_EQ(caps->Info.MaxPaperWidth, 320000);  // keys before DrumCount
  EXPECT_EQ(caps->Info.DrumCount, 0);
  EXPECT_EQ(caps->Info.PreviewEnable, 0);  // keys after it are not read
}

// ---------------------------------------------------------------------------
// Rules of single keys

TEST_F(RdfSampleTest, ValueRules) {
  // A case applies its edits to the two-drum sample in order, then checks the loaded caps. Every
  // case here must load successfully.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> edits;
    std::function<void(const ModelCaps&)> check;
  };
  // Copies are clamped to 1..9999. Default indexes are one-based in the file and clamped into
  // their list: 0 gives index 0, 9 with five speeds gives 4, and 9 with four output papers gives
  // 3. Document default 7 lands on Free Size at index 6.
  const std::vector<Case> cases = {
      {"copies 300 stay 300", {{"PrintCopiesDefault", "PrintCopiesDefault=300"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.Copies, 300); }},
      {"copies 0 become 1", {{"PrintCopiesDefault", "PrintCopiesDefault=0"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.Copies, 1); }},
      {"copies -5 become 1", {{"PrintCopiesDefault", "PrintCopiesDefault=-5"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.Copies, 1); }},
      {"copies 20000 become 9999", {{"PrintCopiesDefault", "PrintCopiesDefault=20000"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.Copies, 9999); }},
      {"information type 3", {{"GetInformationType", "GetInformationType=3"}},
       [](const ModelCaps& c) {
         // Type 3 leaves both GetInformationOn and GetInformationBoth at 0, while the sample, with
         // type 2, has both at 1.
         EXPECT_EQ(c.Info.GetInformationType, 3);
         EXPECT_EQ(c.Info.GetInformationOn, 0);
         EXPECT_EQ(c.Info.GetInformationBoth, 0);
       }},
      {"default index 0 takes the first", {{"BinListIndexDefault", "BinListIndexDefault=0"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.BinIndex, 0); }},
      {"default index above the list takes the last", {{"SpeedListIndexDefault", "SpeedListIndexDefault=9"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.SpeedIndex, 4); }},
      {"document default may be the free paper",
       {{"DocumentPaperListIndexDefault", "DocumentPaperListIndexDefault=7"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.PaperIndex, 6); }},
      {"output default is kept as read within the list", {{"FormPaperListIndexDefault", "FormPaperListIndexDefault=9"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.OutputPaperIndex, 3); }},
      {"sort default gives the installed options", {{"SortListIndexDefault", "SortListIndexDefault=3"}},
       [](const ModelCaps& c) {
         // The file's one-based 3 becomes kind 2, the third sorter entry, and marks both the
         // sorter and the stapler as installed.
         EXPECT_EQ(c.Defaults.SortKind, 2);
         EXPECT_EQ(c.Defaults.SorterInstalled, 1);
         EXPECT_EQ(c.Defaults.StaplerInstalled, 1);
       }},
      {"layout choice 5", {{"PageLayoutDefault", "PageLayoutDefault=5"}},
       [](const ModelCaps& c) {
         // A single layout choice of 5 splits into two fields: layout 1, order 2.
         EXPECT_EQ(c.Defaults.RensyaLayout, 1);
         EXPECT_EQ(c.Defaults.RensyaOrder, 2);
       }},
      {"byte fields keep the low byte", {{"AkarusaDefault", "AkarusaDefault=258"}},
       [](const ModelCaps& c) { EXPECT_EQ(c.Defaults.Akarusa, 2); }},
      {"no custom papers", {{"CustomPaperList", ""}},
       [](const ModelCaps& c) {
         // Removing the custom list takes its two names off NameCount, 34 to 32. The custom list
         // still exists, with count 0.
         EXPECT_EQ(c.Info.CustomPaperCount, 0);
         EXPECT_EQ(c.Info.NameCount, 32);
         ASSERT_NE(c.CustomPapers, nullptr);
         EXPECT_EQ(c.CustomPapers->Count, 0);
       }},
      {"no optional sections",
       {{"UnitValue", ""}, {"DuplexEnable", ""}, {"DuplexDefault", ""}, {"SepaProcUseFlag", ""},
        {"SepaListDefault", ""}, {"KanPareUseFlag", ""}},
       [](const ModelCaps& c) {
         // Without these keys, UnitValue and DuplexEnable stay 0, and separation falls back to 2
         // and 2, as in the flag-less case of the next test.
         EXPECT_EQ(c.Info.UnitValue, 0);
         EXPECT_EQ(c.Info.DuplexEnable, 0);
         EXPECT_EQ(c.Info.SepaDefaultA, 2);
         EXPECT_EQ(c.Info.SepaDefaultB, 2);
         EXPECT_EQ(c.Defaults.SeparationModeB, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = SampleText(kTwoDrum);
    // Each edit applies to the result of the one before it.
    for (const auto& [key, line] : c.edits) text = WithLine(text, key, line);
    int result = -1;
    RdfLoadReport report;
    CapsPtr caps = Load(kTwoDrum, text, &result, &report);
    // On failure, the key where loading stopped is printed.
    ASSERT_EQ(result, 1) << plat::utf8(report.key);
    c.check(*caps);
  }
}

TEST_F(RdfSampleTest, SeparationDefaultsFollowTheUseFlag) {
  struct Case {
    const char* flag;  // "" leaves the key out
    const char* list;
    const char* kanPare;
    int a, b;
  };
  // With flag 0 (or 3), a list of 13,17 is taken as is, while 14,18 falls back to 2,2. With flag
  // 1, 13,0 is taken, while 14,2 falls back to 0,1, and flag 2 behaves the same way. KanPare 1
  // replaces B with 3.
  const Case cases[] = {
      {"", "", "", 2, 2},        {"1", "", "", 0, 1},          {"2", "", "", 0, 1},
      {"0", "14,18", "", 2, 2},  {"0", "13,17", "", 13, 17},   {"1", "14,2", "", 0, 1},
      {"1", "13,0", "", 13, 0},  {"2", "2,2", "", 0, 1},       {"3", "5,17", "", 5, 17},  // flag 3 counts as 0
      {"0", "5,5", "1", 5, 3},   {"0", "5,5", "2", 5, 5},      // KanPare 2 counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " / " + c.list + " / " + c.kanPare);
    std::string text = SampleText(kOneDrum);
    // Keys go into new sections appended to the one-drum sample, whose own values give 2,2 when
    // nothing is added.
    if (*c.flag || *c.list) text += "\n[SeparationProc]\n";
    if (*c.flag) text += std::string("SepaProcUseFlag=") + c.flag + "\n";
    if (*c.list) text += std::string("SepaListDefault=") + c.list + "\n";
    if (*c.kanPare) text += std::string("\n[KanPare]\nKanPareUseFlag=") + c.kanPare + "\n";
    int result = -1;
    CapsPtr caps = Load(kOneDrum, text, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(caps->Info.SepaDefaultA, c.a);
    EXPECT_EQ(caps->Info.SepaDefaultACopy, c.a);
    EXPECT_EQ(caps->Info.SepaDefaultB, c.b);
    EXPECT_EQ(caps->Defaults.SeparationModeA, c.a);
    EXPECT_EQ(caps->Defaults.SeparationModeACopy, c.a);
    EXPECT_EQ(caps->Defaults.SeparationModeB, c.b);
    EXPECT_EQ(caps->Defaults.StoredModeB, c.b);
  }
}

TEST_F(RdfSampleTest, MoreThanThirtyCustomPapersKeepTheFirstThirty) {
  // The size becomes 31 while the sample's single entry stays as entry 1. Entries 2 to 31 are
  // appended at the end of the text, so they land in the sample's last section.
  std::string text = WithLine(SampleText(kOneDrum), "CustomPaperListSize", "CustomPaperListSize=31");
  // Each card is given paper id 0 in the file. The loaded ids are 300 plus the position, so card
  // 30, at Papers[9 + 29], gets 329.
  for (int i = 2; i <= 31; ++i) text += std::to_string(i) + "=Card " + std::to_string(i) + ",0,1000,1500,MM\n";
  int result = -1;
  CapsPtr caps = Load(kOneDrum, text, &result);
  ASSERT_EQ(result, 1);
  // Only the first 30 custom papers are kept. Both the info count and the list count stop there.
  EXPECT_EQ(caps->Info.CustomPaperCount, 30);
  EXPECT_EQ(caps->CustomPapers->Count, 30);
  EXPECT_EQ(caps->Papers[9 + 29].PaperId, 329);
  EXPECT_EQ(FieldText(caps->CustomPapers->Entry[29].Name), u"Card 30");
}

TEST_F(RdfSampleTest, WithoutResourceLibraryTheFreePaperHasNoName) {
  // Unloads the fixture's resource library so the reader finds no strings to load.
  FreeLibrary(resources_);
  resources_ = nullptr;
  int result = -1;
  CapsPtr caps = Load(kOneDrum, SampleText(kOneDrum), &result);
  ASSERT_EQ(result, 1);
  // Papers[8] is Free Size in the one-drum list. Without resources its name is empty and
  // ResourceLanguage stays 0.
  EXPECT_EQ(Name(*caps, caps->Papers[8].NameId), u"");
  EXPECT_EQ(caps->Info.ResourceLanguage, 0);
}

TEST_F(RdfSampleTest, WindowsKindComesFromTheOsProfile) {
  // A fake OS profile and the WindowsKind the reader should derive from it.
  struct Case {
    bool fails;
    DWORD major, minor;
    BYTE product;
    WORD arch;
    bool native;
    int kind;
  };
  // In these cases, servers, 6.3 and 10.0 give 0. A failed version query gives 0 even for a 6.1
  // workstation profile.
  const Case cases[] = {
      {true, 6, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 0},
      {false, 5, 0, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_INTEL, true, 104},
      {false, 5, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, true, 106},
      {false, 5, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 107},
      {false, 5, 2, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_AMD64, true, 0},
      {false, 6, 0, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, true, 108},
      {false, 6, 0, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 109},
      {false, 6, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, true, 110},
      {false, 6, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 113},
      {false, 6, 2, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_AMD64, true, 0},
      {false, 6, 3, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 0},
      {false, 10, 0, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, true, 0},
      // Without the native call the process's own (32-bit) view is taken.
      {false, 6, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, false, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    plat::machine::OsProfile p;
    p.versionQueryFails = c.fails;
    p.major = c.major;
    p.minor = c.minor;
    p.productType = c.product;
    p.nativeArchitecture = c.arch;
    // Without the native call, the process architecture is set to Intel, so the case below gets
    // 110, the same as the Intel 6.1 case.
    p.processArchitecture = c.native ? c.arch : PROCESSOR_ARCHITECTURE_INTEL;
    p.hasNativeSystemInfo = c.native;
    plat::machine::SetOsProfile(p);
    int result = -1;
    CapsPtr caps = Load(kOneDrum, SampleText(kOneDrum), &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(caps->Info.WindowsKind, c.kind);
  }
}

TEST_F(RdfSampleTest, ReadRdfStringReportsMissingAndCutsLongValues) {
  // Writes a file with a 200-character value and an empty value into the fake file system.
  PutFile(u"C:\\DRIVERS\\T.RDF", "[S]\nA=" + std::string(200, 'x') + "\nE=\n");
  WCHAR buffer[64] = {};
  // A 64-unit buffer holds 63 units plus the terminator, and the cut length, 63, is returned.
  EXPECT_EQ(ReadRdfString(u"C:\\DRIVERS\\T.RDF", u"S", u"A", buffer, 64), 63);
  // An empty value, an absent key, a null section and a null key each return -1.
  EXPECT_EQ(ReadRdfString(u"C:\\DRIVERS\\T.RDF", u"S", u"E", buffer, 64), -1);
  EXPECT_EQ(ReadRdfString(u"C:\\DRIVERS\\T.RDF", u"S", u"B", buffer, 64), -1);
  EXPECT_EQ(ReadRdfString(u"C:\\DRIVERS\\T.RDF", nullptr, u"A", buffer, 64), -1);
  EXPECT_EQ(ReadRdfString(u"C:\\DRIVERS\\T.RDF", u"S", nullptr, buffer, 64), -1);
}

TEST_F(RdfSampleTest, LongestListFitsItsCount) {
  // 254 is accepted as a size here, while 255 was a BadListSize fault in the damage cases.
  std::string text = WithLine(SampleText(kOneDrum), "DensityListSize", "DensityListSize=254");
  std::string entries;
  for (int i = 6; i <= 254; ++i) entries += std::to_string(i) + "=Level " + std::to_string(i) + "," + std::to_string(i) + "\n";
  // Entries 6 to 254 go right after the sample's fifth density entry; 16 is the length of "5=5
  // (Darkest),5\n".
  text.insert(text.find("5=5 (Darkest),5\n") + 16, entries);
  int result = -1;
  RdfLoadReport report;
  CapsPtr caps = Load(kOneDrum, text, &result, &report);
  ASSERT_EQ(result, 1) << plat::utf8(report.key);
  EXPECT_EQ(caps->Info.DensityCount, 254);
  // The last entry, at index 253, carries value 254 and its own name.
  EXPECT_EQ(caps->Densities[253].Value, 254);
  EXPECT_EQ(Name(*caps, caps->Densities[253].NameId), u"Level 254");
}

TEST_F(RdfSampleTest, ResourceBundleHoldsEveryStringTheDriversUse) {
  // CheckResourceFile returns an empty string when the bundle passes.
  EXPECT_EQ(plat::resources::CheckResourceFile(std::string(RESOURCES_DIR_STR) + "/NEVORES.DLL"), "");
  // The driver string ids plus every ink colour code. Each must load a nonempty string.
  std::vector<UINT> ids = {800, 835, 3632, 3633, 3634, 3635, 3648, 3649, 3650};
  for (InkCode code : ColorIdList) ids.push_back(static_cast<UINT>(code));
  for (UINT id : ids) {
    WCHAR text[600] = {};
    EXPECT_GT(LoadStringW(resources_, id, text, 600), 0) << id;
  }
  WCHAR freeName[64] = {};
  // String 835 must be at most 32 units when loaded into a 64-unit buffer.
  EXPECT_LE(LoadStringW(resources_, 835, freeName, 64), 32);
  WCHAR language[8] = {};
  // String 800 must read "1", the value ResourceLanguage takes in the sample loads.
  LoadStringW(resources_, 800, language, 8);
  EXPECT_EQ(std::u16string(language), u"1");
}

}  // namespace
