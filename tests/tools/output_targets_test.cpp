// The tools' outputs go into what the user named (a FIFO, a link, a device)
// and nothing else; a directory or a full device is refused with the reason;
// an interrupted or failed run leaves nothing behind; a refused value or a
// script line is said plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "streamdump/stream_decoder.h"
#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOLS_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TOOLS_TEST_UNDER_ASAN
#define TOOLS_TEST_UNDER_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using testsupport::ToolRun;

std::string Program(const char* name) { return testsupport::OurProgram(name); }

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void ExpectStream(const std::string& bytes) {
  const streamdump::Decoded job =
      streamdump::DecodeStream(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages.size(), 1u);
}

void ExpectPrefix(const std::string& bytes, const std::string& prefix) {
  EXPECT_EQ(bytes.substr(0, prefix.size()), prefix) << bytes.size() << " bytes";
}

TEST(OutputTargets, PrintJobWritesItsStreamIntoEachKindOfTarget) {
  for (const char* generation : {"", "--plugin"}) {
    SCOPED_TRACE(*generation ? generation : "classic");
    testsupport::TempFolder folder{"printjob-targets"};
    testsupport::CheckOutputTargets(
        folder.path(), "job.prn",
        [&](const fs::path& target) {
          return RunTool(Program("printjob") + " " + generation + " --root " + Quoted(folder / "root") + " --out " +
                     Quoted(target));
        },
        ExpectStream);
    if (::testing::Test::IsSkipped()) return;
  }
}

TEST(OutputTargets, StreamdumpWritesAPageIntoEachKindOfTarget) {
  testsupport::TempFolder folder{"streamdump-targets"};
  testsupport::CheckOutputTargets(
      folder.path(), "page001.png",
      [&](const fs::path& target) {
        return RunTool(Program("streamdump") + " --planes " + Quoted(target.parent_path()) +
                   " '" TEST_DATA_DIR_STR "/stream/small_job.prn'");
      },
      [](const std::string& bytes) { ExpectPrefix(bytes, "\x89PNG"); }, {"page002.png"});
}

TEST(OutputTargets, SheetrunWritesTheDevmodeIntoEachKindOfTarget) {
  testsupport::TempFolder folder{"sheetrun-targets"};
  std::ofstream(folder / "steps.txt") << "ok\n";
  std::size_t size = 0;
  testsupport::CheckOutputTargets(
      folder / "out", "out.dm",
      [&](const fs::path& target) {
        return RunTool(Program("sheetrun") + " --root " + Quoted(folder / "root") + " --steps " +
                       Quoted(folder / "steps.txt") + " --out " + Quoted(target));
      },
      [&](const std::string& bytes) {
        if (size == 0) size = bytes.size();
        EXPECT_GT(bytes.size(), 200u);
        EXPECT_EQ(bytes.size(), size);
      });
}

class ImageToolOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(grey, std::ios::binary) << "P5\n16 8\n255\n" << std::string(16 * 8, char(100));
    std::ofstream(colour, std::ios::binary) << "P6\n16 8\n255\n" << std::string(16 * 8 * 3, char(60));
  }
  testsupport::TempFolder folder{"imagetool-targets"};
  const fs::path grey = folder / "in.pgm", colour = folder / "in.ppm";
};

TEST_F(ImageToolOutputs, ScreenWritesIntoEachKindOfTarget) {
  testsupport::CheckOutputTargets(
      folder / "screen", "out.pbm",
      [&](const fs::path& target) {
        return RunTool(Program("imagetool") + " screen " + Quoted(grey) + " " + Quoted(target));
      },
      [](const std::string& bytes) { ExpectPrefix(bytes, "P4\n16 8\n"); });
}

TEST_F(ImageToolOutputs, SeparateWritesBothPlatesOrNeither) {
  const fs::path plate1 = folder / "plate1.pgm", missing = folder / "no such folder" / "plate2.pgm";
  const fs::path directory = folder / "plate2.pgm";
  fs::create_directory(directory);
  for (const fs::path& plate2 : {missing, directory}) {
    SCOPED_TRACE(plate2);
    const ToolRun r = RunTool(Program("imagetool") + " separate --mode 2 " + Quoted(colour) + " " + Quoted(plate1) + " " +
                          Quoted(plate2));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("imagetool: cannot write " + plate2.string() + ": "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(plate1)) << "the first plate is written without the second";
  }
  EXPECT_EQ(testsupport::Listing(folder.path()), (std::set<std::string>{"in.pgm", "in.ppm", "plate2.pgm"}));
  testsupport::CheckOutputTargets(
      folder / "separate", "plate1.pgm",
      [&](const fs::path& target) {
        return RunTool(Program("imagetool") + " separate --mode 2 " + Quoted(colour) + " " + Quoted(target) + " " +
                   Quoted(folder / "second.pgm"));
      },
      [](const std::string& bytes) { ExpectPrefix(bytes, "P5\n16 8\n255\n"); });
}

