// printjob's errors say why: a job's error code comes with its words (a
// paper the driver refuses: printjob_test), a shadow page that cannot be
// written names its path and the system's reason, a drawing that fails
// names its script line and brush, and none is said to be drawn that was not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "plat/base.h"
#include "common/error_words.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "tools/job_run.h"

namespace fs = std::filesystem;

namespace {

TEST(ErrorInWords, KeepsTheCodeBesideItsWords) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_DISK_FULL, "error 112: the drive is full"},
      {ERROR_HANDLE_DISK_FULL, "error 39: the drive is full"},
      {ERROR_NOT_ENOUGH_MEMORY, "error 8: not enough memory"},
      {ERROR_OUTOFMEMORY, "error 14: not enough memory"},
      {ERROR_INVALID_PARAMETER, "error 87: a parameter the driver refused"},
      {ERROR_SUCCESS, "error 0: no reason was given"},
      // Codes printjob has no words for take the system's message.
      {ERROR_INVALID_DATA, "error 13: the data is not valid"},
      {10049, "error 10049"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::ErrorInWords(c.code), c.text);
}

// A shadow folder printjob cannot write into, as the test leaves it.
struct UnwritableShadow {
  const char* name;
  bool folderIsAFile;  // else the first page's file name is taken by a folder
  std::string says;    // SHADOW stands for the folder
};

void PrintTo(const UnwritableShadow& c, std::ostream* os) { *os << c.name; }

class ShadowPages : public ::testing::TestWithParam<UnwritableShadow> {};

