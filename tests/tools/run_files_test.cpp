// The files of a tool's run, checked before any work: an output never
// replaces what the tool reads (its inputs, the libraries it loads, a
// machine root's state) nor another of its outputs, wherever its path leads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using testsupport::ToolRun;

// Starts a build program by way of testsupport::OurProgram, the one helper that knows the
// emulator; program_starts_test flags any test that names the program folder or execs a program
// itself.
std::string Program(const char* name) { return testsupport::OurProgram(name); }

// Shell-quotes a path so that a name with a space, such as "second name.pgm", stays one word of
// the command line.
std::string Quoted(const fs::path& path) { return testsupport::ShellQuoted(path.string()); }

// A refused command line and what it says.
struct Refused {
  // The whole shell command, run from the test's folder, so a relative path in it is that
  // folder's.
  std::string command;
  // Text looked for anywhere in the joined output. Since it is only a substring, it may end early,
  // as "it is " does in two cases that are completed afterwards.
  std::string says;
};

// Runs each command in folder (relative paths are the folder's), with its
// temporaries in temporary: each is refused with exit status 2 saying why,
// and nothing under folder changes (no folder is made either).
void ExpectEachRefusedLeavingAll(const fs::path& folder, const fs::path& temporary, const std::vector<Refused>& cases,
                                 const std::function<std::map<fs::path, std::string>()>& take) {
  // The baseline is taken once, so each case is compared with the files as they were before the
  // first case, not before its own run.
  const auto before = take();
  // Each case's failures carry its command line through SCOPED_TRACE.
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.command);
    // A command's own redirections come before its standard error is joined.
    const ToolRun r = RunTool("cd " + Quoted(folder) + " && { env TMPDIR=" + Quoted(temporary) + " " + k.command + "; }");
    // Exit status 2 marks a refusal, which a load failure or any other failure must not pass for.
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
    // A fresh snapshot from take is set against the baseline, and the report is expected to be
    // empty: no file or folder added, removed or altered.
    EXPECT_EQ(testsupport::Changed(before, take()), "") << "files of the run changed";
    // The message after << is only evaluated when the expectation fails, that is, when the listing
    // is not empty, so dereferencing begin() there always has an entry.
    EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
  }
}

