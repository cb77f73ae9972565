#include "printjob/printer_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "common/error_words.h"
#include "common/input_file.h"
#include "common/output_file.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/profile.h"
#include "plat/resources.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "printjob/model_report.h"
#include "printjob/settings_options.h"
#include "settings/caps_store.h"
#include "settings/private_devmode.h"

namespace fs = std::filesystem;

namespace printjob {

fs::path SampleDataFolder(const fs::path& programFolder) { return programFolder.parent_path() / "share" / "nevo"; }

fs::path ExecutableFolder(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  return self.parent_path();
}

std::optional<std::string> ModelName(const fs::path& rdf) {
  std::ifstream in(rdf);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t start = line.find_first_not_of(" \t");
    if (section.empty() || start == std::string::npos) continue;
    const std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(start, eq - start);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // Profile keys match without case.
    if (plat::EqualsNoCase(plat::u16(key), plat::u16(kModelKey))) return section;
  }
  return std::nullopt;
}

namespace {

// More than any driver file the tools install.
constexpr std::size_t kDriverFileLimit = std::size_t(1) << 30;

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::string bytes;
  if (!tools::ReadInputFile(path, bytes, kDriverFileLimit).empty()) return std::nullopt;
  return bytes;
}

// Puts bytes at target whole, through the tools' writer: a job of the root
// reading the target meanwhile sees the old file or the new one, never part
// of one, and nothing is left on failure. A target holding them already is
// left as it is. "" or what went wrong.
std::string PlaceWhole(const fs::path& target, std::string_view bytes, mode_t mode, const MadeNotes& notes) {
  struct stat st {};
  const bool there = ::lstat(target.c_str(), &st) == 0;
  if (there && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size())
    if (auto held = ReadWhole(target); held && *held == bytes) return {};
  if (!there && notes.file) notes.file(target);
  if (std::string why = tools::WriteOutputBytes(target, bytes); !why.empty()) return why;
  if (::chmod(target.c_str(), mode) != 0)
    return "cannot set the permissions of " + target.string() + ": " + std::strerror(errno);
  return {};
}

// Copies a host file to target as PlaceWhole puts it, with the file's permissions.
// "" or what went wrong, naming the file.
std::string PlaceCopy(const fs::path& from, const fs::path& target, const MadeNotes& notes) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return "cannot read " + from.string() + ": " + std::strerror(errno);
  std::string bytes;
  if (std::string why = tools::ReadInputFile(from, bytes, kDriverFileLimit); !why.empty()) return why;
  return PlaceWhole(target, bytes, st.st_mode & 07777, notes);
}

// Host path of a file of the driver folder; "" when the machine has no such drive.
std::string DriverFolderTarget(const std::u16string& windows, std::string& why) {
  std::string target = plat::machine::HostPath(windows);
  if (target.empty()) why = "the machine has no drive for " + plat::utf8(windows);
  return target;
}

// Copies a host file into the driver folder as `name`; its Windows path, or
// nothing with why.
std::optional<std::u16string> InstallAs(const fs::path& host, std::u16string_view name, const MadeNotes& notes,
                                        std::string& why) {
  const std::u16string windows = std::u16string(kDriverFolder) + u"\\" + std::u16string(name);
  const std::string target = DriverFolderTarget(windows, why);
  if (!target.empty()) why = PlaceCopy(host, target, notes);
  if (!why.empty()) return std::nullopt;
  return windows;
}

// The spooler's user forms, seen through the printer; none when it cannot be opened.
std::vector<std::u16string> UserForms(const std::u16string& printer) {
  std::vector<std::u16string> forms;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return forms;
  if (auto listed = ListForms(h))
    for (SpoolerForm& form : *listed)
      if (form.flags == FORM_USER && !form.name.empty()) forms.push_back(std::move(form.name));
  ClosePrinter(h);
  return forms;
}

}  // namespace

std::optional<std::vector<SpoolerForm>> ListForms(HANDLE printer) {
  DWORD needed = 0, returned = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer, 1, buffer.data(), needed, &needed, &returned)) return std::nullopt;
  // The records stand at the block's start, their names after them.
  if (returned > needed / sizeof(FORM_INFO_1W)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::vector<SpoolerForm> forms;
  for (DWORD i = 0; i < returned; ++i) {
    FORM_INFO_1W f;
    std::memcpy(&f, buffer.data() + i * sizeof f, sizeof f);
    forms.push_back(SpoolerForm{f.Flags, f.pName ? std::u16string(plat::view(f.pName)) : std::u16string(), f.Size,
                                f.ImageableArea});
  }
  return forms;
}

