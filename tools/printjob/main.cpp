// printjob: runs one print job through the classic driver inside the platform
// model. It creates a printer from a model data file, initialises it through
// classicui's DrvPrinterEvent, takes its "DefaultDevmode", applies the
// command line, runs the job through classicrender under the print host and
// writes what reached the spooler to a file, with one summary line per sheet.
// A preview or storage job goes to its job file instead (the spooler then
// receives nothing); printjob names that file and summarises it.
//
//   printjob [--model FILE.RDF] [--resources NEVORES.DLL] [--ui classicui.so]
//            [--render classicrender.so] [--out job.prn] [--root DIR]
//            [--pages N] [--copies N] [--paper ID|WIDTHxLENGTH]
//            [--orientation portrait|landscape] [--drive E=removable:FAT32[:LABEL]]...
//            [--storage E] [--preview] [--set NAME=VALUE]... [--printer-set NAME=VALUE]...
//            [--draw FILE] [--paint-as-blt] [--printer NAME] [--list-settings] [--help]
//            [--plugin] [--plugin-ui LIB] [--plugin-render LIB] [--form NAME]
//            [--shadow-png DIR] [--clock "YYYY-MM-DD HH:MM:SS"]
//
// --plugin prints through the stand-in core driver (coredriver) and the
// plug-ins of the tree, installed with the printer and named in its plug-in
// INI; --form names the paper by spooler form alone, --shadow-png writes each
// page's shadow page; --clock freezes the machine clock.
//
// The model data file and the resource library default to the samples in
// share/nevo beside the executable's folder (the build tree and an install
// prefix lay them out alike); the drivers to lib/ there.
//
// --draw draws every page from a drawing script (printjob/draw_script.h)
// instead of the test page; a bad script line stops with exit 2 naming it.
// --paint-as-blt hands regions (and path fills the driver refuses) to
// DrvBitBlt with the brush instead of DrvPaint, as a device surface does.
// --drive adds a drive to the machine (a folder under the machine root);
// --storage E adds E: as a removable FAT32 drive, with a warning, unless
// --drive or the machine root has one, and stores the job in its folder 1
// (OutputMode 3, UsbDrive E:\, UsbFolder 1; --set changes any of them);
// --preview sets Preview 1. A
// storage job's drive gets the job-folder tree when it has none, as the
// printer's property sheets would have made it.
//
// The job's DEVMODE goes through the printer's document properties, as an
// application's does; printjob warns about each value asked that the driver
// replaced. --printer-set sets printer-level values (the resolution, the
// installed options) as the device sheet does, before the job. --out is
// written only when the spooler received the job, and only when it succeeded:
// it takes the job's own stream, read through the spooler from the spool file
// it made for the job, once found whole and well formed.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/input_file.h"
#include "common/output_file.h"
#include "common/run_files.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/print_host.h"
#include "plat/propsheet.h"
#include "plat/resources.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "printjob/draw_script.h"
#include "common/error_words.h"
#include "printjob/job_destination.h"
#include "printjob/job_output.h"
#include "printjob/paper_options.h"
#include "printjob/printer_setup.h"
#include "printjob/settings_options.h"
#include "printjob/stream_summary.h"
#include "printjob/test_page.h"
#include "render/job_files.h"
#include "render/sheet_emitter.h"
#include "plat/dialog.h"
#include "plugincommon/plugin_devmode.h"
#include "renderplugin/plugin_pdev.h"
#include "settings/private_devmode.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitJobFailed = 1;
constexpr int kExitUsage = 2;
// More than any page a user draws by hand or by a program.
constexpr std::size_t kScriptLimit = std::size_t(64) << 20;
constexpr const char16_t* kPrinterName = printjob::kSharedPrinterName;
constexpr const char16_t* kPortName = printjob::kSharedPrinterPort;
// --shadow-png's pages: shadow-001.png and on.
constexpr char kShadowPrefix[] = "shadow-";

struct Options {
  fs::path model;
  fs::path resources;
  fs::path ui;
  fs::path render;
  fs::path out = "job.prn";
  fs::path root;
  std::u16string printer;  // an installed printer of the root; empty: printjob's own
  std::u16string port = kPortName;
  int pages = 1;
  std::optional<int> copies;
  std::optional<std::string> paper;  // as given, for messages
  std::optional<printjob::PaperAsked> paperAsked;
  std::optional<std::string> orientation;
  std::vector<plat::machine::Drive> drives;
  std::optional<char16_t> storage;
  bool preview = false;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::pair<std::string, std::string>> printerSets;
  bool listSettings = false;
  fs::path draw;  // a drawing script for every page instead of the test page
  bool paintAsBlt = false;  // regions go to DrvBitBlt with the brush, as on a device surface
  std::vector<printjob::DrawCommand> script;
  // Printing through the stand-in core driver and its plug-ins.
  bool plugin = false;
  fs::path pluginUi;
  fs::path pluginRender;
  std::optional<std::string> form;  // DM_FORMNAME
  fs::path shadowPng;               // the shadow page of every page as PNG
  std::optional<SYSTEMTIME> clock;  // a frozen machine clock
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: printjob [--model FILE.RDF] [--resources FILE] [--ui LIB] [--render LIB] [--out FILE]\n"
               "                [--root DIR] [--pages N] [--copies N] [--paper ID|WIDTHxLENGTH]\n"
               "                [--orientation portrait|landscape] [--drive E=removable:FAT32[:LABEL]]...\n"
               "                [--storage E] [--preview] [--set NAME=VALUE]... [--printer-set NAME=VALUE]...\n"
               "                [--draw FILE] [--paint-as-blt] [--printer NAME] [--list-settings] [--help]\n"
               "                [--plugin] [--plugin-ui LIB] [--plugin-render LIB] [--form NAME]\n"
               "                [--shadow-png DIR] [--clock \"YYYY-MM-DD HH:MM:SS\"]\n");
}

