// What the tools say: every tool shows its usage when asked, and each error
// says what failed and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "printjob/job_output.h"
#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_printer.h"

namespace fs = std::filesystem;

namespace {

// --help and -h print the usage on standard output and succeed.
TEST(ToolWords, EveryToolShowsItsUsageWhenAsked) {
  // Each of the six tools is asked with both spellings, so every tool must accept the short and
  // the long form.
  for (const char* tool : {"printjob", "sheetrun", "streamdump", "imagetool", "coretool", "machine"}) {
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool) + " " + ask);
      const std::string command = testsupport::OurProgram(tool) + " " + ask;
      std::string out, err;
      // Standard error is dropped here, so the captured text is standard output alone. The
      // trailing space after the tool's name keeps "usage: printjob" from matching a longer name
      // that only begins with it.
      EXPECT_EQ(testsupport::RunCommand(command + " 2>/dev/null", &out), 0);
      EXPECT_NE(out.find(std::string("usage: ") + tool + " "), std::string::npos) << out;
      // The redirections apply left to right: standard error first takes the captured stream, then
      // standard output goes to /dev/null. The captured text is therefore standard error alone,
      // which must be empty for a successful --help.
      EXPECT_EQ(testsupport::RunCommand(command + " 2>&1 >/dev/null", &err), 0);
      EXPECT_EQ(err, "") << "nothing on standard error";
    }
  }
}

// A set-up that cannot go on: the folder it found, the tool's command line
// and what it says (ROOT stands for the machine root), alone: a set-up's
// fault is no fault of the usage.
struct SetUpFault {
  // The name is the parameter's printed form and also its test name, so it must be unique within
  // the suite and made only of letters, digits and underscores.
  const char* name;
  // This runs before the tool on a root that does not exist yet. It builds whatever stands in the
  // tool's way, such as a file where a folder belongs.
  std::function<void(const fs::path& root)> arrange;
  const char* program;
  // Any ROOT in this text is replaced by the root path before the command is built.
  std::string args;  // before --root and --out
  // The expected text with ROOT still in it. Most cases end in a newline, so the single-newline
  // check in SayWhatFailedAndWhy leaves room for this message and nothing after it.
  std::string says;
};

// Without this overload, gtest would print the parameter as raw bytes, since std::function has no
// printer. It is found by argument-dependent lookup because it shares SetUpFault's namespace.
void PrintTo(const SetUpFault& c, std::ostream* os) { *os << c.name; }

class SetUpFaults : public ::testing::TestWithParam<SetUpFault> {};

// Replaces every occurrence of ROOT, searching again from the start after each replacement. For
// example, with root /t/root, "'ROOT/a folder'" becomes "'/t/root/a folder'".
std::string WithRoot(std::string text, const fs::path& root) {
  for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) text.replace(at, 4, root.string());
  return text;
}

TEST_P(SetUpFaults, SayWhatFailedAndWhy) {
  const SetUpFault& c = GetParam();
  testsupport::TempFolder dir("toolwords");
  const fs::path root = dir / "root";
  c.arrange(root);
  // The case's arguments come before --root and --out, so a subcommand such as "caps 1" stays
  // first. Standard input is /dev/null, so a tool that reads it sees end of file at once instead
  // of waiting.
  const std::string command = testsupport::OurProgram(c.program) + " " + WithRoot(c.args, root) + " --root '" +
                              root.string() + "' --out '" + (dir / "out").string() + "' </dev/null";
  const std::string says = WithRoot(c.says, root);
  std::string out;
  // Only a non-zero status is required here, because the cases come from different tools with
  // different failure codes.
  EXPECT_NE(testsupport::RunCommand(command + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find(says), std::string::npos) << out;
  // Exactly one newline means the set-up message is printed without the usage text that follows a
  // bad command line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "the message alone\n" << out;
}

// Parent folders are made first, so one call can put a file deep under a root that does not yet
// exist. RootUnderAFile uses this to make root a folder and root/C a plain file.
void WriteFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "in the way";
}