std::optional<std::u16string> InstallFile(const fs::path& host, std::string* why) {
  std::string failure;
  auto installed = InstallAs(host, plat::u16(host.filename().string()), {}, failure);
  if (!installed && why) *why = std::move(failure);
  return installed;
}

std::u16string PluginFileName(const fs::path& host) { return plat::u16(host.stem().string()) + u".dll"; }

namespace {

// The plug-ins and their INI, added to the driver's dependent files. "" or what went wrong.
std::string InstallPlugins(const PluginFiles& files, plat::spooler::DriverInfo& driver, const MadeNotes& notes) {
  if (files.render.empty() && files.ui.empty()) return {};
  for (const fs::path& plugin : {files.render, files.ui}) {
    if (plugin.empty()) continue;
    // Under its ".dll" name.
    std::string why;
    auto installed = InstallAs(plugin, PluginFileName(plugin), notes, why);
    if (!installed) return "cannot copy the plug-in " + plugin.string() + ": " + why;
    driver.dependentFiles.push_back(*installed);
  }
  // Written whole, as the other files: a job of the root reading it meanwhile
  // never sees one of its lines without the other.
  std::string ini = "[OEMFiles]\r\n";
  if (!files.render.empty()) ini += "OEM1File=" + plat::utf8(PluginFileName(files.render)) + "\r\n";
  if (!files.ui.empty()) ini += "OEM1ConfigFile=" + plat::utf8(PluginFileName(files.ui)) + "\r\n";
  const std::string host = plat::machine::HostPath(kPluginIni);
  if (std::string why = host.empty() ? "not on a drive" : PlaceWhole(host, ini, 0644, notes); !why.empty())
    return "cannot write the plug-in INI: " + why;
  driver.dependentFiles.push_back(kPluginIni);
  return {};
}

// The library's pictures live in its art folder. Its files are hard-linked
// (copied across file systems), not the folder linked: a module's images
// must lie inside its own folder once links are resolved. "" or what went
// wrong, naming the file.
std::string PlaceArtFolder(const fs::path& art, const MadeNotes& notes) {
  std::error_code ec;
  if (!fs::is_directory(art, ec)) return {};
  const fs::path target = fs::path(plat::machine::HostPath(std::u16string(kDriverFolder))) / "art";
  if (notes.file && !fs::exists(target, ec)) notes.file(target);
  auto it = fs::recursive_directory_iterator(art, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path to = target / it->path().lexically_relative(art);
    std::error_code there;
    const bool placed = fs::exists(to, there);
    if (notes.file && !placed) notes.file(to);
    if (it->is_directory(there)) {
      if (fs::create_directories(to, ec); ec) return "cannot make " + to.string() + ": " + ec.message();
    } else if (!placed) {
      fs::create_hard_link(it->path(), to, ec);
      if (ec == std::errc::file_exists) {
        ec.clear();  // another job of the root placed it
      } else if (ec) {
        ec.clear();
        if (std::string why = PlaceCopy(it->path(), to, {}); !why.empty()) return why;
      }
    }
  }
  if (ec) return "cannot read " + art.string() + ": " + ec.message();
  return {};
}

}  // namespace

namespace {

// In ROOT/.machine/printjob: the lock every change of the shared printer is
// made under, a file per running user (held locked while it runs, holding a
// job's spool file's path), the key of the running users' printer, and what
// set-ups made, in order: "F" and a host path, "P" and a printer name, or "M"
// and a form name, each ended by a NUL.
constexpr char kJobFilePrefix[] = "job-";
constexpr char kKeyFile[] = "key";
constexpr char kMadeFile[] = "made";

class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : fd_(::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string ReadText(const fs::path& path) { return ReadWhole(path).value_or(std::string()); }

// True when no process holds the job file's lock: its job is gone.
bool JobGone(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return gone;
}

// Removes the files of gone jobs with their spool files; the running jobs' files.
std::vector<fs::path> SweepJobs(const fs::path& folder) {
  std::vector<fs::path> running;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path file = it->path();
    if (!file.filename().string().starts_with(kJobFilePrefix)) continue;
    if (!JobGone(file)) {
      running.push_back(file);
      continue;
    }
    std::error_code ignored;
    if (const std::string spool = ReadText(file); !spool.empty()) fs::remove(spool, ignored);
    fs::remove(file, ignored);
  }
  return running;
}

// Deletes a user form through the shared printer (the spooler's forms are
// reached through a printer); nothing when this process does not see it.
void DeleteForm(const std::u16string& form) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string printer = kSharedPrinterName;
  if (!OpenPrinterW(printer.c_str(), &h, &administer)) return;
  DeleteFormW(h, form.c_str());
  ClosePrinter(h);
}