// An output that would replace one of the tool's inputs or another of its
// outputs is refused before any work, naming both, and every file stays as
// it was; outputs written in place (a device) are not replaced and go on.
// The inputs are also the pictures a draw script names and the file a link
// leads to; the outputs also the files a tool writes into a folder (and a
// clean-up there would remove), under the names it gives them.
TEST(RunFiles, AnOutputThatWouldReplaceAnInputIsRefusedBeforeAnyWork) {
  // The run's files and its temporaries are kept in separate folders, so a temporary left behind
  // never shows as a changed file of the run.
  testsupport::TempFolder folder{"run-files"};
  const fs::path files = folder / "files", temporary = folder / "tmp";
  // planes is made ahead of time because the page files below are placed in it.
  fs::create_directories(files / "planes");
  fs::create_directories(temporary);
  // The cases rely on these relations: second is a hard link to plate, so two names reach one
  // file; link is a symbolic link to same.txt; part is made by coretool further on.
  const fs::path script = files / "same.txt", link = files / "link", colour = files / "in.ppm", grey = files / "in.pgm",
                 plate = files / "plate.pgm", second = files / "second name.pgm", part = files / "a.part",
                 steps = files / "steps.txt", page = files / "planes" / "page002.png";
  // A one-line draw script that serves as printjob's input in the cases that write over it.
  std::ofstream(script) << "line 000000 13 0 0 100 100\n";
  // The relative target is resolved from the link's own folder, files, so link leads to script.
  fs::create_symlink("same.txt", link);
  // A P6 picture of 4 by 2 pixels with a maximum of 255, followed by 4*2*3 = 24 bytes, each of
  // value 90; the transparent line further down names that same colour as 5A5A5A.
  std::ofstream(colour, std::ios::binary) << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, char(90));
  // The grey P5 form of the same picture: 4*2 = 8 bytes of value 90.
  std::ofstream(grey, std::ios::binary) << "P5\n4 2\n255\n" << std::string(4 * 2, char(90));
  std::ofstream(plate) << "an earlier plate";
  // With both names on one inode, naming plate and second as two outputs must be refused as one
  // output named twice.
  fs::create_hard_link(plate, second);
  std::ofstream(steps) << "ok\n";
  // A print stream placed where streamdump --planes would put page 2; the case expects streamdump
  // to name page002.png as a file it would write.
  fs::copy_file(TEST_DATA_DIR_STR "/stream/small_job.prn", page);
  // Pages an earlier run left, reached through links; a script and a picture
  // named as shadow pages; a steps file and a picture among sheetrun's.
  const fs::path planes = files / "planes", shadow = files / "shadow", dump = files / "dump", png = files / "png",
                 toFirst = files / "first.prn", toSeventh = files / "seventh.prn", newShadow = files / "new" / "sub";
  // Pages 1 and 7 of an earlier run. The cases expect streamdump to report the page it would
  // write, not the link it was given, as the clashing file.
  fs::copy_file(TEST_DATA_DIR_STR "/stream/small_job.prn", planes / "page001.png");
  fs::copy_file(TEST_DATA_DIR_STR "/stream/small_job.prn", planes / "page007.png");
  // One link is relative and the other absolute, so both ways of leading to a page are covered.
  fs::create_symlink("planes/page001.png", toFirst);
  fs::create_symlink(planes / "page007.png", toSeventh);
  // The draw script and the picture copied in as shadow-001.png and shadow-002.png become inputs
  // that --shadow-png would write over.
  fs::create_directories(shadow);
  fs::copy_file(script, shadow / "shadow-001.png");
  fs::copy_file(colour, shadow / "shadow-002.png");
  // index.tsv and 2001.png are the names the cases expect sheetrun to use under --dump-data and
  // --png.
  fs::create_directories(dump);
  fs::copy_file(steps, dump / "index.tsv");
  fs::create_directories(png);
  fs::copy_file(steps, png / "2001.png");
  // A script of each picture command reading in.ppm.
  const auto drawing = [&](const std::string& name, const std::string& line) {
    std::ofstream(files / name) << line << "\n";
    return Quoted(files / name);
  };
  // The part file that the merge and to-ticket cases read. Its machine root is kept outside files
  // so the snapshot does not take it in, and ASSERT stops the test if it could not be made.
  const ToolRun made = RunTool(Program("coretool") + " --root " + Quoted(folder / "root") + " default --out " + Quoted(part));
  ASSERT_EQ(made.exitCode, 0) << made.out;
  const std::string s = Quoted(script), c = Quoted(colour), p = Quoted(part);
  // One run with the exit status it must end with.
  struct Case {
    std::string command;
    int exitCode;
    std::string says;  // "" when the run goes on
  };
  // Each refused case names the output as it was given and the input as reached, so the link case
  // names script as the input. The /dev/null case names a device twice and must exit 0, because a
  // device is written in place.
  std::vector<Case> cases = {
      {Program("printjob") + " --draw " + s + " --out " + s, 2,
       "printjob: cannot write " + script.string() + ": it is the input " + script.string()},
      {Program("printjob") + " --draw " + s + " --out " + Quoted(link), 2,
       "printjob: cannot write " + link.string() + ": it is the input " + script.string()},
      {Program("imagetool") + " separate --mode 2 " + c + " " + Quoted(files / "pl.pgm") + " " + Quoted(files / "pl.pgm"), 2,
       "imagetool: cannot write " + (files / "pl.pgm").string() + ": it is also the output " + (files / "pl.pgm").string()},
      {Program("imagetool") + " separate --mode 2 " + c + " " + Quoted(plate) + " " + Quoted(second), 2,
       "imagetool: cannot write " + second.string() + ": it is also the output " + plate.string()},
      {Program("imagetool") + " density " + Quoted(grey) + " " + Quoted(grey), 2,
       "imagetool: cannot write " + grey.string() + ": it is the input " + grey.string()},
      {Program("coretool") + " merge " + p + " " + p + " --out " + p, 2,
       "coretool: cannot write " + part.string() + ": it is the input " + part.string()},
      {Program("coretool") + " to-ticket --part " + p + " --out " + p, 2,
       "coretool: cannot write " + part.string() + ": it is the input " + part.string()},
      {Program("sheetrun") + " --steps " + Quoted(steps) + " --out " + Quoted(steps), 2,
       "sheetrun: cannot write " + steps.string() + ": it is the input " + steps.string()},
      {Program("sheetrun") + " --steps - --out " + Quoted(steps) + " <" + Quoted(steps), 2,
       "sheetrun: cannot write " + steps.string() + ": it is the input /dev/stdin"},
      {Program("streamdump") + " --planes " + Quoted(files / "planes") + " " + Quoted(page), 2,
       "streamdump: cannot write " + page.string() + ": it is the input " + page.string()},
      {Program("imagetool") + " separate --mode 2 " + c + " /dev/null /dev/null", 0, ""},
      {Program("streamdump") + " --planes " + Quoted(planes) + " " + Quoted(toFirst), 2,
       "streamdump: cannot write " + (planes / "page001.png").string() + ": it is the input " + toFirst.string()},
      {Program("streamdump") + " --planes " + Quoted(planes) + " " + Quoted(toSeventh), 2,
       "streamdump: cannot write " + (planes / "page007.png").string() + ": it is the input " + toSeventh.string()},
      {Program("printjob") + " --plugin --shadow-png " + Quoted(shadow) + " --out " + Quoted(shadow / "shadow-001.png"), 2,
       "printjob: cannot write " + (shadow / "shadow-001.png").string() + ": it is also a page of --shadow-png " +
           shadow.string()},
      {Program("printjob") + " --plugin --shadow-png " + Quoted(newShadow.string() + "/") + " --out " +
           Quoted(newShadow / "shadow-001.png"),
       2,
       "printjob: cannot write " + (newShadow / "shadow-001.png").string() + ": it is also a page of --shadow-png " +
           newShadow.string() + "/"},
      {Program("printjob") + " --plugin --draw " + Quoted(shadow / "shadow-001.png") + " --shadow-png " + Quoted(shadow), 2,
       "printjob: cannot write " + (shadow / "shadow-001.png").string() + ": it is the input " +
           (shadow / "shadow-001.png").string()},
      {Program("printjob") + " --plugin --pages 2 --draw " +
           drawing("shadow.txt", "blit \"" + (shadow / "shadow-002.png").string() + "\" CC 10 10") + " --shadow-png " +
           Quoted(shadow),
       2,
       "printjob: cannot write " + (shadow / "shadow-002.png").string() + ": it is the input " +
           (shadow / "shadow-002.png").string()},
      {Program("sheetrun") + " --dump-data " + Quoted(dump) + " --out " + Quoted(dump / "index.tsv"), 2,
       "sheetrun: cannot write " + (dump / "index.tsv").string() + ": it is also a file of --dump-data " + dump.string()},
      {Program("sheetrun") + " --steps " + Quoted(dump / "index.tsv") + " --dump-data " + Quoted(dump), 2,
       "sheetrun: cannot write " + (dump / "index.tsv").string() + ": it is the input " + (dump / "index.tsv").string()},
      {Program("sheetrun") + " --steps " + Quoted(png / "2001.png") + " --png " + Quoted(png), 2,
       "sheetrun: cannot write " + (png / "2001.png").string() + ": it is the input " + (png / "2001.png").string()},
      {Program("sheetrun") + " --steps " + Quoted(steps) + " --png " + Quoted(png) + " --out " + Quoted(png / "2001.png"),
       2, "sheetrun: cannot write " + (png / "2001.png").string() + ": it is also a picture of --png " + png.string()},
  };
  // Seven picture commands, each reading the colour picture while --out names that same picture,
  // so each one must be refused.
  for (const char* line :
       {"blit \"IN\" CC 700 700", "paint \"pattern:IN\" 13 0 0 100 100", "stretch \"IN\" 0 0 100 100",
        "alpha \"IN\" 128 0 0", "transparent \"IN\" 5A5A5A 0 0", "stretchrop \"IN\" CC 0 0 100 100",
        "plgblt \"IN\" 0 0 100 0 0 100"}) {
    // Only the first "IN" is replaced; each line holds exactly one, and in the paint line the
    // "pattern:" prefix is kept in front of the path.
    std::string command = line;
    command.replace(command.find("IN"), 2, colour.string());
    // Naming each script after the current case count keeps them apart: the list above holds 21
    // cases, so the scripts run from picture-21.txt to picture-27.txt.
    const std::string name = "picture-" + std::to_string(cases.size()) + ".txt";
    cases.push_back({Program("printjob") + " --draw " + drawing(name, command) + " --out " + c, 2,
                     "printjob: cannot write " + colour.string() + ": it is the input " + colour.string()});
  }
  // Taken after every script has been written, so the comparisons below see only what the runs
  // themselves change.
  const auto before = testsupport::Contents(files);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    // There is no cd here, because every path in these cases is absolute.
    const ToolRun r = RunTool("env TMPDIR=" + Quoted(temporary) + " " + k.command);
    EXPECT_EQ(r.exitCode, k.exitCode) << r.out;
    // An empty text, as in the /dev/null case, only skips the message check; the status and the
    // files are still checked.
    if (!k.says.empty()) {
      EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
    }
    // The run that goes on must also leave every file under files as it was.
    EXPECT_EQ(testsupport::Changed(before, testsupport::Contents(files)), "") << "files of the run changed";
    EXPECT_TRUE(testsupport::Listing(temporary).empty()) << *testsupport::Listing(temporary).begin();
  }
}