// A command line that cannot be taken: the reason and the usage.
int Usage(const std::string& why) {
  std::fprintf(stderr, "printjob: %s\n", why.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

// Anything else that stops the job before it runs: the reason alone.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "printjob: %s\n", why.c_str());
  return kExitUsage;
}

void Warn(const std::string& what) { std::fprintf(stderr, "printjob: warning: %s\n", what.c_str()); }

int Help() {
  std::printf("printjob prints a job (the test page, or --draw FILE on every page) through the drivers.\n");
  PrintUsage(stdout);
  std::printf(
      "  --set NAME=VALUE          a document setting of the job's DEVMODE (--list-settings lists the names)\n"
      "  --printer-set NAME=VALUE  a printer-level setting (ResolutionIndex, the installed options, InkInformation,\n"
      "                            PrinterAddress) in the printer's defaults, as the device sheet sets it; the\n"
      "                            printer's value stands over a document's\n"
      "  --out FILE                the stream the spooler received (default job.prn), written only then\n"
      "  --pages N                 1..9999 pages\n"
      "  --paper ID|WIDTHxLENGTH   a paper id (the spooler's form number, 9 is A4) or a free size in 0.1 mm\n"
      "                            (2100x2970 is A4), kept to the model's free sizes\n"
      "  --plugin                  through the core driver and the rendering plug-in (--plugin-render LIB,\n"
      "                            --plugin-ui LIB for other libraries); --form NAME names the paper by form\n"
      "  --shadow-png DIR          each page's shadow page as DIR/shadow-NNN.png (with --plugin)\n"
      "  --clock \"YYYY-MM-DD HH:MM:SS\"  the machine clock, frozen\n"
      "  --draw FILE               every page drawn from the script: clip, paint, line, stroke, bezier, fill,\n"
      "                            patblt, blit, stretch, text, alpha, transparent, stretchrop, plgblt, gradient\n"
      "                            (printjob/draw_script.h); a picture path holding blanks in double quotes,\n"
      "                            with \\\" for a quote and \\\\ for a backslash in it; a COLOUR is RRGGBB,\n"
      "                            hatch:S:RRGGBB or pattern:FILE, an application's bitmap brush of a binary\n"
      "                            PBM, PGM or PPM at its own size, realized through the driver\n"
      "  --paint-as-blt            regions and refused path fills reach the driver as DrvBitBlt with the brush,\n"
      "                            as on a device surface\n");
  return 0;
}

int ListSettings() {
  for (const std::string& line : printjob::DocSettingNames()) std::printf("%s\n", line.c_str());
  return 0;
}

std::optional<long> Number(std::string_view text, long lo, long hi) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Parses the command line; an error text on failure.
std::string Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") return "help";
    if (a == "--preview") {
      o.preview = true;
      continue;
    }
    if (a == "--list-settings") {
      o.listSettings = true;
      continue;
    }
    if (a == "--plugin") {
      o.plugin = true;
      continue;
    }
    if (a == "--paint-as-blt") {
      o.paintAsBlt = true;
      continue;
    }
    if (a != "--model" && a != "--resources" && a != "--ui" && a != "--render" && a != "--out" && a != "--root" &&
        a != "--pages" && a != "--copies" && a != "--paper" && a != "--orientation" && a != "--set" &&
        a != "--drive" && a != "--storage" && a != "--draw" && a != "--printer" && a != "--printer-set" &&
        a != "--plugin-ui" && a != "--plugin-render" && a != "--form" && a != "--shadow-png" && a != "--clock")
      return "unknown option " + std::string(a);
    if (!value(v)) return std::string(a) + " needs a value";
    if (a == "--model")
      o.model = v;
    else if (a == "--resources")
      o.resources = v;
    else if (a == "--ui")
      o.ui = v;
    else if (a == "--render")
      o.render = v;
    else if (a == "--printer")
      o.printer = plat::u16(v);
    else if (a == "--out")
      o.out = v;
    else if (a == "--root")
      o.root = v;
    else if (a == "--draw")
      o.draw = v;
    else if (a == "--plugin-ui" || a == "--plugin-render") {
      (a == "--plugin-ui" ? o.pluginUi : o.pluginRender) = v;
      o.plugin = true;
    } else if (a == "--form") {
      if (v.empty() || plat::u16(v).size() >= CCHFORMNAME) return "--form takes a form name of 1..31 characters";
      o.form = v;
    } else if (a == "--shadow-png")
      o.shadowPng = v;
    else if (a == "--clock") {
      auto when = plat::machine::ParseLocalTime(v);
      if (!when) return "--clock takes \"YYYY-MM-DD HH:MM:SS\"";
      o.clock = *when;
    }
    else if (a == "--pages") {
      auto n = Number(v, 1, 9999);
      if (!n) return "--pages takes 1..9999";
      o.pages = static_cast<int>(*n);
    } else if (a == "--copies") {
      auto n = Number(v, 1, 9999);
      if (!n) return "--copies takes 1..9999";
      o.copies = static_cast<int>(*n);
    } else if (a == "--paper") {
      o.paperAsked = printjob::ParsePaperOption(v);
      if (!o.paperAsked) return "--paper takes a paper id or WIDTHxLENGTH in 0.1 mm";
      o.paper = v;
    } else if (a == "--orientation") {
      if (v != "portrait" && v != "landscape") return "--orientation takes portrait or landscape";
      o.orientation = v;
    } else if (a == "--drive") {
      plat::machine::Drive drive;
      std::string why = printjob::ParseDriveOption(v, drive);
      if (!why.empty()) return why;
      std::erase_if(o.drives, [&](const plat::machine::Drive& d) { return d.letter == drive.letter; });
      o.drives.push_back(drive);
    } else if (a == "--storage") {
      auto letter = printjob::ParseDriveLetter(v);
      if (!letter || *letter < u'D') return "--storage takes a drive letter D..Z";
      o.storage = letter;
    } else {
      std::size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return std::string(a) + " takes NAME=VALUE";
      (a == "--set" ? o.sets : o.printerSets).emplace_back(v.substr(0, eq), v.substr(eq + 1));
    }
  }
  return {};
}