// A root made by machine init where a printer of the tools' printer's name
// is installed (not by the tools).
void MachineWithAnInstalledPrinter(const fs::path& root) {
  // Inside this void helper, a failed ASSERT returns only from the helper. The test then goes on
  // and fails later on the missing state file.
  ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " init '" + root.string() + "'"), 0);
  // Added before the state's closing line, as the spooler writes a printer.
  const fs::path state = root / ".machine" / "state" / "spooler";
  std::string text = testsupport::ReadWhole(state);
  // The insertion below depends on this ending. Without it, the offset of the closing line would
  // be wrong.
  ASSERT_TRUE(text.ends_with("\nend\n")) << text;
  // size() minus 4 is the position of the "e" in the final "end\n". The printer block therefore
  // lands after the last newline and before the closing line.
  text.insert(text.size() - 4, "printer\tNEVO Printer\n  port\tLPT1:\n  driver\tNEVO RP2600\n");
  // trunc replaces the whole state file with the edited text, so nothing of the old contents stays
  // after the new end.
  std::ofstream(state, std::ios::binary | std::ios::trunc) << text;
}

// create_directories also makes the root itself, so "a folder" is the only entry under it.
void Folder(const fs::path& root) { fs::create_directories(root / "a folder"); }

// A folder given to option of program.
SetUpFault AFolderFor(const char* name, const char* program, const std::string& option) {
  // The single quotes keep the blank in "a folder" inside one shell word once ROOT is replaced.
  // The expected message names the path unquoted.
  return {name, Folder, program, option + " 'ROOT/a folder'",
          std::string(program) + ": cannot read ROOT/a folder: Is a directory\n"};
}

// The last argument names each instance after its name field, so a failure reads as, for example,
// Tools/SetUpFaults.RootUnderAFile.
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
        SetUpFault{"PrinterNameTaken", MachineWithAnInstalledPrinter, "coretool", "caps 1",
                   "coretool: cannot add the printer NEVO Printer (error 1802: the printer already exists)\n"},
        SetUpFault{"PrinterNameTakenForTheSheets", MachineWithAnInstalledPrinter, "sheetrun", "",
                   "sheetrun: cannot add the printer NEVO Printer (error 1802: the printer already exists)\n"},
        // The model and the UI library are read where they lie, through the one reader.
        AFolderFor("ModelIsAFolder", "printjob", "--model"), AFolderFor("UiIsAFolder", "printjob", "--ui"),
        AFolderFor("SheetModelIsAFolder", "sheetrun", "--model"), AFolderFor("SheetUiIsAFolder", "sheetrun", "--ui"),
        AFolderFor("PluginSheetUiIsAFolder", "sheetrun", "--plugin --ui"),
        AFolderFor("CoreModelIsAFolder", "coretool", "caps 1 --model"),
        AFolderFor("CoreUiIsAFolder", "coretool", "caps 1 --ui"),
        SetUpFault{"SheetModelMissing", Folder, "sheetrun", "--model 'ROOT/none.RDF'",
                   "sheetrun: cannot read ROOT/none.RDF: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<SetUpFault>& info) { return std::string(info.param.name); });

// Each of text's names (@root ...) replaced by its path as quote gives it.
std::string WithPaths(std::string text, const std::vector<std::pair<std::string, fs::path>>& paths,
                      const std::function<std::string(const std::string&)>& quote) {
  // Each name is replaced at every place it occurs, in the order the pairs are listed. None of the
  // names used is a prefix of another, so the order does not change the result.
  for (const auto& [name, path] : paths)
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), quote(path.string()));
  return text;
}

// Used for expected messages and script text, where paths appear as they are, while command lines
// get testsupport::ShellQuoted.
std::string AsIs(const std::string& text) { return text; }

// A machine root of a profile other than the default one, made by machine
// init at root.
void MakeMachineRoot(const fs::path& root) {
  // The options differ from the defaults, so a tool that rewrites the profile with defaults on a
  // bad command line shows up as a change.
  ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " init " +
                                    testsupport::ShellQuoted(root.string()) +
                                    " --version 5.1 --arch x86 --product server --lang 0x0407"
                                    " --drive D=cdrom:CDFS:NEVO --subnet 127.0.0.0/29 --agent 127.0.0.2=1161"),
            0);
}

