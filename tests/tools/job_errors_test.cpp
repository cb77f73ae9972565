// printjob's errors say why: a job's error code comes with its words, a
// shadow page that cannot be written names its path and the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/base.h"
#include "printjob/error_words.h"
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
  for (const auto& c : cases) EXPECT_EQ(printjob::ErrorInWords(c.code), c.text);
}

struct FailingJob {
  const char* name;
  std::string args;  // after --root and --out; SHADOW stands for the test's shadow folder
  const char* prepare;  // "file": SHADOW is a file; "page-folder": SHADOW/shadow-001.png is a folder
  std::string says;     // with SHADOW
  std::string failure;  // the job's failure line
};

void PrintTo(const FailingJob& c, std::ostream* os) { *os << c.name; }

class JobErrors : public ::testing::TestWithParam<FailingJob> {};

TEST_P(JobErrors, SayWhy) {
  const FailingJob& c = GetParam();
  testsupport::TempFolder dir("joberrors");
  const fs::path shadow = dir / "shadow";
  if (std::string(c.prepare) == "file") std::ofstream(shadow) << "a file";
  if (std::string(c.prepare) == "page-folder") fs::create_directories(shadow / "shadow-001.png");
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("SHADOW")) != std::string::npos;) text.replace(at, 6, shadow.string());
    return text;
  };
  std::string out;
  const int exitCode = testsupport::RunCommand(testsupport::OurProgram(BIN_DIR_STR "/printjob") + " --root '" +
                                                   (dir / "root").string() + "' --out '" + (dir / "job.prn").string() +
                                                   "' " + expand(c.args) + " 2>&1",
                                               &out);
  EXPECT_EQ(exitCode, 1) << out;
  EXPECT_NE(out.find(expand(c.says)), std::string::npos) << out;
  EXPECT_NE(out.find(c.failure), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "job.prn")) << "a failed job writes no output";
}

INSTANTIATE_TEST_SUITE_P(
    Printjob, JobErrors,
    ::testing::Values(
        FailingJob{"PaperBelowTheModelsMinimum", "--paper 50x50", "", "",
                   "printjob: the job failed in DrvEnablePDEV (error 87: a parameter the driver refused)\n"},
        FailingJob{"ShadowFolderIsAFile", "--plugin --shadow-png 'SHADOW'", "file",
                   "printjob: cannot make the folder SHADOW: Not a directory\n",
                   "printjob: the job failed in draw (error 29: a file or device could not be written)\n"},
        FailingJob{"ShadowPageIsAFolder", "--plugin --shadow-png 'SHADOW'", "page-folder",
                   "printjob: cannot write SHADOW/shadow-001.png: Is a directory\n",
                   "printjob: the job failed in draw (error 29: a file or device could not be written)\n"}),
    [](const ::testing::TestParamInfo<FailingJob>& info) { return std::string(info.param.name); });

}  // namespace
