// What the tools say: every tool shows its usage when asked, and each error
// says what failed and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "printjob/job_output.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// --help and -h print the usage on standard output and succeed.
TEST(ToolWords, EveryToolShowsItsUsageWhenAsked) {
  for (const char* tool : {"printjob", "sheetrun", "streamdump", "imagetool", "coretool", "machine"}) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool) + " " + ask);
      const std::string command = testsupport::OurProgram(tool) + " " + ask;
      std::string out, err;
      EXPECT_EQ(testsupport::RunCommand(command + " 2>/dev/null", &out), 0);
      EXPECT_NE(out.find(std::string("usage: ") + tool + " "), std::string::npos) << out;
      EXPECT_EQ(testsupport::RunCommand(command + " 2>&1 >/dev/null", &err), 0);
      EXPECT_EQ(err, "") << "nothing on standard error";
    }
  }
}

// A set-up that cannot go on: the folder it found, the tool's command line
// and what it says (ROOT stands for the machine root).
struct SetUpFault {
  const char* name;
  std::function<void(const fs::path& root)> arrange;
  const char* program;
  const char* args;  // before --root and --out
  std::string says;
};

void PrintTo(const SetUpFault& c, std::ostream* os) { *os << c.name; }

class SetUpFaults : public ::testing::TestWithParam<SetUpFault> {};

TEST_P(SetUpFaults, SayWhatFailedAndWhy) {
  const SetUpFault& c = GetParam();
  testsupport::TempFolder dir("toolwords");
  const fs::path root = dir / "root";
  c.arrange(root);
  const std::string command = testsupport::OurProgram(c.program) + " " + c.args + " --root '" + root.string() +
                              "' --out '" + (dir / "out").string() + "'";
  std::string says = c.says;
  for (std::size_t at; (at = says.find("ROOT")) != std::string::npos;) says.replace(at, 4, root.string());
  std::string out;
  EXPECT_NE(testsupport::RunCommand(command + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find(says), std::string::npos) << out;
}

void WriteFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "in the way";
}

// coretool's printer "Duplicator" stays on a root made by machine init.
void MachineWithCoretoolPrinter(const fs::path& root) {
  ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " init '" + root.string() + "'"), 0);
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram("coretool") + " --root '" + root.string() + "' caps 1", &out),
            0)
      << out;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SetUpFaults,
    ::testing::Values(
        SetUpFault{"RootUnderAFile", [](const fs::path& root) { WriteFile(root / "C"); }, "printjob", "",
                   "printjob: cannot make the machine root ROOT: Not a directory\n"},
        SetUpFault{"DriverFolderIsAFile", [](const fs::path& root) { WriteFile(root / "C" / "DRIVERS"); }, "printjob", "",
                   "printjob: cannot copy the model data file: cannot write ROOT/C/DRIVERS/NEVO2600.RDF: Not a "
                   "directory\n"},
        SetUpFault{"NoResourceLibrary", [](const fs::path&) {}, "printjob", "--resources /nonexistent/NEVORES.DLL",
                   "printjob: cannot copy the resource library: cannot read /nonexistent/NEVORES.DLL: No such file "
                   "or directory\n"},
        SetUpFault{"ArtFolderIsAFile", [](const fs::path& root) { WriteFile(root / "C" / "DRIVERS" / "art"); },
                   "printjob", "", "printjob: cannot place the resource library's art folder: cannot make ROOT/C/DRIVERS/art/"},
        SetUpFault{"CoreTakenByAFolder",
                   [](const fs::path& root) { fs::create_directories(root / "C" / "DRIVERS" / "coredrvui.so"); },
                   "coretool", "caps 1", "coretool: cannot copy the core: cannot write ROOT/C/DRIVERS/coredrvui.so: Is a "
                                      "directory\n"},
        SetUpFault{"PrinterNameTaken", MachineWithCoretoolPrinter, "coretool", "caps 1",
                   "coretool: cannot add the printer Duplicator (error 1802: the printer already exists)\n"}),
    [](const ::testing::TestParamInfo<SetUpFault>& info) { return std::string(info.param.name); });

// A spool file that cannot be read is said as such, and the output is not touched.
TEST(ToolWords, ASpoolFileThatCannotBeReadIsNamed) {
  testsupport::TempFolder dir("toolwords");
  const fs::path out = dir / "job.prn";
  std::ofstream(out) << "an earlier job";
  const std::string spool = (dir / "gone" / "00001.SPL").string();
  EXPECT_EQ(printjob::CopySpoolFile(spool, out),
            "cannot read the spool file " + spool + ": No such file or directory");
  std::ifstream in(out);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "an earlier job");
}

}  // namespace