// A path is compared by where it will lead once the tool has made its
// folders: ".." after a folder it will make, a link to a folder not made yet,
// a chain of links. Each would otherwise let the tool write over what it
// reads or over another of its outputs.
TEST(RunFiles, APathIsComparedWhereItWillLeadOnceTheToolsFoldersAreMade) {
  // Only P, Q, X and Y exist. The folders that the cases pass through and then leave with ".." (x,
  // y, z, w, new, n, m, pn, q, r, n2, n3, dd) are ones the tool would have to make.
  testsupport::TempFolder folder{"run-places"};
  const fs::path files = folder / "files", temporary = folder / "tmp";
  for (const char* made : {"P", "Q", "X", "Y"}) fs::create_directories(files / made);
  fs::create_directories(temporary);
  // The same 4 by 2 P6 picture as in the test above, used both as the shadow page and as the input
  // picture.
  const std::string picture = std::string("P6\n4 2\n255\n") + std::string(4 * 2 * 3, char(90));
  // Once x exists, x/../P leads to P, so page 1 of streamdump's planes is this file.
  fs::copy_file(TEST_DATA_DIR_STR "/stream/small_job.prn", files / "P" / "page001.png");
  std::ofstream(files / "Q" / "shadow-001.png", std::ios::binary) << picture;
  std::ofstream(files / "in.ppm", std::ios::binary) << picture;
  // The draw script names its picture by a relative path, which resolves from files, the folder
  // the runs start in.
  std::ofstream(files / "d.txt") << "blit Q/shadow-001.png CC 10 10\n";
  std::ofstream(files / "same.txt") << "line 000000 13 0 0 100 100\n";
  // Any file will do as the model sheetrun reads; it is placed under the name that the case
  // expects sheetrun to give a picture written to z/../X.
  fs::copy_file(MODELS_DIR_STR "/NEVO2600.RDF", files / "X" / "2008.png");
  std::ofstream(files / "steps.txt") << "ok\n";
  std::ofstream(files / "Y" / "index.tsv") << "ok\n";
  // Links to folders no one has made yet, one through another.
  fs::create_symlink("n2/sub", files / "L");
  // Two links chained: L2 leads to L3, which leads to n3/sub, a folder that does not exist yet.
  fs::create_symlink("L3", files / "L2");
  fs::create_symlink("n3/sub", files / "L3");
  // LD leads to dd/new, so --dump-data LD and an --out under dd/new name the same index.tsv.
  fs::create_symlink("dd/new", files / "LD");
  // W steps out of files and back into it at w2, so W/x/.. comes out as w2 once x is made inside
  // it.
  fs::create_symlink("../files/w2", files / "W");
  const ToolRun made = RunTool(Program("coretool") + " --root " + Quoted(folder / "root") + " default --out " +
                               Quoted(files / "a.part"));
  ASSERT_EQ(made.exitCode, 0) << made.out;
  // Every case must be refused with exit status 2. Each message names the path as given and the
  // input or output it meets.
  const std::vector<Refused> cases = {
      {Program("streamdump") + " --planes x/../P P/page001.png",
       "streamdump: cannot write x/../P/page001.png: it is the input P/page001.png"},
      {Program("printjob") + " --plugin --draw d.txt --shadow-png y/../Q --out j.prn",
       "printjob: cannot write y/../Q/shadow-001.png: it is the input Q/shadow-001.png"},
      {Program("sheetrun") + " --model X/2008.png --steps steps.txt --png z/../X",
       "sheetrun: cannot write z/../X/2008.png: it is the input X/2008.png"},
      {Program("sheetrun") + " --steps Y/index.tsv --dump-data w/../Y",
       "sheetrun: cannot write w/../Y/index.tsv: it is the input Y/index.tsv"},
      {Program("printjob") + " --plugin --shadow-png new/sub --out new/sub/../sub/shadow-001.png",
       "printjob: cannot write new/sub/../sub/shadow-001.png: it is also a page of --shadow-png new/sub"},
      {Program("printjob") + " --plugin --shadow-png n2/sub --out L/shadow-001.png",
       "printjob: cannot write L/shadow-001.png: it is also a page of --shadow-png n2/sub"},
      {Program("printjob") + " --plugin --shadow-png L2 --out n3/sub/shadow-001.png",
       "printjob: cannot write n3/sub/shadow-001.png: it is also a page of --shadow-png L2"},
      {Program("printjob") + " --plugin --shadow-png W/x/.. --out w2/shadow-001.png",
       "printjob: cannot write w2/shadow-001.png: it is also a page of --shadow-png W/x/.."},
      {Program("printjob") + " --draw same.txt --out q/r/../../same.txt",
       "printjob: cannot write q/r/../../same.txt: it is the input same.txt"},
      {Program("sheetrun") + " --steps steps.txt --png pn/sub --out pn/sub/../sub/2001.png",
       "sheetrun: cannot write pn/sub/../sub/2001.png: it is also a picture of --png pn/sub"},
      {Program("sheetrun") + " --steps steps.txt --dump-data LD --out dd/new/index.tsv",
       "sheetrun: cannot write dd/new/index.tsv: it is also a file of --dump-data LD"},
      {Program("imagetool") + " separate --mode 2 in.ppm pl.pgm n/../pl.pgm",
       "imagetool: cannot write n/../pl.pgm: it is also the output pl.pgm"},
      {Program("coretool") + " --root " + Quoted(folder / "root") + " merge a.part a.part --out m/../a.part",
       "coretool: cannot write m/../a.part: it is the input a.part"},
  };
  // The runs start in files, so the snapshot of files would also show any folder a refused run
  // made, such as x or new.
  ExpectEachRefusedLeavingAll(files, temporary, cases, [&] { return testsupport::Contents(files); });
}

