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

}  // namespace
