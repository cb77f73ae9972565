// Installation: printer drivers, print processors and printers.
#include <algorithm>
#include <cstring>

#include "plat/machine.h"
#include "plat/resources.h"
#include "plat/services.h"
#include "plat/strings.h"
#include "spooler_internal.h"

using namespace plat::spool;

constexpr INT kPrinterEventInitialize = 3;  // DrvPrinterEvent(PRINTER_EVENT_INITIALIZE)
namespace {

// Builds the system directory, then "\spool\", then kind, then the architecture folder. On x64
// with system folder C:\Windows\System32 and kind "drivers", the result is
// C:\Windows\System32\spool\drivers\x64. If GetSystemDirectoryW returns 0 or a length of MAX_PATH
// or more, the system part is left empty.
std::u16string SpoolFolder(std::u16string_view kind) {
  WCHAR system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const bool x64 = plat::machine::GetOsProfile().nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  return std::u16string(system, n < MAX_PATH ? n : 0) + u"\\spool\\" + std::u16string(kind) + (x64 ? u"\\x64" : u"\\W32X86");
}

// Creates every missing folder of a Windows path.
void MakeFolders(const std::u16string& path) {
  // The search starts at index 3 to skip a drive root such as "C:\". For "C:\a\b" it creates
  // "C:\a" and then, once find returns npos, the whole path, because substr(0, npos) is the full
  // string. CreateDirectoryW failures, including folders that already exist, are ignored.
  for (size_t at = path.find(u'\\', 3); ; at = path.find(u'\\', at + 1)) {
    const std::u16string part = path.substr(0, at);
    CreateDirectoryW(part.c_str(), nullptr);
    if (at == std::u16string::npos) break;
  }
}

// The folder is created even when the caller only asks for the size. The need includes the
// terminating null, so a 40-character path needs 82 bytes. needed is set whenever it is non-null,
// even if the call then fails for lack of buffer.
BOOL FolderOut(const std::u16string& folder, LPBYTE buffer, DWORD size, LPDWORD needed) {
  MakeFolders(folder);
  const DWORD need = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
  if (needed) *needed = need;
  if (!buffer || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, folder.c_str(), need);
  return TRUE;
}

// A null or empty environment means the current one. Otherwise the name must equal Environment()
// ignoring case, so "windows x64" is accepted on x64.
bool EnvironmentOk(LPCWSTR environment) {
  return !environment || !*environment || plat::EqualsNoCase(plat::view(environment), plat::spooler::Environment());
}

// Returns the text after the last backslash or forward slash, or the whole input when there is
// none. A trailing slash gives an empty name.
std::u16string NameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A null pointer becomes an empty string, so stored fields never need null checks.
std::u16string Text(LPCWSTR s) { return s ? std::u16string(plat::view(s)) : std::u16string(); }

// Searches only the processors added by AddPrintProcessorW. "WinPrint" is not kept in
// s.processors, and callers compare it separately.
bool HasProcessor(const Spooler& s, std::u16string_view name) {
  for (const auto& p : s.processors)
    if (plat::EqualsNoCase(p, name)) return true;
  return false;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL GetPrinterDriverDirectoryW(LPWSTR, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // The server name is ignored. The level is checked before the environment.
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  return FolderOut(SpoolFolder(u"drivers"), buffer, size, needed);
}

BOOL GetPrintProcessorDirectoryW(LPWSTR, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  return FolderOut(SpoolFolder(u"prtprocs"), buffer, size, needed);
}

BOOL AddPrinterDriverExW(LPWSTR, DWORD level, LPBYTE info, DWORD flags) {
  // Every call is refused while the spooler service is not running.
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (level != 3 && level != 6) return Fail(ERROR_INVALID_LEVEL);
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  // Levels 3 and 6 share their first ten fields.
  const auto* d = reinterpret_cast<const DRIVER_INFO_6W*>(info);
  // The name must be non-empty. The driver, data and config paths must be non-null but may be
  // empty; place then skips them and their stored fields stay empty.
  if (!d->pName || !*d->pName || !d->pDriverPath || !d->pDataFile || !d->pConfigFile)
    return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(d->pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  plat::spooler::DriverInfo driver;
  driver.name = Text(d->pName);
  // The stored environment is always the current one, whatever the caller passed.
  driver.environment = plat::spooler::Environment();
  driver.monitorName = Text(d->pMonitorName);
  driver.defaultDataType = Text(d->pDefaultDataType);
  if (level == 6) {
    driver.manufacturer = Text(d->pszMfgName);
    driver.oemUrl = Text(d->pszOEMUrl);
    driver.hardwareId = Text(d->pszHardwareID);
    driver.provider = Text(d->pszProvider);
  }
  // Source files are looked up by base name in the drivers folder and placed in its "3" subfolder.
  const std::u16string from = SpoolFolder(u"drivers");
  const std::u16string to = from + u"\\3";
  MakeFolders(to);
  // Every file goes into the version folder; the last error of a failed copy is kept.
  auto place = [&](LPCWSTR file, std::u16string& out) {
    // A null or empty file is skipped and leaves out unchanged.
    if (!file || !*file) return true;
    const std::u16string name = NameOf(plat::view(file));
    const std::u16string target = to + u"\\" + name;
    // Only the base name of the caller's path is used. With APD_COPY_NEW_FILES, the file is copied
    // from the drivers folder, overwriting any existing copy. Without it, the file must already
    // exist in the version folder.
    if (flags & APD_COPY_NEW_FILES) {
      const std::u16string source = from + u"\\" + name;
      if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return false;
    } else if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    out = target;
    return true;
  };
  // Short-circuiting stops at the first failure, and the last error comes from CopyFileW or is
  // ERROR_FILE_NOT_FOUND. Files copied before the failure stay in place.
  if (!place(d->pDriverPath, driver.driverPath) || !place(d->pDataFile, driver.dataFile) ||
      !place(d->pConfigFile, driver.configFile) || !place(d->pHelpFile, driver.helpFile))
    return FALSE;
  // Dependent files form a multi-string: each entry ends in a null and the list ends with an empty
  // entry. For example, "a.dll\0b.dll\0\0" yields two files.
  for (LPCWSTR f = d->pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1) {
    std::u16string placed;
    if (!place(f, placed)) return FALSE;
    driver.dependentFiles.push_back(placed);
  }
  // The lock is taken only after all file work has finished.
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  lock.Changed();
  // Drivers are keyed by folded name, so adding a driver whose name differs only in case replaces
  // the earlier entry.
  s.drivers[Folded(driver.name)] = driver;
  return TRUE;
}

BOOL EnumPrinterDriversW(LPWSTR, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 3 && level != 6) return Fail(ERROR_INVALID_LEVEL);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  *returned = 0;
  std::vector<plat::spooler::DriverInfo> list;
  {
    auto& s = Spl();
    SplLock lock(s);
    if (lock.Failed()) return FALSE;
    // The drivers are copied while the lock is held, and packing runs after it is released.
    for (const auto& [key, d] : s.drivers) list.push_back(d);
  }
  // The fixed part is one record per driver; level 6 records are the larger DRIVER_INFO_6W.
  const size_t fixed = (level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_6W)) * list.size();
  const BOOL ok = PackInto(buffer, size, needed, fixed, [&](Packer& k, BYTE* out) {
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& d = list[i];
      // Every string is reserved before the null-buffer check, so the sizing run and the filling
      // run claim the same space. The four level-6 strings are reserved only at level 6.
      LPWSTR name = k.String(d.name), env = k.String(d.environment), path = k.String(d.driverPath);
      LPWSTR data = k.String(d.dataFile), config = k.String(d.configFile), help = k.String(d.helpFile);
      LPWSTR deps = k.MultiString(d.dependentFiles);
      LPWSTR monitor = k.String(d.monitorName), datatype = k.String(d.defaultDataType);
      LPWSTR mfg = nullptr, url = nullptr, hwid = nullptr, provider = nullptr;
      if (level == 6) {
        mfg = k.String(d.manufacturer);
        url = k.String(d.oemUrl);
        hwid = k.String(d.hardwareId);
        provider = k.String(d.provider);
      }
      if (!out) continue;
      // A generic lambda is used because DRIVER_INFO_3W and DRIVER_INFO_6W share these field
      // names, so one body fills either type.
      auto fill = [&](auto* info) {
        // cVersion is always 3, matching the "3" folder that AddPrinterDriverExW installs into.
        info->cVersion = 3;
        info->pName = name;
        info->pEnvironment = env;
        info->pDriverPath = path;
        info->pDataFile = data;
        info->pConfigFile = config;
        info->pHelpFile = help;
        info->pDependentFiles = deps;
        info->pMonitorName = monitor;
        info->pDefaultDataType = datatype;
      };
      if (level == 3) {
        fill(reinterpret_cast<DRIVER_INFO_3W*>(out) + i);
      } else {
        auto* info = reinterpret_cast<DRIVER_INFO_6W*>(out) + i;
        fill(info);
        info->pszMfgName = mfg;
        info->pszOEMUrl = url;
        info->pszHardwareID = hwid;
        info->pszProvider = provider;
      }
    }
  });
  if (ok) *returned = static_cast<DWORD>(list.size());
  return ok;
}

