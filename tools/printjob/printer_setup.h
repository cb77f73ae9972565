// Setting up the machine and a printer of a sample model, as the tools and
// the end-to-end tests need them: the machine root, the model data file and
// the resource library copied into the driver folder, the printer added and
// initialised through classicui.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/output_file.h"
#include "common/run_files.h"
#include "plat/spooler.h"

namespace printjob {

inline constexpr char16_t kDriverFolder[] = u"C:\\DRIVERS";

// The sample models and the drivers' resource library: share/nevo beside the
// program's folder (the build tree and an install prefix lay them out alike).
std::filesystem::path SampleDataFolder(const std::filesystem::path& programFolder);
// The folder of the running program.
std::filesystem::path ExecutableFolder(const char* argv0);

// The key the model's section begins with, naming its document paper list.
inline constexpr char kModelKey[] = "DocumentPaperList";
// The model's section: the first section of the file that holds kModelKey
// (list sections hold keys that only begin with it); none when no section does.
std::optional<std::string> ModelName(const std::filesystem::path& rdf);
// Copies a host file into the machine's driver folder; its Windows path, or
// nothing with what went wrong in *why (naming the file and the reason).
std::optional<std::u16string> InstallFile(const std::filesystem::path& host, std::string* why = nullptr);

struct PrinterFiles {
  std::filesystem::path model;      // model data file
  std::filesystem::path resources;  // the drivers' resource library
  std::filesystem::path ui;         // classicui, or the UI plug-in of a plug-in printer
  bool uiIsConfigFile = false;      // the spooler loads classicui for the printer's sheets
  // Set for a plug-in printer: the core's config-file library. The printer's
  // driver then has it as config file and lists the model data file, the
  // resource library, the driver INI naming the plug-in and the plug-in as
  // dependent files; it is initialised through the core's DrvPrinterEvent.
  std::filesystem::path core{};
};

// The plug-ins of the core driver, installed as "<name>.dll" with the
// plug-in INI among the dependent files; either may be empty.
struct PluginFiles {
  std::filesystem::path render;
  std::filesystem::path ui;
};

// The plug-in INI the core driver reads ([OEMFiles] OEM1File, OEM1ConfigFile).
inline constexpr char16_t kPluginIni[] = u"C:\\DRIVERS\\NEVOOEM.INI";
// The Windows name a plug-in is installed under: its stem and ".dll".
std::u16string PluginFileName(const std::filesystem::path& host);

// What a printer's set-up is about to make, each noted before it is made, so
// that what it made can be taken back even when its process is gone.
struct MadeNotes {
  std::function<void(const std::filesystem::path& host)> file;  // a file or a folder
  std::function<void(std::u16string_view name)> printer;
  // A user form the printer's initialisation added: noted once it returns.
  std::function<void(std::u16string_view name)> form;
};

// One of the spooler's forms as EnumFormsW lists it, its name copied.
struct SpoolerForm {
  DWORD flags = 0;
  std::u16string name;
  SIZEL size{};
  RECTL imageableArea{};
};
// The forms seen through an open printer, in the spooler's order; nothing,
// with the last error, when they cannot be listed.
std::optional<std::vector<SpoolerForm>> ListForms(HANDLE printer);

// The printer the tools share on a machine root (printjob's own, sheetrun's
// and coretool's), and its port.
inline constexpr char16_t kSharedPrinterName[] = u"NEVO Printer";
inline constexpr char16_t kSharedPrinterPort[] = u"LPT1:";

// What a user of the shared printer asks of it: the printer's files and
// plug-ins and the printer-level values (by the --set names).
struct PrinterUse {
  PrinterFiles files;
  PluginFiles plugins{};
  std::vector<std::pair<std::string, std::string>> printerSets{};
  // A user that writes to the printer (its sheets change its values) holds it
  // alone: it waits for the running users, and the others wait for it.
  bool alone = false;
};

// The files of a use that are read or loaded where they lie (the model data
// file, the UI library), each tried through the tools' reader: "" or
// "cannot read FILE: reason".
std::string CheckPrinterInputs(const PrinterUse& use);

// The tools' printer on the current machine root, shared by the users that
// run there at once as a printer is by the applications printing to it: the
// first user adds it and places its files, the last one removes them. Each
// user holds a lock file of its own while it runs (ROOT/.machine/printjob),
// so what a user whose process is gone left is known and cleared by the next.
class SharedPrinter {
 public:
  SharedPrinter() = default;
  ~SharedPrinter() { Leave(); }
  SharedPrinter(const SharedPrinter&) = delete;
  SharedPrinter& operator=(const SharedPrinter&) = delete;

  // Joins the users of the printer kSharedPrinterName. When none runs, what
  // gone users left is cleared and the printer set up for use (SetUpPrinter,
  // then SetPrinterDefaults), noting what it makes; a user also sets it up
  // when its process does not see it (a root without a persistent spooler).
  // A user whose use (files, plug-ins, values) differs from the running
  // users' waits until they end. "" or what went wrong (not joined then).
  std::string Join(const PrinterUse& use);
  // The job's spool file: removed if the job is interrupted, and, once
  // joined, by the next user when this process is gone.
  void NoteSpoolFile(const std::string& host);
  // Leaves the printer's users, dropping this process's spool files of it;
  // the last one removes the printer, the forms and the files set-ups made.
  void Leave();

 private:
  std::string JoinKeyed(const std::string& key, const std::function<std::string(const MadeNotes&)>& setUp);
  std::string JoinLocked(bool first, const std::string& key,
                         const std::function<std::string(const MadeNotes&)>& setUp);
  void LeaveLocked(bool takeBack = true);

  std::filesystem::path folder_;
  std::filesystem::path own_;  // this user's lock file
  int fd_ = -1;
  std::optional<tools::RemoveOnInterrupt> spoolOnInterrupt_;
};

// "cannot open the printer NAME (error N: words)" after OpenPrinterW failed.
std::string CannotOpenPrinter(std::u16string_view name);

// What a tool keeps of a machine root it runs on: its state (ROOT/.machine),
// where no output of the tool may go. None for no root.
std::vector<tools::KeptFolder> KeptOfRoot(const std::filesystem::path& root);

// Makes root (with its C: folder and the driver folder) the machine root. "" or what went wrong
// (a state of the root that cannot be read, naming the file, too).
std::string SetUpMachine(const std::filesystem::path& root);

// A tool's exit code after its run: a state file of the machine root that
// could not be read or written in the run is said as "TOOL: why" (naming
// the file), and a run that ended well then fails with failedExit.
int WithStateChecked(const char* tool, int failedExit, int rc);
// Adds the printer of the model and initialises it through classicui's (or
// the core's) DrvPrinterEvent. "" or what went wrong.
// notes, when given, hears of each file, folder and printer before it is made,
// and of each user form the printer's initialisation added.
std::string SetUpPrinter(const PrinterFiles& files, std::u16string_view printerName, std::u16string_view port,
                         const PluginFiles& plugins = {}, const MadeNotes& notes = {});

// Printer-level settings as the device sheet sets them: each NAME=VALUE (by
// the --set names) into the printer's "Defaults", then "DefaultDevmode"
// rebuilt from them, so that derived fields (the resolution in dots) follow.
// "" or what went wrong (nothing written then).
std::string SetPrinterDefaults(std::u16string_view printerName,
                               const std::vector<std::pair<std::string, std::string>>& sets);

}  // namespace printjob
