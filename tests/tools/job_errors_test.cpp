// printjob's errors say why: a job's error code comes with its words (a
// paper the driver refuses: printjob_test), a shadow page that cannot be
// written names its path and the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/base.h"
#include "common/error_words.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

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

// A drawing the job fails on is named by its script's line and its brush:
// here a colour pattern of more bytes than the engine realizes (64 MiB).
TEST(DrawScriptFailure, NamesTheLineAndTheBrush) {
  testsupport::TempFolder dir("joberrors");
  const fs::path script = dir / "page.txt", pattern = dir / "large.ppm";
  constexpr long kSide = 4730;  // 3 bytes a dot: just past 64 MiB
  {
    std::ofstream picture(pattern, std::ios::binary);
    picture << "P6\n" << kSide << " " << kSide << "\n255\n";
    const std::string row(static_cast<std::size_t>(kSide) * 3, '\x5A');
    for (long y = 0; y < kSide; ++y) picture << row;
  }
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

}  // namespace
