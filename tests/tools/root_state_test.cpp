// A machine root's state shared by tools run at once, and damaged: every
// change kept, and a state that cannot be read whole or written fails the
// run that needs it, naming the file, with nothing written over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunTool;
using testsupport::ToolRun;

std::string Machine(const fs::path& root, const std::string& words) {
  const std::size_t space = words.find(' ');
  return testsupport::OurProgram("machine") + " " + words.substr(0, space) + " " +
         testsupport::ShellQuoted(root.string()) + (space == std::string::npos ? "" : words.substr(space));
}

std::string PrintJob(const fs::path& root, const fs::path& out) {
  return testsupport::OurProgram("printjob") + " --root " + testsupport::ShellQuoted(root.string()) +
         " --pages 1 --out " + testsupport::ShellQuoted(out.string());
}

std::string UsbPort(int i) {
  char port[16];
  std::snprintf(port, sizeof port, "USB%03d", i);
  return port;
}

std::string Plug(const fs::path& root, int i) {
  return Machine(root, "usb plug --hwid 'USBPRINT\\DEV" + std::to_string(i) + "' --port " + UsbPort(i));
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Plugs and jobs at once on one root: each keeps what it changed, whatever
// the others wrote meanwhile.
TEST(RootState, ChangesMadeAtOnceAreAllKept) {
  testsupport::TempFolder dir("state-together");
  const fs::path root = dir / "root";
  const ToolRun init = RunTool(Machine(root, "init"));
  ASSERT_EQ(init.exitCode, 0) << init.out;
  constexpr int kPlugs = 30, kJobs = 3;
  std::vector<std::string> commands;
  for (int i = 1; i <= kPlugs; ++i) commands.push_back(Plug(root, i));
  for (int j = 0; j < kJobs; ++j)
    commands.insert(commands.begin() + j * 10, PrintJob(root, dir / ("job" + std::to_string(j))));
  std::vector<ToolRun> runs(commands.size());
  std::vector<std::thread> started;
  for (std::size_t i = 0; i < commands.size(); ++i)
    started.emplace_back([&, i] { runs[i] = RunTool(commands[i]); });
  for (auto& t : started) t.join();
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].exitCode, 0) << commands[i] << "\n" << runs[i].out;

  const ToolRun ports = RunTool(Machine(root, "show ports"));
  ASSERT_EQ(ports.exitCode, 0) << ports.out;
  EXPECT_EQ(Count(ports.out, "\"monitor\":\"USB Monitor\""), static_cast<std::size_t>(kPlugs)) << ports.out;
  std::string lost;
  for (int i = 1; i <= kPlugs; ++i)
    if (ports.out.find("\"name\":\"" + UsbPort(i) + "\"") == std::string::npos) lost += " " + UsbPort(i);
  EXPECT_EQ(lost, "") << ports.out;
  const std::string devices = testsupport::ReadWhole(root / ".machine" / "state" / "devices");
  EXPECT_EQ(Count(devices, "usb\t"), static_cast<std::size_t>(kPlugs)) << devices;
  EXPECT_EQ(testsupport::ReadWhole(root / ".machine" / "state" / "jobs"), "last-job\t" + std::to_string(kJobs) + "\nend\n");
}

// Whether files can be made immutable here (chattr as root, on a file system that has it).
bool ImmutableWorks(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  std::ofstream(probe) << "x";
  const bool works = testsupport::RunCommand("chattr +i " + testsupport::ShellQuoted(probe.string()) + " 2>/dev/null") == 0;
  if (works) testsupport::RunCommand("chattr -i " + testsupport::ShellQuoted(probe.string()));
  fs::remove(probe);
  return works;
}

struct Damage {
  const char* what;
  std::function<void(const fs::path& file)> apply;
  bool immutable = false;
};

void Cut(const fs::path& file, std::size_t bytes) {
  std::string text = testsupport::ReadWhole(file);
  ASSERT_GT(text.size(), bytes) << file;
  text.resize(bytes);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

const Damage kDamages[] = {
    {"cut short", [](const fs::path& f) { Cut(f, testsupport::ReadWhole(f).size() / 2); }},
    {"emptied", [](const fs::path& f) { Cut(f, 0); }},
    {"garbage", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "\x01\x02 not a state\tat all"; }},
    {"a folder in its place",
     [](const fs::path& f) {
       fs::remove(f);
       fs::create_directories(f / "in the way");
     }},
    {"immutable", [](const fs::path& f) { testsupport::RunCommand("chattr +i " + testsupport::ShellQuoted(f.string())); },
     true},
};