// Each file under folder by its inode, size and time, each folder as one: a
// file replaced or written shows, without reading every library's bytes.
std::map<fs::path, std::string> Stamps(const fs::path& folder) {
  // Stamps stand in for contents, so the copied libraries need not be read whole after every run.
  std::map<fs::path, std::string> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    // lstat describes a link itself rather than its target, and recursive_directory_iterator does
    // not follow directory links by default, so the linked share folder is stamped as one link and
    // never walked. An entry that cannot be read is skipped.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    // A replaced file shows through a new inode, and a file written in place through its size or
    // its time down to the nanosecond.
    if (S_ISDIR(st.st_mode)) stamps[entry.path()] = "a folder";
    else stamps[entry.path()] = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return stamps;
}

// A prefix of copies of the tools and the libraries they load (the samples
// are the build's), so that a test may name them as outputs.
class CopiedPrefix : public ::testing::Test {
 protected:
  // Builds a private prefix for each test, so that a run which does write over a library only
  // harms these copies.
  void SetUp() override {
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib");
    fs::create_directories(temporary);
    // The cases expect these copied tools to report the copies in prefix/lib as the libraries they
    // load.
    for (const char* tool : {"printjob", "coretool", "sheetrun", "imagetool"})
      fs::copy_file(testsupport::OurBinDir() / tool, prefix / "bin" / tool);
    // The loop variable is a std::string, so library + ".so" works both for the literals and for
    // the two names that come from build macros.
    for (const std::string library : {"classicui", "classicrender", "coredrvui", "coredriver", PLUGINUI_STR, PLUGINRENDER_STR})
      fs::copy_file(fs::path(LIB_DIR_STR) / (library + ".so"), prefix / "lib" / (library + ".so"));
    // share is linked rather than copied, and its contents are not part of any case.
    fs::create_directory_symlink(testsupport::OurBinDir().parent_path() / "share", prefix / "share");
    // The runs start in folder, so steps.txt and in.pgm are reached there by their relative names.
    std::ofstream(folder / "steps.txt") << "ok\n";
    std::ofstream(folder / "in.pgm", std::ios::binary) << "P5\n4 2\n255\n" << std::string(4 * 2, char(90));
  }
  // Starts the copy through OurProgram with a full path, keeping even these runs on the one
  // helper.
  std::string Tool(const char* name) const { return testsupport::OurProgram((prefix / "bin" / name).string()); }
  fs::path Library(const std::string& name) const { return prefix / "lib" / (name + ".so"); }