// screen and diffuse lay out at most a page at the highest resolution.
TEST_F(ImageToolOutputs, SizesBeyondAPageAreRefused) {
  for (const char* command : {"screen", "diffuse"}) {
    for (const char* size : {"65535,65535", "16385,1", "1,1048576"}) {
      SCOPED_TRACE(std::string(command) + " " + size);
      const ToolRun r = RunTool(Program("imagetool") + " " + command + " --size " + size + " " + Quoted(grey) + " " +
                            Quoted(folder / "out.pbm"));
      EXPECT_EQ(r.exitCode, 2) << r.out;
      EXPECT_NE(r.out.find("--size takes A,B with each in 1..16384, not " + std::string(size)), std::string::npos)
          << r.out;
    }
  }
  const ToolRun r = RunTool(Program("imagetool") + " diffuse --size 4000,3 " + Quoted(grey) + " " + Quoted(folder / "out.pbm"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectPrefix(testsupport::ReadWhole(folder / "out.pbm"), "P4\n4000 3\n");
}

// An allocation the program cannot get ends it with a clear error, not an
// abort. A data limit plays the machine short of memory; the sanitizers
// report a failed allocation themselves and end the program.
TEST_F(ImageToolOutputs, AnAllocationThatFailsIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || TOOLS_TEST_UNDER_ASAN
  GTEST_SKIP() << "under the sanitizer a failed allocation is its report, not an exception";
#else
  for (const char* command : {"screen", "diffuse"}) {
    SCOPED_TRACE(command);
    const ToolRun r = RunTool("ulimit -d 24576; " + Program("imagetool") + " " + command + " --size 16384,16384 " +
                              Quoted(grey) + " " + Quoted(folder / "out.pbm"));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("imagetool: out of memory"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(folder / "out.pbm"));
  }
#endif
}

// A job stopped by a signal removes its machine root and its spool file from
// the temporary folder, writes no output, and ends by that signal.
TEST(Interrupted, APrintJobLeavesNothingBehind) {
  for (const auto& [name, number] : {std::pair<const char*, int>{"INT", 2}, {"TERM", 15}}) {
    SCOPED_TRACE(name);
    testsupport::TempFolder folder{"printjob-interrupted"};
    const fs::path temporary = folder / "tmp", out = folder / "job.prn";
    fs::create_directories(temporary);
    const std::string script = "exec 2>/dev/null; TMPDIR=" + Quoted(temporary) + " " + Program("printjob") + " --pages 9999 --out " +
                               Quoted(out) + " >/dev/null 2>&1 & pid=$!; "
                               "until [ -n \"$(find " + Quoted(temporary) + " -name '*.SPL' -size +0 2>/dev/null)\" ]; do "
                               "kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
                               "kill -" + name + " $pid; wait $pid; echo $?";
    std::string status;
    testsupport::RunCommand(script, &status);
    EXPECT_EQ(status, std::to_string(128 + number) + "\n");
    EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
    EXPECT_FALSE(fs::exists(out));
  }
}

// A write past the file-size limit is a failed write: said with its reason
// (the spooler's through the job's error), with the tool's failure status,
// and nothing the tool made is left, neither its output nor its temporary
// machine root and spool file.
// A grey picture of noise of at least `bytes` samples, which no PNG of it
// makes smaller.
void WriteNoisePicture(const fs::path& path, std::uintmax_t bytes) {
  const auto side = static_cast<long>(std::sqrt(static_cast<double>(bytes))) + 1;
  std::string samples(static_cast<std::size_t>(side * side), '\0');
  std::mt19937 random(7);
  for (char& sample : samples) sample = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << "P5\n" << side << " " << side << "\n255\n" << samples;
}

// A write past the file-size limit fails the tool with its reason, said once,
// and the tool leaves nothing: no temporary, no output, and none of the
// folders it made for its outputs (a folder that was there stays).
TEST(FileSizeLimit, AWritePastItFailsSayingWhyAndLeavesNothing) {
  testsupport::TempFolder folder{"file-size-limit"};
  const fs::path temporary = folder / "tmp", outputs = folder / "out", grey = folder / "in.pgm",
                 job = folder / "job.prn", noise = folder / "noise.pgm", draw = folder / "noise.txt";
  std::ofstream(grey, std::ios::binary) << "P5\n16 8\n255\n" << std::string(16 * 8, char(100));
  // The test page's drum page makes a picture of some 20 kB.
  const ToolRun printed = RunTool(Program("printjob") + " --root " + Quoted(folder / "root") + " --out " + Quoted(job));
  ASSERT_EQ(printed.exitCode, 0) << printed.out;
  // A plug-in job copies its libraries into its machine root under the same
  // limit: it is set above the largest, and the shadow page of the noise
  // picture past it.
  std::uintmax_t largest = 0;
  for (const std::string library : {"classicui", "coredriver", PLUGINRENDER_STR, PLUGINUI_STR})
    largest = std::max(largest, fs::file_size(testsupport::OurBinDir().parent_path() / "lib" / (library + ".so")));
  const std::uintmax_t libraries = largest / 512 + 64;
  WriteNoisePicture(noise, libraries * 512 + (1 << 20));
  std::ofstream(draw) << "blit \"" << noise.string() << "\" CC 0 0\n";
  const fs::path out = outputs / "out";
  struct Case {
    std::string command;
    std::uintmax_t blocks;  // the limit, in the shell's blocks of 512 bytes
    int exitCode;
    std::string says;
    std::set<std::string> left;  // in the outputs' folder: what was there before
  } cases[] = {
      {Program("printjob") + " --pages 3 --out " + Quoted(out), 200, 1,
       "printjob: the job failed in DrvSendPage (error 223: the file is too large)", {}},
      {Program("imagetool") + " diffuse --size 4000,4000 " + Quoted(grey) + " " + Quoted(out), 200, 1,
       "imagetool: cannot write " + out.string() + ": File too large", {}},
      {Program("streamdump") + " --planes " + Quoted(outputs / "new" / "sub") + " " + Quoted(job) + " >/dev/null", 16, 2,
       "streamdump: cannot write " + (outputs / "new" / "sub" / "page001.png").string() + ": File too large\n", {}},
      {Program("streamdump") + " --planes " + Quoted(outputs / "there" / "sub") + " " + Quoted(job) + " >/dev/null", 16, 2,
       "streamdump: cannot write " + (outputs / "there" / "sub" / "page001.png").string() + ": File too large\n",
       {"there"}},
      {Program("printjob") + " --plugin --draw " + Quoted(draw) + " --shadow-png " + Quoted(outputs / "sh" / "pages") +
           " --out " + Quoted(out),
       libraries, 1, "printjob: cannot write " + (outputs / "sh" / "pages" / "shadow-001.png").string() +
                         ": File too large\nprintjob: the job failed in draw",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::create_directories(temporary);
    fs::create_directories(outputs);
    for (const std::string& there : c.left) fs::create_directories(outputs / there);
    const ToolRun r =
        RunTool("{ ulimit -f " + std::to_string(c.blocks) + "; env TMPDIR=" + Quoted(temporary) + " " + c.command + "; }");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // A message ending its line is all the tool says.
    if (c.says.ends_with('\n')) {
      EXPECT_EQ(r.out, c.says);
    }
    EXPECT_EQ(r.out.find("libpng"), std::string::npos) << r.out;
    EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
    EXPECT_EQ(testsupport::Listing(outputs), c.left);
    for (const std::string& there : c.left) EXPECT_TRUE(fs::is_empty(outputs / there));
    fs::remove_all(temporary);
    fs::remove_all(outputs);
  }
}

// Control bytes of a script line are shown escaped, never sent to the terminal.
TEST(ScriptErrors, ControlBytesAreShownEscaped) {
  testsupport::TempFolder folder{"script-bytes"};
  const fs::path script = folder / "script.txt";
  std::ofstream(script, std::ios::binary) << "circle\x1B[2J\x07 1 2 3\n";
  struct Case {
    std::string command;
    const char* says;
  } cases[] = {
      {Program("printjob") + " --root " + Quoted(folder / "root") + " --out " + Quoted(folder / "job.prn") +
           " --draw " + Quoted(script),
       "unknown command 'circle\\x1B[2J\\x07'"},
      {Program("sheetrun") + " --root " + Quoted(folder / "root") + " --steps " + Quoted(script),
       "unknown step \"circle\\x1B[2J\\x07\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun r = RunTool(c.command);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find_first_of("\x1B\x07"), std::string::npos) << "a control byte reaches the terminal";
  }
}

}  // namespace