// Takes back what set-ups made, last first (a form before its printer, a
// folder only when empty), and forgets it.
void TakeBack(const fs::path& folder) {
  const std::string made = ReadText(folder / kMadeFile);
  std::vector<std::string_view> entries;
  for (std::size_t at = 0, end; (end = made.find('\0', at)) != std::string::npos; at = end + 1)
    entries.push_back(std::string_view(made).substr(at, end - at));
  std::error_code ec;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->empty()) continue;
    const std::string_view what = it->substr(1);
    if (it->front() == 'M') DeleteForm(plat::u16(std::string(what)));
    if (it->front() == 'P') plat::spooler::RemovePrinter(plat::u16(std::string(what)));
    if (it->front() == 'F') fs::remove(fs::path(what), ec);
  }
  fs::remove(folder / kMadeFile, ec);
  fs::remove(folder / kKeyFile, ec);
}

bool PrinterKnown(std::u16string_view name) {
  const std::u16string printer(name);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return false;
  ClosePrinter(h);
  return true;
}

// Waits until the job of that file ends (at once when it is gone).
void WaitForJob(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

void Append(int fd, char kind, std::string_view text) {
  std::string entry(1, kind);
  entry += text;
  entry += '\0';
  // A note that cannot be kept only leaves the file after a job whose process is gone.
  if (::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) return;
}

}  // namespace

std::string CheckPrinterInputs(const PrinterUse& use) {
  tools::InputFile in;
  if (!in.Open(use.files.model)) return in.Error();
  if (!use.files.ui.empty() && !in.Open(use.files.ui)) return in.Error();
  return {};
}

std::vector<tools::KeptFolder> KeptOfRoot(const fs::path& root) {
  if (root.empty()) return {};
  const fs::path state = root / ".machine";
  return {{state, "the machine root's state " + state.string()}};
}

std::string SharedPrinter::Join(const PrinterUse& use) {
  // The same files by their absolute paths, the same plug-ins and values: the same printer.
  std::string key;
  std::error_code ec;
  for (const fs::path& f : {use.files.model, use.files.resources, use.files.ui, use.files.core, use.plugins.render,
                            use.plugins.ui})
    key += (f.empty() ? std::string() : fs::absolute(f, ec).string()) + "\n";
  key += use.files.uiIsConfigFile ? "config file\n" : "\n";
  for (const auto& [name, value] : use.printerSets) key += name + "=" + value + "\n";
  // No two running processes share an id.
  if (use.alone) key += "alone " + std::to_string(::getpid()) + "\n";
  return JoinKeyed(key, [&use](const MadeNotes& notes) {
    std::string why = SetUpPrinter(use.files, kSharedPrinterName, kSharedPrinterPort, use.plugins, notes);
    if (!why.empty()) return why;
    why = SetPrinterDefaults(kSharedPrinterName, use.printerSets);
    return why.empty() ? why : "--printer-set: " + why;
  });
}

std::string SharedPrinter::JoinKeyed(const std::string& key,
                                     const std::function<std::string(const MadeNotes&)>& setUp) {
  Leave();
  folder_ = fs::path(plat::machine::Root()) / ".machine" / "printjob";
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return "cannot make " + folder_.string() + ": " + ec.message();
  for (;;) {
    fs::path other;  // a running user of another key, waited for
    {
      FolderLock lock(folder_);
      if (!lock.Held()) return "cannot lock " + (folder_ / "lock").string() + ": " + std::strerror(errno);
      const std::vector<fs::path> running = SweepJobs(folder_);
      if (running.empty()) {
        TakeBack(folder_);  // of users whose process is gone
      } else if (ReadText(folder_ / kKeyFile) != key) {
        other = running.front();
      }
      if (other.empty()) return JoinLocked(running.empty(), key, setUp);
    }
    WaitForJob(other);
  }
}

