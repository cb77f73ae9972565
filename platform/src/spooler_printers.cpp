// Printers and their data: opening, reading and changing a printer.
#include <algorithm>
#include <cstring>

#include "plat/services.h"
#include "plat/strings.h"
#include "spooler_internal.h"

using namespace plat::spool;

namespace plat::spool {

// Every entry point in this file reaches the one shared model through this function, and reads or
// changes it only while an SplLock or a call helper is in scope.
Spooler& Spl() {
  static Spooler* s = new Spooler;  // lives as long as the process; handles may be closed late
  return *s;
}

// Keys of the printer, port and data maps are names folded character by character, so lookups
// ignore case while the entries keep the spelling they were given. The result has the same length
// as the input.
std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = plat::FoldCase(c);
  return out;
}

// Returns the map's shared pointer, so a holder keeps the printer alive even after it is erased
// from the map. The result is null when no printer has the folded name.
std::shared_ptr<Printer> FindPrinter(Spooler& s, std::u16string_view name) {
  auto it = s.printers.find(Folded(name));
  return it == s.printers.end() ? nullptr : it->second;
}

// A DEVMODE is as long as its two size fields say; anything else is refused.
bool DevmodeLength(const BYTE* dm, size_t available, size_t& length) {
  // The check on available comes first, so dmSize and dmDriverExtra, which lie before dmFields,
  // are inside the buffer before they are read.
  if (available < offsetof(DEVMODEW, dmFields)) return false;
  const auto* d = reinterpret_cast<const DEVMODEW*>(dm);
  // dmSize must cover at least the dmFields word and no more than this build's DEVMODEW. The
  // driver's private bytes follow the public part.
  if (d->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || d->dmSize > sizeof(DEVMODEW)) return false;
  // For example, dmSize 220 and dmDriverExtra 16 give 236, which is refused when available is 230.
  // The sum is done in size_t, so it cannot wrap.
  length = static_cast<size_t>(d->dmSize) + d->dmDriverExtra;
  return length <= available;
}

// The handle's record, or the error for a call that needs one of the rights in `need`.
DWORD Use(Spooler& s, HANDLE h, ACCESS_MASK need, OpenHandle*& out) {
  auto it = s.handles.find(h);
  // A handle with no printer (a monitor handle) reads as invalid rather than denied. So does one
  // whose printer was removed by RemovePrinter, by Reset, by ClosePrinter's late deletion or by a
  // taken-up state that lacks it.
  if (it == s.handles.end() || !it->second.printer || it->second.printer->removed) return ERROR_INVALID_HANDLE;
  // The masks are intersected, so holding any one of the rights in need is enough.
  if (!(it->second.access & need)) return ERROR_ACCESS_DENIED;
  // adminDenied is consulted only when need is exactly PRINTER_ACCESS_ADMINISTER. It is checked on
  // each call, so denying it later also stops handles that are already open.
  if (need == PRINTER_ACCESS_ADMINISTER && it->second.printer->adminDenied) return ERROR_ACCESS_DENIED;
  // The pointer points into s.handles and stays valid until that entry is erased or the map is
  // cleared.
  out = &it->second;
  return ERROR_SUCCESS;
}

DataEntry* FindData(Printer& p, std::u16string_view name) {
  // dataIndex maps the folded name to a position in p.data. SetDataEntry and EraseDataEntry keep
  // the two in step.
  auto it = p.dataIndex.find(Folded(name));
  return it == p.dataIndex.end() ? nullptr : &p.data[it->second];
}

void SetDataEntry(Printer& p, std::u16string_view name, DWORD type, std::vector<BYTE> bytes) {
  // try_emplace inserts only when the folded name is new. The index it then stores, the current
  // size, is exactly where the push_back below puts the entry.
  auto [it, added] = p.dataIndex.try_emplace(Folded(name), p.data.size());
  if (added) {
    p.data.push_back(DataEntry{std::u16string(name), type, std::move(bytes)});
  } else {
    // An existing value keeps its place and the spelling of its first name; only the type and
    // bytes change. So setting "paper" after "Paper" still enumerates as "Paper".
    p.data[it->second].type = type;
    p.data[it->second].bytes = std::move(bytes);
  }
}