// A command line that cannot be taken says why first, "TOOL: WHY", then the
// usage as --help prints it, with the status of bad usage; it changes nothing:
// every file of the machine root stays as it was, and nothing is made in the
// folder it runs in. @root is a machine root, @new a path that must stay
// unmade.
TEST(ToolWords, ABadCommandLineSaysWhyThenTheUsage) {
  testsupport::TempFolder dir("toolwords");
  const fs::path root = dir / "root", made = dir / "new";
  // MakeMachineRoot is the only set-up, so the root holds just what machine init wrote.
  MakeMachineRoot(root);
  // The snapshot covers the whole temporary folder, not only the root. Anything a tool makes in
  // its working folder therefore counts as a change.
  auto before = testsupport::Contents(dir.path());
  // @new is never made by the test, so any case that creates it fails the exists check below.
  const std::vector<std::pair<std::string, fs::path>> paths = {{"@root", root}, {"@new", made}};
  const struct {
    const char* program;
    const char* args;
    const char* says;  // the first line
  } cases[] = {
      {"sheetrun", "--bogus", "unknown option --bogus"},
      {"sheetrun", "--bogus=1", "unknown option --bogus=1"},
      {"sheetrun", "--sheet", "--sheet needs a value"},
      {"streamdump", "--bogus", "unknown option --bogus"},
      {"streamdump", "--planes", "--planes needs a value"},
      {"streamdump", "a.prn b.prn", "one JOBFILE at a time, not also b.prn"},
      {"streamdump", "--planes @new", "no JOBFILE"},
      {"imagetool", "", "no command"},
      {"imagetool", "density", "density takes 2 files"},
      {"imagetool", "tone --curve 25 a.pgm b.pgm", "--curve takes 0..19, not 25"},
      {"imagetool", "colour 1 2", "colour takes three channels R G B"},
      {"machine", "", "no command"},
      {"machine", "bogus @root", "unknown command bogus"},
      {"machine", "init", "init takes the machine root: machine init ROOT"},
      {"machine", "init --root @new", "init takes the machine root first: machine init ROOT, not the option --root"},
      {"machine", "init @new --bogus 1", "unknown option --bogus"},
      {"machine", "init @new --arch", "--arch needs a value"},
      {"machine", "init @new --version six", "--version takes MAJOR.MINOR, not six"},
      {"machine", "init @new --arch arm", "--arch takes x86, x64 or ia64, not arm"},
      {"machine", "init @new --product home", "--product takes workstation, server or dc, not home"},
      {"machine", "init @new --platform mac", "--platform takes nt or 9x, not mac"},
      {"machine", "init @new --agent 127.0.0.2", "--agent takes A.B.C.D=PORT with a port of 1..65535, not 127.0.0.2"},
      {"machine", "init @new --drive E=floppy",
       "--drive takes D=fixed|cdrom|removable|remote[:FILESYSTEM[:LABEL]], not E=floppy"},
      {"machine", "show @root bogus", "show takes profile, spooler, pending, ports or printer-data NAME, not bogus"},
      {"machine", "show @root printer-data", "printer-data takes the printer's NAME"},
      {"machine", "usb @root eject", "usb takes plug or unplug, not eject"},
      {"machine", "usb @root plug --hwid", "--hwid needs a value"},
      {"machine", "usb @root plug --serial 1", "unknown option --serial"},
      // An empty root is no root (not the folder the tool runs in).
      {"machine", "init ''", "init takes the machine root: machine init ROOT"},
      {"machine", "show ''", "show takes the machine root: machine show ROOT"},
      // Every option of init on an existing root, the bad one after good ones.
      {"machine", "init @root --version 6.1 --arch x64 --subnet bad",
       "--subnet takes A.B.C.D/N with N of 8..32, not bad"},
      {"machine", "init @root --subnet ''", "--subnet takes A.B.C.D/N with N of 8..32, not "},
      {"machine", "init @root --subnet 127.0.0.0", "--subnet takes A.B.C.D/N with N of 8..32, not 127.0.0.0"},
      {"machine", "init @root --subnet 127.0.0.0/7", "--subnet takes A.B.C.D/N with N of 8..32, not 127.0.0.0/7"},
      {"machine", "init @root --subnet 127.0.0.0/29x", "--subnet takes A.B.C.D/N with N of 8..32, not 127.0.0.0/29x"},
      {"machine", "init @root --subnet 127.0.0.0/29 --version", "--version needs a value"},
      {"machine", "init @root --version 6.1junk", "--version takes MAJOR.MINOR, not 6.1junk"},
      {"machine", "init @root --version 6", "--version takes MAJOR.MINOR, not 6"},
      {"machine", "init @root --version 6.1.7601", "--version takes MAJOR.MINOR, not 6.1.7601"},
      {"machine", "init @root --version -1.1", "--version takes MAJOR.MINOR, not -1.1"},
      {"machine", "init @root --version 4294967296.1", "--version takes MAJOR.MINOR, not 4294967296.1"},
      {"machine", "init @root --lang zz", "--lang takes a language id 0x0001..0xFFFF, not zz"},
      {"machine", "init @root --lang ''", "--lang takes a language id 0x0001..0xFFFF, not "},
      {"machine", "init @root --lang 0409", "--lang takes a language id 0x0001..0xFFFF, not 0409"},
      {"machine", "init @root --lang 0x0409x", "--lang takes a language id 0x0001..0xFFFF, not 0x0409x"},
      {"machine", "init @root --lang 0x10409", "--lang takes a language id 0x0001..0xFFFF, not 0x10409"},
      {"machine", "init @root --lang 0x0", "--lang takes a language id 0x0001..0xFFFF, not 0x0"},
      {"machine", "init @root --agent bad=1161", "--agent takes A.B.C.D=PORT with a port of 1..65535, not bad=1161"},
      {"machine", "init @root --agent =1161", "--agent takes A.B.C.D=PORT with a port of 1..65535, not =1161"},
      {"machine", "init @root --agent 127.0.0.256=1161",
       "--agent takes A.B.C.D=PORT with a port of 1..65535, not 127.0.0.256=1161"},
      {"machine", "init @root --agent 127.0.0.2=1161junk",
       "--agent takes A.B.C.D=PORT with a port of 1..65535, not 127.0.0.2=1161junk"},
      {"machine", "init @root --agent 127.0.0.2=65536",
       "--agent takes A.B.C.D=PORT with a port of 1..65535, not 127.0.0.2=65536"},
      {"machine", "init @root --drive D=cdrom:CDFS:NEVO:more",
       "--drive takes D=fixed|cdrom|removable|remote[:FILESYSTEM[:LABEL]], not D=cdrom:CDFS:NEVO:more"},
      {"machine", "init @root --drive D=cdrom:",
       "--drive takes D=fixed|cdrom|removable|remote[:FILESYSTEM[:LABEL]], not D=cdrom:"},
      {"machine", "init @root --drive 'D=cdrom:CDFS:a\tb'",
       "--drive takes D=fixed|cdrom|removable|remote[:FILESYSTEM[:LABEL]], not D=cdrom:CDFS:a\\x09b"},
      {"machine", "init @root --arch arm", "--arch takes x86, x64 or ia64, not arm"},
      {"machine", "init @root --product home", "--product takes workstation, server or dc, not home"},
      {"machine", "init @root --platform mac", "--platform takes nt or 9x, not mac"},
      {"machine", "init @root 5.1", "unknown option 5.1"},
      // Every word of the other commands.
      {"machine", "show @root profile extra", "show takes one section, not also extra"},
      {"machine", "show @root ''", "show takes profile, spooler, pending, ports or printer-data NAME, not "},
      {"machine", "show @root printer-data ''", "printer-data takes the printer's NAME"},
      {"machine", "show @root printer-data 'NEVO Printer' extra", "printer-data takes one NAME, not also extra"},
      {"machine", "reboot @root now", "reboot takes only the machine root, not also now"},
      {"machine", "usb @root plug", "usb plug needs --hwid USBPRINT\\ID"},
      {"machine", "usb @root plug --port USB001", "usb plug needs --hwid USBPRINT\\ID"},
      {"machine", "usb @root unplug", "usb unplug needs --hwid USBPRINT\\ID"},
      {"machine", "usb @root plug --hwid 'USBPRINT\\NEVO'", "usb plug needs --port USB001"},
      {"machine", "usb @root plug --hwid NEVO --port USB001", "--hwid takes USBPRINT\\ID, not NEVO"},
      {"machine", "usb @root plug --hwid 'USBPRINT\\' --port USB001", "--hwid takes USBPRINT\\ID, not USBPRINT\\"},
      {"machine", "usb @root plug --hwid 'USBPRINT\\NEVO' --port LPT1:",
       "--port takes USB and a number (USB001), not LPT1:"},
      {"machine", "usb @root plug --hwid 'USBPRINT\\NEVO' --port USB",
       "--port takes USB and a number (USB001), not USB"},
      {"machine", "usb @root plug --hwid 'USBPRINT\\NEVO' --port USB001 extra", "unknown option extra"},
      {"machine", "usb @root unplug --hwid 'USBPRINT\\NEVO' --port USB001", "usb unplug takes only --hwid, not --port"},
  };
  // Each program's --help output is taken once, on its first case, and reused for that program's
  // later cases.
  std::map<std::string, std::string> help;
  for (const auto& c : cases) {
    const std::string program = c.program;
    SCOPED_TRACE(program + " " + c.args);
    if (!help.count(program)) {
      // operator[] creates the entry, and RunCommand fills it with the --help output.
      ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram(program) + " --help", &help[program]), 0);
    }
    std::string err;
    // Each run happens inside the temporary folder, so a relative path a tool might create falls
    // under the snapshot. Status 2 is the status of bad usage. Standard output is dropped, so err
    // holds standard error alone.
    EXPECT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuoted(dir.path().string()) + " && " +
                                          testsupport::OurProgram(program) + " " +
                                          WithPaths(c.args, paths, testsupport::ShellQuoted) + " 2>&1 >/dev/null",
                                      &err),
              2);
    // The first line carries the reason, and the rest must be the usage.
    const std::size_t end = err.find('\n');
    EXPECT_NE(end, std::string::npos) << err;
    EXPECT_EQ(err.substr(0, end), program + ": " + c.says);
    // With no newline the usage is empty. The prefix check below then fails, and the test does not
    // read past the end of err.
    const std::string usage = end == std::string::npos ? std::string() : err.substr(end + 1);
    // rfind with a start position of 0 only tests whether the text begins with the prefix. It
    // returns 0 exactly when the usage starts with "usage: PROGRAM ".
    EXPECT_EQ(usage.rfind("usage: " + program + " ", 0), 0u) << usage;
    // The printed usage must appear verbatim somewhere in the --help output. It may be the whole
    // of it or a leading part.
    EXPECT_NE(help[program].find(usage), std::string::npos) << "the usage --help prints\n" << usage;
    EXPECT_FALSE(fs::exists(made));
    // testsupport::Changed compares the two snapshots and returns an empty string when nothing
    // differs.
    if (const std::string changed = testsupport::Changed(before, testsupport::Contents(dir.path())); !changed.empty()) {
      ADD_FAILURE() << "changed:\n" << changed;
      // The next case starts from a root as made.
      fs::remove_all(dir.path());
      fs::create_directories(dir.path());
      MakeMachineRoot(root);
      // The new snapshot is taken from the rebuilt folder, so later cases are compared against it.
      before = testsupport::Contents(dir.path());
    }
  }
}