  // Members are built in the order they are declared, so folder exists before prefix and temporary
  // are made from it.
  testsupport::TempFolder folder{"run-loaded"};
  const fs::path prefix = folder / "prefix", temporary = folder / "tmp";
};

// The libraries a tool loads are among its inputs, the program itself too;
// so is what lies in the machine root's state (ROOT/.machine) for every tool
// that takes --root, through links and ".." as well.
TEST_F(CopiedPrefix, TheLibrariesAToolLoadsAndAMachineRootsStateAreNeverItsOutputs) {
  // R holds a machine state folder, and M is a second name for R/.machine, so M/state/profile is
  // the same file as R/.machine/state/profile.
  const fs::path root = folder / "R";
  fs::create_directories(root / ".machine" / "state");
  std::ofstream(root / ".machine" / "state" / "profile") << "a profile\n";
  fs::create_directory_symlink(root / ".machine", folder / "M");
  const std::string ui = PLUGINUI_STR, render = PLUGINRENDER_STR;
  // Paths are relative to folder, where the runs start. Entries 7 and 8 end in "it is " and are
  // completed below, so reordering this list changes which entries that completion reaches.
  std::vector<Refused> cases = {
      {Tool("coretool") + " default --out prefix/lib/coredrvui.so",
       "coretool: cannot write prefix/lib/coredrvui.so: it is the input " + Library("coredrvui").string()},
      {Tool("coretool") + " default --out prefix/lib/" + ui + ".so",
       "coretool: cannot write prefix/lib/" + ui + ".so: it is the input " + Library(ui).string()},
      {Tool("sheetrun") + " --plugin --steps steps.txt --out prefix/lib/coredrvui.so",
       "sheetrun: cannot write prefix/lib/coredrvui.so: it is the input " + Library("coredrvui").string()},
      {Tool("sheetrun") + " --steps steps.txt --out prefix/lib/classicui.so",
       "sheetrun: cannot write prefix/lib/classicui.so: it is the input " + Library("classicui").string()},
      {Tool("printjob") + " --out prefix/lib/classicrender.so",
       "printjob: cannot write prefix/lib/classicrender.so: it is the input " + Library("classicrender").string()},
      {Tool("printjob") + " --plugin --out prefix/lib/coredriver.so",
       "printjob: cannot write prefix/lib/coredriver.so: it is the input " + Library("coredriver").string()},
      {Tool("printjob") + " --plugin --out prefix/lib/" + render + ".so",
       "printjob: cannot write prefix/lib/" + render + ".so: it is the input " + Library(render).string()},
      {Tool("printjob") + " --out prefix/bin/printjob", "printjob: cannot write prefix/bin/printjob: it is "},
      {Tool("imagetool") + " density in.pgm prefix/bin/x/../imagetool",
       "imagetool: cannot write prefix/bin/x/../imagetool: it is "},
      {Program("printjob") + " --root R --out R/.machine/state/profile",
       "printjob: cannot write R/.machine/state/profile: it is inside the machine root's state R/.machine"},
      {Program("printjob") + " --root R --out M/state/profile",
       "printjob: cannot write M/state/profile: it is inside the machine root's state R/.machine"},
      {Program("printjob") + " --root R --plugin --shadow-png R/x/../.machine/pages",
       "printjob: cannot write into R/x/../.machine/pages: it is inside the machine root's state R/.machine"},
      {Program("printjob") + " --root new --out new/.machine/job.prn",
       "printjob: cannot write new/.machine/job.prn: it is inside the machine root's state new/.machine"},
      {Program("sheetrun") + " --root R --steps steps.txt --out R/.machine/state/profile",
       "sheetrun: cannot write R/.machine/state/profile: it is inside the machine root's state R/.machine"},
      {Program("sheetrun") + " --root R --steps steps.txt --dump-data R/.machine",
       "sheetrun: cannot write into R/.machine: it is inside the machine root's state R/.machine"},
      {Program("sheetrun") + " --root R --steps steps.txt --png M/pictures",
       "sheetrun: cannot write into M/pictures: it is inside the machine root's state R/.machine"},
      {Program("coretool") + " --root R default --out R/.machine/a.part",
       "coretool: cannot write R/.machine/a.part: it is inside the machine root's state R/.machine"},
  };
  // The program's own file is known by what it is (the tool reports the path the system maps).
  cases[7].says += fs::canonical(prefix / "bin" / "printjob").string() + ", which the tool has loaded";
  // fs::canonical resolves links and ".." the same way the system reports a loaded file, so the
  // path the tool prints can be matched whole.
  cases[8].says += fs::canonical(prefix / "bin" / "imagetool").string() + ", which the tool has loaded";
  // The whole folder is stamped, so the copied tools and libraries are covered along with the
  // state and the other files.
  ExpectEachRefusedLeavingAll(folder.path(), temporary, cases, [&] { return Stamps(folder.path()); });
}