bool EraseDataEntry(Printer& p, std::u16string_view name) {
  auto it = p.dataIndex.find(Folded(name));
  if (it == p.dataIndex.end()) return false;
  const std::size_t at = it->second;
  p.dataIndex.erase(it);
  p.data.erase(p.data.begin() + static_cast<std::ptrdiff_t>(at));
  // Erasing from the vector shifts every later entry down by one, so each index above the removed
  // one must drop by one. With A, B, C at 0, 1, 2, erasing B leaves C stored at 1.
  for (auto& [key, place] : p.dataIndex)
    if (place > at) --place;
  return true;
}

}  // namespace plat::spool

extern "C" {

BOOL OpenPrinterW(LPCWSTR printerName, PHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
  // Only a missing handle pointer is rejected before *printer is cleared. On every later failure
  // the caller is left with a null handle.
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = nullptr;
  // The service check comes before the lock is taken, so a stopped spooler fails without taking
  // the lock.
  if (!plat::services::SpoolerRunning()) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return FALSE;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  constexpr std::u16string_view kXcv = u",XcvMonitor ";
  // A name that starts with this exact, case-sensitive prefix opens a monitor handle instead of a
  // printer. The rest of the name, for example "Local Port" from ",XcvMonitor Local Port", must be
  // a known monitor.
  if (printerName && plat::view(printerName).substr(0, kXcv.size()) == kXcv) {
    const std::u16string monitor(plat::view(printerName).substr(kXcv.size()));
    if (!KnownMonitor(s, monitor)) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    // Handle values come from a counter that only grows by 8 per handle, so a closed handle's
    // value is not handed out again by a later open.
    HANDLE h = reinterpret_cast<HANDLE>(s.nextHandle);
    s.nextHandle += 8;
    // The monitor handle stores no printer, so Use refuses printer calls on it. Its access is
    // whatever was asked for, or zero when no defaults are given.
    s.handles[h] = OpenHandle{nullptr, defaults ? defaults->DesiredAccess : 0, 0, monitor};
    *printer = h;
    return TRUE;
  }
  auto p = printerName ? FindPrinter(s, plat::view(printerName)) : nullptr;
  // A printer waiting for its last handle to close can no longer be opened, though handles already
  // open keep working.
  if (!p || p->pendingDeletion) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // A missing defaults structure and a zero DesiredAccess both fall back to PRINTER_ACCESS_USE.
  ACCESS_MASK access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
  // Only an explicit request to administer is refused here; the same printer can still be opened
  // for use.
  if ((access & PRINTER_ACCESS_ADMINISTER) && p->adminDenied) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  HANDLE h = reinterpret_cast<HANDLE>(s.nextHandle);
  s.nextHandle += 8;
  s.handles[h] = OpenHandle{p, access, 0, {}};
  *printer = h;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  auto it = s.handles.find(printer);
  if (it == s.handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The shared pointer is copied before the entry is erased, so the printer outlives its handle
  // while the remaining handles are searched.
  const std::shared_ptr<Printer> p = it->second.printer;
  s.handles.erase(it);
  // A pending deletion completes when the last handle on that printer closes. Setting removed
  // makes sure it completes only once.
  if (p && p->pendingDeletion && !p->removed) {
    const bool open = std::any_of(s.handles.begin(), s.handles.end(), [&](const auto& h) { return h.second.printer == p; });
    if (!open) {
      // Marks the model as changed, so the removal is written back to the state file when the lock
      // is released.
      lock.Changed();
      p->removed = true;
      DropSpool(*p);
      s.printers.erase(Folded(p->name));
    }
  }
  return TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // A null buffer is allowed only with size 0, which asks for the needed size alone.
  if (!needed || (!buffer && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HandleCall call(printer, kRead);
  if (call.Failed()) return FALSE;
  OpenHandle* h = &call.handle();
  const Printer& p = *h->printer;
  if (level == 2) {
    // Every Packer call comes before the early return on a null out. So a call with no room for
    // the structure still counts every string and the DEVMODE in the size that is needed.
    return PackInto(buffer, size, needed, sizeof(PRINTER_INFO_2W), [&](Packer& k, BYTE* out) {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(out);
      BYTE* dm = p.devmode.empty() ? nullptr : k.Blob(p.devmode);
      LPWSTR name = k.String(p.name);
      // The share name is always reported empty.
      LPWSTR share = k.String(u"");
      LPWSTR port = k.String(p.port);
      LPWSTR driver = k.String(p.driver.name);
      LPWSTR comment = k.String(p.comment);
      LPWSTR location = k.String(p.location);
      LPWSTR sepFile = k.String(p.sepFile);
      LPWSTR processor = k.String(p.processor);
      // An unset datatype falls back to the driver's default.
      LPWSTR datatype = k.String(p.datatype.empty() ? p.driver.defaultDataType : p.datatype);
      LPWSTR parameters = k.String(p.parameters);
      if (!info) return;
      info->pPrinterName = name;
      info->pShareName = share;
      info->pPortName = port;
      info->pDriverName = driver;
      info->pComment = comment;
      info->pLocation = location;
      info->pDevMode = reinterpret_cast<DEVMODEW*>(dm);
      info->pSepFile = sepFile;
      info->pPrintProcessor = processor;
      info->pDatatype = datatype;
      info->pParameters = parameters;
      info->Attributes = p.attributes;
      info->Priority = p.priority;
      info->DefaultPriority = p.defaultPriority;
      info->StartTime = p.startTime;
      info->UntilTime = p.untilTime;
      // Status reports pending deletion and nothing else. cJobs counts only a job on this handle,
      // so it is at most one.
      info->Status = p.pendingDeletion ? PRINTER_STATUS_PENDING_DELETION : 0;
      info->cJobs = h->job ? 1 : 0;
    });
  }
  if (level == 8) {
    return PackInto(buffer, size, needed, sizeof(PRINTER_INFO_8W), [&](Packer& k, BYTE* out) {
      BYTE* dm = p.devmode.empty() ? nullptr : k.Blob(p.devmode);
      if (out) reinterpret_cast<PRINTER_INFO_8W*>(out)->pDevMode = reinterpret_cast<DEVMODEW*>(dm);
    });
  }
  if (level == 4) {
    return PackInto(buffer, size, needed, sizeof(PRINTER_INFO_4W), [&](Packer& k, BYTE* out) {
      LPWSTR name = k.String(p.name);
      if (!out) return;
      auto* info = reinterpret_cast<PRINTER_INFO_4W*>(out);
      info->pPrinterName = name;
      // Level 4 always reports the printer as local, whatever p.attributes holds.
      info->Attributes = PRINTER_ATTRIBUTE_LOCAL;
    });
  }
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  HandleCall call(printer, PRINTER_ACCESS_ADMINISTER, true);
  if (call.Failed()) return FALSE;
  OpenHandle* h = &call.handle();
  if (level == 0) {
    // Purging drops the queued jobs; what was written already stays printed.
    if (info || command != PRINTER_CONTROL_PURGE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    h->printer->cancelled = false;
    return TRUE;
  }
  if (level != 2 && level != 8) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Levels 2 and 8 take the structure and no command.
  if (!info || command != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the DEVMODE is taken from either structure. A level 2 call with a null pDevMode succeeds
  // without any change.
  const DEVMODEW* devmode = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(info)->pDevMode
                                       : reinterpret_cast<const PRINTER_INFO_8W*>(info)->pDevMode;
  if (level == 8 && !devmode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (devmode) {
    // The caller vouches for dmSize + dmDriverExtra bytes; the header itself must be sane.
    const auto* d = devmode;
    // The header bounds are the same ones DevmodeLength applies. The copy is dmSize +
    // dmDriverExtra bytes, for example 220 + 16 = 236.
    if (d->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || d->dmSize > sizeof(DEVMODEW)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const auto* dm = reinterpret_cast<const BYTE*>(d);
    const size_t length = static_cast<size_t>(d->dmSize) + d->dmDriverExtra;
    h->printer->devmode.assign(dm, dm + length);
  }
  return TRUE;
}

BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                       LPDWORD needed) {
  if (!needed || (!buffer && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HandleCall call(printer, kRead);
  if (call.Failed()) return FALSE;
  OpenHandle* h = &call.handle();
  const auto& d = h->printer->driver;
  // A null environment matches any driver. Otherwise it must equal the driver's environment,
  // ignoring case.
  if (environment && !plat::EqualsNoCase(plat::view(environment), d.environment)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  // The environment is checked before the level, so a wrong environment is reported even for an
  // unsupported level.
  if (level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // The structure is built on the stack and copied only when out is given, so a sizing pass still
  // packs every string. The dependent files are packed as one multi-string.
  return PackInto(buffer, size, needed, sizeof(DRIVER_INFO_3W), [&](Packer& k, BYTE* out) {
    DRIVER_INFO_3W v{};
    v.cVersion = d.version;
    v.pName = k.String(d.name);
    v.pEnvironment = k.String(d.environment);
    v.pDriverPath = k.String(d.driverPath);
    v.pDataFile = k.String(d.dataFile);
    v.pConfigFile = k.String(d.configFile);
    v.pHelpFile = k.String(d.helpFile);
    v.pDependentFiles = k.MultiString(d.dependentFiles);
    v.pMonitorName = k.String(d.monitorName);
    v.pDefaultDataType = k.String(d.defaultDataType);
    if (out) std::memcpy(out, &v, sizeof v);
  });
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  // Like the other data calls, this one returns its error directly instead of through
  // SetLastError.
  if (!needed || !valueName || (!data && size)) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, kRead);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  const DataEntry* v = FindData(*h->printer, plat::view(valueName));
  if (!v) return ERROR_FILE_NOT_FOUND;
  const auto need = static_cast<DWORD>(v->bytes.size());
  *needed = need;
  if (type) *type = v->type;
  if (size < need) return ERROR_MORE_DATA;
  // A zero-length value copies nothing, so data may be null when size is 0.
  if (need) std::memcpy(data, v->bytes.data(), need);
  return ERROR_SUCCESS;
}

DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                        LPDWORD needed) {
  if (!needed || !keyName || !valueName || (!data && size)) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, kRead);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  // Keyed values live in their own map under the folded "key\value" path. They are kept apart from
  // the values SetPrinterDataW stores and EnumPrinterDataW lists.
  auto it = h->printer->keyed.find(Folded(std::u16string(plat::view(keyName)) + u"\\" + std::u16string(plat::view(valueName))));
  if (it == h->printer->keyed.end()) return ERROR_FILE_NOT_FOUND;
  const auto need = static_cast<DWORD>(it->second.bytes.size());
  *needed = need;
  if (type) *type = it->second.type;
  if (size < need) return ERROR_MORE_DATA;
  if (need) std::memcpy(data, it->second.bytes.data(), need);
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  // An empty key is refused, but an empty value name is allowed.
  if (!keyName || !*keyName || !valueName || (!data && size)) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, PRINTER_ACCESS_ADMINISTER, true);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  DataEntry entry;
  entry.name = std::u16string(plat::view(keyName)) + u"\\" + std::u16string(plat::view(valueName));
  entry.type = type;
  entry.bytes.assign(data, data + size);
  // Any entry under the same folded path is replaced outright, so the stored spelling becomes that
  // of the latest call.
  h->printer->keyed[Folded(entry.name)] = entry;
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  // An empty value name is refused. A value of size 0 is stored as a zero-length entry.
  if (!valueName || !*valueName || (!data && size)) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, PRINTER_ACCESS_ADMINISTER, true);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  SetDataEntry(*h->printer, plat::view(valueName), type, std::vector<BYTE>(data, data + size));
  return ERROR_SUCCESS;
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) {
  if (!valueName) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, PRINTER_ACCESS_ADMINISTER, true);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  // Removing a value shifts the enumeration index of every later value down by one.
  return EraseDataEntry(*h->printer, plat::view(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR valueName, DWORD nameSize, LPDWORD nameNeeded,
                       LPDWORD type, LPBYTE data, DWORD dataSize, LPDWORD dataNeeded) {
  if (!nameNeeded || !dataNeeded || (!valueName && nameSize) || (!data && dataSize)) return ERROR_INVALID_PARAMETER;
  HandleCall call(printer, kRead);
  if (call.error()) return call.error();
  OpenHandle* h = &call.handle();
  const auto& list = h->printer->data;
  // With both sizes zero the call is a size query over all values. It returns the longest name in
  // bytes, with its terminator, and the largest data: names "A" and "Paper" give (5 + 1) * 2 = 12.
  // With no values both results are 0 and the call still succeeds.
  if (nameSize == 0 && dataSize == 0) {
    size_t name = 0, bytes = 0;
    for (const auto& d : list) {
      name = std::max(name, (d.name.size() + 1) * sizeof(WCHAR));
      bytes = std::max(bytes, d.bytes.size());
    }
    *nameNeeded = static_cast<DWORD>(name);
    *dataNeeded = static_cast<DWORD>(bytes);
    return ERROR_SUCCESS;
  }
  // Indices follow the order of p.data, which is the order in which values were first set. An
  // out-of-range index ends the enumeration.
  if (index >= list.size()) return ERROR_NO_MORE_ITEMS;
  const DataEntry& d = list[index];
  const auto nameBytes = static_cast<DWORD>((d.name.size() + 1) * sizeof(WCHAR));
  const auto need = static_cast<DWORD>(d.bytes.size());
  *nameNeeded = nameBytes;
  *dataNeeded = need;
  // Both name and data are checked before either is copied, so nothing is written when
  // ERROR_MORE_DATA is returned.
  if (nameSize < nameBytes || dataSize < need) return ERROR_MORE_DATA;
  // The copy includes the terminating null, which nameBytes counts.
  std::memcpy(valueName, d.name.c_str(), nameBytes);
  if (type) *type = d.type;
  if (need) std::memcpy(data, d.bytes.data(), need);
  return ERROR_SUCCESS;
}

}  // extern "C"

namespace plat::spooler {

bool AddPrinter(const PrinterSetup& setup) {
  if (setup.name.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  size_t length = 0;
  // A supplied DEVMODE must be exactly as long as its header says, not merely at least that long.
  if (!setup.devmode.empty() && (!DevmodeLength(setup.devmode.data(), setup.devmode.size(), length) ||
                                 length != setup.devmode.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return false;
    lock.Changed();
  auto key = Folded(setup.name);
  // Two names collide when they match ignoring case.
  if (s.printers.count(key)) {
    SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
    return false;
  }
  // Only the name, port, driver and DEVMODE come from setup; every other field keeps Printer's
  // defaults.
  auto p = std::make_shared<Printer>();
  p->name = setup.name;
  p->port = setup.port;
  p->driver = setup.driver;
  p->devmode = setup.devmode;
  s.printers[key] = p;
  // A port named for the first time gets an entry, and an existing port keeps its status
  // untouched.
  if (!setup.port.empty()) {
    auto [it, fresh] = s.ports.try_emplace(Folded(setup.port));
    if (fresh) it->second.name = setup.port;
  }
  return true;
}

bool RemovePrinter(std::u16string_view name) {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return false;
    lock.Changed();
  auto it = s.printers.find(Folded(name));
  if (it == s.printers.end()) return false;
  // Unlike ClosePrinter's deferred deletion, this removes the printer at once even with handles
  // open. removed makes Use reject those handles as invalid, while their shared pointers keep the
  // object alive.
  it->second->removed = true;
  DropSpool(*it->second);
  s.printers.erase(it);
  return true;
}

void Reset() {
  auto& s = Spl();
  SplLock lock(s);
  lock.Changed();
  // Each printer is marked removed before the maps are cleared, so anything still holding a
  // pointer to one sees it as removed.
  for (auto& [key, p] : s.printers) {
    p->removed = true;
    DropSpool(*p);
  }
  s.printers.clear();
  s.ports.clear();
  // Clearing handles makes every open handle invalid. nextHandle is not reset, so new handles do
  // not take old values.
  s.handles.clear();
  s.drivers.clear();
  s.processors.clear();
  s.monitors.clear();
  s.heldDrivers.clear();
  s.forms.clear();
  s.lastJob = 0;
  ResetJobIds();
}

bool SetData(std::u16string_view printer, std::u16string_view valueName, DWORD type, std::vector<BYTE> bytes) {
  // As with SetPrinterDataW, an empty name is refused, and an unknown printer also gives false.
  if (valueName.empty()) return false;
  NamedPrinterCall call(printer, true);
  Printer* p = call.printer();
  if (!p) return false;
  SetDataEntry(*p, valueName, type, std::move(bytes));
  return true;
}

std::optional<DataValue> GetData(std::u16string_view printer, std::u16string_view valueName) {
  NamedPrinterCall call(printer);
  Printer* p = call.printer();
  if (!p) return std::nullopt;
  const DataEntry* v = FindData(*p, valueName);
  if (!v) return std::nullopt;
  return DataValue{v->type, v->bytes};
}

std::vector<BYTE> Devmode(std::u16string_view printer) {
  NamedPrinterCall call(printer);
  Printer* p = call.printer();
  // An unknown printer and a printer without a DEVMODE both give an empty vector.
  return p ? p->devmode : std::vector<BYTE>{};
}

bool SetAdministerDenied(std::u16string_view printer, bool denied) {
  NamedPrinterCall call(printer);
  Printer* p = call.printer();
  // This takes effect on later opens that ask to administer. It also affects calls through Use
  // that need exactly that right, including on handles that are already open.
  if (p) p->adminDenied = denied;
  return p != nullptr;
}

std::size_t OpenHandleCount() {
  auto& s = Spl();
  SplLock lock(s);
  // Monitor handles are counted as well as printer handles.
  return s.handles.size();
}

}  // namespace plat::spooler