// What a machine root cannot do is said alone, with the status of a failure,
// and changes nothing on it either.
TEST(ToolWords, MachineRefusesWhatTheRootCannotDoAndChangesNothing) {
  testsupport::TempFolder dir("toolwords");
  const fs::path root = dir / "root";
  MakeMachineRoot(root);
  // Only the root is snapshotted here, since these runs do not change directory.
  const auto before = testsupport::Contents(root);
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"show 'ROOT' printer-data NONE", "machine: no printer NONE\n"},
      {"usb 'ROOT' unplug --hwid 'USBPRINT\\NONE'", "machine: cannot unplug USBPRINT\\NONE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    // Status 1 is the status of a failure, distinct from the 2 of bad usage. The whole of standard
    // error is compared, so no usage may follow the message.
    EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " " + WithRoot(c.args, root) + " 2>&1 >/dev/null",
                                      &err),
              1);
    EXPECT_EQ(err, c.says);
    // An empty difference means the refused command left every file of the root as it was.
    EXPECT_EQ(testsupport::Changed(before, testsupport::Contents(root)), "");
  }
}

// The forms machine's messages name are taken: hexadecimal in either case, a
// drive's empty label, a subnet given by any of its addresses, a USB printer
// plugged in and out.
TEST(ToolWords, MachineTakesTheFormsItNames) {
  testsupport::TempFolder dir("toolwords");
  const std::string root = testsupport::ShellQuoted((dir / "root").string());
  const std::string machine = testsupport::OurProgram("machine") + " ";
  std::string out;
  // Each option uses a form the error messages allow but the defaults do not show: lower-case
  // hexadecimal, a drive with an empty label after the last colon, and a subnet address that is
  // not its network address.
  ASSERT_EQ(testsupport::RunCommand(machine + "init " + root +
                                        " --version 10.0 --lang 0x040e --drive e=removable:FAT32:"
                                        " --subnet 127.0.0.5/29 --agent 127.0.0.2=161 2>&1",
                                    &out),
            0)
      << out;
  ASSERT_EQ(testsupport::RunCommand(machine + "show " + root + " profile", &out), 0);
  EXPECT_NE(out.find("\"dwMajorVersion\":10,\"dwMinorVersion\":0,"), std::string::npos) << out;
  // 0x040e read as hexadecimal is 4 × 256 + 14 = 1038, so the lower-case digits are taken.
  EXPECT_NE(out.find("\"LangID\":1038,"), std::string::npos) << out;
  // The letter is given as e and stored as E. The trailing colon leaves an empty label, which is
  // kept rather than refused.
  EXPECT_NE(out.find("{\"letter\":\"E\",\"type\":2,\"fileSystem\":\"FAT32\",\"label\":\"\"}"), std::string::npos)
      << out;
  EXPECT_EQ(testsupport::ReadWhole(dir / "root" / ".machine" / "state" / "net"),
            "subnet\t127.0.0.0/29\nagent\t127.0.0.2\t161\nend\n");
  // A lower-case device id and a lower-case port are taken. The port list below shows the port
  // name as it was typed.
  EXPECT_EQ(testsupport::RunCommand(machine + "usb " + root + " plug --hwid 'usbprint\\NEVO' --port usb001 2>&1", &out), 0)
      << out;
  ASSERT_EQ(testsupport::RunCommand(machine + "show " + root + " ports", &out), 0);
  EXPECT_NE(out.find("{\"name\":\"usb001\",\"monitor\":\"USB Monitor\"}"), std::string::npos) << out;
  // The test expects unplugging by the upper-case id to succeed after plugging with the lower-case
  // one.
  EXPECT_EQ(testsupport::RunCommand(machine + "usb " + root + " unplug --hwid 'USBPRINT\\NEVO' 2>&1", &out), 0) << out;
  EXPECT_EQ(testsupport::RunCommand(machine + "reboot " + root + " 2>&1", &out), 0) << out;
}

