// The tools' inputs and standard streams as users meet them: a folder or a
// device that never ends named as an input, a standard output that takes
// nothing, an output named as the tool's own stream, an output named as an
// input, a picture path holding blanks, and outputs written as one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "streamdump/stream_decoder.h"
#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWhole;
using testsupport::RunTool;
using testsupport::ToolRun;

std::string Program(const char* name) { return testsupport::OurProgram(name); }

std::string Quoted(const fs::path& path) { return testsupport::ShellQuoted(path.string()); }

// A hang of the old tools fails the test instead of holding the run.
std::string Bounded(const std::string& command) { return "timeout 120 " + command; }

bool DecodesAsOnePage(const std::string& bytes) {
  const streamdump::Decoded job = streamdump::DecodeStream(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return job.ok && job.pages.size() == 1;
}

// Inputs every tool reads, and a coretool part to give it.
class ToolInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folderInput);
    fs::create_directories(temporary);
    std::ofstream(colour, std::ios::binary) << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, char(90));
    const ToolRun made = RunTool(Program("coretool") + " --root " + Quoted(folder / "root") + " default --out " +
                             Quoted(part));
    ASSERT_EQ(made.exitCode, 0) << made.out;
  }

  // command with IN standing for the input.
  ToolRun RunWith(std::string command, const fs::path& input) {
    for (std::size_t at; (at = command.find("IN")) != std::string::npos;) command.replace(at, 2, Quoted(input));
    return RunTool(Bounded("env TMPDIR=" + Quoted(temporary) + " " + command));
  }

  testsupport::TempFolder folder{"tool-inputs"};
  const fs::path folderInput = folder / "a folder", temporary = folder / "tmp";
  const fs::path colour = folder / "in.ppm", part = folder / "in.part";
};

struct InputCase {
  std::string command;  // IN: the input named
  int exitCode;         // the tool's exit for bad input
};

std::vector<InputCase> InputCases(const fs::path& part, const fs::path& out) {
  const std::string p = Quoted(part), o = Quoted(out);
  return {
      {Program("imagetool") + " luma IN", 1},
      {Program("imagetool") + " density IN " + o, 1},
      {Program("imagetool") + " separate --mode 2 IN " + o + " " + o + "2", 1},
      {Program("coretool") + " caps 1 --part IN", 2},
      {Program("coretool") + " from-ticket IN --part " + p + " --out " + o, 2},
      {Program("coretool") + " to-ticket --part " + p + " --base IN --out " + o, 2},
      {Program("sheetrun") + " --steps IN", 2},
      {Program("printjob") + " --draw IN --out " + o, 2},
      {Program("streamdump") + " IN", 2},
  };
}

