// sheetrun as a user runs it: a script of steps on the sheets of a sample printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "settings/private_devmode.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// The result of one sheetrun run: `exitCode` stays -1 until `RunCommand` sets it, and `out` holds
// stdout and stderr together, so every message a test looks for is found in one string.
struct Outcome {
  int exitCode = -1;
  std::string out;
};

// Each test gets a fresh temporary folder. Every `Run` within a test reuses it, so the machine
// root at dir/root and anything a run saved there carry over to the next run of the same test.
class SheetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps parallel test processes from sharing a folder.
    dir = fs::temp_directory_path() / ("sheetrun-test-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of `TearDown`.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Overwrites steps.txt on each call, then runs sheetrun on it. The root and steps paths are
  // single-quoted for the shell. `args` is appended as given, so callers quote their own paths.
  // 2>&1 puts error messages into `out`, where the tests look for them.
  Outcome Run(const std::string& script, const std::string& args) {
    std::ofstream(dir / "steps.txt") << script;
    const std::string cmd = testsupport::OurProgram("sheetrun") + " --root '" + (dir / "root").string() +
                            "' --steps '" + (dir / "steps.txt").string() + "' " + args + " 2>&1";
    Outcome r;
    r.exitCode = testsupport::RunCommand(cmd, &r.out);
    return r;
  }
  fs::path dir;
};