TEST_P(ShadowPages, ThatCannotBeWrittenNameThePathAndTheReason) {
  const UnwritableShadow& c = GetParam();
  testsupport::TempFolder dir("joberrors");
  const fs::path shadow = dir / "shadow";
  if (c.folderIsAFile) std::ofstream(shadow) << "a file";
  else fs::create_directories(shadow / "shadow-001.png");
  std::string says = c.says;
  says.replace(says.find("SHADOW"), 6, shadow.string());
  std::string out;
  const int exitCode = testsupport::RunCommand(
      testsupport::OurProgram("printjob") + " --root '" + (dir / "root").string() + "' --out '" +
          (dir / "job.prn").string() + "' --plugin --shadow-png '" + shadow.string() + "' 2>&1",
      &out);
  EXPECT_EQ(exitCode, 1) << out;
  EXPECT_NE(out.find(says), std::string::npos) << out;
  EXPECT_NE(out.find("printjob: the job failed in draw (error 29: a file or device could not be written)\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir / "job.prn")) << "a failed job writes no output";
}

INSTANTIATE_TEST_SUITE_P(
    Printjob, ShadowPages,
    ::testing::Values(UnwritableShadow{"FolderIsAFile", true, "printjob: cannot make the folder SHADOW: Not a directory\n"},
                      UnwritableShadow{"PageIsAFolder", false,
                                       "printjob: cannot write SHADOW/shadow-001.png: Is a directory\n"}),
    [](const ::testing::TestParamInfo<UnwritableShadow>& info) { return std::string(info.param.name); });

// A grey colour pattern of more bytes than the engine realizes (64 MiB).
void WriteUnrealizablePattern(const fs::path& path) {
  constexpr long kSide = 4730;  // 3 bytes a dot: just past 64 MiB
  std::ofstream picture(path, std::ios::binary);
  picture << "P6\n" << kSide << " " << kSide << "\n255\n";
  const std::string row(static_cast<std::size_t>(kSide) * 3, '\x5A');
  for (long y = 0; y < kSide; ++y) picture << row;
}

// A drawing the job fails on is named by its script's line and its brush:
// here a colour pattern of more bytes than the engine realizes.
TEST(DrawScriptFailure, NamesTheLineAndTheBrush) {
  testsupport::TempFolder dir("joberrors");
  const fs::path script = dir / "page.txt", pattern = dir / "large.ppm";
  WriteUnrealizablePattern(pattern);
  const std::string brush = "pattern:" + pattern.string();
  const struct {
    const char* options;
    std::string line;
  } cases[] = {
      {"", "patblt " + brush + " F0 0 0 100 100"},
      {"--paint-as-blt", "paint " + brush + " 13 0 0 100 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(script) << "line 000000 13 0 0 100 100\n" << c.line << "\n";
    std::string out;
    const int exitCode = testsupport::RunCommand(testsupport::OurProgram("printjob") + " " + c.options + " --root '" +
                                                     (dir / "root").string() + "' --draw '" + script.string() +
                                                     "' --out '" + (dir / "job.prn").string() + "' 2>&1",
                                                 &out);
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_EQ(out, "printjob: the job failed in draw (error 87: a parameter the driver refused): " + script.string() +
                       " line 2, brush " + brush + "\n");
    EXPECT_FALSE(fs::exists(dir / "job.prn"));
  }
}

// Every command of a draw script that takes a brush, with a brush the driver
// cannot realize and with the pens and brushes it can: on either generation
// the job inks the page, or, for the brush that cannot be realized, fails
// naming the command's line and brush. Never a job that says it drew and
// left the page blank.
enum class BrushKind { kUnrealizable, kHatch, kSmallPattern, kBlack };

struct BrushedCommand {
  const char* name;
  const char* clip;     // the page's clip, "none" for none
  const char* command;  // BRUSH stands for the brush, PICTURE for a small picture
  std::vector<BrushKind> brushes;
};

void PrintTo(const BrushedCommand& c, std::ostream* os) { *os << c.command; }

using BrushedCase = std::tuple<BrushedCommand, BrushKind, bool>;  // command, brush, through the plug-in

const char* BrushName(BrushKind b) {
  switch (b) {
    case BrushKind::kUnrealizable: return "Unrealizable";
    case BrushKind::kHatch: return "Hatch";
    case BrushKind::kSmallPattern: return "SmallPattern";
    case BrushKind::kBlack: return "Black";
  }
  return "";
}

class BrushedCommands : public ::testing::TestWithParam<BrushedCase> {
 protected:
  // The pictures are made once for the program's cases.
  static void SetUpTestSuite() {
    pictures_ = std::make_unique<testsupport::TempFolder>("brushes");
    WriteUnrealizablePattern(*pictures_ / "large.ppm");
    std::ofstream small(*pictures_ / "small.pbm", std::ios::binary);
    small << "P4\n16 8\n";
    for (int y = 0; y < 8; ++y) small << (y % 2 ? "\xF0\x0F" : "\x0F\xF0");
  }
  static void TearDownTestSuite() { pictures_.reset(); }

  static std::string Word(BrushKind b) {
    switch (b) {
      case BrushKind::kUnrealizable: return "pattern:" + (*pictures_ / "large.ppm").string();
      case BrushKind::kHatch: return "hatch:5:000000";
      case BrushKind::kSmallPattern: return "pattern:" + (*pictures_ / "small.pbm").string();
      case BrushKind::kBlack: return "000000";
    }
    return {};
  }
  static std::string Picture() { return (*pictures_ / "small.pbm").string(); }

  static inline std::unique_ptr<testsupport::TempFolder> pictures_;
  testsupport::TempFolder dir_{"brushed"};
};

TEST_P(BrushedCommands, InkThePageOrFailNamingTheLineAndTheBrush) {
  const auto& [c, brush, plugin] = GetParam();
  std::string command = c.command;
  const std::string word = Word(brush);
  for (const auto& [mark, text] : {std::pair<std::string, std::string>{"BRUSH", word}, {"PICTURE", Picture()}})
    if (const auto at = command.find(mark); at != std::string::npos) command.replace(at, mark.size(), text);
  SCOPED_TRACE(command);
  // The command on the script's third line.
  const tooltest::DrawnJob ran =
      tooltest::DrawJob(dir_.path(), plugin ? "--plugin" : "",
                        std::string("# ") + c.name + "\nclip " + c.clip + "\n" + command + "\n", true);
  const fs::path script = dir_ / "page.txt";
  if (ran.run.exitCode != 0) {
    EXPECT_EQ(brush, BrushKind::kUnrealizable) << "a brush the driver realizes draws: " << ran.run.out;
    EXPECT_EQ(ran.run.exitCode, 1) << ran.run.out;
    EXPECT_EQ(ran.run.out, "printjob: the job failed in draw (error 87: a parameter the driver refused): " +
                               script.string() + " line 3, brush " + word + "\n");
    EXPECT_FALSE(ran.run.jobWritten);
    return;
  }
  long ink = 0;
  for (const streamdump::Plane& plane : ran.pages)
    for (std::uint32_t y = 0; y < plane.height; ++y)
      for (std::uint32_t x = 0; x < plane.width; ++x) ink += plane.Ink(x, y);
  EXPECT_GT(ink, 0) << "the job says it drew, the page is blank: " << ran.run.out;
}

constexpr BrushKind kUnrealizable = BrushKind::kUnrealizable, kHatch = BrushKind::kHatch,
                    kSmallPattern = BrushKind::kSmallPattern, kBlack = BrushKind::kBlack;
const BrushedCommand kBrushedCommands[] = {
    {"Line", "none", "line BRUSH 13 0 0 100 100", {kUnrealizable, kHatch, kSmallPattern}},
    {"LineInAComplexClip", "0 0 50 50 60 60 100 100", "line BRUSH 13 0 0 100 100",
     {kUnrealizable, kHatch, kSmallPattern, kBlack}},
    {"CosmeticStroke", "none", "stroke 0 BRUSH 0 0 100 100 200 40", {kUnrealizable, kHatch, kSmallPattern}},
    {"CosmeticStrokeMitred", "none", "stroke 0:solid:round:miter BRUSH 0 0 100 0 0 100",
     {kUnrealizable, kHatch, kSmallPattern, kBlack}},
    {"CosmeticStrokeDashed", "none", "stroke 0:dash BRUSH 0 0 100 100", {kUnrealizable, kHatch}},
    {"GeometricStrokeOneDot", "none", "stroke 1 BRUSH 0 0 100 100", {kUnrealizable, kHatch}},
    {"GeometricStrokeWide", "none", "stroke 5:dash:flat:bevel BRUSH 0 0 100 100", {kUnrealizable}},
    {"CosmeticBezier", "none", "bezier 0 BRUSH 0 0 30 60 60 30 100 100", {kUnrealizable, kHatch, kSmallPattern}},
    {"GeometricBezier", "none", "bezier 3 BRUSH 0 0 30 60 60 30 100 100", {kUnrealizable}},
    {"Paint", "none", "paint BRUSH 13 0 0 100 100", {kUnrealizable}},
    {"Fill", "none", "fill BRUSH alternate 0 0 100 0 100 100", {kUnrealizable}},
    {"PatBlt", "none", "patblt BRUSH F0 0 0 100 100", {kUnrealizable}},
    {"Blit", "none", "blit PICTURE B8 10 10 BRUSH", {kUnrealizable}},
    {"StretchRop", "none", "stretchrop PICTURE B8 10 10 100 100 BRUSH", {kUnrealizable}},
    {"Text", "none", "text 40 BRUSH 10 100 Hi", {kUnrealizable, kHatch, kSmallPattern}},
};

std::vector<BrushedCase> BrushedCases() {
  std::vector<BrushedCase> out;
  for (const BrushedCommand& c : kBrushedCommands)
    for (const BrushKind b : c.brushes)
      for (const bool plugin : {false, true}) out.emplace_back(c, b, plugin);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Printjob, BrushedCommands, ::testing::ValuesIn(BrushedCases()),
                         [](const ::testing::TestParamInfo<BrushedCase>& info) {
                           return std::string(std::get<0>(info.param).name) + BrushName(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "Plugin" : "Classic");
                         });

}  // namespace
