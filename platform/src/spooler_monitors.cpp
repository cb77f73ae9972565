// Ports and port monitors: the monitors' list, the ports' status and the
// Xcv interface that adds ports.
#include "plat/machine.h"
#include "plat/msgqueue.h"
#include "plat/strings.h"
#include "spooler_internal.h"
#include "window_internal.h"

using namespace plat::spool;

namespace plat::spool {

// The system's monitors, then the added ones; the fax and WSD monitors come with 6.0.
std::vector<std::u16string> MonitorNames(const Spooler& s) {
  // Three monitors are always listed; on a profile of major version 6 or above two more follow,
  // then those added by AddMonitorW in the order they were added. For example, major 5 with one
  // added monitor gives four names.
  std::vector<std::u16string> names{u"Local Port", u"Standard TCP/IP Port", u"USB Monitor"};
  if (plat::machine::GetOsProfile().major >= 6) {
    names.push_back(u"WSD Port");
    names.push_back(u"Microsoft Shared Fax Monitor");
  }
  names.insert(names.end(), s.monitors.begin(), s.monitors.end());
  return names;
}

bool KnownMonitor(const Spooler& s, std::u16string_view name) {
  // The list is rebuilt from MonitorNames on every call and compared without regard to case, so
  // "local port" matches "Local Port".
  for (const auto& m : MonitorNames(s))
    if (plat::EqualsNoCase(m, name)) return true;
  return false;
}

}  // namespace plat::spool

extern "C" {

BOOL EnumPortsW(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (level != 2 || !needed || !returned) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  std::vector<std::pair<std::u16string, std::u16string>> ports;  // name, monitor
  // Each port is listed under the name it was added with, or under its folded map key when that
  // name is empty, in the map's folded-name order.
  for (const auto& [key, st] : s.ports) ports.emplace_back(st.name.empty() ? key : st.name, st.monitor);
  // SHRFAX: is listed with the fax monitor on major 6 or above unless a port of that folded name
  // was added, so it never appears twice.
  if (plat::machine::GetOsProfile().major >= 6 && !s.ports.count(Folded(u"SHRFAX:")))
    ports.emplace_back(u"SHRFAX:", u"Microsoft Shared Fax Monitor");
  *returned = 0;
  // PackInto runs this lambda twice. First it runs with a measuring Packer and a null out, so only
  // sizes add up. Then, if the buffer is large enough, it runs again with the buffer, whose fixed
  // array of one PORT_INFO_2W per port is zeroed and followed by the strings.
  const BOOL ok = PackInto(buffer, size, needed, sizeof(PORT_INFO_2W) * ports.size(), [&](Packer& k, BYTE* out) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
      LPWSTR name = k.String(ports[i].first);
      LPWSTR monitor = k.String(ports[i].second);
      // The description is a second packed copy of the monitor name.
      LPWSTR description = k.String(ports[i].second);
      if (!out) continue;
      auto* info = reinterpret_cast<PORT_INFO_2W*>(out) + i;
      *info = PORT_INFO_2W{name, monitor, description, PORT_TYPE_WRITE, 0};
    }
  });
  // *returned stays 0 when the buffer was too small, while *needed has been set by PackInto either
  // way.
  if (ok) *returned = static_cast<DWORD>(ports.size());
  return ok;
}

BOOL EnumMonitorsW(LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (level != 2 || !needed || !returned) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  const std::vector<std::u16string> names = MonitorNames(s);
  *returned = 0;
  // The same two-pass packing; each monitor gets its own copies of the environment and DLL
  // strings.
  const BOOL ok = PackInto(buffer, size, needed, sizeof(MONITOR_INFO_2W) * names.size(), [&](Packer& k, BYTE* out) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      LPWSTR name = k.String(names[i]);
      LPWSTR environment = k.String(u"Windows x64");
      LPWSTR dll = k.String(u"localspl.dll");
      if (!out) continue;
      reinterpret_cast<MONITOR_INFO_2W*>(out)[i] = MONITOR_INFO_2W{name, environment, dll};
    }
  });
  if (ok) *returned = static_cast<DWORD>(names.size());
  return ok;
}