TEST_F(SheetRun, StepsRunOnTheSheetAndTheAnswerIsPrinted) {
  struct Case {
    const char* what;
    const char* script;
    const char* args;
    int exitCode;
    const char* printed;
  };
  // Exit codes as the table expects them: 0 when the sheet closes as scripted; 3 when the steps do
  // not fit the sheet (a missing tab, the sheet left open, steps after it closed); 2 for a bad
  // step or option. Only a substring of the output is checked.
  const Case cases[] = {
      {"OK after visiting the tabs", "tab 1\ntab 5\n# a comment\n\nok\n", "", 0, "sheet: OK"},
      {"tabs by their pages' templates", "tab 2006\ntab 2008\nok\n", "", 0, "sheet: OK"},
      {"Cancel", "cancel\n", "", 0, "sheet: Cancel"},
      {"the device sheet", "ok\n", "--sheet device", 0, "sheet: OK"},
      {"a tab that does not exist", "tab 9\nok\n", "", 3, "no tab 9"},
      {"steps left open the sheet", "tab 1\n", "", 3, "left open"},
      {"steps after the sheet closed", "ok\ntab 1\n", "", 3, "not run"},
      {"a bad step", "jump 3\n", "", 2, "unknown step"},
      {"a file dialog's answer queued", "file C:\\papers\\a.udp\nfile cancel\nok\n", "", 0, "sheet: OK"},
      {"a file step without its answer", "file\nok\n", "", 2, "\"file\" takes 1"},
      {"a bad option", "ok\n", "--sheet other", 2, "--sheet takes"},
      {"an unknown setting", "ok\n", "--set NoSuchField=1", 2, "NoSuchField"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the report, since all cases share one test.
    SCOPED_TRACE(c.what);
    const Outcome r = Run(c.script, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
  }
}

// A one-drum model prints one ink: the basic page's drum colours and the
// print page's second density are not offered, through classicui and through
// the plug-in, whatever the DEVMODE asks; a two-drum model offers them for
// two inks.
TEST_F(SheetRun, AOneDrumModelOffersNoSecondDrum) {
  // The trailing space lets further options be appended. Cases without --model run on sheetrun's
  // default model, where the same controls are expected enabled.
  const std::string oneDrum = "--model '" + std::string(PROJECT_SOURCE_DIR_STR) + "/data/models/NEVO1100.RDF' ";
  struct Case {
    std::string args;
    const char* state;
  } cases[] = {
      {oneDrum, "disabled"},
      {oneDrum + "--set ColorMode=2", "disabled"},
      {oneDrum + "--plugin", "disabled"},
      {"--set ColorMode=2", "enabled"},
      {"--plugin --set ColorMode=2", "enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string script = "tab 2008\n";
    // Each of the four controls gets its own expect step, all at the case's state.
    for (const char* id : {"2071", "2072", "2073", "2074"}) script += "expect " + std::string(id) + " " + c.state + "\n";
    // 3174 is expected enabled in every case, so a page that disabled everything would not pass as
    // a one-drum result.
    script += "tab 2004\nexpect 3176 " + std::string(c.state) + "\nexpect 3174 enabled\nok\n";
    // Only the exit code is checked: the test relies on sheetrun failing when an expect step does
    // not hold.
    const Outcome r = Run(script, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

// The size of a PNG file from its header; 0 x 0 when it is not one.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  unsigned char h[24] = {};
  // Reads the 8-byte signature plus the IHDR chunk's length and type. Only bytes 1 to 3 are
  // compared with "PNG". A missing or short file fails the read and also gives {0, 0}.
  if (!f.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  // Big-endian 32-bit read; for example, bytes 00 00 00 8E at offset 16 give a width of 142.
  auto be = [&](int at) { return unsigned(h[at]) << 24 | unsigned(h[at + 1]) << 16 | unsigned(h[at + 2]) << 8 | h[at + 3]; };
  // Width sits at byte 16 and height at byte 20, just after the IHDR chunk's type.
  return {be(16), be(20)};
}

TEST_F(SheetRun, PngDrawsEachSnapAndTheEndWithTheOwnerDrawnPictures) {
  const fs::path png = dir / "png";
  // `snap` draws the current page 2008 as it stands. Closing with ok draws the last page, 2001.
  // Pictures are saved as page.png and page-control.png.
  const Outcome r = Run("tab 2008\nsnap\ntab 2001\nclickpic 4009\nok\n", "--png '" + png.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const char* page : {"2008.png", "2001.png"}) {
    const auto size = PngSize(png / page);
    // More than 300 pixels each way, so a file holding only a control picture would fail here.
    EXPECT_GT(size.first, 300u) << page << " holds the tab strip and the page";
    EXPECT_GT(size.second, 300u) << page;
  }
  // The layout picture as the page drew it, on both pages.
  EXPECT_EQ(PngSize(png / "2008-4009.png"), std::make_pair(142u, 142u));
  EXPECT_EQ(PngSize(png / "2001-4009.png"), std::make_pair(142u, 142u));
  EXPECT_GT(PngSize(png / "2008-4003.png").first, 0u) << "the ink pictures of the basic page";
  // A second drawing of the same page would be named with a .2 suffix.
  EXPECT_FALSE(fs::exists(png / "2001.2.png")) << "the end is drawn once";
}

TEST_F(SheetRun, SettingsReachTheOutputAndThePrinterData) {
  const fs::path out = dir / "out.dm";
  const fs::path dump = dir / "dump";
  // --printer-set changes the printer's stored defaults and --set changes the DEVMODE handed in;
  // one field of each shows both reached the output.
  const Outcome r = Run("ok\n", "--printer-set HoldBox=3 --set Preview=1 --out '" + out.string() + "' --dump-data '" +
                                    dump.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The size check comes before the copy into `PrivateDevmode`.
  ASSERT_EQ(bytes.size(), kPrivateDevmodeSize);
  PrivateDevmode dm;
  std::memcpy(&dm, bytes.data(), sizeof dm);
  EXPECT_EQ(dm.Settings.HoldBox, 3) << "from the printer's defaults";
  EXPECT_EQ(dm.Settings.Preview, 1) << "from the input DEVMODE";

  std::ifstream index(dump / "index.tsv");
  std::string line;
  bool sawDefaults = false;
  while (std::getline(index, line)) {
    // A starts-with test on name, type 3 (REG_BINARY) and size 2936. The index line's last
    // tab-separated field names the dumped file, whose size must agree.
    if (line.rfind("Defaults\t3\t2936\t", 0) == 0) {
      sawDefaults = true;
      const std::string file = line.substr(line.rfind('\t') + 1);
      EXPECT_EQ(fs::file_size(dump / file), 2936u);
    }
  }
  EXPECT_TRUE(sawDefaults);
}

TEST_F(SheetRun, TheFavouritesAndUserPaperDialogsCarryTheirDataToFiles) {
  const fs::path dump = dir / "dump";
  // `file` queues the answer for the next file dialog, so it stands before the click that opens
  // that dialog.
  Outcome r = Run("tab 2008\nclick 2088\ntype 2094 \"Carry me\"\nclick 2096\nexpect 2097 disabled\n"
                  "file C:\\fav.uds\nclick 2099\nclick 3000\nok\n",
                  "--dump-data '" + dump.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The dialog's filter string is printed when the dialog opens.
  EXPECT_NE(r.out.find("\"User Setting Files (*.uds)\""), std::string::npos) << r.out;
  std::ifstream index(dump / "index.tsv");
  std::string line;
  bool saved = false;
  while (std::getline(index, line)) saved = saved || line.rfind("FavSet_Carry me\t3\t2936\t", 0) == 0;
  EXPECT_TRUE(saved) << "REG_BINARY, one settings block";
  auto bytes = [&](const char* file) {
    std::ifstream in(dir / "root" / "C" / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(bytes("fav.uds").find("Carry me"), std::string::npos);

  // A second run in the same folder, on the device sheet. The root from the first run is still
  // there.
  r = Run("click 3259\ntype 3262 Mine\ntype 3201 150\ntype 3206 200\nclick 2096\n"
          "file C:\\mine.udp\nclick 2099\nclick 3000\nok\n",
          "--sheet device");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string papers = bytes("mine.udp");
  // An exact byte run: the name, the two typed numbers as text, and seven zero bytes between them.
  // Any change in how the record pads its fields breaks the match.
  const std::string record = std::string("Mine150") + std::string(7, '\0') + "200";
  EXPECT_NE(papers.find(record), std::string::npos) << "the paper as added, in millimetres";
}

}  // namespace

// ---------------------------------------------------------------------------
// The plug-in's sheets through the core driver (--plugin).

namespace {

// 220 is the size of the public DEVMODEW. Its size plus 3248 gives the 3468-byte output the
// plug-in tests expect.
constexpr std::size_t kPartAt = 220;                  // the core's DEVMODE: public part, then the plug-in part
constexpr std::size_t kPartSettingsAt = kPartAt + 284;
// Byte 3449 of the output, a flag set once the sheets have written the public fields.
constexpr std::size_t kSheetWrittenAt = kPartAt + 3229;
constexpr std::size_t kPartInfoTakenAt = kPartAt + 3228;

// An unreadable or missing file gives an empty vector; callers check the size before indexing.
std::vector<unsigned char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Little-endian, with no bounds check; for example, bytes 05 00 give 5.
unsigned Le16(const std::vector<unsigned char>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
unsigned Le32(const std::vector<unsigned char>& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
std::string FormNameOf(const std::vector<unsigned char>& dm) {
  std::string name;
  // dmFormName holds 32 UTF-16 units at offset 102. Only the low byte of each unit is kept, so
  // only ASCII names read back as written. The name stops at a zero unit or after 32 units.
  for (std::size_t i = 0; i < 32 && Le16(dm, 102 + 2 * i) != 0; ++i) name += static_cast<char>(dm[102 + 2 * i]);
  return name;
}

// The file of a printer data value, from --dump-data's index.
fs::path DumpedValue(const fs::path& dump, const std::string& name) {
  std::ifstream index(dump / "index.tsv");
  for (std::string line; std::getline(index, line);)
    if (line.rfind(name + "\t", 0) == 0) return dump / line.substr(line.rfind('\t') + 1);
  // An empty path when the name is absent; `ReadAll` then gives no bytes and the callers' size
  // asserts fail.
  return {};
}

}  // namespace

TEST_F(SheetRun, PluginSheetsTakeThePublicDevmodeAndWriteItBack) {
  struct Case {
    const char* what;
    const char* model;
    const char* args;
    int paperIndex;
    int binIndex;
    unsigned paperSize;            // public dmPaperSize written back
    bool byName;                   // the plug-in wrote DM_FORMNAME, not DM_PAPERSIZE
    const char* formName;          // the name in DM_FORMNAME, "" for no DM_FORMNAME
    const char* paperOption;       // the core's PaperSize, "" for none pushed
    const char* orientationOption;
  };
  // The public values use the DEVMODE's units. In "by a document paper's size", 2159 x 3302 tenths
  // of a millimetre is 215.9 x 330.2 mm, which picks paper 5 and writes back size 119 named "Legal
  // 13". Sources 256 and 257 pick bins 1 and 2; 7, and values past the model's bins, fall back to
  // bin 0.
  const Case cases[] = {
      {"unchanged", "NEVO2600", "", 2, 0, 1, false, "", "Letter", "PORTRAIT"},
      {"by number", "NEVO2600", "--public dmPaperSize=5", 1, 0, 5, false, "", "Legal", "PORTRAIT"},
      {"by a document paper's size", "NEVO2600", "--public dmPaperWidth=2159 --public dmPaperLength=3302", 5, 0, 119,
       false, "Legal 13", "Legal 13", "PORTRAIT"},
      {"a form of a document paper's size", "NEVO2600", "--public dmFormName=Folio", 5, 0, 119, false, "Legal 13",
       "Legal 13", "PORTRAIT"},
      {"a form no paper has", "NEVO2600", "--public dmFormName=A3", 6, 0, 256, false, "", "", "PORTRAIT"},
      {"256 of a size no paper has", "NEVO2600",
       "--public dmPaperSize=256 --public dmPaperWidth=1000 --public dmPaperLength=1500", 6, 0, 256, false, "", "",
       "PORTRAIT"},
      {"the first custom paper goes by name", "NEVO2600", "--public 'dmFormName=Half Letter Wide'", 7, 0, 120, true,
       "Half Letter Wide", "Half Letter Wide", "PORTRAIT"},
      {"the second custom paper goes by name", "NEVO2600", "--public 'dmFormName=Program Card'", 8, 0, 121, true,
       "Program Card", "Program Card", "PORTRAIT"},
      {"a standard paper after a custom one drops the name", "NEVO2600",
       "--public 'dmFormName=Program Card' --public dmPaperSize=1", 2, 0, 1, false, "", "Letter", "PORTRAIT"},
      {"landscape", "NEVO2600", "--public dmOrientation=2", 2, 0, 1, false, "", "Letter", "LANDSCAPE_CC90"},
      {"source 7", "NEVO2600", "--public dmDefaultSource=7", 2, 0, 1, false, "", "Letter", "PORTRAIT"},
      {"source 256", "NEVO2600", "--public dmDefaultSource=256", 2, 1, 1, false, "", "Letter", "PORTRAIT"},
      {"source 257", "NEVO2600", "--public dmDefaultSource=257", 2, 2, 1, false, "", "Letter", "PORTRAIT"},
      {"source past the bins", "NEVO2600", "--public dmDefaultSource=258", 2, 0, 1, false, "", "Letter", "PORTRAIT"},
      {"unchanged", "NEVO1100", "", 2, 0, 9, false, "", "A4", "PORTRAIT"},
      {"a document paper of a user form", "NEVO1100", "--public 'dmFormName=Wide Postcard'", 6, 0, 119, false,
       "Wide Postcard", "Wide Postcard", "PORTRAIT"},
      {"the custom paper goes by name", "NEVO1100", "--public dmFormName=Ticket", 9, 0, 121, true, "Ticket",
       "Ticket", "PORTRAIT"},
      {"by number", "NEVO1100", "--public dmPaperSize=8", 0, 0, 8, false, "", "A3", "PORTRAIT"},
      {"source past the only bin", "NEVO1100", "--public dmDefaultSource=256", 2, 0, 9, false, "", "A4", "PORTRAIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + ": " + c.what);
    const fs::path out = dir / "out.dm";
    // Removing the previous case's file keeps a run that writes nothing from passing on stale
    // bytes.
    fs::remove(out);
    const fs::path model = fs::path(PROJECT_SOURCE_DIR_STR) / "data" / "models" / (std::string(c.model) + ".RDF");
    const Outcome r = Run("ok\n", std::string("--plugin --model '") + model.string() + "' --out '" + out.string() +
                                      "' " + c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto dm = ReadAll(out);
    ASSERT_EQ(dm.size(), 220u + 3248u);
    // PaperIndex is 16-bit at byte 1336 of the settings block, and BinIndex is one byte at 34.
    EXPECT_EQ(Le16(dm, kPartSettingsAt + 1336), static_cast<unsigned>(c.paperIndex)) << "PaperIndex";
    EXPECT_EQ(dm[kPartSettingsAt + 34], c.binIndex) << "BinIndex";
    EXPECT_EQ(dm[kSheetWrittenAt], 1) << "the sheets wrote the public fields";
    // dmFields sits at byte 72 of the public DEVMODE, dmOrientation at 76 and dmPaperSize at 78.
    const unsigned fields = Le32(dm, 72);
    EXPECT_EQ(Le16(dm, 78), c.paperSize) << "dmPaperSize";
    EXPECT_EQ(Le16(dm, kPartSettingsAt + 2094), c.paperSize) << "the written dmPaperSize is kept";
    // A user form's paper also gets its name from the core's PaperSize.
    EXPECT_EQ((fields & DM_FORMNAME) != 0, *c.formName != 0) << std::hex << fields;
    EXPECT_EQ((fields & DM_PAPERSIZE) != 0, !c.byName) << std::hex << fields;
    if (*c.formName) {
      EXPECT_EQ(FormNameOf(dm), c.formName);
    }
    // dmOrientation is 1 for portrait and 2 for landscape.
    EXPECT_EQ(Le16(dm, 76), std::string(c.orientationOption) == "PORTRAIT" ? 1u : 2u) << "dmOrientation";
    const std::string paper = std::string("core option: PaperSize=") + c.paperOption + "\n";
    // An empty `paperOption` means no PaperSize line may be printed at all.
    if (*c.paperOption) {
      EXPECT_NE(r.out.find(paper), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find("core option: PaperSize"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(std::string("core option: Orientation=") + c.orientationOption + "\n"), std::string::npos)
        << r.out;
  }
}

TEST_F(SheetRun, PluginDefaultsModeWritesThePrinterDefaultsAndLeavesThePartOpen) {
  const fs::path out = dir / "out.dm";
  const fs::path dump = dir / "dump";
  const Outcome r = Run("ok\n", "--plugin --sheet defaults --set Copies=4 --out '" + out.string() + "' --dump-data '" +
                                    dump.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto dm = ReadAll(out);
  ASSERT_EQ(dm.size(), 220u + 3248u);
  // Both flags in the part are left at 0, unlike the 1 the document sheets leave.
  EXPECT_EQ(dm[kSheetWrittenAt], 0) << "the next opening takes the public fields again";
  EXPECT_EQ(dm[kPartInfoTakenAt], 0);
  const auto stored = ReadAll(DumpedValue(dump, "DefaultDevmode"));
  ASSERT_EQ(stored.size(), kPrivateDevmodeSize);
  EXPECT_EQ(stored[3436], 0) << "printer information taken";
  // `Copies` lies 40 bytes into the settings block, both in the stored DEVMODE and in the
  // 2936-byte Defaults value, which holds that block alone.
  EXPECT_EQ(stored[offsetof(PrivateDevmode, Settings) + 40], 4) << "Copies";
  const auto defaults = ReadAll(DumpedValue(dump, "Defaults"));
  ASSERT_EQ(defaults.size(), 2936u);
  EXPECT_EQ(defaults[40], 4) << "Copies";
}

// The device sheet's OK keeps the model's extra papers as user forms, and
// "Paper" holds 0 for each of them.
TEST_F(SheetRun, PluginDeviceSheetKeepsTheExtraPapersAsUserForms) {
  const fs::path dump = dir / "dump";
  const Outcome r = Run("ok\n", "--plugin --sheet device --dump-data '" + dump.string() + "'");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::ifstream forms(dump / "forms.tsv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(forms, line);) lines.push_back(line);
  // One line per form: 118 lines from the model's standard papers plus the three extra ones (119
  // to 121).
  ASSERT_EQ(lines.size(), 121u);
  // Fields are id, name, a flag (1 for Letter, 0 for the model's extra papers), size, then the
  // imageable rectangle, in thousandths of a millimetre; for example, 215900 is 215.9 mm.
  EXPECT_EQ(lines[0], "1\tLetter\t1\t215900\t279400\t0\t0\t215900\t279400");
  EXPECT_EQ(lines[118], "119\tLegal 13\t0\t215900\t330200\t0\t0\t215900\t330200");
  EXPECT_EQ(lines[119], "120\tHalf Letter Wide\t0\t215900\t139700\t0\t0\t215900\t139700");
  EXPECT_EQ(lines[120], "121\tProgram Card\t0\t127000\t188000\t0\t0\t127000\t188000");
  const auto paper = ReadAll(DumpedValue(dump, "Paper"));
  // Nine 16-byte records, each with a 16-bit id at byte 10.
  ASSERT_EQ(paper.size(), 9u * 16u);
  std::vector<unsigned> ids;
  for (std::size_t at = 0; at < paper.size(); at += 16) ids.push_back(Le16(paper, at + 10));
  EXPECT_EQ(ids, (std::vector<unsigned>{3, 5, 1, 6, 9, 0, 256, 0, 0}));
}

// The same user steps through classicui and through the plug-in give the
// same settings, but for the plug-in's own fields 2094-2097.
TEST_F(SheetRun, ClassicAndPluginSheetsWriteTheSameSettings) {
  const char* scripts[] = {
      "ok\n",
      "tab 2001\nchoose 2079 1\nchoose 3290 1\ntab 2004\nok\n",
      "tab 2001\nchoose 2079 8\nok\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const fs::path classic = dir / "classic.dm", plugin = dir / "plugin.dm";
    Outcome r = Run(script, "--out '" + classic.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = Run(script, "--plugin --out '" + plugin.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto a = ReadAll(classic), b = ReadAll(plugin);
    ASSERT_EQ(a.size(), kPrivateDevmodeSize);
    ASSERT_EQ(b.size(), 220u + 3248u);
    // Walks every byte of `DocSettings`, at its offset in the classic `PrivateDevmode` and at
    // `kPartSettingsAt` in the plug-in output.
    for (std::size_t i = 0; i < sizeof(DocSettings); ++i) {
      // Skips bytes 2094 to 2097, where the plug-in keeps the dmPaperSize it wrote back.
      if (i >= 2094 && i < 2098) continue;
      EXPECT_EQ(a[offsetof(PrivateDevmode, Settings) + i], b[kPartSettingsAt + i]) << "DocSettings byte " << i;
    }
  }
}

// Each generation's about page shows its own version.
TEST_F(SheetRun, TheAboutPageShowsTheGenerationsVersion) {
  // No args runs the classicui sheets; --plugin runs the plug-in's. Each pair holds the version
  // text expected on the about page.
  const std::pair<const char*, const char*> cases[] = {{"", "5.18.01"}, {"--plugin", "2.19.01"}};
  for (const auto& [args, version] : cases) {
    // The expect step fails the run when control 3002 does not show that exact text, so the exit
    // code alone carries the check.
    const Outcome r = Run(std::string("tab 2006\nexpect 3002 text \"Version ") + version + "\"\nok\n", args);
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.out;
  }
}
