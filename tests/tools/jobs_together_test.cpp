// printjob runs started together on one machine root, as on a shared
// machine: each job prints its own stream, and each run of a file job names
// and summarises the job file its own job wrote, whatever the others do; a
// job after an interrupted one prints as if there had been none; the other
// tools share the root's printer with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plat/strings.h"
#include "streamdump/stream_decoder.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The root's folder; made by `machine init` (a persistent spooler every job
// shares) when asked, else left to printjob (each job its own spooler).
fs::path MakeRoot(const testsupport::TempFolder& dir, bool machineInit) {
  const fs::path root = dir / "root";
  if (machineInit) {
    std::string out;
    EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " init " +
                                          testsupport::ShellQuoted(root.string()) + " 2>&1",
                                      &out),
              0)
        << out;
  }
  return root;
}

// Nothing of printjob's own printer is left on the root: no printer in the
// persistent spooler, no driver folder, no spool file.
void ExpectNothingOfTheJobsLeft(const fs::path& root) {
  EXPECT_FALSE(fs::exists(root / "C" / "DRIVERS"));
  std::vector<std::string> spoolFiles;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (plat::EqualsNoCase(plat::u16(it->path().extension().string()), u".SPL")) spoolFiles.push_back(it->path());
  EXPECT_TRUE(spoolFiles.empty()) << ::testing::PrintToString(spoolFiles);
  if (!fs::exists(root / ".machine" / "state" / "profile")) return;
  std::string spooler;
  EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " show " +
                                        testsupport::ShellQuoted(root.string()) + " spooler",
                                    &spooler),
            0);
  EXPECT_NE(spooler.find("\"printers\":[]"), std::string::npos) << spooler;
}

struct Together {
  const char* name;
  std::string args;        // for every job
  std::vector<int> pages;  // one job each
  bool machineInit = false;
  int rounds = 1;  // all the jobs again once the others ended
  // Per job, when given: its own arguments and the resolution its stream is to have.
  std::vector<std::string> jobArgs = {};
  std::vector<std::uint32_t> dpi = {};
};

void PrintTo(const Together& c, std::ostream* os) { *os << c.name; }

class JobsTogether : public ::testing::TestWithParam<Together> {};

// The file a run summarised: its last line ends "bytes to FILE" (--out, or
// the job file of a file job).
fs::path SummarisedFile(const std::string& out) {
  const std::string marker = " bytes to ";
  const std::size_t at = out.rfind(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  return out.substr(from, out.find('\n', from) - from);
}

// The last part of the Windows path a file job's run names ("... job file
// E:\OSTRA\USB\1_FOLDER\JOB000000001.PRN"); empty for a spooler job.
std::string NamedJobFile(const std::string& out) {
  const std::string marker = " job file ";
  const std::size_t at = out.find(marker);
  if (at == std::string::npos) return {};
  const std::string path = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
  return path.substr(path.rfind('\\') + 1);
}

// Starts the case's jobs together on root and checks what each printed.
void RunTogether(const Together& c, const testsupport::TempFolder& dir, const fs::path& root) {
  struct Run {
    int exitCode = -1;
    std::string out;
  };
  std::vector<Run> runs(c.pages.size());
  std::vector<std::thread> started;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string command = testsupport::OurProgram("printjob") + " --root '" + root.string() + "' --out '" +
                                (dir / ("job" + std::to_string(i))).string() + "' --pages " +
                                std::to_string(c.pages[i]) + " " + c.args + " " +
                                (i < c.jobArgs.size() ? c.jobArgs[i] : std::string()) + " 2>&1";
    started.emplace_back([&runs, i, command] { runs[i].exitCode = testsupport::RunCommand(command, &runs[i].out); });
  }
  for (std::thread& t : started) t.join();

  // A page of the test page makes the same drum pages in every job. What a
  // run summarised is its own stream: --out, or the job file it names.
  std::size_t drumPagesPerPage = 0;
  std::set<fs::path> summarised;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i) + " of " + std::to_string(c.pages[i]) + " pages");
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].out;
    EXPECT_NE(runs[i].out.find(std::to_string(c.pages[i]) + " pages, "), std::string::npos) << runs[i].out;
    const fs::path file = SummarisedFile(runs[i].out);
    EXPECT_TRUE(summarised.insert(file).second) << file << " is summarised by another run too";
    if (const std::string named = NamedJobFile(runs[i].out); !named.empty()) {
      EXPECT_EQ(named, file.filename().string()) << runs[i].out;
    } else {
      EXPECT_EQ(file, dir / ("job" + std::to_string(i))) << runs[i].out;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const streamdump::Decoded job = streamdump::DecodeStream(stream);
    EXPECT_TRUE(job.ok) << job.error << " at byte " << job.errorOffset;
    EXPECT_TRUE(job.jobEnded);
    if (drumPagesPerPage == 0) drumPagesPerPage = job.pages.size() / static_cast<std::size_t>(c.pages[i]);
    EXPECT_GE(drumPagesPerPage, 1u);
    EXPECT_EQ(job.pages.size(), drumPagesPerPage * static_cast<std::size_t>(c.pages[i]));
    if (i < c.dpi.size()) {
      EXPECT_EQ(job.dpiX, c.dpi[i]);
    }
  }
}