BOOL AddPrintProcessorW(LPWSTR, LPWSTR environment, LPWSTR pathName, LPWSTR printProcessorName) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!pathName || !*pathName || !printProcessorName || !*printProcessorName) return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  // The processor file is not copied. It must already exist under its base name in the prtprocs
  // folder.
  const std::u16string file = SpoolFolder(u"prtprocs") + u"\\" + NameOf(plat::view(pathName));
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_FILE_NOT_FOUND);
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  lock.Changed();
  // Names are compared ignoring case.
  if (HasProcessor(s, plat::view(printProcessorName))) return Fail(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
  s.processors.push_back(Text(printProcessorName));
  return TRUE;
}

BOOL EnumPrintProcessorsW(LPWSTR, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                          LPDWORD returned) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  *returned = 0;
  // PrintProcessors takes its own lock and lists "WinPrint" first, followed by the added
  // processors.
  const std::vector<std::u16string> list = plat::spooler::PrintProcessors();
  const BOOL ok = PackInto(buffer, size, needed, sizeof(PRINTPROCESSOR_INFO_1W) * list.size(), [&](Packer& k, BYTE* out) {
    for (size_t i = 0; i < list.size(); ++i) {
      LPWSTR name = k.String(list[i]);
      if (out) reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(out)[i].pName = name;
    }
  });
  if (ok) *returned = static_cast<DWORD>(list.size());
  return ok;
}

