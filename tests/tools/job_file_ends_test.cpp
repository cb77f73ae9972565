// A preview or storage job file holds the whole job or is not there: a job
// that fails, is interrupted, or whose job file is taken from under it leaves
// no job file of its own, says why, and leaves the other files of the job
// folders as they were; the next job on the root prints and takes the next
// number.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Changed;
using testsupport::Contents;
using testsupport::RunTool;
using testsupport::ShellQuoted;
using testsupport::ToolRun;

class JobFileEnds : public ::testing::Test {
 protected:
  // A colour pattern of more bytes than the engine realizes (64 MiB), made
  // once for the program's cases.
  static void SetUpTestSuite() {
    pictures_ = std::make_unique<testsupport::TempFolder>("jobfile-ends");
    constexpr long kSide = 4730;  // 3 bytes a dot: just past 64 MiB
    std::ofstream picture(*pictures_ / "large.ppm", std::ios::binary);
    picture << "P6\n" << kSide << " " << kSide << "\n255\n";
    const std::string row(static_cast<std::size_t>(kSide) * 3, '\x5A');
    for (long y = 0; y < kSide; ++y) picture << row;
  }
  static void TearDownTestSuite() { pictures_.reset(); }

  std::string PrintJob(const std::string& args) const {
    return testsupport::OurProgram("printjob") + " --root " + ShellQuoted(root_.string()) + " --out " +
           ShellQuoted((dir_ / "job.prn").string()) + " " + args;
  }
  ToolRun Run(const std::string& args) const { return RunTool(PrintJob(args)); }
  // The folders job files go to: the storage folder 1 of E: and the preview's
  // temporary folder, with what they hold.
  std::map<fs::path, std::string> JobFolders() const {
    auto files = Contents(root_ / "E" / "OSTRA" / "USB" / "1_FOLDER");
    files.merge(Contents(root_ / "C" / "TEMP"));
    return files;
  }
  // One whole job of each kind, so that the job folders hold other jobs' files.
  void PrintWholeJobs() {
    for (const char* output : {"--storage E", "--preview"}) {
      const ToolRun r = Run(std::string(output) + " --drive E=removable:FAT32");
      ASSERT_EQ(r.exitCode, 0) << r.out;
    }
  }
  // The next storage job prints whole into JOB<number>.PRN.
  void ExpectNextStorageJob(int number) {
    const ToolRun r = Run("--storage E --drive E=removable:FAT32 --pages 2");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    char name[32];
    std::snprintf(name, sizeof name, "JOB%09d.PRN", number);
    EXPECT_NE(r.out.find(std::string("storage job file E:\\OSTRA\\USB\\1_FOLDER\\") + name + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 pages, 2 drum pages"), std::string::npos) << r.out;
  }

  static inline std::unique_ptr<testsupport::TempFolder> pictures_;
  testsupport::TempFolder dir_{"jobfile-ends"};
  const fs::path root_ = dir_ / "root";
};

// Jobs that fail at their first or a later page, through either driver
// generation, to a storage folder or the preview: the failure is said as
// before, and no file of theirs is left, neither empty nor partial.
TEST_F(JobFileEnds, AFailedJobLeavesNoJobFileOfItsOwn) {
  PrintWholeJobs();
  const std::string pattern = (*pictures_ / "large.ppm").string();
  const fs::path script = dir_ / "page.txt", shadow = dir_ / "shadow";
  std::ofstream(script) << "patblt pattern:" << pattern << " F0 0 0 100 100\n";
  // The shadow page of page 2 meets a folder where its file goes.
  fs::create_directories(shadow / "shadow-002.png");
  const std::string brushFails = "printjob: the job failed in draw (error 87: a parameter the driver refused): " +
                                 script.string() + " line 1, brush pattern:" + pattern + "\n";
  const std::string shadowFails =
      "printjob: cannot write " + (shadow / "shadow-002.png").string() + ": Is a directory\n";
  const struct {
    const char* name;
    std::string args;
    std::string says;
  } causes[] = {
      {"a brush the driver cannot realize", "--draw " + ShellQuoted(script.string()), brushFails},
      {"a brush the plug-in cannot realize", "--plugin --draw " + ShellQuoted(script.string()), brushFails},
      {"a shadow page 2 that cannot be written",
       "--plugin --pages 3 --shadow-png " + ShellQuoted(shadow.string()), shadowFails},
  };
  int storageJobs = 1;
  for (const auto& cause : causes)
    for (const char* output : {"--storage E --drive E=removable:FAT32", "--preview"}) {
      SCOPED_TRACE(std::string(cause.name) + " " + output);
      const auto before = JobFolders();
      const ToolRun r = Run(cause.args + " " + output);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find(cause.says), std::string::npos) << r.out;
      EXPECT_EQ(Changed(before, JobFolders()), "");
      storageJobs += std::string(output) != "--preview";
    }
  // Every failed storage job took its number; none is taken twice.
  ExpectNextStorageJob(storageJobs + 1);
}

// A storage counter that cannot be written fails the job naming it, not a
// folder the job never had.
TEST_F(JobFileEnds, ACounterThatCannotBeWrittenIsNamed) {
  PrintWholeJobs();
  const fs::path counter = root_ / "E" / "OSTRA" / "USB" / "X_TMP" / "NEVOJOB";
  // The platform's read-only attribute, kept with the file.
  const unsigned char readOnly[4] = {0x01, 0, 0, 0};
  ASSERT_EQ(::setxattr(counter.c_str(), "user.plat.attributes", readOnly, sizeof readOnly, 0), 0);
  for (const char* generation : {"", "--plugin"}) {
    SCOPED_TRACE(generation);
    const auto before = JobFolders();
    const ToolRun r =
        RunTool("PLAT_SLEEP_SCALE=0 " + PrintJob(std::string("--storage E --drive E=removable:FAT32 ") + generation));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("(error 5: access is denied)\nprintjob: the job counter E:\\OSTRA\\USB\\X_TMP\\NEVOJOB "
                         "cannot be written (error 5: access is denied)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("a folder is missing"), std::string::npos) << r.out;
    EXPECT_EQ(Changed(before, JobFolders()), "");
  }
  ASSERT_EQ(::removexattr(counter.c_str(), "user.plat.attributes"), 0);
  ExpectNextStorageJob(2);
}

// A long job stopped by SIGINT or SIGTERM once its job file holds a few
// sheets: it ends by the signal and leaves no job file of its own.
TEST_F(JobFileEnds, AnInterruptedJobLeavesNoJobFileOfItsOwn) {
  PrintWholeJobs();
  const struct {
    const char* signal;
    int exitCode;
    const char* args;
    const char* folder;  // where its job file appears
    const char* name;
  } cases[] = {
      {"INT", 130, "--storage E --drive E=removable:FAT32", "E/OSTRA/USB/1_FOLDER", "JOB*.PRN"},
      {"TERM", 143, "--storage E --drive E=removable:FAT32", "E/OSTRA/USB/1_FOLDER", "JOB*.PRN"},
      {"INT", 130, "--preview", "C/TEMP", "RV*.PRN"},
      {"TERM", 143, "--plugin --preview", "C/TEMP", "RV*.PRN"},
  };
  int storageJobs = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " " + c.args);
    const auto before = JobFolders();
    // Stopped once a job file other than those before holds a few sheets.
    const std::string script = "exec 2>/dev/null; " + PrintJob(std::string("--pages 1000 ") + c.args) +
                               " >/dev/null 2>&1 & pid=$!; "
                               "until [ -n \"$(find " + ShellQuoted((root_ / c.folder).string()) + " -name '" +
                               c.name + "' -newer " + ShellQuoted((dir_ / "mark").string()) +
                               " -size +300k)\" ]; do "
                               "kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                               "kill -" + c.signal + " $pid; wait $pid; echo $?";
    std::ofstream(dir_ / "mark") << "";
    std::string status;
    testsupport::RunCommand(script, &status);
    EXPECT_EQ(status, std::to_string(c.exitCode) + "\n");
    EXPECT_EQ(Changed(before, JobFolders()), "");
    storageJobs += std::string(c.args).find("--storage") != std::string::npos;
  }
  ExpectNextStorageJob(storageJobs + 1);
}