struct StateUse {
  const char* file;  // in the state folder
  std::function<std::string(const fs::path& root, const fs::path& dir)> command;
  bool writes;  // an immutable file fails it too
};

const StateUse kUses[] = {
    {"profile", [](const fs::path& r, const fs::path&) { return Machine(r, "show profile"); }, false},
    {"spooler", [](const fs::path& r, const fs::path& d) { return PrintJob(r, d / "out.prn"); }, true},
    {"devices", [](const fs::path& r, const fs::path&) { return Plug(r, 7); }, true},
    {"services", [](const fs::path& r, const fs::path&) { return Machine(r, "show spooler"); }, false},
    {"jobs", [](const fs::path& r, const fs::path& d) { return PrintJob(r, d / "out.prn"); }, true},
    {"pending-file-operations", [](const fs::path& r, const fs::path&) { return Machine(r, "reboot"); }, true},
    {".lock", [](const fs::path& r, const fs::path&) { return Plug(r, 7); }, true},
};

// A root with every state file: a device plugged, a job printed, a pending
// file operation queued.
void MakeFullRoot(const fs::path& root) {
  ToolRun r = RunTool(Machine(root, "init --subnet 127.0.0.0/29"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = RunTool(Plug(root, 1));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = RunTool(PrintJob(root, root.parent_path() / "first.prn"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::ofstream(root / ".machine" / "state" / "pending-file-operations", std::ios::binary)
      << "C:\\TEMP\\gone.tmp\t\nend\n";
}

TEST(RootState, ADamagedStateFailsTheRunNamingTheFileAndIsKept) {
  testsupport::TempFolder dir("state-damaged");
  const fs::path base = dir / "base";
  MakeFullRoot(base);
  const bool immutableWorks = ImmutableWorks(dir.path());
  for (const StateUse& use : kUses) {
    for (const Damage& damage : kDamages) {
      if (damage.immutable && (!use.writes || !immutableWorks)) continue;
      const bool lock = std::string(use.file) == ".lock";
      if (lock && std::string(damage.what) != "a folder in its place") continue;
      SCOPED_TRACE(std::string(use.file) + ", " + damage.what);
      const fs::path root = dir / "root", state = root / ".machine" / "state", file = state / use.file;
      fs::remove_all(root);
      fs::copy(base, root, fs::copy_options::recursive);
      damage.apply(file);
      const auto before = testsupport::Contents(file.parent_path());
      const ToolRun r = RunTool(use.command(root, dir.path()));
      if (damage.immutable) testsupport::RunCommand("chattr -i " + testsupport::ShellQuoted(file.string()));
      EXPECT_NE(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find(file.string()), std::string::npos) << "the file is not named:\n" << r.out;
      // The damaged file is left byte for byte, and no temporary is left beside it.
      const auto after = testsupport::Contents(file.parent_path());
      if (fs::is_directory(file)) {
        EXPECT_EQ(after.at(file / "in the way"), "a folder");
      } else {
        ASSERT_TRUE(after.contains(file));
        EXPECT_EQ(after.at(file), before.at(file));
      }
      for (const auto& [path, bytes] : after)
        EXPECT_EQ(path.filename().string().find(".new."), std::string::npos) << path;
    }
  }
}

// A state file cut short after whole lines is never taken up as far as it
// goes: the next run fails rather than write the rest away.
TEST(RootState, ACutSpoolerStateIsNotWrittenAway) {
  testsupport::TempFolder dir("state-cut");
  const fs::path root = dir / "root";
  MakeFullRoot(root);
  const fs::path file = root / ".machine" / "state" / "spooler";
  const std::string whole = testsupport::ReadWhole(file);
  ASSERT_TRUE(whole.ends_with("\nend\n"));
  // Cut after each whole line but the closing one: each reads as a state of fewer lines.
  for (std::size_t eol = whole.find('\n'); eol + 1 < whole.size(); eol = whole.find('\n', eol + 1)) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, eol + 1);
    const ToolRun r = RunTool(Machine(root, "show ports"));
    EXPECT_NE(r.exitCode, 0) << "cut after byte " << eol << "\n" << r.out;
    if (r.exitCode == 0) break;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_EQ(RunTool(Machine(root, "show ports")).exitCode, 0);
}

}  // namespace