HANDLE AddPrinterW(LPWSTR, DWORD level, LPBYTE info) {
  if (!plat::services::SpoolerRunning()) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  // The name is copied out of the caller's record because it is still needed after the lock is
  // released, for DrvPrinterEvent.
  const std::u16string name = Text(pi->pPrinterName);
  std::u16string configFile;
  HANDLE handle = nullptr;
  {
    auto& s = Spl();
    SplLock lock(s);
    if (lock.Failed()) return nullptr;
    lock.Changed();
    DWORD error = ERROR_SUCCESS;
    // The driver is looked up by folded name. A null driver name yields end(), which is reported
    // only if the port check passes.
    auto driver = pi->pDriverName ? s.drivers.find(Folded(plat::view(pi->pDriverName))) : s.drivers.end();
    // A null or empty processor defaults to "WinPrint".
    const std::u16string processor = pi->pPrintProcessor && *pi->pPrintProcessor ? Text(pi->pPrintProcessor) : u"WinPrint";
    // The checks run in a fixed order (port, driver, processor, name, duplicate), and the first
    // failure decides the error. A name must be non-empty, shorter than MAX_PATH, and free of
    // backslash, comma and '!'; for example, "Office,2" is refused.
    if (!pi->pPortName || !s.ports.count(Folded(plat::view(pi->pPortName)))) error = ERROR_UNKNOWN_PORT;
    else if (driver == s.drivers.end()) error = ERROR_UNKNOWN_PRINTER_DRIVER;
    else if (!plat::EqualsNoCase(processor, u"WinPrint") && !HasProcessor(s, processor)) error = ERROR_UNKNOWN_PRINTPROCESSOR;
    else if (name.empty() || name.size() >= MAX_PATH || name.find_first_of(u"\\,!") != std::u16string::npos)
      error = ERROR_INVALID_PRINTER_NAME;
    else if (s.printers.count(Folded(name))) error = ERROR_PRINTER_ALREADY_EXISTS;
    std::vector<BYTE> devmode;
    // A devmode is read only when one is given with a non-zero dmSize. DevmodeLength receives
    // dmSize plus dmDriverExtra as the byte count and reports the length to copy; a false result
    // refuses the call.
    if (!error && pi->pDevMode && pi->pDevMode->dmSize != 0) {
      size_t length = 0;
      const auto* dm = reinterpret_cast<const BYTE*>(pi->pDevMode);
      if (!DevmodeLength(dm, pi->pDevMode->dmSize + size_t{pi->pDevMode->dmDriverExtra}, length))
        error = ERROR_INVALID_PARAMETER;
      else devmode.assign(dm, dm + length);
    }
    // Every refusal happens before any printer or handle is created.
    if (error) {
      SetLastError(error);
      return nullptr;
    }
    auto p = std::make_shared<Printer>();
    p->name = name;
    p->port = Text(pi->pPortName);
    // The driver record is copied, so a later replacement of the driver does not change this
    // printer's copy.
    p->driver = driver->second;
    p->devmode = std::move(devmode);
    p->processor = processor;
    // A null or empty datatype defaults to "RAW".
    p->datatype = pi->pDatatype && *pi->pDatatype ? Text(pi->pDatatype) : u"RAW";
    // PRINTER_ATTRIBUTE_LOCAL is always added to the caller's attributes.
    p->attributes = pi->Attributes | PRINTER_ATTRIBUTE_LOCAL;
    p->priority = pi->Priority;
    p->defaultPriority = pi->DefaultPriority;
    p->startTime = pi->StartTime;
    p->untilTime = pi->UntilTime;
    p->comment = Text(pi->pComment);
    p->location = Text(pi->pLocation);
    p->sepFile = Text(pi->pSepFile);
    p->parameters = Text(pi->pParameters);
    s.printers[Folded(name)] = p;
    // Handle values come from s.nextHandle and advance by 8 each time. The new handle is
    // registered with PRINTER_ALL_ACCESS.
    handle = reinterpret_cast<HANDLE>(s.nextHandle);
    s.nextHandle += 8;
    s.handles[handle] = OpenHandle{p, PRINTER_ALL_ACCESS, 0, {}};
    // The config file path is copied so the library can be loaded after the lock is released, and
    // the library's code runs without the spooler lock held.
    configFile = p->driver.configFile;
  }
  // The printer interface library initialises the new printer.
  if (HMODULE ui = LoadLibraryW(configFile.c_str())) {
    if (auto event = reinterpret_cast<PFN_DrvPrinterEvent>(GetProcAddress(ui, "DrvPrinterEvent"))) {
      // DrvPrinterEvent takes a non-const name, so a writable copy is passed.
      std::u16string writable = name;
      event(writable.data(), kPrinterEventInitialize, 0, 0);
    }
    FreeLibrary(ui);
    // The spooler keeps the printer interface library loaded from now on.
    auto& s = Spl();
    SplLock lock(s);
    // If the lock fails here, the printer and handle already exist, so the handle is still
    // returned.
    if (lock.Failed()) return handle;
    lock.Changed();
    // The driver name is stored unfolded; DeletePrinterDriverExW folds it when comparing.
    // RestartSpooler clears this set.
    s.heldDrivers.insert(Text(pi->pDriverName));
  }
  return handle;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  if (level != 2 && level != 4) return Fail(ERROR_INVALID_LEVEL);
  *returned = 0;
  std::vector<std::u16string> names;
  // Only PRINTER_ENUM_LOCAL produces printers. Any other flags succeed with an empty list.
  if (flags & PRINTER_ENUM_LOCAL) {
    auto& s = Spl();
    SplLock lock(s);
    if (lock.Failed()) return FALSE;
    // Only the names are collected while the lock is held. It is released before each printer is
    // opened and queried below.
    for (const auto& [key, p] : s.printers) names.push_back(p->name);
  }
  // Each printer as GetPrinterW packs it, one after the other.
  std::vector<std::vector<BYTE>> records;
  for (const auto& n : names) {
    HANDLE h = nullptr;
    // A printer that cannot be opened or queried is skipped, so returned can be smaller than the
    // number of printers.
    if (!OpenPrinterW(n.c_str(), &h, nullptr)) continue;
    DWORD need = 0;
    // The first call only sizes the record; the second fills it.
    GetPrinterW(h, level, nullptr, 0, &need);
    std::vector<BYTE> record(need);
    if (GetPrinterW(h, level, record.data(), need, &need)) records.push_back(std::move(record));
    ClosePrinter(h);
  }
  // The fixed part counts successfully queried records, not names.
  const size_t fixed = (level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W)) * records.size();
  const BOOL ok = PackInto(buffer, size, needed, fixed, [&](Packer& k, BYTE* out) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (level == 2) {
        const auto& r = *reinterpret_cast<const PRINTER_INFO_2W*>(records[i].data());
        std::vector<BYTE> dm;
        if (r.pDevMode) {
          const auto* b = reinterpret_cast<const BYTE*>(r.pDevMode);
          // The devmode is copied out of the temporary record, using dmSize plus dmDriverExtra as
          // its length, so Blob can place it in the caller's buffer.
          dm.assign(b, b + r.pDevMode->dmSize + r.pDevMode->dmDriverExtra);
        }
        BYTE* dmOut = dm.empty() ? nullptr : k.Blob(dm);
        LPWSTR strings[] = {k.String(plat::view(r.pPrinterName)), k.String(plat::view(r.pShareName)),
                            k.String(plat::view(r.pPortName)), k.String(plat::view(r.pDriverName)),
                            k.String(plat::view(r.pComment)), k.String(plat::view(r.pLocation)),
                            k.String(plat::view(r.pSepFile)), k.String(plat::view(r.pPrintProcessor)),
                            k.String(plat::view(r.pDatatype)), k.String(plat::view(r.pParameters))};
        if (!out) continue;
        auto& o = reinterpret_cast<PRINTER_INFO_2W*>(out)[i];
        // The whole record is copied for its scalar fields. The ten strings and the devmode
        // pointer are then redirected to the copies just packed into the caller's buffer, because
        // the temporary records are freed when this call returns.
        o = r;
        o.pPrinterName = strings[0];
        o.pShareName = strings[1];
        o.pPortName = strings[2];
        o.pDriverName = strings[3];
        o.pComment = strings[4];
        o.pLocation = strings[5];
        o.pSepFile = strings[6];
        o.pPrintProcessor = strings[7];
        o.pDatatype = strings[8];
        o.pParameters = strings[9];
        o.pDevMode = reinterpret_cast<DEVMODEW*>(dmOut);
      } else {
        const auto& r = *reinterpret_cast<const PRINTER_INFO_4W*>(records[i].data());
        LPWSTR name = k.String(plat::view(r.pPrinterName));
        if (!out) continue;
        auto& o = reinterpret_cast<PRINTER_INFO_4W*>(out)[i];
        o.pPrinterName = name;
        // Level 4 always reports a null server name.
        o.pServerName = nullptr;
        o.Attributes = r.Attributes;
      }
    }
  });
  if (ok) *returned = static_cast<DWORD>(records.size());
  return ok;
}