std::string ApplyOptions(const Options& o, PrivateDevmode& dm) {
  // --storage and --preview first, so that --set can change what they set.
  if (o.storage) {
    const std::u16string root = printjob::DriveRoot(*o.storage);
    dm.Settings.OutputMode = static_cast<std::uint8_t>(OutputMode::StorageFolder);
    std::fill(std::begin(dm.Settings.UsbDrive), std::end(dm.Settings.UsbDrive), 0);
    std::copy(root.begin(), root.end(), dm.Settings.UsbDrive);
    dm.Settings.UsbFolder = 1;
  }
  if (o.preview) dm.Settings.Preview = 1;
  std::span<std::uint8_t> settings(reinterpret_cast<std::uint8_t*>(&dm.Settings), sizeof(dm.Settings));
  for (const auto& [name, value] : o.sets) {
    std::string why = printjob::SetDocSetting(settings, name, value);
    if (!why.empty()) return why;
  }
  if (o.copies) {
    dm.Public.dmCopies = static_cast<SHORT>(*o.copies);
    dm.Settings.Copies = *o.copies;
  }
  if (o.orientation) {
    bool landscape = *o.orientation == "landscape";
    dm.Public.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.Settings.Landscape = landscape ? 1 : 0;
  }
  if (o.paperAsked && o.paperAsked->id != 0) {
    dm.Public.dmPaperSize = static_cast<SHORT>(o.paperAsked->id);
  } else if (o.paperAsked) {
    const printjob::PaperTenths& size = o.paperAsked->size;
    dm.Public.dmPaperSize = DMPAPER_USER;
    dm.Public.dmPaperWidth = static_cast<SHORT>(size.width);
    dm.Public.dmPaperLength = static_cast<SHORT>(size.length);
    dm.Settings.FreeWidth = static_cast<std::int32_t>(size.width * 100);
    dm.Settings.FreeLength = static_cast<std::int32_t>(size.length * 100);
  }
  return {};
}

// The job's failure; `at`, when given, names where in the drawing script.
void ReportFailure(const plat::print_host::Result& result, const std::string& at) {
  std::fprintf(stderr, "printjob: the job failed%s%s (%s)%s%s\n", result.failedEntry.empty() ? "" : " in ",
               result.failedEntry.c_str(), tools::ErrorInWords(result.error).c_str(), at.empty() ? "" : ": ",
               at.c_str());
}

// The drivers and the sample data beside the executable's folder, unless
// the command line names them.
void FillDefaultPaths(Options& o, const fs::path& bin) {
  const fs::path prefix = bin.parent_path();
  const fs::path data = prefix / "share" / "nevo";
  if (o.model.empty()) o.model = data / "models" / "NEVO2600.RDF";
  if (o.resources.empty()) o.resources = data / "resources" / "NEVORES.DLL";
  if (o.ui.empty()) o.ui = prefix / "lib" / "classicui.so";
  // The plug-ins of this tree's pointer size.
  const std::string bits = std::to_string(sizeof(void*) * 8);
  if (o.plugin && o.pluginRender.empty()) o.pluginRender = prefix / "lib" / ("pluginrender" + bits + ".so");
  if (o.plugin && o.pluginUi.empty()) o.pluginUi = prefix / "lib" / ("pluginui" + bits + ".so");
  if (o.render.empty()) o.render = prefix / "lib" / (o.plugin ? "coredriver.so" : "classicrender.so");
}

