// Setting up the machine and a printer of a sample model, as the tools and
// the end-to-end tests need them: the machine root, the model data file and
// the resource library copied into the driver folder, the printer added and
// initialised through classicui.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/output_file.h"

namespace printjob {

inline constexpr char16_t kDriverFolder[] = u"C:\\DRIVERS";

// The sample models and the drivers' resource library: share/nevo beside the
// program's folder (the build tree and an install prefix lay them out alike).
std::filesystem::path SampleDataFolder(const std::filesystem::path& programFolder);
// The folder of the running program.
std::filesystem::path ExecutableFolder(const char* argv0);

// A temporary machine root, removed when it goes unless kept, and when the
// program is interrupted (tools::CleanUpOnInterrupt).
class TempRoot {
 public:
  explicit TempRoot(std::filesystem::path path) : path_(std::move(path)) {
    if (!path_.empty()) interrupted_.emplace(path_);
  }
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  // Leaves the folder in place; true when it was a temporary one.
  bool Keep();

 private:
  std::filesystem::path path_;
  std::optional<tools::RemoveOnInterrupt> interrupted_;
};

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

// A job's use of the printer files it placed in the driver folder, shared
// with the jobs that run on the same machine root at once, so that a job
// ending does not take the files from under another.
class DriverFilesUse {
 public:
  // Begins the use on the current machine root, waiting while a job that
  // ended removes the files.
  DriverFilesUse();
  ~DriverFilesUse();
  DriverFilesUse(const DriverFilesUse&) = delete;
  DriverFilesUse& operator=(const DriverFilesUse&) = delete;
  // Ends the use. True when no other job uses the files: the caller may
  // remove them, and jobs starting meanwhile wait until this object goes.
  bool EndLast();

 private:
  int fd_ = -1;
};

// "cannot open the printer NAME (error N: words)" after OpenPrinterW failed.
std::string CannotOpenPrinter(std::u16string_view name);

// Makes root (with its C: folder and the driver folder) the machine root. "" or what went wrong.
std::string SetUpMachine(const std::filesystem::path& root);
// Adds the printer of the model and initialises it through classicui's (or
// the core's) DrvPrinterEvent. "" or what went wrong.
std::string SetUpPrinter(const PrinterFiles& files, std::u16string_view printerName, std::u16string_view port,
                         const PluginFiles& plugins = {});

// Printer-level settings as the device sheet sets them: each NAME=VALUE (by
// the --set names) into the printer's "Defaults", then "DefaultDevmode"
// rebuilt from them, so that derived fields (the resolution in dots) follow.
// "" or what went wrong (nothing written then).
std::string SetPrinterDefaults(std::u16string_view printerName,
                               const std::vector<std::pair<std::string, std::string>>& sets);

}  // namespace printjob