BOOL DeletePrinter(HANDLE printer) {
  // HandleCall requires DELETE access on the handle.
  HandleCall call(printer, DELETE);
  if (call.Failed()) return FALSE;
  OpenHandle* h = &call.handle();
  // The printer is only marked for deletion; it stays in s.printers here.
  h->printer->pendingDeletion = true;
  return TRUE;
}

BOOL DeletePrinterDriverExW(LPWSTR, LPWSTR environment, LPWSTR driverName, DWORD deleteFlag, DWORD) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!driverName || !*driverName) return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  std::vector<std::u16string> unused;
  {
    auto& s = Spl();
    SplLock lock(s);
    if (lock.Failed()) return FALSE;
    // The key is folded in the same way AddPrinterDriverExW folds it when storing.
    const std::u16string key = Folded(plat::view(driverName));
    auto it = s.drivers.find(key);
    if (it == s.drivers.end()) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    // Deletion is refused while any printer uses the driver, or while it is in heldDrivers until
    // RestartSpooler clears that set.
    for (const auto& [name, p] : s.printers)
      if (Folded(p->driver.name) == key) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
    for (const auto& held : s.heldDrivers)
      if (Folded(held) == key) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
    lock.Changed();
    // The record is copied before erase destroys the map entry.
    const plat::spooler::DriverInfo gone = it->second;
    s.drivers.erase(it);
    // Either flag has the same effect here: only files that no remaining driver names are deleted.
    if (deleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
      std::vector<std::u16string> files = {gone.driverPath, gone.dataFile, gone.configFile, gone.helpFile};
      files.insert(files.end(), gone.dependentFiles.begin(), gone.dependentFiles.end());
      auto named = [&](const plat::spooler::DriverInfo& d, const std::u16string& f) {
        if (plat::EqualsNoCase(d.driverPath, f) || plat::EqualsNoCase(d.dataFile, f) ||
            plat::EqualsNoCase(d.configFile, f) || plat::EqualsNoCase(d.helpFile, f))
          return true;
        for (const auto& dep : d.dependentFiles)
          if (plat::EqualsNoCase(dep, f)) return true;
        return false;
      };
      for (const auto& f : files) {
        // Empty paths and files already listed are skipped.
        if (f.empty() || std::find(unused.begin(), unused.end(), f) != unused.end()) continue;
        bool other = false;
        // Every remaining driver is checked, since drivers can share files. A dependent DLL that
        // another driver also lists is kept.
        for (const auto& [k, d] : s.drivers) other = other || named(d, f);
        if (!other) unused.push_back(f);
      }
    }
  }
  // Files are deleted after the lock is released. DeleteFileW failures are ignored, and TRUE is
  // returned regardless.
  for (const auto& f : unused) DeleteFileW(f.c_str());
  return TRUE;
}