// The machine root with its drives;
// --storage adds its drive unless --drive did. An error text on failure.
std::string PrepareMachine(const Options& o) {
  if (std::string why = printjob::SetUpMachine(o.root); !why.empty()) return why;
  std::vector<plat::machine::Drive> drives = o.drives;
  auto declared = [&](const std::vector<plat::machine::Drive>& among) {
    return std::any_of(among.begin(), among.end(), [&](const plat::machine::Drive& d) { return d.letter == *o.storage; });
  };
  // A drive the machine root already has is used as it is.
  if (o.storage && !declared(drives) && !declared(plat::machine::Drives())) {
    const std::string letter = plat::utf8(std::u16string(1, *o.storage));
    Warn("--storage " + letter + ": the machine has no drive " + letter + ":, so the job is stored on a removable " +
         "FAT32 drive " + letter + ": made for it (--drive " + letter + "=removable:FAT32 declares it)");
    drives.push_back(plat::machine::Drive{*o.storage, DRIVE_REMOVABLE, u"FAT32", u"", 0});
  }
  for (const plat::machine::Drive& d : drives) plat::machine::AddDrive(d);
  return {};
}

// The printer of the model, initialised through classicui as the spooler
// would at installation, with the printer-level values; classicui answers its
// document properties. It is shared with the tools running on the root at
// once that ask for the same files and values, and goes with the last of them, so
// that a persistent machine root keeps only what was installed. An error
// text on failure.
std::string AddModelPrinter(const Options& o, printjob::SharedPrinter& shared) {
  printjob::PrinterUse use{{o.model, o.resources, o.ui, true}, {}, o.printerSets};
  if (o.plugin) use.plugins = {o.pluginRender, o.pluginUi};
  if (std::string why = printjob::CheckPrinterInputs(use); !why.empty()) return why;
  return shared.Join(use);
}

std::u16string PrinterOf(const Options& o) { return o.printer.empty() ? std::u16string(kPrinterName) : o.printer; }

// The port and the graphics library of an installed printer. An error text on failure.
std::string UseInstalledPrinter(Options& o) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(o.printer.c_str(), &h, nullptr)) return "no installed printer " + plat::utf8(o.printer);
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  bool ok = GetPrinterW(h, 2, info.data(), needed, &needed);
  // The error of the call that failed, before another call sets its own.
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  std::vector<BYTE> driver(1);
  if (ok) {
    o.port = plat::view(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName);
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
    driver.resize(needed ? needed : 1);
    ok = GetPrinterDriverW(h, nullptr, 3, driver.data(), needed, &needed);
    if (!ok) error = GetLastError();
  }
  ClosePrinter(h);
  if (!ok) return "cannot read the installed printer " + plat::utf8(o.printer) + " (" + tools::ErrorInWords(error) + ")";
  // The graphics library is loaded by its host path.
  o.render = plat::machine::HostPath(plat::view(reinterpret_cast<const DRIVER_INFO_3W*>(driver.data())->pDriverPath));
  return {};
}

// The printer's "DefaultDevmode" with the command line applied. An error
// text on failure; `usage` tells whether the command line is at fault.
std::string BuildJobDevmode(const Options& o, PrivateDevmode& dm, bool& usage) {
  usage = false;
  auto stored = plat::spooler::GetData(PrinterOf(o), u"DefaultDevmode");
  if (!stored || stored->bytes.size() != sizeof(PrivateDevmode)) return "the printer has no usable \"DefaultDevmode\"";
  std::memcpy(&dm, stored->bytes.data(), sizeof(dm));
  usage = true;
  return ApplyOptions(o, dm);
}

// The DEVMODE an application gets from the printer's document properties for
// the one asked: merged with the printer's own values and brought in line with
// the model. This is the DEVMODE the driver prints with. An error text on failure.
std::string TakeDocumentProperties(const Options& o, const PrivateDevmode& asked, PrivateDevmode& used) {
  std::u16string name = PrinterOf(o);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return printjob::CannotOpenPrinter(name);
  PrivateDevmode in = asked;
  used = PrivateDevmode{};
  used.Public.dmSize = asked.Public.dmSize;
  used.Public.dmDriverExtra = asked.Public.dmDriverExtra;
  const LONG answer = DocumentPropertiesW(nullptr, printer, name.data(), &used.Public, &in.Public,
                                          DM_IN_BUFFER | DM_OUT_BUFFER);
  ClosePrinter(printer);
  if (answer != IDOK) return "the printer's document properties do not take the job's DEVMODE";
  return {};
}

std::span<const std::uint8_t> SettingsBytes(const PrivateDevmode& dm) {
  return {reinterpret_cast<const std::uint8_t*>(&dm.Settings), sizeof(dm.Settings)};
}

// A setting the printer's own value stands over: the settings' own copy of
// the printer-level values carries it.
bool IsPrinterLevel(const std::string& name, const std::string& value) {
  DocSettings probe{};
  DocSettings back{};
  const DocSettings none{};
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(&probe), sizeof(probe));
  if (!printjob::SetDocSetting(bytes, name, value).empty()) return false;
  RestoreDeviceLevelValues(back, TakeDeviceLevelValues(probe), true);
  auto shown = [&](const DocSettings& s) {
    return printjob::ShownDocSetting({reinterpret_cast<const std::uint8_t*>(&s), sizeof(s)}, name);
  };
  return shown(probe) == shown(back) && shown(back) != shown(none);
}