// The job file removed, or another file moved over it, while the job runs:
// the job fails naming it, makes no file under its name, and leaves the other
// file as it was.
TEST_F(JobFileEnds, AJobFileTakenFromUnderTheJobFailsIt) {
  PrintWholeJobs();
  std::ofstream(dir_ / "other") << "another program's file";
  const struct {
    const char* name;
    const char* args;
    const char* folder;   // where its job file appears
    const char* disturb;  // $f is the job file, $other another program's file
    const char* left;     // what its name holds afterwards; null: nothing
  } cases[] = {
      {"removed", "--storage E --drive E=removable:FAT32", "E/OSTRA/USB/1_FOLDER", "rm \"$f\"", nullptr},
      {"replaced", "--plugin --preview", "C/TEMP", "cp \"$other\" \"$f.new\" && mv \"$f.new\" \"$f\"",
       "another program's file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = JobFolders();
    std::ofstream(dir_ / "mark") << "";
    // The job's file: the one made after the mark, once it holds a few sheets.
    const std::string find = "find " + ShellQuoted((root_ / c.folder).string()) + " -name '*.PRN' -newer " +
                             ShellQuoted((dir_ / "mark").string());
    const std::string script = "other=" + ShellQuoted((dir_ / "other").string()) + "; " +
                               PrintJob(std::string("--pages 120 ") + c.args) + " >" +
                               ShellQuoted((dir_ / "run.txt").string()) + " 2>&1 & pid=$!; f=; "
                               "until [ -n \"$f\" ] && [ $(stat -c %s \"$f\") -gt 300000 ]; do "
                               "kill -0 $pid 2>/dev/null || break; sleep 0.05; f=$(" + find + " | head -1); done; " +
                               c.disturb + "; echo \"$f\"; wait $pid; echo $?";
    std::string out;
    testsupport::RunCommand(script, &out);
    const std::string file = out.substr(0, out.find('\n'));
    ASSERT_FALSE(file.empty()) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1), "1\n") << testsupport::ReadWhole(dir_ / "run.txt");
    const std::string said = testsupport::ReadWhole(dir_ / "run.txt");
    EXPECT_NE(said.find(" was removed or replaced while the job ran\n"), std::string::npos) << said;
    EXPECT_NE(said.find(fs::path(file).filename().string()), std::string::npos) << said;
    if (c.left) {
      EXPECT_EQ(testsupport::ReadWhole(file), c.left);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
    // Only the job's name changed, and only to hold the other file.
    auto after = JobFolders();
    after.erase(file);
    EXPECT_EQ(Changed(before, after), "");
  }
}

}  // namespace