// An input that cannot be read (the model, printjob's render library, a
// drawing script's picture or pattern) is said through the one reader with
// the system's reason, alone, with the status of bad input. @dir is a folder,
// @none a path to nothing, @script the drawing script.
TEST(ToolWords, AnInputThatCannotBeReadGivesTheSystemsReason) {
  testsupport::TempFolder dir("toolwords");
  const fs::path folder = dir / "folder", out = dir / "out", script = dir / "m.txt";
  fs::create_directories(folder);
  // @root is never created by the test, and @out must stay unmade in every case.
  const std::vector<std::pair<std::string, fs::path>> paths = {
      {"@dir", folder}, {"@none", dir / "none"}, {"@script", script}, {"@root", dir / "root"}, {"@out", out}};
  const struct {
    const char* program;
    const char* args;
    const char* script;
    const char* says;
  } cases[] = {
      {"printjob", "--model @none.RDF --out @out", "", "cannot read @none.RDF: No such file or directory"},
      {"coretool", "caps 1 --model @none.RDF", "", "cannot read @none.RDF: No such file or directory"},
      {"printjob", "--render @dir --out @out", "", "cannot read @dir: Is a directory"},
      {"printjob", "--render @none.so --out @out", "", "cannot read @none.so: No such file or directory"},
      {"printjob", "--draw @script --out @out", "blit \"@none.pbm\" CC 0 0\n",
       "@script line 1: cannot read @none.pbm: No such file or directory"},
      {"printjob", "--draw @script --out @out", "paint 000000 13 0 0 5 5\nalpha \"@dir\" 128 0 0\n",
       "@script line 2: cannot read @dir: Is a directory"},
      {"printjob", "--draw @script --out @out", "paint \"pattern:@none.pbm\" 13 0 0 5 5\n",
       "@script line 1: cannot read @none.pbm: No such file or directory"},
      {"printjob", "--draw @script --out @out", "patblt \"pattern:@dir\" F0 0 0 5 5\n",
       "@script line 1: cannot read @dir: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args + "\n" + c.script);
    // Paths in the script go in unquoted, because the script's own double quotes already hold
    // them.
    std::ofstream(script) << WithPaths(c.script, paths, AsIs);
    std::string err;
    // --root @root is appended to every case, so each tool gets a machine root of its own in the
    // temporary folder.
    EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram(c.program) + " " +
                                          WithPaths(std::string(c.args) + " --root @root", paths,
                                                    testsupport::ShellQuoted) +
                                          " 2>&1 >/dev/null",
                                      &err),
              2);
    EXPECT_EQ(err, std::string(c.program) + ": " + WithPaths(c.says, paths, AsIs) + "\n");
    // A refused input must leave the output unmade.
    EXPECT_FALSE(fs::exists(out));
  }
}