BOOL DeletePrintProcessorW(LPWSTR, LPWSTR environment, LPWSTR printProcessorName) {
  if (!plat::services::SpoolerRunning()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!printProcessorName || !*printProcessorName) return Fail(ERROR_INVALID_PARAMETER);
  if (!EnvironmentOk(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
  // "WinPrint" can never be deleted.
  if (plat::EqualsNoCase(plat::view(printProcessorName), u"WinPrint")) return Fail(ERROR_ACCESS_DENIED);
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  // The name is matched ignoring case.
  auto it = std::find_if(s.processors.begin(), s.processors.end(),
                         [&](const std::u16string& p) { return plat::EqualsNoCase(p, plat::view(printProcessorName)); });
  if (it == s.processors.end()) return Fail(ERROR_UNKNOWN_PRINTPROCESSOR);
  lock.Changed();
  s.processors.erase(it);
  return TRUE;
}
}

namespace plat::spooler {

// This is the same string that EnvironmentOk compares against and that every stored driver
// records.
std::u16string Environment() {
  return plat::machine::GetOsProfile().nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? u"Windows x64"
                                                                                          : u"Windows NT x86";
}

std::vector<std::u16string> HeldDrivers() {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return {};
  // Returns a snapshot; later changes to the set do not affect it.
  return {s.heldDrivers.begin(), s.heldDrivers.end()};
}

void RestartSpooler() {
  auto& s = Spl();
  SplLock lock(s);
  // Unlike the other functions here, this proceeds without checking lock.Failed.
  lock.Changed();
  // Clearing the held set lets DeletePrinterDriverExW remove drivers that were only held after
  // AddPrinterW loaded them.
  s.heldDrivers.clear();
}

std::vector<std::u16string> PrintProcessors() {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return {};
  // "WinPrint" always comes first, followed by the added processors in the order they were added.
  std::vector<std::u16string> out = {u"WinPrint"};
  out.insert(out.end(), s.processors.begin(), s.processors.end());
  return out;
}

}  // namespace plat::spooler

namespace {
// Runs when this file's statics are initialised and registers RestartSpooler as the restart
// handler. The bool exists only so the lambda runs.
[[maybe_unused]] const bool kRestartRegistered = [] {
  plat::services::OnSpoolerRestart(&plat::spooler::RestartSpooler);
  return true;
}();
}  // namespace