// What a tool writes through its own streams goes into the file they were
// opened on: an output named /dev/stdout, /dev/fd/N or /proc/self/fd/N, and
// the report or listing on standard output. When that file is one of the
// tool's inputs (a file it reads, a library it loads) or lies in a machine
// root's state, the run is refused before any work, every file as it was.
TEST_F(CopiedPrefix, AToolsOwnStreamIsNeverAnInputNorInAMachineRootsState) {
  // The machine root is made by machine init, so its state holds the files that the show commands
  // and --root runs read.
  const fs::path files = folder / "files", root = folder / "R";
  fs::create_directories(files);
  std::ofstream(files / "in.txt") << "line 000000 13 0 0 100 100\n";
  std::ofstream(files / "in.ppm", std::ios::binary) << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, char(90));
  fs::copy_file(TEST_DATA_DIR_STR "/stream/small_job.prn", files / "job.prn");
  const ToolRun init = RunTool(Program("machine") + " init " + Quoted(root));
  ASSERT_EQ(init.exitCode, 0) << init.out;
  const ToolRun made = RunTool(Program("coretool") + " --root " + Quoted(root) + " default --out " + Quoted(files / "a.part"));
  ASSERT_EQ(made.exitCode, 0) << made.out;
  // Shorthands shared by the cases that lead standard output into a state file.
  const std::string state = "R/.machine/state/profile", inState = ": it is inside the machine root's state R/.machine";
  const std::string ui = PLUGINUI_STR;
  // The shell opens these files with >> or <>, which never truncate, so the opening alone changes
  // nothing; any change to the files would have come from the tool itself.
  const std::vector<Refused> cases = {
      // An output named as a stream.
      {Program("printjob") + " --draw files/in.txt --out /dev/stdout >>files/in.txt",
       "printjob: cannot write /dev/stdout: it is the input files/in.txt"},
      {Program("printjob") + " --draw files/in.txt --out /dev/fd/3 3<>files/in.txt",
       "printjob: cannot write /dev/fd/3: it is the input files/in.txt"},
      {Program("printjob") + " --draw files/in.txt --out /proc/self/fd/3 3<>files/in.txt",
       "printjob: cannot write /proc/self/fd/3: it is the input files/in.txt"},
      {Program("printjob") + " --root R --out /dev/stdout >>" + state, "printjob: cannot write /dev/stdout" + inState},
      {Tool("printjob") + " --out /dev/fd/3 3<>prefix/lib/classicrender.so",
       "printjob: cannot write /dev/fd/3: it is the input " + Library("classicrender").string()},
      {Program("imagetool") + " density files/in.ppm /dev/stdout >>files/in.ppm",
       "imagetool: cannot write /dev/stdout: it is the input files/in.ppm"},
      {Program("imagetool") + " separate --mode 2 files/in.ppm files/p1.pgm /dev/fd/3 3<>files/in.ppm",
       "imagetool: cannot write /dev/fd/3: it is the input files/in.ppm"},
      {Program("coretool") + " merge files/a.part files/a.part --out /proc/self/fd/3 3<>files/a.part",
       "coretool: cannot write /proc/self/fd/3: it is the input files/a.part"},
      {Program("coretool") + " --root R default --out /dev/stdout >>" + state, "coretool: cannot write /dev/stdout" + inState},
      {Program("sheetrun") + " --steps steps.txt --out /dev/stdout >>steps.txt",
       "sheetrun: cannot write /dev/stdout: it is the input steps.txt"},
      // The report or listing on standard output.
      {Program("printjob") + " --draw files/in.txt --out files/j.prn >>files/in.txt",
       "printjob: cannot write standard output: it is the input files/in.txt"},
      {Program("printjob") + " --root R --out files/j.prn >>" + state, "printjob: cannot write standard output" + inState},
      {Tool("printjob") + " --plugin --out files/j.prn >>prefix/lib/" + std::string(PLUGINRENDER_STR) + ".so",
       "printjob: cannot write standard output: it is the input " + Library(PLUGINRENDER_STR).string()},
      {Program("streamdump") + " files/job.prn >>files/job.prn",
       "streamdump: cannot write standard output: it is the input files/job.prn"},
      {Program("streamdump") + " /dev/stdin <files/job.prn >>files/job.prn",
       "streamdump: cannot write standard output: it is the input /dev/stdin"},
      {Program("streamdump") + " --planes files/planes files/job.prn 1<>files/job.prn",
       "streamdump: cannot write standard output: it is the input files/job.prn"},
      {Program("imagetool") + " luma files/in.ppm >>files/in.ppm",
       "imagetool: cannot write standard output: it is the input files/in.ppm"},
      {Program("coretool") + " caps 1 --part files/a.part >>files/a.part",
       "coretool: cannot write standard output: it is the input files/a.part"},
      {Tool("coretool") + " default --out files/b.part >>prefix/lib/coredrvui.so",
       "coretool: cannot write standard output: it is the input " + Library("coredrvui").string()},
      {Program("coretool") + " --root R default --out files/b.part >>" + state,
       "coretool: cannot write standard output" + inState},
      {Program("sheetrun") + " --steps steps.txt >>steps.txt",
       "sheetrun: cannot write standard output: it is the input steps.txt"},
      {Tool("sheetrun") + " --plugin --steps steps.txt >>prefix/lib/" + ui + ".so",
       "sheetrun: cannot write standard output: it is the input " + Library(ui).string()},
      {Program("sheetrun") + " --root R --steps steps.txt >>" + state, "sheetrun: cannot write standard output" + inState},
      {Program("machine") + " show R >>" + state, "machine: cannot write standard output" + inState},
      {Program("machine") + " show R ports >>R/.machine/state/services", "machine: cannot write standard output" + inState},
  };
  // Gathers one snapshot from the contents of files and of the root and the stamps of the prefix.
  ExpectEachRefusedLeavingAll(folder.path(), temporary, cases, [&] {
    auto taken = testsupport::Contents(files);
    // map::merge moves only keys the target does not hold yet; the three folders do not overlap,
    // so every entry is kept.
    taken.merge(testsupport::Contents(root));
    taken.merge(Stamps(prefix));
    return taken;
  });
}