TEST_P(JobsTogether, EachPrintsItsOwnStream) {
  const Together& c = GetParam();
  testsupport::TempFolder dir("together");
  const fs::path root = MakeRoot(dir, c.machineInit);
  for (int round = 1; round <= c.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunTogether(c, dir, root);
    // The jobs' own printer and files go with the last of them.
    ExpectNothingOfTheJobsLeft(root);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobsTogether,
    ::testing::Values(Together{"OfDifferentLengths", "", {1, 2, 3, 4, 5, 6}},
                      Together{"OfDifferentLengthsThroughThePlugin", "--plugin", {1, 2, 3, 4, 5, 6}},
                      Together{"EightSetUps", "", {1, 1, 1, 1, 1, 1, 1, 1}},
                      // Job files of one drive, numbered from one counter:
                      // each run finds its own through its job.
                      Together{"StorageJobsOnAMachineRoot", "--storage E", {1, 2, 3, 4, 5, 6}, true, 2},
                      Together{"StorageJobsOnAMachineRootThroughThePlugin",
                               "--plugin --storage E",
                               {1, 2, 3, 4, 5, 6},
                               true,
                               2},
                      Together{"StorageJobsOnAPlainRoot", "--storage E", {1, 2, 3, 4, 5, 6}, false, 2},
                      Together{"PreviewsOnAMachineRoot", "--preview", {1, 2, 3, 4, 5, 6}, true},
                      Together{"OnAMachineRootTwice", "", {1, 2, 3, 4, 5, 6}, true, 2},
                      // The printer-level values are the printer's: a job asking
                      // for others waits for the printer rather than print with them.
                      Together{"WithOtherPrinterValues",
                               "",
                               {6, 1, 6},
                               true,
                               1,
                               {"", "--printer-set ResolutionIndex=3", ""},
                               {300, 600, 300}}),
    [](const ::testing::TestParamInfo<Together>& info) { return std::string(info.param.name); });

// The tools that set up the root's printer share it as printjob's jobs do:
// printjob, sheetrun (which holds it alone: its sheets write to it) and
// coretool, one after another or at once, on a root of machine init or a
// plain one. Each works, and once the last one ended the root is as it was:
// no printer, user form or file of the printer's is left.
struct ToolsCase {
  const char* name;
  std::vector<std::string> runs;  // a tool and its arguments, each
  bool machineInit;
  bool atOnce;
  int rounds = 1;
};

void PrintTo(const ToolsCase& c, std::ostream* os) { *os << c.name; }

class ToolsOnOneRoot : public ::testing::TestWithParam<ToolsCase> {};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// run's command line on root, its outputs in dir named by i; and what a run
// that worked prints.
std::pair<std::string, std::string> ToolCommand(const std::string& run, const fs::path& dir, const fs::path& root,
                                                std::size_t i) {
  const std::string tool = run.substr(0, run.find(' '));
  const std::string args = run.substr(tool.size());
  const std::string onRoot =
      testsupport::OurProgram(tool) + " --root " + testsupport::ShellQuoted(root.string()) + args;
  const std::string out = testsupport::ShellQuoted((dir / (tool + std::to_string(i))).string());
  if (tool == "printjob") return {onRoot + " --out " + out, "1 pages, "};
  if (tool == "sheetrun") return {"printf 'tab 1\\nok\\n' | " + onRoot + " --steps - --out " + out, "sheet: OK"};
  return {onRoot + " caps 2", "DeviceCapabilities 0x"};
}

TEST_P(ToolsOnOneRoot, EachWorksAndTheLastLeavesTheRootAsItWas) {
  const ToolsCase& c = GetParam();
  testsupport::TempFolder dir("tools-root");
  const fs::path root = MakeRoot(dir, c.machineInit);
  const fs::path spoolerState = root / ".machine" / "state" / "spooler";
  const std::string before = ReadText(spoolerState);
  struct Run {
    int exitCode = -1;
    std::string out;
  };
  for (int round = 1; round <= c.rounds; ++round) {
    std::vector<Run> runs(c.runs.size());
    std::vector<std::thread> started;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string command = ToolCommand(c.runs[i], dir.path(), root, i).first + " 2>&1";
      if (c.atOnce) {
        started.emplace_back([&runs, i, command] { runs[i].exitCode = testsupport::RunCommand(command, &runs[i].out); });
        continue;
      }
      runs[i].exitCode = testsupport::RunCommand(command, &runs[i].out);
      SCOPED_TRACE("after " + c.runs[i]);
      ExpectNothingOfTheJobsLeft(root);
      EXPECT_EQ(ReadText(spoolerState), before);
    }
    for (std::thread& t : started) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ": " + c.runs[i]);
      EXPECT_EQ(runs[i].exitCode, 0) << runs[i].out;
      EXPECT_NE(runs[i].out.find(ToolCommand(c.runs[i], dir.path(), root, i).second), std::string::npos) << runs[i].out;
    }
    ExpectNothingOfTheJobsLeft(root);
    EXPECT_EQ(ReadText(spoolerState), before) << "the spooler as the root keeps it";
  }
}