// What the driver prints with in place of the value of name that the settings
// asked hold, as a warning shows it; nothing when it prints with that value.
std::optional<std::string> ReplacedValue(std::span<const std::uint8_t> asked, const PrivateDevmode& used,
                                         const std::string& name) {
  const auto a = printjob::ShownDocSetting(asked, name);
  const auto u = printjob::ShownDocSetting(SettingsBytes(used), name);
  if (!a || !u || *a == *u) return std::nullopt;
  return u;
}

// Warns about each value asked that the DEVMODE the driver prints with does
// not hold, whatever the setting.
void WarnReplacedSettings(const Options& o, const PrivateDevmode& asked, const PrivateDevmode& used) {
  for (const auto& [name, value] : o.sets) {
    const auto u = ReplacedValue(SettingsBytes(asked), used, name);
    if (!u) continue;
    std::string why = name + "=" + value + " is not taken: the driver uses " + *u;
    if (IsPrinterLevel(name, value)) why += " (a printer-level value: give --printer-set " + name + "=" + value + ")";
    Warn(why);
  }
  // A printer-level value the model cannot take (a resolution it does not
  // list) is replaced when the printer's DEVMODE is built from it, and the
  // job's DEVMODE is kept to the model as any other.
  for (const auto& printerSet : o.printerSets) {
    const std::string& name = printerSet.first;
    const std::string& value = printerSet.second;
    if (std::any_of(o.sets.begin(), o.sets.end(), [&](const auto& set) { return set.first == name; })) continue;
    DocSettings probe{};
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(&probe), sizeof(probe));
    if (!printjob::SetDocSetting(bytes, name, value).empty()) continue;
    if (const auto u = ReplacedValue(bytes, used, name))
      Warn("--printer-set " + name + "=" + value + " is not taken: the driver uses " + *u);
  }
  if (o.copies && used.Public.dmCopies != *o.copies)
    Warn("--copies " + std::to_string(*o.copies) + " is not taken: the driver uses " +
         std::to_string(used.Public.dmCopies));
  if (o.orientation && (used.Public.dmOrientation == DMORIENT_LANDSCAPE) != (*o.orientation == "landscape"))
    Warn("--orientation " + *o.orientation + " is not taken");
}

// A custom image position the driver turns off: with no output paper there
// is no sheet to place the page on, and it prints in its usual place.
void WarnCustomPositionOff(const PrivateDevmode& used) {
  const DocSettings& s = used.Settings;
  if (s.ImagePosition == 0 || CustomPositionOf(s) == s.ImagePosition) return;
  Warn("ImagePosition=" + std::to_string(s.ImagePosition) +
       " is not taken: no output paper is chosen (OutputPaperIndex), so the page prints in its usual place");
}

// What the job run through classicrender left behind.
struct JobRun {
  plat::print_host::Result result;
  int drumPagesPerSheet = 1;
  // The paper the device was made for, in 0.1 mm, portrait; 0 when none was.
  int paperWidth = 0;
  int paperLength = 0;
  // Where the drawing script's page failed: "SCRIPT line N[, brush COLOUR]".
  std::string failedAt;
  // The preview or storage job file the device record names for this job;
  // empty for a spooler job or when no page saw the record.
  std::u16string jobFile;
};

std::string SizeText(const printjob::PaperTenths& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.length);
}

// A free size outside the model's is kept to it, as the sheets keep the
// sizes a user types, with a word.
void KeepPaperToModel(Options& o) {
  if (!o.paperAsked || o.paperAsked->id != 0) return;
  const auto range = printjob::ReadFreeSizeRange(PrinterOf(o));
  if (!range) return;
  const printjob::PaperTenths kept = printjob::KeepToRange(o.paperAsked->size, *range);
  if (kept == o.paperAsked->size) return;
  Warn("--paper " + *o.paper + " is outside the model's free sizes " + SizeText(range->minimum) + " to " +
       SizeText(range->maximum) + " (0.1 mm): it prints on " + SizeText(kept));
  o.paperAsked->size = kept;
}

// Warns when the paper the driver printed on is not the one asked: a size
// other than that of the form a paper id numbers, or than the free size.
void WarnReplacedPaper(const Options& o, const PrivateDevmode& used, const JobRun& run) {
  if (!o.paperAsked || run.paperWidth == 0) return;
  printjob::PaperTenths asked = o.paperAsked->size;
  if (o.paperAsked->id != 0) {
    // Past the spooler's forms an id stands for the size the driver gave it.
    printjob::PaperTenths given{used.Public.dmPaperWidth, used.Public.dmPaperLength};
    if (used.Public.dmPaperSize == DMPAPER_USER || used.Public.dmPaperSize == 0)
      given = {used.Settings.FreeWidth / 100, used.Settings.FreeLength / 100};
    asked = printjob::FormSizeByNumber(PrinterOf(o), o.paperAsked->id).value_or(given);
  }
  if (asked == printjob::PaperTenths{run.paperWidth, run.paperLength}) return;
  Warn("--paper " + *o.paper + " is not taken: the driver prints on " + std::to_string(run.paperWidth) + "x" +
       std::to_string(run.paperLength) + " (0.1 mm)");
}