// A folder named as an input is refused with the reason, as other bad input
// is, and nothing of the run is left in the temporary folder.
TEST_F(ToolInputs, AFolderIsRefusedWithTheReason) {
  const fs::path out = folder / "out";
  for (const InputCase& c : InputCases(part, out)) {
    SCOPED_TRACE(c.command);
    const ToolRun r = RunWith(c.command, folderInput);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find("cannot read " + folderInput.string() + ": Is a directory"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "the message alone\n" << r.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
  }
  // printjob's resource library is copied into its temporary machine root.
  const ToolRun r = RunWith(Program("printjob") + " --resources IN --out " + Quoted(out), folderInput);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
}

// A device that never ends is read no further than the tool can use: what
// a picture's header announces, a part's size, a script's bound.
TEST_F(ToolInputs, ADeviceThatNeverEndsIsReadOnlyAsFarAsTheToolUses) {
  const fs::path out = folder / "out";
  for (const InputCase& c : InputCases(part, out)) {
    SCOPED_TRACE(c.command);
    const ToolRun r = RunWith(c.command, "/dev/zero");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "the message alone\n" << r.out;
    EXPECT_FALSE(fs::exists(out));
  }
  // A whole picture followed by more: the picture is read and the rest left.
  const ToolRun r = RunTool("{ printf 'P5\\n4 2\\n255\\n'; cat /dev/zero; } | " +
                            Bounded(Program("imagetool") + " density /dev/stdin " + Quoted(out)));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Black is full ink.
  EXPECT_EQ(ReadWhole(out), "P5\n4 2\n255\n" + std::string(8, '\xFF'));
}

// Every tool that writes standard output fails, saying why, when the output
// does not take what it writes.
TEST(StandardOutput, AFullDeviceFailsEveryTool) {
  testsupport::TempFolder folder{"full-stdout"};
  const fs::path colour = folder / "in.ppm", root = folder / "root", machine = folder / "machine";
  std::ofstream(colour, std::ios::binary) << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, char(90));
  const ToolRun init = RunTool(Program("machine") + " init " + Quoted(machine));
  ASSERT_EQ(init.exitCode, 0) << init.out;
  struct Case {
    std::string tool, args;
  } cases[] = {
      {"streamdump", "'" TEST_DATA_DIR_STR "/stream/small_job.prn'"},
      {"printjob", "--list-settings"},
      {"printjob", "--root " + Quoted(root) + " --out " + Quoted(folder / "job.prn")},
      {"imagetool", "luma " + Quoted(colour)},
      {"imagetool", "colour 1 2 3"},
      {"coretool", "ids"},
      {"machine", "show " + Quoted(machine)},
      {"sheetrun", "--root " + Quoted(root) + " --steps /dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args);
    std::string err;
    const int exitCode =
        testsupport::RunCommand(Program(c.tool.c_str()) + " " + c.args + " 2>&1 >/dev/full", &err);
    EXPECT_NE(exitCode, 0) << err;
    EXPECT_NE(err.find(c.tool + ": cannot write standard output: No space left on device"), std::string::npos)
        << err;
  }
}

// An output named as one of the tool's own descriptors is written on that
// descriptor: a file opened to append keeps what it held.
TEST(OwnStream, IsWrittenInPlaceAppendingWhereOpenedToAppend) {
  testsupport::TempFolder folder{"own-stream"};
  const fs::path log = folder / "log", link = folder / "link";
  fs::create_symlink("/dev/fd/3", link);
  const std::string kept = "earlier lines\n";
  for (const std::string& target : std::vector<std::string>{"/dev/fd/3", "/proc/self/fd/3", link.string()}) {
    SCOPED_TRACE(target);
    std::ofstream(log, std::ios::binary) << kept;
    const ToolRun r = RunTool(Program("printjob") + " --root " + Quoted(folder / "root") + " --out " + Quoted(target) +
                          " 3>>" + Quoted(log));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string bytes = ReadWhole(log);
    EXPECT_EQ(bytes.substr(0, kept.size()), kept);
    EXPECT_TRUE(bytes.size() > kept.size() && DecodesAsOnePage(bytes.substr(kept.size())));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
    EXPECT_EQ(testsupport::Listing(folder.path()), (std::set<std::string>{"link", "log", "root"}));
  }
  // Standard output itself, standard error with it: the stream, then the
  // summary, after the log's lines.
  std::ofstream(log, std::ios::binary) << kept;
  const ToolRun r = RunTool(Program("printjob") + " --root " + Quoted(folder / "root") + " --out /dev/stdout >>" +
                        Quoted(log));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string bytes = ReadWhole(log);
  EXPECT_EQ(bytes.substr(0, kept.size()), kept);
  EXPECT_NE(bytes.find("1 pages, 1 drum pages"), std::string::npos);
  // A descriptor open for reading only takes nothing.
  const ToolRun refused = RunTool(Program("imagetool") + " tile /dev/fd/0 <" + Quoted(log));
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("cannot write /dev/fd/0: Bad file descriptor"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadWhole(log), bytes);
}

// An output that is the tool's standard output holds what the tool writes
// into a file and nothing else: the tool's report goes to standard error.
TEST(OwnStream, StandardOutputTakesTheOutputAloneAndTheReportGoesToStandardError) {
  testsupport::TempFolder folder{"stdout-output"};
  const fs::path steps = folder / "steps.txt", file = folder / "file", got = folder / "got", err = folder / "err";
  std::ofstream(steps) << "ok\n";
  struct Case {
    std::string command;  // OUT: the output named
    const char* report;   // a line of the tool's report
  } cases[] = {
      {Program("printjob") + " --root " + Quoted(folder / "printjob") + " --clock '2026-12-11 09:30:00' --out OUT",
       "1 pages, 1 drum pages"},
      {Program("coretool") + " --root " + Quoted(folder / "coretool") + " default --out OUT", "OEMDM_DEFAULT 0x00000000"},
      {Program("sheetrun") + " --root " + Quoted(folder / "sheetrun") + " --steps " + Quoted(steps) + " --out OUT",
       "sheet: OK"},
  };
  const std::string kept = "earlier lines\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto with = [&](const std::string& out) {
      std::string command = c.command;
      command.replace(command.find("OUT"), 3, out);
      return command;
    };
    const ToolRun intoFile = RunTool(with(Quoted(file)));
    ASSERT_EQ(intoFile.exitCode, 0) << intoFile.out;
    const std::string output = ReadWhole(file);
    ASSERT_FALSE(output.empty());
    for (const char* named : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
      for (const bool append : {false, true}) {
        SCOPED_TRACE(std::string(named) + (append ? " >>" : " >"));
        std::ofstream(got, std::ios::binary) << (append ? kept : "");
        const int exitCode =
            testsupport::RunCommand(with(named) + (append ? " >>" : " >") + Quoted(got) + " 2>" + Quoted(err));
        EXPECT_EQ(exitCode, 0) << ReadWhole(err);
        const std::string bytes = ReadWhole(got);
        EXPECT_TRUE(bytes == (append ? kept : "") + output)
            << "standard output holds the output alone: " << bytes.size() << " bytes, not " << output.size();
        EXPECT_NE(ReadWhole(err).find(c.report), std::string::npos) << ReadWhole(err);
      }
    }
  }
  // printjob --out /dev/stdout > j.prn; streamdump j.prn
  const fs::path job = folder / "j.prn";
  ASSERT_EQ(testsupport::RunCommand(Program("printjob") + " --root " + Quoted(folder / "printjob") +
                                    " --out /dev/stdout >" + Quoted(job) + " 2>/dev/null"),
            0);
  const ToolRun dumped = RunTool(Program("streamdump") + " " + Quoted(job) + " >/dev/null");
  EXPECT_EQ(dumped.exitCode, 0) << dumped.out;
}