const std::vector<std::string> kEveryTool = {"sheetrun", "printjob",          "sheetrun", "coretool",
                                             "printjob --plugin", "sheetrun --plugin", "coretool", "printjob"};

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolsOnOneRoot,
    ::testing::Values(ToolsCase{"OneAfterAnotherOnAMachineRoot", kEveryTool, true, false},
                      ToolsCase{"OneAfterAnotherOnAPlainRoot", kEveryTool, false, false},
                      ToolsCase{"AtOnceOnAMachineRootTwice", kEveryTool, true, true, 2},
                      ToolsCase{"AtOnceOnAPlainRoot", kEveryTool, false, true}),
    [](const ::testing::TestParamInfo<ToolsCase>& info) { return std::string(info.param.name); });

// A long job stopped by a signal on a root that stays: the next job prints,
// and once it ended nothing of either is left. An interrupted job removes its
// spool file; a killed one leaves its printer, its files and its spool file to
// the next job, which knows its process is gone.
struct Stopped {
  const char* name;
  const char* signal;
  bool machineInit;
};

void PrintTo(const Stopped& c, std::ostream* os) { *os << c.name; }

class StoppedJob : public ::testing::TestWithParam<Stopped> {};

TEST_P(StoppedJob, TheNextJobPrintsAndNothingIsLeft) {
  const Stopped& c = GetParam();
  testsupport::TempFolder dir("stopped");
  const fs::path root = MakeRoot(dir, c.machineInit);
  const std::string job = testsupport::OurProgram("printjob") + " --root " + testsupport::ShellQuoted(root.string());
  // Stopped once its spool file holds a few pages.
  const std::string script = "exec 2>/dev/null; " + job + " --pages 9999 --out " +
                             testsupport::ShellQuoted((dir / "long.prn").string()) +
                             " >/dev/null 2>&1 & pid=$!; "
                             "until [ -n \"$(find " + testsupport::ShellQuoted(root.string()) +
                             " -iname '*.SPL' -size +1000k 2>/dev/null)\" ]; do "
                             "kill -0 $pid 2>/dev/null || break; sleep 0.05; done; "
                             "kill -" + c.signal + " $pid; wait $pid; echo $?";
  std::string status;
  testsupport::RunCommand(script, &status);
  EXPECT_NE(status, "0\n") << "the long job ended before it was stopped";

  std::string out;
  EXPECT_EQ(testsupport::RunCommand(job + " --pages 2 --out " + testsupport::ShellQuoted((dir / "next.prn").string()) +
                                        " 2>&1",
                                    &out),
            0)
      << out;
  EXPECT_NE(out.find("2 pages, 2 drum pages"), std::string::npos) << out;
  ExpectNothingOfTheJobsLeft(root);
}

INSTANTIATE_TEST_SUITE_P(Jobs, StoppedJob,
                         ::testing::Values(Stopped{"InterruptedOnAMachineRoot", "INT", true},
                                           Stopped{"InterruptedOnAPlainRoot", "INT", false},
                                           Stopped{"KilledOnAMachineRoot", "KILL", true}),
                         [](const ::testing::TestParamInfo<Stopped>& info) { return std::string(info.param.name); });

}  // namespace