std::string SharedPrinter::JoinLocked(bool first, const std::string& key,
                                      const std::function<std::string(const MadeNotes&)>& setUp) {
  std::string pattern = (folder_ / kJobFilePrefix).string() + "XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return "cannot make a job file in " + folder_.string() + ": " + std::strerror(errno);
  own_ = pattern;
  ::flock(fd_, LOCK_EX);  // new and not yet seen by another user: taken at once
  if (first) {
    if (std::string why = tools::WriteOutputBytes(folder_ / kKeyFile, key); !why.empty()) {
      LeaveLocked();
      return why;
    }
  }
  if (!first && PrinterKnown(kSharedPrinterName)) return {};
  // Noted before it is made: a set-up cut short is taken back by the next user.
  const int made = ::open((folder_ / kMadeFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (made < 0) {
    const std::string why = "cannot write " + (folder_ / kMadeFile).string() + ": " + std::strerror(errno);
    LeaveLocked();
    return why;
  }
  MadeNotes notes;
  notes.file = [made](const fs::path& host) { Append(made, 'F', host.string()); };
  notes.printer = [made](std::u16string_view name) { Append(made, 'P', plat::utf8(name)); };
  notes.form = [made](std::u16string_view name) { Append(made, 'M', plat::utf8(name)); };
  const std::string why = setUp(notes);
  ::close(made);
  if (!why.empty()) LeaveLocked();
  return why;
}

void SharedPrinter::NoteSpoolFile(const std::string& host) {
  if (host.empty()) return;
  spoolOnInterrupt_.emplace(host);
  if (fd_ < 0) return;  // a job on an installed printer
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, host.data(), host.size(), 0) != static_cast<ssize_t>(host.size()))
    return;  // then only an interrupt removes it, not the next job
}

void SharedPrinter::Leave() {
  if (fd_ >= 0) {
    FolderLock lock(folder_);
    // Without the lock another job may be setting up: what the set-ups made
    // stays for the next job to take back.
    LeaveLocked(lock.Held());
  }
  spoolOnInterrupt_.reset();
}

void SharedPrinter::LeaveLocked(bool takeBack) {
  plat::spooler::ClearOutput(kSharedPrinterName);
  spoolOnInterrupt_.reset();
  std::error_code ec;
  fs::remove(own_, ec);
  ::close(fd_);
  fd_ = -1;
  if (takeBack && SweepJobs(folder_).empty()) TakeBack(folder_);
}

std::string CannotOpenPrinter(std::u16string_view name) {
  return "cannot open the printer " + plat::utf8(name) + " (" + tools::ErrorInWords(GetLastError()) + ")";
}

std::string SetUpMachine(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / "C", ec);
  if (ec) return "cannot make the machine root " + root.string() + ": " + ec.message();
  plat::machine::SetRoot(fs::absolute(root).string());
  return plat::machine::TakeStateFailure();
}

int WithStateChecked(const char* tool, int failedExit, int rc) {
  const std::string why = plat::machine::TakeStateFailure();
  if (why.empty()) return rc;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
  return rc != 0 ? rc : failedExit;
}