// A drawing script names a picture in a folder whose name holds blanks, a
// quote or '#' by quoting it.
TEST(DrawScript, QuotedPicturePathsHoldBlanks) {
  testsupport::TempFolder folder{"draw-quoted"};
  const fs::path pictures = folder / "my \"pictures\" #2";
  fs::create_directories(pictures);
  std::ofstream(pictures / "p q.pgm", std::ios::binary) << "P5\n8 8\n255\n" << std::string(64, char(40));
  const std::string escaped = "my \\\"pictures\\\" #2/p q.pgm";
  struct Case {
    std::string line;
    int exitCode;
    const char* says;
  } cases[] = {
      {"blit \"" + folder.str() + "/" + escaped + "\" CC 10 10  # a comment", 0, "1 pages"},
      {"stretch \"" + folder.str() + "/" + escaped + "\" 0 0 100 100 2", 0, "1 pages"},
      {"blit \"" + folder.str() + "/my pictures CC 10 10", 2, "line 1: a quoted word is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(folder / "page.txt") << c.line << "\n";
    const ToolRun r = RunTool(Program("printjob") + " --root " + Quoted(folder / "root") + " --draw " +
                          Quoted(folder / "page.txt") + " --out " + Quoted(folder / "job.prn"));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

// sheetrun's and printjob's pictures go through the tools' writer.
TEST(PictureOutputs, SheetrunWritesItsPicturesIntoEachKindOfTarget) {
  testsupport::TempFolder folder{"sheetrun-png"};
  const std::set<std::string> others = {"2008-2065.png", "2008-2066.png", "2008-2067.png",
                                        "2008-4003.png", "2008-4004.png", "2008-4009.png"};
  testsupport::CheckOutputTargets(
      folder / "png", "2008.png",
      [&](const fs::path& target) {
        return RunTool("printf 'ok\\n' | " + Program("sheetrun") + " --root " + Quoted(folder / "root") +
                   " --steps - --png " + Quoted(target.parent_path()));
      },
      [](const std::string& bytes) { EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << bytes.size() << " bytes"; },
      others);
}

TEST(PictureOutputs, SheetrunSaysWhyItsFolderCannotBeMade) {
  testsupport::TempFolder folder{"sheetrun-png-folder"};
  const fs::path file = folder / "a file";
  std::ofstream(file) << "a user's file";
  const ToolRun r = RunTool("printf 'ok\\n' | " + Program("sheetrun") + " --root " + Quoted(folder / "root") +
                        " --steps - --png " + Quoted(file));
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("sheetrun: cannot make " + file.string() + ": "), std::string::npos) << r.out;
  EXPECT_EQ(ReadWhole(file), "a user's file");
}

TEST(PictureOutputs, PrintjobReplacesAShadowPictureWhole) {
  testsupport::TempFolder folder{"shadow-png"};
  const fs::path shadow = folder / "shadow", old = folder / "old.png";
  fs::create_directories(shadow);
  std::ofstream(old) << "an earlier picture";
  // A second name of the old picture keeps its bytes: the new one is a file of its own.
  fs::create_hard_link(old, shadow / "shadow-001.png");
  const ToolRun r = RunTool(Program("printjob") + " --plugin --root " + Quoted(folder / "root") + " --shadow-png " +
                        Quoted(shadow) + " --out " + Quoted(folder / "job.prn"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadWhole(old), "an earlier picture");
  EXPECT_EQ(ReadWhole(shadow / "shadow-001.png").substr(0, 4), "\x89PNG");
  EXPECT_EQ(testsupport::Listing(shadow), (std::set<std::string>{"shadow-001.png"}));
}

// machine init's services state goes through the machine's state: a failure
// is said, not a machine root without its spooler.
TEST(MachineInit, SaysWhyTheServicesStateCannotBeWritten) {
  testsupport::TempFolder folder{"machine-services"};
  const fs::path root = folder / "root", services = root / ".machine" / "state" / "services";
  fs::create_directories(services);
  const ToolRun r = RunTool(Program("machine") + " init " + Quoted(root));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("machine: cannot read " + services.string() + ": Is a directory"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(services));
}

// Outputs committed together: when one cannot be put in place, those put
// before it are back as they were.
TEST(CommitTogether, OneThatCannotBePlacedUndoesThoseBeforeIt) {
  for (const bool firstExisted : {true, false}) {
    SCOPED_TRACE(firstExisted ? "the first replaces a file" : "the first is new");
    testsupport::TempFolder folder{"commit-together"};
    const fs::path first = folder / "plate1.pgm", second = folder / "plate2.pgm";
    if (firstExisted) std::ofstream(first) << "old plate";
    std::vector<tools::OutputFile> outputs(2);
    ASSERT_TRUE(outputs[0].Open(first)) << outputs[0].Error();
    ASSERT_TRUE(outputs[1].Open(second)) << outputs[1].Error();
    ASSERT_TRUE(outputs[0].Write("new plate 1"));
    ASSERT_TRUE(outputs[1].Write("new plate 2"));
    // The second's name is taken by a folder after its output was opened.
    fs::create_directories(second / "inside");
    const std::string why = tools::CommitTogether(outputs);
    EXPECT_NE(why.find("cannot write " + second.string() + ": "), std::string::npos) << why;
    if (firstExisted) EXPECT_EQ(ReadWhole(first), "old plate");
    else EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(testsupport::Listing(folder.path()),
              firstExisted ? (std::set<std::string>{"plate1.pgm", "plate2.pgm"}) : (std::set<std::string>{"plate2.pgm"}));
  }
  testsupport::TempFolder folder{"commit-together"};
  const fs::path first = folder / "plate1.pgm", second = folder / "plate2.pgm";
  std::ofstream(first) << "old plate";
  std::vector<tools::OutputFile> outputs(2);
  ASSERT_TRUE(outputs[0].Open(first) && outputs[1].Open(second));
  ASSERT_TRUE(outputs[0].Write("new plate 1") && outputs[1].Write("new plate 2"));
  EXPECT_EQ(tools::CommitTogether(outputs), "");
  EXPECT_EQ(ReadWhole(first), "new plate 1");
  EXPECT_EQ(ReadWhole(second), "new plate 2");
  EXPECT_EQ(testsupport::Listing(folder.path()), (std::set<std::string>{"plate1.pgm", "plate2.pgm"}));
}

}  // namespace