// A library that does not load is named, not one that loads: the core's
// config file, the UI plug-in the core loads, the graphics library.
TEST_F(CopiedPrefix, ALibraryThatDoesNotLoadIsTheOneNamed) {
  const std::string ui = PLUGINUI_STR, render = PLUGINRENDER_STR;
  const struct {
    std::string broken;
    std::string command;
    std::string says;
  } cases[] = {
      {"coredrvui", Tool("coretool") + " default --out a.part", "coretool: cannot load " + Library("coredrvui").string()},
      {"coredrvui", Tool("sheetrun") + " --plugin --steps steps.txt",
       "sheetrun: cannot load " + Library("coredrvui").string()},
      {ui, Tool("coretool") + " default --out a.part", "coretool: cannot load " + Library(ui).string()},
      {ui, Tool("sheetrun") + " --plugin --steps steps.txt", "sheetrun: cannot load " + Library(ui).string()},
      {"classicui", Tool("printjob") + " --out j.prn", "printjob: cannot load " + Library("classicui").string()},
      {"classicrender", Tool("printjob") + " --out j.prn", "printjob: cannot load " + Library("classicrender").string()},
      {"coredriver", Tool("printjob") + " --plugin --out j.prn", "printjob: cannot load " + Library("coredriver").string()},
  };
  // Each case breaks one library, runs one command and puts the library back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " with " + c.broken + " broken");
    const fs::path library = Library(c.broken), kept = folder / "kept.so";
    // The real library is kept aside by renaming it and restored the same way, so its inode and
    // bytes are unchanged for the cases that follow.
    fs::rename(library, kept);
    std::ofstream(library, std::ios::binary) << "not a library";
    // Runs from folder, so a.part and j.prn are written there, and temporaries go to the folder of
    // their own.
    const ToolRun r = RunTool("cd " + Quoted(folder.path()) + " && env TMPDIR=" + Quoted(temporary) + " " + c.command);
    // The library is restored right after the run, before any expectation is checked, so each
    // later case starts with every real library in place.
    fs::rename(kept, library);
    EXPECT_NE(r.exitCode, 0) << r.out;
    // The tool must name the library that failed and add the error text shown here, not name some
    // other library that loaded.
    EXPECT_NE(r.out.find(c.says + " (error 11: the format is not valid)"), std::string::npos) << r.out;
  }
}