BOOL AddMonitorW(LPWSTR, DWORD level, LPBYTE info) {
  const auto* m = reinterpret_cast<const MONITOR_INFO_2W*>(info);
  if (level != 2 || !m || !m->pName || !*m->pName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  // Duplicates are checked without regard to case against the built-in and added names alike, so a
  // built-in name cannot be added again.
  if (KnownMonitor(s, plat::view(m->pName))) {
    SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    return FALSE;
  }
  // The lock is marked changed only after the check, so a refused add writes nothing back to the
  // machine's state.
  lock.Changed();
  s.monitors.emplace_back(plat::view(m->pName));
  return TRUE;
}

BOOL XcvDataW(HANDLE xcv, LPCWSTR dataName, BYTE* input, DWORD inputSize, BYTE*, DWORD, LPDWORD needed,
              LPDWORD status) {
  // The monitor name is copied out and the lock is let go at the end of the block, because
  // AddPortOf takes the same non-recursive std::mutex again.
  std::u16string monitor;
  {
    auto& s = Spl();
    SplLock lock(s);
    if (lock.Failed()) return FALSE;
    auto it = s.handles.find(xcv);
    if (it == s.handles.end() || it->second.xcvMonitor.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    monitor = it->second.xcvMonitor;
  }
  if (!dataName || !status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (needed) *needed = 0;
  // Any data name other than AddPort still returns TRUE; the outcome goes through *status.
  if (plat::view(dataName) != u"AddPort") {
    *status = ERROR_NOT_SUPPORTED_XCV;
    return TRUE;
  }
  // Reads up to `units` little-endian UTF-16 units from a byte offset and stops at the first zero.
  // For example, bytes 41 00 42 00 00 00 give "AB".
  auto text = [&](std::size_t offset, std::size_t units) {
    std::u16string out;
    for (std::size_t i = 0; i < units; ++i) {
      const char16_t c = static_cast<char16_t>(input[offset + 2 * i] | (input[offset + 2 * i + 1] << 8));
      if (c == 0) break;
      out += c;
    }
    return out;
  };
  // Assembles four bytes little-endian: bytes 01 02 00 00 give 0x201, which is 513.
  auto dword = [&](std::size_t offset) {
    return static_cast<DWORD>(input[offset] | (input[offset + 1] << 8) | (input[offset + 2] << 16) |
                              (static_cast<DWORD>(input[offset + 3]) << 24));
  };
  plat::spooler::PortStatus port;
  port.monitor = monitor;
  if (plat::EqualsNoCase(monitor, u"Standard TCP/IP Port")) {
    constexpr DWORD kPortData1 = 964;
    // The record must be at least 964 bytes long and carry 964 at byte 136. Otherwise status is
    // ERROR_INVALID_DATA and the call itself still succeeds.
    if (!input || inputSize < kPortData1 || dword(136) != kPortData1) {
      *status = ERROR_INVALID_DATA;
      return TRUE;
    }
    port.name = text(0, 64);
    port.version = dword(128);
    port.protocol = dword(132);
    port.hostAddress = text(144, 49);
    port.community = text(242, 33);
    port.doubleSpool = dword(308);
    port.queue = text(312, 33);
    port.ipAddress = text(378, 16);
    port.portNumber = dword(952);
    port.snmpEnabled = dword(956);
    port.snmpIndex = dword(960);
  } else if (plat::EqualsNoCase(monitor, u"Local Port")) {
    // The input must be at least one UTF-16 unit and an even number of bytes.
    if (!input || inputSize < 2 || inputSize % 2) {
      *status = ERROR_INVALID_DATA;
      return TRUE;
    }
    port.name = text(0, inputSize / 2);
  } else {
    *status = ERROR_NOT_SUPPORTED_XCV;
    return TRUE;
  }
  // A name whose first unit is zero comes out empty and is refused here.
  if (port.name.empty()) {
    *status = ERROR_INVALID_DATA;
    return TRUE;
  }
  *status = plat::spooler::AddPortOf(port) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  // AddPortOf returns false for a folded name that already exists, which reaches *status as
  // ERROR_ALREADY_EXISTS.
  return TRUE;
}

BOOL SetPortW(LPCWSTR server, LPCWSTR portName, DWORD level, LPBYTE info) {
  // Only a null or empty server name is accepted.
  if (server && *server) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!portName || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return FALSE;
  auto it = s.ports.find(Folded(plat::view(portName)));
  if (it == s.ports.end()) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  const auto* pi = reinterpret_cast<const PORT_INFO_3W*>(info);
  // The status fields are overwritten, and setCount grows by one on each successful call for the
  // port.
  it->second.status = pi->dwStatus;
  it->second.text = std::u16string(plat::view(pi->pszStatus));
  it->second.severity = pi->dwSeverity;
  ++it->second.setCount;
  return TRUE;
}

}  // extern "C"

namespace plat::spooler {

std::optional<PortStatus> PortStatusOf(std::u16string_view port) {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return std::nullopt;
  auto it = s.ports.find(Folded(port));
  if (it == s.ports.end()) return std::nullopt;
  // The caller gets a copy of the record as it was under the lock.
  return it->second;
}

bool AddPort(std::u16string_view name) {
  if (name.empty()) return false;
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return false;
    lock.Changed();
  // try_emplace leaves an existing entry as it is; the caller's spelling becomes the display name
  // only for a new port.
  auto [it, fresh] = s.ports.try_emplace(Folded(name));
  if (fresh) it->second.name = std::u16string(name);
  return fresh;
}

bool AddPortOf(const PortStatus& port) {
  if (port.name.empty()) return false;
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return false;
  auto [it, fresh] = s.ports.try_emplace(Folded(port.name), port);
  // The model is marked changed only when a port was actually added, so a duplicate writes nothing
  // back.
  if (fresh) lock.Changed();
  return fresh;
}

std::vector<std::u16string> Monitors() {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return {};
  return MonitorNames(s);
}

std::vector<std::u16string> Ports() {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return {};
  std::vector<std::u16string> out;
  for (const auto& [key, status] : s.ports) out.push_back(status.name.empty() ? key : status.name);
  return out;
}

}  // namespace plat::spooler

namespace {
INT_PTR CALLBACK PortNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // Answers TRUE to WM_INITDIALOG and FALSE to other messages that are not commands. OK and Cancel
  // end the dialog with their own id as its result.
  if (message != WM_COMMAND) return message == WM_INITDIALOG ? TRUE : FALSE;
  if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
  return TRUE;
}
}  // namespace

// The port-name dialog of the Local Port monitor, then the port.
extern "C" BOOL AddPortW(LPWSTR, HWND window, LPWSTR monitor) {
  bool known = false;
  // A null monitor never matches, so it fails with ERROR_UNKNOWN_PRINT_MONITOR. This check and
  // AddPortOf each take the lock separately.
  for (const auto& m : plat::spooler::Monitors()) known = known || (monitor && plat::EqualsNoCase(m, plat::view(monitor)));
  if (!known) {
    SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
    return FALSE;
  }
  constexpr int kNameEdit = 1000;
  HWND dialog = plat::CreateHeadlessDialog({{kNameEdit, plat::ControlKind::Edit, u""},
                                            {IDOK, plat::ControlKind::Button, u"OK"},
                                            {IDCANCEL, plat::ControlKind::Button, u"Cancel"}},
                                           PortNameProc);
  SetWindowTextW(dialog, u"Port Name");
  // The owner is re-enabled only if it was enabled before, so an owner that was already disabled
  // stays disabled.
  const bool ownerEnabled = window && IsWindowEnabled(window);
  if (ownerEnabled) EnableWindow(window, FALSE);
  plat::internal::RunModalLoop(plat::ui::Screen::Kind::Dialog, dialog, 0, [dialog] { EndDialog(dialog, IDCANCEL); });
  if (ownerEnabled) EnableWindow(window, TRUE);
  WCHAR name[MAX_PATH] = {};
  // The text is read before DestroyWindow, since the edit control goes with the dialog.
  GetDlgItemTextW(dialog, kNameEdit, name, MAX_PATH);
  // Only OK with a non-empty name goes on to add a port; anything else fails with ERROR_CANCELLED.
  const bool ok = plat::internal::EndResult(dialog) == IDOK && name[0];
  DestroyWindow(dialog);
  if (!ok) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  plat::spooler::PortStatus port;
  port.name = plat::view(name);
  port.monitor = plat::view(monitor);
  // The port is added under the spooler lock, and a duplicate by folded name fails with
  // ERROR_ALREADY_EXISTS.
  if (!plat::spooler::AddPortOf(port)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  return TRUE;
}