// Input that cannot be taken (a script line, a part of another size) is bad
// input, not bad usage: said alone, before anything runs, with the status of
// bad input. IN stands for the input, ROOT for the machine root.
TEST(ToolWords, InputThatCannotBeTakenIsSaidAlone) {
  testsupport::TempFolder dir("toolwords");
  // Every case writes its content to this one file, overwriting the previous case.
  const fs::path in = dir / "in";
  const struct {
    const char* content;
    const char* program;
    std::string args;
    std::string says;
  } cases[] = {
      {"jump 3\n", "sheetrun", "--steps IN", "sheetrun: line 1: unknown step \"jump\"\n"},
      {"tab\n", "sheetrun", "--plugin --steps IN", "sheetrun: line 1: \"tab\" takes 1 argument(s)\n"},
      {"a part", "coretool", "convert IN IN --out OUT", "coretool: IN is not a 3248-byte part\n"},
      {"a part", "coretool", "caps 1 --part IN", "coretool: IN is not a 3248-byte part\n"},
      {"a part", "coretool", "to-ticket --part IN --out OUT", "coretool: IN is not a 3248-byte part\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::ofstream(in) << c.content;
    // Each placeholder is replaced by its path without quoting, so the expected messages name the
    // same text the command line held. strlen gives the placeholder's length because the names are
    // C strings.
    auto with = [&](std::string text) {
      for (const auto& [name, path] : {std::pair{"IN", in}, std::pair{"OUT", dir / "out"}, std::pair{"ROOT", dir / "root"}})
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, std::strlen(name), path.string());
      return text;
    };
    std::string out;
    // Both streams are captured together and compared whole below. Nothing may be printed on
    // standard output, and no usage may follow the message.
    EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram(c.program) + " " + with(c.args + " --root ROOT") + " 2>&1",
                                      &out),
              2);
    EXPECT_EQ(out, with(c.says));
    // The output named by --out must not exist, since the tool refuses before anything runs.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// A job stream that is not what the spooler wrote, or does not decode, is