// A library that is there but damaged (cut short, garbage after a valid
// header) is named as one of the wrong format, with the exit of a library
// that is no library at all; the tool never dies of the damage.
TEST_F(CopiedPrefix, ADamagedLibraryIsNamedNotACrash) {
  const std::string ui = PLUGINUI_STR, render = PLUGINRENDER_STR;
  // Every load failure must end with this text, whether the file is no library at all or a damaged
  // one.
  const std::string badFormat = " (error 11: the format is not valid)";
  const struct {
    std::string library;
    std::string command;
    std::string says;
  } uses[] = {
      {"coredrvui", Tool("coretool") + " default --out a.part",
       "coretool: cannot load " + Library("coredrvui").string() + badFormat},
      {ui, Tool("coretool") + " default --out a.part", "coretool: cannot load " + Library(ui).string() + badFormat},
      {"classicrender", Tool("printjob") + " --out j.prn",
       "printjob: cannot load " + Library("classicrender").string() + badFormat},
      // The core driver loads it when the job starts.
      {render, Tool("printjob") + " --plugin --out j.prn", "printjob: the job failed in DrvEnablePDEV" + badFormat},
  };
  // Every command runs from folder with the temporaries kept in their own folder, as in the test
  // above.
  const auto run = [&](const std::string& command) {
    return RunTool("cd " + Quoted(folder.path()) + " && env TMPDIR=" + Quoted(temporary) + " " + command);
  };
  for (const auto& use : uses) {
    // The library's real bytes are read from the renamed copy, the source of every damaged form
    // below.
    const fs::path library = Library(use.library), kept = folder / "kept.so";
    fs::rename(library, kept);
    std::ifstream in(kept, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first 64 bytes as the header and fills the rest with bytes computed from each
    // offset. The arithmetic is done in std::size_t, so the same garbage comes out on every run.
    std::string garbage = bytes.substr(0, 64);
    for (std::size_t k = 64; k < bytes.size(); ++k) garbage += static_cast<char>((k * 2654435761u) >> 13);
    // First a file that is no library at all gives the reference exit status, and its message must
    // match as well.
    std::ofstream(library, std::ios::binary) << "not a library";
    const ToolRun notALibrary = run(use.command);
    EXPECT_NE(notALibrary.out.find(use.says), std::string::npos) << notALibrary.out;
    // std::string::substr returns the whole string when the length asked for is past its end, so
    // for a library shorter than a cut that cut leaves the library whole.
    const struct {
      const char* damage;
      std::string bytes;
    } damaged[] = {
        {"cut to 1000 bytes", bytes.substr(0, 1000)},
        {"cut to 4096 bytes", bytes.substr(0, 4096)},
        {"cut to 100000 bytes", bytes.substr(0, 100000)},
        {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
        {"its header, then garbage", garbage},
    };
    // Each damage is written over the same path with truncation, so nothing of the form before it
    // remains.
    for (const auto& d : damaged) {
      SCOPED_TRACE(use.command + " with " + use.library + " " + d.damage);
      std::ofstream(library, std::ios::binary | std::ios::trunc) << d.bytes;
      const ToolRun r = run(use.command);
      EXPECT_NE(r.out.find(use.says), std::string::npos) << r.out;
      // A damaged library must end the run the same way as no library: the same nonzero status and
      // the same message, with no crash of its own.
      EXPECT_EQ(r.exitCode, notALibrary.exitCode) << r.out;
      EXPECT_NE(r.exitCode, 0);
    }
    // The real library is restored once all its damages have been tried, before the next library
    // is broken.
    fs::rename(kept, library);
  }
}

}  // namespace