// The core driver's DEVMODE: the job's public part, then the plug-ins' part
// (its header and the job's private bytes). --form names the paper by form
// name alone.
std::vector<BYTE> CoreDevmode(const Options& o, const PrivateDevmode& dm) {
  DEVMODEW pub = dm.Public;
  pub.dmSize = kPublicDevmodeSize;
  pub.dmDriverExtra = static_cast<WORD>(oemdm::kSize);
  if (o.form) {
    pub.dmFields = (pub.dmFields & ~(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_FORMNAME;
    std::fill(std::begin(pub.dmFormName), std::end(pub.dmFormName), u'\0');
    const std::u16string name = plat::u16(*o.form);
    std::copy(name.begin(), name.end(), pub.dmFormName);
  }
  std::vector<BYTE> bytes(kPublicDevmodeSize + oemdm::kSize);
  std::memcpy(bytes.data(), &pub, kPublicDevmodeSize);
  oemdm::WriteHeader(bytes.data() + kPublicDevmodeSize, oemdm::kOwnHeader);
  std::memcpy(bytes.data() + kPublicDevmodeSize + oemdm::kPrivateBlock,
              reinterpret_cast<const BYTE*>(&dm) + kPublicDevmodeSize, kPrivateDevmodeExtra);
  return bytes;
}

// The render library's record behind a page: the driver's own, or the one
// the rendering plug-in keeps behind the core's device object.
const RenderPdev* RenderPdevOf(const Options& o, DHPDEV pdev) {
  if (!o.plugin) return reinterpret_cast<const RenderPdev*>(pdev);
  const PluginPdev* pp = PluginPdevOfDevice(pdev);
  return pp ? &pp->render : nullptr;
}

// DIR/shadow-NNN.png of the page's shadow page, before it is sent.
bool WriteShadowPng(const Options& o, const plat::print_host::PageContext& page) {
  const PluginPdev* pp = o.plugin ? PluginPdevOfDevice(page.pdev) : nullptr;
  const SURFOBJ* shadow = pp ? pp->shadow.object : nullptr;
  if (!shadow) {
    std::fprintf(stderr, "printjob: page %d has no shadow page\n", page.index + 1);
    return false;
  }
  plat::ui::Picture picture;
  picture.width = shadow->sizlBitmap.cx;
  picture.height = shadow->sizlBitmap.cy;
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  picture.rgb.resize(row * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(picture.rgb.data() + row * static_cast<std::size_t>(y),
                static_cast<const BYTE*>(shadow->pvScan0) + static_cast<std::ptrdiff_t>(y) * shadow->lDelta, row);
  const fs::path path = o.shadowPng / tools::NumberedName(kShadowPrefix, static_cast<std::size_t>(page.index) + 1, 3, ".png");
  int error = tools::MakeOutputFolder(o.shadowPng);
  if (error != 0) {
    std::fprintf(stderr, "printjob: cannot make the folder %s: %s\n", o.shadowPng.string().c_str(),
                 std::strerror(error));
  } else if (const std::string why = tools::WriteOutput(
                 path, [&](std::FILE* to) { return plat::ui::WritePng(picture, to); }, &error);
             !why.empty()) {
    if (error == 0) error = EIO;
    std::fprintf(stderr, "printjob: %s\n", why.c_str());
  }
  if (error == 0) return true;
  // The job's failure then says what stopped it.
  SetLastError(error == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  return false;
}

// Runs the job under the print host. An error text when it cannot start.
// The job's spool file is noted to `shared` once the spooler has made it.
std::string RunJob(const Options& o, const PrivateDevmode& dm, JobRun& run, printjob::SharedPrinter& shared) {
  // A folder or a missing file is said as such, not as a library that failed to load.
  if (tools::InputFile library; !library.Open(o.render)) return library.Error();
  DWORD error = 0;
  auto driver = plat::print_host::Driver::Load(plat::u16(o.render.string()), &error);
  if (!driver) return "cannot load " + o.render.string() + " (" + tools::ErrorInWords(error) + ")";
  HANDLE printer = nullptr;
  const std::u16string name = PrinterOf(o);
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return printjob::CannotOpenPrinter(name);
  plat::print_host::Job job;
  job.printer = printer;
  job.deviceName = name;
  job.port = o.port;
  job.devmode = o.plugin ? CoreDevmode(o, dm) : std::vector<BYTE>(reinterpret_cast<const BYTE*>(&dm),
                                                                  reinterpret_cast<const BYTE*>(&dm) + sizeof(dm));
  job.documentName = u"printjob test page";
  job.pages = o.pages;
  int drumPages = 0;
  bool spoolNoted = false;
  // The job's file goes if the run is interrupted before the job ended in it:
  // a part of a job is never left under a job's name.
  std::optional<tools::RemoveOnInterrupt> jobFileOnInterrupt;
  job.drawPage = [&drumPages, &o, &run, &shared, &spoolNoted,
                  &jobFileOnInterrupt](const plat::print_host::PageContext& page) {
    if (!spoolNoted) {
      const std::string spool = plat::spooler::JobSpoolFile(plat::spooler::LastJobId());
      spoolNoted = !spool.empty();
      if (spoolNoted) shared.NoteSpoolFile(spool);
    }
    // The device record says how many drum pages make a sheet of this job
    // and which paper it prints on.
    const RenderPdev* device = RenderPdevOf(o, page.pdev);
    // The job's own file, whatever other jobs write beside it.
    if (device && JobFilePath(device) != run.jobFile) {
      run.jobFile = JobFilePath(device);
      jobFileOnInterrupt.reset();
      if (!run.jobFile.empty()) jobFileOnInterrupt.emplace(plat::machine::HostPath(run.jobFile));
    }
    if (drumPages == 0) {
      drumPages = DrumPagesPerSheet(device);
      if (device) {
        const bool turned = device->orientation == 90;
        run.paperWidth = turned ? device->paperLength : device->paperWidth;
        run.paperLength = turned ? device->paperWidth : device->paperLength;
      }
    }
    bool drawn = false;
    if (!o.draw.empty()) {
      const printjob::PageDrawn script = printjob::DrawScriptPage(page.surface, o.script, o.paintAsBlt);
      drawn = script.ok;
      if (script.failed && run.failedAt.empty())
        run.failedAt = o.draw.string() + " " + printjob::CommandPlace(*script.failed);
    } else {
      drawn = printjob::DrawTestPage(page.surface, page.index, device ? device->resolutionY : 300, o.paintAsBlt) == TRUE;
    }
    if (drawn && !o.shadowPng.empty()) return WriteShadowPng(o, page);
    return drawn;
  };
  run.result = plat::print_host::RunJob(*driver, job);
  run.drumPagesPerSheet = std::max(drumPages, 1);
  ClosePrinter(printer);
  return {};
}

const char* OutputName(JobOutput output) { return output == JobOutput::PreviewFile ? "preview" : "storage"; }

// A Windows path as a user writes it: the driver's preview name doubles the
// backslash that ends the temporary folder. A leading pair (a share) stays.
std::string ShownPath(std::u16string_view path) {
  const std::string text = plat::utf8(path);
  std::string shown;
  for (char c : text)
    if (!(c == '\\' && shown.size() >= 2 && shown.back() == '\\')) shown += c;
  return shown;
}

// The summary lines of a job that ran to its end; the exit code.
int Report(const JobRun& run, const printjob::StreamSummary& summary, std::uint64_t streamBytes,
           const std::string& destination) {
  std::FILE* report = tools::ReportStream();
  for (const std::string& line : printjob::SheetLines(summary, run.drumPagesPerSheet))
    std::fprintf(report, "%s\n", line.c_str());
  std::fprintf(report, "%d pages, %zu drum pages, %llu bytes to %s\n", run.result.pagesSent, summary.drumPages.size(),
               static_cast<unsigned long long>(streamBytes), destination.c_str());
  if (summary.wellFormed) return 0;
  std::fprintf(stderr, "printjob: the stream does not decode as commands\n");
  return kExitJobFailed;
}

// What a failed file job's failure has to do with its job file: the file was
// taken from under the job, or a storage job could not take a number.
void ReportJobFileFailure(JobOutput output, const JobRun& run, const std::u16string& storageRoot) {
  if (output == JobOutput::Spooler) return;
  const DWORD error = run.result.error;
  const bool fileGone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_INVALID;
  if (!run.jobFile.empty() && fileGone) {
    std::fprintf(stderr, "printjob: the %s job file %s was removed or replaced while the job ran\n",
                 OutputName(output), ShownPath(run.jobFile).c_str());
    return;
  }
  if (output != JobOutput::StorageFile || !run.jobFile.empty()) return;
  if (const std::string why = printjob::JobCounterProblem(storageRoot); !why.empty())
    std::fprintf(stderr, "printjob: %s\n", why.c_str());
}

int Report(const JobRun& run, const std::string& streamFile, const std::string& destination) {
  std::size_t streamBytes = 0;
  const printjob::StreamSummary summary = printjob::SummarizeFile(streamFile, streamBytes);
  return Report(run, summary, streamBytes, destination);
}

// The job's own stream, read through the spooler from the spool file it made
// for the job, becomes out only when whole and well formed (a device or a
// FIFO takes it only then); anything else leaves out as it was. The exit code.
int WriteSpooledJob(const JobRun& run, const fs::path& out) {
  plat::spooler::JobStream stream;
  stream.Open(plat::spooler::LastJobId());  // a stream that fails to open fails below
  std::string why;
  const std::optional<printjob::StreamSummary> summary = printjob::WriteJobStream(stream, out, why);
  if (!summary) {
    std::fprintf(stderr, "printjob: %s\n", why.c_str());
    return kExitJobFailed;
  }
  return Report(run, *summary, stream.size(), out.string());
}

int Main(int argc, char** argv) {
  Options o;
  std::string why = Parse(argc, argv, o);
  if (why == "help") return Help();
  if (!why.empty()) return Usage(why);
  if (o.listSettings) {
    if (why = tools::CheckRunFiles({}, {}); !why.empty()) return Refuse(why);
    return ListSettings();
  }
  FillDefaultPaths(o, printjob::ExecutableFolder(argv[0]));
  std::vector<fs::path> inputs = {o.draw, o.model, o.resources, o.ui, o.render, o.pluginUi, o.pluginRender};
  std::vector<tools::FolderOutputs> folders;
  if (!o.shadowPng.empty())
    folders.push_back({o.shadowPng,
                       [pages = o.pages](std::string_view name) {
                         const auto n = tools::NumberInName(name, kShadowPrefix, 3, ".png");
                         return n && *n >= 1 && *n <= static_cast<std::size_t>(pages);
                       },
                       "a page of --shadow-png " + o.shadowPng.string()});
  const std::vector<tools::KeptFolder> kept = printjob::KeptOfRoot(o.root);
  if (why = tools::CheckRunFiles(inputs, {o.out}, folders, kept); !why.empty()) return Refuse(why);
  if (!o.draw.empty()) {
    std::string text;
    why = tools::ReadInputFile(o.draw, text, kScriptLimit);
    if (!why.empty()) return Refuse(why);
    std::istringstream in(text);
    if (!printjob::ParseDrawScript(in, o.script, why)) return Refuse(o.draw.string() + " " + tools::Printable(why));
    // The pictures the script names are inputs too.
    const std::vector<std::string> pictures = printjob::ScriptFiles(o.script);
    inputs.insert(inputs.end(), pictures.begin(), pictures.end());
    if (why = tools::CheckRunFiles(inputs, {o.out}, folders, kept); !why.empty()) return Refuse(why);
  }

  if (o.form && !o.plugin) return Usage("--form needs --plugin: only the plug-in reads the spooler's forms");
  if (!o.shadowPng.empty() && !o.plugin) return Usage("--shadow-png needs --plugin");
  if (o.clock) {
    plat::machine::SetLocalTime(*o.clock);
    plat::machine::FreezeClock(true);
  }

  tools::TempFolder tempRoot;
  if (o.root.empty()) {
    if (std::string made = tempRoot.Make("printjob"); !made.empty()) return Refuse(made);
    o.root = tempRoot.Path();
  }
  why = PrepareMachine(o);
  if (!why.empty()) return Refuse(why);
  printjob::SharedPrinter own;
  why = o.printer.empty() ? AddModelPrinter(o, own) : UseInstalledPrinter(o);
  if (!why.empty()) return Refuse(why);
  if (!o.printer.empty()) why = printjob::SetPrinterDefaults(o.printer, o.printerSets);
  if (!why.empty()) return Refuse("--printer-set: " + why);
  if (o.form) {
    why = printjob::CheckFormName(PrinterOf(o), *o.form);
    if (!why.empty()) return Refuse(why);
  }
  KeepPaperToModel(o);

  PrivateDevmode asked;
  bool usage = false;
  why = BuildJobDevmode(o, asked, usage);
  if (!why.empty()) return usage ? Usage(why) : Refuse(why);
  PrivateDevmode dm;
  why = TakeDocumentProperties(o, asked, dm);
  if (!why.empty()) return Refuse(why);
  WarnReplacedSettings(o, asked, dm);
  WarnCustomPositionOff(dm);
  const JobOutput output = JobOutputOf(dm.Settings.Preview, static_cast<OutputMode>(dm.Settings.OutputMode));
  std::u16string storageRoot;
  if (output == JobOutput::StorageFile) {
    why = printjob::PrepareStorageDrive(dm.Settings, &storageRoot);
    if (!why.empty()) return Refuse(why);
  }

  JobRun run;
  why = RunJob(o, dm, run, own);
  if (!why.empty()) return Refuse(why);
  WarnReplacedPaper(o, dm, run);
  if (!run.result.ok) {
    // The job's own error first; a failed job leaves no output of its own
    // (the driver removes a failed job file and records it).
    ReportFailure(run.result, run.failedAt);
    ReportJobFileFailure(output, run, storageRoot);
    if (!o.printer.empty()) plat::spooler::ClearOutput(o.printer);
    return kExitJobFailed;
  }

  if (output == JobOutput::Spooler) {
    const int rc = WriteSpooledJob(run, o.out);
    // Copied out or failed, the job is over: the spooler lets go of its spool file.
    if (!o.printer.empty()) plat::spooler::ClearOutput(o.printer);
    return rc;
  }
  if (!o.printer.empty()) plat::spooler::ClearOutput(o.printer);

  // A file job: the stream is in the job file the driver made for this job,
  // as its device record names it (other jobs may be writing theirs beside
  // it); --out is not touched.
  const std::u16string& jobFile = run.jobFile;
  if (jobFile.empty()) {
    std::fprintf(stderr, "printjob: the job does not name the %s job file it wrote\n", OutputName(output));
    return kExitJobFailed;
  }
  const std::string jobFileHost = plat::machine::HostPath(jobFile);
  if (std::error_code ec; jobFileHost.empty() || !fs::is_regular_file(jobFileHost, ec)) {
    std::fprintf(stderr, "printjob: the %s job file %s the job wrote is not there\n", OutputName(output),
                 ShownPath(jobFile).c_str());
    return kExitJobFailed;
  }
  std::FILE* report = tools::ReportStream();
  if (tempRoot.Keep())
    std::fprintf(report, "the machine root %s is kept for the job file\n", fs::absolute(o.root).string().c_str());
  std::fprintf(report, "%s job file %s\n", OutputName(output), ShownPath(jobFile).c_str());
  std::fprintf(report, "the spooler receives nothing from a file job: %s is not written\n", o.out.string().c_str());
  return Report(run, jobFileHost, jobFileHost);
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunToolMain("printjob", kExitJobFailed, [&] { return printjob::WithStateChecked("printjob", kExitJobFailed, Main(argc, argv)); });
}