// said as such, and the output is not touched.
TEST(ToolWords, AJobStreamNotWholeOrNotDecodingIsNamedAndLeavesTheOutput) {
  testsupport::MachineRoot machine("toolwords-spool");
  // The spooler's state is reset so that jobs and printers left by earlier tests do not change the
  // job ids or spool files seen here.
  plat::spooler::Reset();
  testsupport::TestPrinter printer;
  ASSERT_TRUE(printer.Add(testsupport::PrinterSetupOf(u"words", u"LPT1:", u"Duplicator"), PRINTER_ACCESS_USE));
  const fs::path out = machine.path() / "job.prn";
  struct Case {
    const char* name;
    // Without a write, no spool file exists for the job, which gives the first case.
    bool writes;  // the job writes, else the spooler keeps no spool file of it
    std::function<void(const fs::path&)> disturb;
    // The placeholders are replaced below with the spool path, the job id and the output path,
    // each at its first occurrence only.
    const char* says;  // SPOOL for the spool file, JOB for the job id
  } cases[] = {
      {"no spool file", false, [](const fs::path&) {}, "the spooler keeps no spool file of job JOB"},
      {"removed", true, [](const fs::path& f) { fs::remove(f); }, "the job's spool file SPOOL is gone"},
      {"cut short", true, [](const fs::path& f) { fs::resize_file(f, 4); },
       "the job's spool file SPOOL was cut short: 4 of the 16 bytes written"},
      {"not commands", true, [](const fs::path&) {}, "the stream does not decode as commands: OUT is not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is rewritten before each case, so the check below shows whether this case's
    // failed write touched it.
    std::ofstream(out) << "an earlier job";
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
    // The returned job id is what JobSpoolFile, the message and JobStream.Open all refer to.
    const DWORD job = StartDocPrinterW(printer.handle(), 1, reinterpret_cast<LPBYTE>(&doc));
    DWORD written = 0;
    if (c.writes) {
      // 16 is the length of "the job's stream". The cut-short case's "4 of the 16 bytes" rests on
      // this count.
      EXPECT_TRUE(WritePrinter(printer.handle(), const_cast<char*>("the job's stream"), 16, &written));
    }
    // The spool file's path is taken while the document is open. The file is disturbed only after
    // EndDocPrinter, once the spooler has finished with the job.
    const std::string spool = plat::spooler::JobSpoolFile(job);
    ASSERT_TRUE(EndDocPrinter(printer.handle()));
    c.disturb(spool);
    std::string says = c.says;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"SPOOL", spool},
                                      {"JOB", std::to_string(job)}, {"OUT", out.string()}})
      if (const std::size_t at = says.find(name); at != std::string::npos) says.replace(at, name.size(), value);
    plat::spooler::JobStream stream;
    stream.Open(job);
    std::string why;
    // WriteJobStream reports failure by returning false and puts the reason in why.
    EXPECT_FALSE(printjob::WriteJobStream(stream, out, why));
    EXPECT_EQ(why, says);
    std::ifstream in(out);
    std::string kept;
    // The earlier text has no newline, so getline reads all of it. A file that was truncated or
    // rewritten would not match.
    std::getline(in, kept);
    EXPECT_EQ(kept, "an earlier job");
    // The printer's output is cleared between cases so that each case's job starts from the same
    // spooler state.
    plat::spooler::ClearOutput(u"words");
  }
  printer.Close();
  // Closing the printer and resetting the spooler leave no printer or job behind for later tests.
  plat::spooler::Reset();
}

}  // namespace