std::string SetUpPrinter(const PrinterFiles& files, std::u16string_view printerName, std::u16string_view port,
                         const PluginFiles& plugins, const MadeNotes& notes) {
  auto model = ModelName(files.model);
  if (!model)
    return "no model section in " + files.model.string() + ": no section has the key " + kModelKey +
           " that a model's section begins with";
  const fs::path driverFolder = plat::machine::HostPath(std::u16string(kDriverFolder));
  std::error_code ec;
  if (notes.file && !driverFolder.empty() && !fs::exists(driverFolder, ec)) notes.file(driverFolder);
  CreateDirectoryW(kDriverFolder, nullptr);  // only printjob's own printer needs it
  std::string why;
  auto dataFile = InstallAs(files.model, plat::u16(files.model.filename().string()), notes, why);
  if (!dataFile) return "cannot copy the model data file: " + why;
  auto resourceFile = InstallAs(files.resources, plat::u16(files.resources.filename().string()), notes, why);
  if (!resourceFile) return "cannot copy the resource library: " + why;
  why = PlaceArtFolder(files.resources.parent_path() / "art", notes);
  if (!why.empty()) return "cannot place the resource library's art folder: " + why;
  std::u16string ui = plat::u16(fs::absolute(files.ui).string());
  plat::spooler::PrinterSetup setup;
  setup.name = std::u16string(printerName);
  setup.port = std::u16string(port);
  setup.driver.name = plat::u16(*model);
  if (files.core.empty()) {
    setup.driver.dataFile = *dataFile;
    setup.driver.dependentFiles = {*resourceFile};
    if (why = InstallPlugins(plugins, setup.driver, notes); !why.empty()) return why;
    if (files.uiIsConfigFile) setup.driver.configFile = ui;
  } else {
    auto core = InstallAs(files.core, plat::u16(files.core.filename().string()), notes, why);
    if (!core) return "cannot copy the core: " + why;
    setup.driver.configFile = *core;
    setup.driver.dependentFiles = {*dataFile, *resourceFile};
    // The UI plug-in is the printer's sheets.
    PluginFiles withUi = plugins;
    withUi.ui = files.ui;
    if (why = InstallPlugins(withUi, setup.driver, notes); !why.empty()) return why;
    ui = *core;
  }
  if (notes.printer) {
    // One that was there is not this set-up's to take back.
    if (PrinterKnown(setup.name))
      return "cannot add the printer " + plat::utf8(setup.name) + " (" +
             tools::ErrorInWords(ERROR_PRINTER_ALREADY_EXISTS) + ")";
    notes.printer(setup.name);
  }
  if (!plat::spooler::AddPrinter(setup))
    return "cannot add the printer " + plat::utf8(setup.name) + " (" + tools::ErrorInWords(GetLastError()) + ")";

  // The printer's config file: classicui, or the core's for a plug-in printer.
  const fs::path& configFile = files.core.empty() ? files.ui : files.core;
  HMODULE library = LoadLibraryW(ui.c_str());
  if (!library) return "cannot load " + configFile.string() + " (" + tools::ErrorInWords(GetLastError()) + ")";
  using PrinterEventFn = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
  auto printerEvent = reinterpret_cast<PrinterEventFn>(GetProcAddress(library, "DrvPrinterEvent"));
  if (!printerEvent) {
    FreeLibrary(library);
    return configFile.string() + " has no DrvPrinterEvent: the printer cannot be initialised";
  }
  std::u16string name(printerName);
  constexpr INT kPrinterEventInitialize = 3;
  // A plug-in printer's initialisation adds the model's papers as user forms
  // of the spooler, which outlive the printer.
  const std::vector<std::u16string> formsBefore = notes.form ? UserForms(name) : std::vector<std::u16string>();
  const BOOL initialised = printerEvent(name.data(), kPrinterEventInitialize, 0, 0);
  FreeLibrary(library);
  if (notes.form)
    for (const std::u16string& form : UserForms(name))
      if (std::find(formsBefore.begin(), formsBefore.end(), form) == formsBefore.end()) notes.form(form);
  if (!initialised) {
    // The core of a plug-in printer fails when its UI plug-in does not load: say which.
    if (!files.core.empty()) {
      if (HMODULE plugin = LoadLibraryW(plat::u16(fs::absolute(files.ui).string()).c_str()))
        FreeLibrary(plugin);
      else
        return "cannot load " + files.ui.string() + " (" + tools::ErrorInWords(GetLastError()) + ")";
    }
    ReportModelLoadFault(*dataFile, plat::u16(*model), *resourceFile);
    return "DrvPrinterEvent could not initialise the printer";
  }
  return {};
}

std::string SetPrinterDefaults(std::u16string_view printerName,
                               const std::vector<std::pair<std::string, std::string>>& sets) {
  if (sets.empty()) return {};
  std::u16string name(printerName);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer, &administer))
    return "cannot open the printer to change it (" + tools::ErrorInWords(GetLastError()) + ")";
  std::unique_ptr<void, decltype(&ClosePrinter)> closer(printer, &ClosePrinter);
  auto freeCaps = [](ModelCaps* caps) {
    FreeModelCaps(caps, true);
    GlobalFree(caps);
  };
  std::unique_ptr<ModelCaps, decltype(freeCaps)> caps(AllocModelCaps(), freeCaps);
  if (!caps || !LoadCapsFromPrinterData(caps.get(), printer)) return "the printer's data does not load";
  std::span<std::uint8_t> defaults(reinterpret_cast<std::uint8_t*>(&caps->Defaults), sizeof(DocSettings));
  for (const auto& [field, value] : sets)
    if (std::string why = SetDocSetting(defaults, field, value); !why.empty()) return why;
  std::unique_ptr<PrivateDevmode, decltype(&GlobalFree)> devmode(BuildDefaultDevmode(printer, *caps), &GlobalFree);
  if (!devmode) return "no memory for the printer's DEVMODE";
  DWORD written = WriteDefaultSettings(printer, caps.get());
  if (written == ERROR_SUCCESS) written = WriteDefaultDevmodeToHandle(printer, &devmode->Public);
  if (written != ERROR_SUCCESS)
    return "cannot write the printer's \"Defaults\" and \"DefaultDevmode\" (" + tools::ErrorInWords(written) + ")";
  return {};
}

}  // namespace printjob
