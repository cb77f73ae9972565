/*
 * Emulates USB printers and the SetupDi device-installation calls that act on them. Devices and
 * the count of owed new-hardware windows are kept as tab-separated lines in the machine-state
 * entry named by kStateFile: Load reads it, and Change rewrites it through plat::state::Update for
 * Plug, Unplug, driver installs and the closing of a new-hardware window. SyncRegistry mirrors the
 * state into keys under Enum after Plug, Unplug and SetupDiGetClassDevsW. A device information set
 * is a heap DevInfoSet known by its membership in TheSets, and SP_DEVINFO_DATA.DevInst is an index
 * into its devices. Before SetupDiInstallDevice, SetupDiCallClassInstaller or DiInstallDevice can
 * add a printer, the caller sets the install params, builds the driver list and selects a driver.
 */
#include "plat/devices.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "machine_state.h"
#include "plat/dialog.h"
#include "plat/msgqueue.h"
#include "plat/profile.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/ui.h"

namespace {

using plat::devices::UsbPrinter;

constexpr const char* kStateFile = "devices";
constexpr std::u16string_view kUsbPrefix = u"USBPRINT\\";
constexpr const char16_t* kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum\\";

// Turns a UTF-8 field of the state text into UTF-16, the reverse of the plat::utf8 calls in
// Serialise.
std::u16string Field(std::string_view text) { return plat::u16(text); }

// The contents of the state entry: the printers in bus order, newest plugged first, and how many
// new-hardware windows are owed.
struct DeviceState {
  std::vector<UsbPrinter> printers;
  // Raised by each plug while the OS profile has such a window and lowered when one is closed,
  // never below zero.
  int newHardwareWindows = 0;
};

// False for a line no writer writes.
bool Parse(const std::string& text, DeviceState& st) {
  // st is reset first, so a successful parse holds only what this text describes.
  st = DeviceState{};
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;  // empty fields kept, the last one too
    // Splits on every tab: a field pair with nothing between gives an empty field, and a trailing
    // tab gives an empty last field, which is how a device with no driver is written.
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // A printer line has six fields: usb, instance id, hardware id, port, 1 or 0 for present, and
    // driver. A window line is newhw and at most nine digits, so atoi cannot overflow. Any other
    // line, an empty one included, fails the whole parse, while empty text parses to no devices.
    if (f.size() == 6 && f[0] == "usb" && (f[4] == "1" || f[4] == "0")) {
      st.printers.push_back({Field(f[1]), Field(f[2]), Field(f[3]), f[4] == "1", Field(f[5])});
    } else if (f.size() == 2 && f[0] == "newhw" && !f[1].empty() &&
               f[1].find_first_not_of("0123456789") == std::string::npos && f[1].size() < 10) {
      st.newHardwareWindows = std::atoi(f[1].c_str());
    } else {
      return false;
    }
  }
  return true;
}

// Writes exactly the lines Parse accepts, each ending in a newline; the newhw line is left out
// when the count is zero.
std::string Serialise(const DeviceState& st) {
  std::string out;
  for (const auto& p : st.printers)
    out += "usb\t" + plat::utf8(p.instanceId) + "\t" + plat::utf8(p.hardwareId) + "\t" + plat::utf8(p.port) + "\t" +
           (p.present ? "1" : "0") + "\t" + plat::utf8(p.driver) + "\n";
  if (st.newHardwareWindows) out += "newhw\t" + std::to_string(st.newHardwareWindows) + "\n";
  return out;
}

// Read-modify-write through plat::state::Update; change runs only on text that parses, the lambda
// hands false back to Update otherwise, and the result is whatever Update returns.
bool Change(const std::function<void(DeviceState&)>& change) {
  return plat::state::Update(kStateFile, [&](std::string& text) {
    DeviceState st;
    if (!Parse(text, st)) return false;
    change(st);
    text = Serialise(st);
    return true;
  });
}

// The devices; none, with the failure kept, when their state cannot be read.
DeviceState Load() {
  DeviceState st;
  std::string text;
  // Text that cannot be read at all also gives no devices, but only text that fails to parse is
  // reported through Malformed.
  if (plat::state::Read(kStateFile, text) && !Parse(text, st)) {
    plat::state::Malformed(kStateFile);
    st = DeviceState{};
  }
  return st;
}

// The device keys under Enum\USBPRINT, as the devices are now.
void SyncRegistry(const DeviceState& st) {
  for (const auto& p : st.printers) {
    HKEY instance = nullptr;
    const std::u16string path = std::u16string(kEnumKey) + p.instanceId;
    // A key that cannot be created is skipped, and the other devices are still written.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &instance, nullptr))
      continue;
    // REG_MULTI_SZ needs a terminator after the one string and another after the list, hence two
    // zeros; the byte size counts both.
    std::u16string ids = p.hardwareId;
    ids.push_back(0);
    ids.push_back(0);
    RegSetValueExW(instance, u"HardwareID", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(ids.data()),
                   static_cast<DWORD>(ids.size() * sizeof(WCHAR)));
    HKEY sub = nullptr;
    // The Control subkey exists exactly while the device is marked present; it is created and
    // closed at once and holds no values.
    if (p.present) {
      if (!RegCreateKeyExW(instance, u"Control", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)) RegCloseKey(sub);
    } else {
      RegDeleteKeyW(instance, u"Control");
    }
    if (!RegCreateKeyExW(instance, u"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)) {
      // The byte count includes PortName's terminator.
      RegSetValueExW(sub, u"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(p.port.c_str()),
                     static_cast<DWORD>((p.port.size() + 1) * sizeof(WCHAR)));
      RegCloseKey(sub);
    }
    RegCloseKey(instance);
  }
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && plat::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// ---- device information sets ----
struct SetDevice {
  UsbPrinter printer;
  // The INF that SetupDiBuildDriverInfoList searches, set through SetupDiSetDeviceInstallParamsW.
  std::u16string driverPath;
  // Copied in and out by the install-params calls; of these flags only DI_ENUMSINGLEINF is read
  // here, by SetupDiBuildDriverInfoList.
  DWORD flags = 0, flagsEx = 0;
  std::vector<std::u16string> drivers;  // compatible drivers' descriptions
  // Index into drivers, or -1 when none is selected; reset whenever the list is rebuilt.
  int selectedDriver = -1;
};
struct DevInfoSet {
  std::vector<SetDevice> devices;
  // The index stored by SetupDiSetSelectedDevice, or -1; DeviceOf uses it when the caller passes
  // no SP_DEVINFO_DATA.
  int selected = -1;
};
struct Sets {
  std::mutex mutex;
  // Every set handed out and not yet destroyed; an HDEVINFO is accepted only if its pointer is in
  // here.
  std::set<DevInfoSet*> live;
};
Sets& TheSets() {
  static Sets* s = new Sets;  // lives as long as the process
  return *s;
}

DevInfoSet* SetOf(HDEVINFO set) {
  auto& s = TheSets();
  std::lock_guard lock(s.mutex);
  auto* p = static_cast<DevInfoSet*>(set);
  // Only membership is checked and the pointer is not dereferenced, so a destroyed or foreign
  // handle gives null.
  return s.live.count(p) ? p : nullptr;
}

SetDevice* DeviceOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  DevInfoSet* s = SetOf(set);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // DevInst is read as an index into the set's devices; with no data the selected device is used,
  // and a selection of -1 fails as no such device.
  const int index = data ? static_cast<int>(data->DevInst) : s->selected;
  if (index < 0 || index >= static_cast<int>(s->devices.size())) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return nullptr;
  }
  return &s->devices[static_cast<std::size_t>(index)];
}

// The set starts empty with no selected device and stays live until SetupDiDestroyDeviceInfoList.
HDEVINFO NewSet() {
  auto* set = new DevInfoSet;
  auto& s = TheSets();
  std::lock_guard lock(s.mutex);
  s.live.insert(set);
  return set;
}

// The models of the INF whose line names the hardware id.
std::vector<std::u16string> CompatibleDrivers(const std::u16string& inf, std::u16string_view hardwareId) {
  using plat::profile::ReadKeys, plat::profile::ReadValue, plat::profile::SplitCommaFields;
  std::vector<std::u16string> found;
  for (const auto& maker : ReadKeys(inf, u"Manufacturer")) {
    const auto fields = SplitCommaFields(ReadValue(inf, u"Manufacturer", maker).value_or(u""));
    if (fields.empty() || fields[0].empty()) continue;
    // Each Manufacturer value names a models section and optional decorations: a value of
    // Models,NTx86 searches Models and Models.NTx86.
    std::vector<std::u16string> sections{fields[0]};
    for (std::size_t i = 1; i < fields.size(); ++i) sections.push_back(fields[0] + u"." + fields[i]);
    for (const auto& section : sections) {
      for (const auto& key : ReadKeys(inf, section)) {
        const auto line = SplitCommaFields(ReadValue(inf, section, key).value_or(u""));
        // A model line matches when any field after the first, the install section, equals the
        // hardware id ignoring case; its key, with surrounding quotes removed, is the model,
        // listed once in first-found order.
        for (std::size_t i = 1; i < line.size(); ++i) {
          if (!plat::EqualsNoCase(line[i], hardwareId)) continue;
          const std::u16string model(plat::profile::Unframe(key, u'"').value_or(key));
          if (std::find(found.begin(), found.end(), model) == found.end()) found.push_back(model);
        }
      }
    }
  }
  return found;
}

bool DriverInstalled(std::u16string_view name) {
  DWORD needed = 0, count = 0;
  // The first call only learns the size; the vector has at least one byte so data() is never null.
  // Driver names must match exactly, case included.
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrinterDriversW(nullptr, nullptr, 3, buffer.data(), needed, &needed, &count)) return false;
  const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (plat::view(d[i].pName) == name) return true;
  return false;
}

// Gives the device its driver and a printer on its port.
BOOL InstallWithDriver(const UsbPrinter& device, const std::u16string& driver) {
  if (!DriverInstalled(driver)) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count);
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  std::u16string name;
  // Reuses a local printer on the device's port, compared ignoring case, that already has this
  // driver; otherwise a printer named after the driver is added, printing RAW through WinPrint.
  for (DWORD i = 0; i < count && name.empty(); ++i)
    if (plat::EqualsNoCase(plat::view(printers[i].pPortName), device.port) && plat::view(printers[i].pDriverName) == driver)
      name = plat::view(printers[i].pPrinterName);
  HANDLE printer = nullptr;
  if (name.empty()) {
    name = driver;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    // PRINTER_INFO_2W takes non-const pointers, so each text is copied into a local string that
    // lives until AddPrinterW returns.
    std::u16string port = device.port, driverName = driver, processor = u"WinPrint", type = u"RAW";
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer) return FALSE;
  } else {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.c_str(), &printer, &all)) return FALSE;
  }
  // DeviceInstanceId under PnPData ties the printer to the device instance; the size includes the
  // terminator.
  const DWORD status = SetPrinterDataExW(printer, u"PnPData", u"DeviceInstanceId", REG_SZ,
                                         reinterpret_cast<const BYTE*>(device.instanceId.c_str()),
                                         static_cast<DWORD>((device.instanceId.size() + 1) * sizeof(WCHAR)));
  ClosePrinter(printer);
  if (status) {
    SetLastError(status);
    return FALSE;
  }
  // The driver is recorded for the device only once the printer is set up; the result of Change
  // does not affect the value returned.
  Change([&](DeviceState& st) {
    for (auto& p : st.printers)
      if (p.instanceId == device.instanceId) p.driver = driver;
  });
  return TRUE;
}

BOOL InstallSelected(HDEVINFO set, SP_DEVINFO_DATA* data) {
  SetDevice* d = DeviceOf(set, data);
  if (!d) return FALSE;
  if (d->selectedDriver < 0) {
    SetLastError(ERROR_NO_DRIVER_SELECTED);
    return FALSE;
  }
  // selectedDriver indexes the list most recently built by SetupDiBuildDriverInfoList.
  return InstallWithDriver(d->printer, d->drivers[static_cast<std::size_t>(d->selectedDriver)]);
}

// The INFs of the driver store's packages, in the order of their folders.
std::vector<std::u16string> StoredInfs() {
  WCHAR system[MAX_PATH] = {};
  // The answer is the needed size when the folder does not fit.
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // Zero is a failure and MAX_PATH or more means the folder was cut off; either way there are no
  // INFs.
  if (n == 0 || n >= MAX_PATH) return {};
  const std::u16string repository = std::u16string(system, n) + u"\\DriverStore\\FileRepository";
  // Maps the system path to a host path; empty when there is none.
  const std::string host = plat::machine::HostPath(repository);
  std::error_code ec;
  // The error_code overloads make a missing or unreadable folder give fewer entries instead of
  // throwing.
  if (host.empty() || !std::filesystem::is_directory(host, ec)) return {};
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(host, ec))
    if (entry.is_directory(ec)) folders.push_back(entry.path().filename().string());
  // Sorting gives a fixed order independent of the directory listing, so InstallFromStore picks
  // the same INF every time.
  std::sort(folders.begin(), folders.end());
  std::vector<std::u16string> infs;
  for (const auto& folder : folders) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(host + "/" + folder, ec)) {
      std::string name = entry.path().filename().string();
      std::string lower = name;
      // ASCII lower-casing is enough to match .INF as well as .inf; the name must be longer than
      // the four-character extension.
      for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      if (entry.is_regular_file(ec) && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".inf") == 0)
        files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) infs.push_back(repository + u"\\" + plat::u16(folder) + u"\\" + plat::u16(file));
  }
  return infs;
}

// From 6.2 the system itself installs a plugged printer that has no driver
// yet from a stored package whose INF names its id: the driver, when it is
// not there, and a printer on its port.
void InstallFromStore(const UsbPrinter& device) {
  // Tries INFs in StoredInfs order and uses the first model of the first INF that names the id. An
  // INF whose package fails to install is passed over for the next; once InstallWithDriver is
  // reached the search ends, whatever it returns.
  for (const auto& inf : StoredInfs()) {
    const auto drivers = CompatibleDrivers(inf, device.hardwareId);
    if (drivers.empty()) continue;
    const std::u16string& driver = drivers.front();
    if (!DriverInstalled(driver) &&
        InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), driver.c_str(), nullptr, 0) != 0)
      continue;
    InstallWithDriver(device, driver);
    return;
  }
}

void FillDriver(SP_DRVINFO_DATA_W* out, const std::u16string& description) {
  // cbSize is kept as the caller set it and every other field zeroed; at most 255 characters are
  // copied, so the zeroed array keeps a terminator.
  const DWORD size = out->cbSize;
  std::memset(out, 0, sizeof *out);
  out->cbSize = size;
  out->DriverType = SPDIT_COMPATDRIVER;
  description.copy(out->Description, std::min<std::size_t>(description.size(), 255));
}

// The scripted user's "usb plug --hwid ID --port USB001" and "usb unplug --hwid ID".
bool UsbStep(const std::string& verb, const std::string& rest) {
  // Other verbs return false. Unknown words are skipped, and a missing --hwid or --port leaves an
  // empty value, which Plug rejects and Unplug matches to no device.
  if (verb != "usb") return false;
  std::istringstream in(rest);
  std::string action, word, hwid, port;
  in >> action;
  while (in >> word) {
    if (word == "--hwid") in >> hwid;
    else if (word == "--port") in >> port;
  }
  if (action == "plug") return plat::devices::Plug(plat::u16(hwid), plat::u16(port));
  if (action == "unplug") return plat::devices::Unplug(plat::u16(hwid));
  return false;
}
// Registers the step during static initialisation; the bool exists only so the call has a place to
// run.
const bool g_usbStep = (plat::ui::SetScriptAction(UsbStep), true);

// The closer shuts the window from its own thread while the page's timer may
// be looking for it: the window and its count change together under this lock.
std::mutex& NewHardwareLock() {
  static std::mutex lock;
  return lock;
}

INT_PTR CALLBACK NewHardwareProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // Only Cancel and the close command are handled; every other message returns FALSE and gets
  // default dialog handling.
  const bool closing = (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) ||
                       (message == WM_SYSCOMMAND && wParam == SC_CLOSE);
  if (!closing) return FALSE;
  std::lock_guard guard(NewHardwareLock());
  // With the lock held, a window already destroyed is not counted down a second time.
  if (!IsWindow(window)) return TRUE;
  DestroyWindow(window);
  // Clamped so the count never goes below zero.
  Change([](DeviceState& st) { st.newHardwareWindows = std::max(0, st.newHardwareWindows - 1); });
  return TRUE;
}

}  // namespace

namespace plat::devices {

// The caption follows the OS profile's version: 5.x and 6.0 to 6.1 show a window, with different
// captions.
std::u16string NewHardwareCaption() {
  const auto os = plat::machine::GetOsProfile();
  if (os.major == 5) return u"Found New Hardware Wizard";
  if (os.major == 6 && os.minor < 2) return u"Found New Hardware";
  return {};  // from 6.2 the system installs the device itself
}

bool IsUsbHardwareId(std::u16string_view hardwareId) {
  // Requires the USBPRINT prefix ignoring case, at least one character after it and no control
  // characters, which also keeps tabs and line breaks out of the state lines.
  return StartsWithNoCase(hardwareId, kUsbPrefix) && hardwareId.size() > kUsbPrefix.size() &&
         std::none_of(hardwareId.begin(), hardwareId.end(), [](char16_t c) { return c < u' ' || c == u'\x7F'; });
}

// USB followed by one or more digits: USB001 passes, while USB and USBA01 do not.
bool IsUsbPort(std::u16string_view port) {
  constexpr std::u16string_view kUsb = u"USB";
  return StartsWithNoCase(port, kUsb) && port.size() > kUsb.size() &&
         std::all_of(port.begin() + kUsb.size(), port.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Both arguments are checked before any state is touched, so a bad id or port changes nothing.
bool Plug(std::u16string_view hardwareId, std::u16string_view port) {
  if (!IsUsbHardwareId(hardwareId) || !IsUsbPort(port)) return false;
  const bool window = !NewHardwareCaption().empty();
  const bool ok = Change([&](DeviceState& st) {
    for (auto& p : st.printers) {
      // A hardware id already known, ignoring case, is marked present again and keeps its first
      // instance id and port.
      if (plat::EqualsNoCase(p.hardwareId, hardwareId)) {
        p.present = true;
        if (window) ++st.newHardwareWindows;
        return;
      }
    }
    UsbPrinter p;
    p.hardwareId = std::u16string(hardwareId);
    // Built from the hardware id, a fixed middle text and the port: USBPRINT\X on USB001 becomes
    // USBPRINT\X\7&1&0&USB001.
    p.instanceId = std::u16string(hardwareId) + u"\\7&1&0&" + std::u16string(port);
    p.port = std::u16string(port);
    p.present = true;
    // The bus lists a newly plugged printer first.
    st.printers.insert(st.printers.begin(), p);
    if (window) ++st.newHardwareWindows;
  });
  // State that cannot be parsed or written fails the plug before the spooler or registry is
  // touched.
  if (!ok) return false;
  plat::spooler::PortStatus usbPort;
  usbPort.name = std::u16string(port);
  usbPort.monitor = u"USB Monitor";
  // The port is there after, whether this plug or an earlier one added it;
  // a spooler state that cannot be taken up or written fails the plug.
  plat::spooler::AddPortOf(usbPort);
  if (!plat::spooler::PortStatusOf(usbPort.name)) return false;
  // Reloaded so the registry sync and the store install see the state as it was written.
  const DeviceState st = Load();
  SyncRegistry(st);
  const auto os = plat::machine::GetOsProfile();
  // Before 6.2 nothing is installed automatically and the plug succeeds here.
  if (os.major < 6 || (os.major == 6 && os.minor < 2)) return true;
  for (const auto& p : st.printers)
    if (plat::EqualsNoCase(p.hardwareId, hardwareId) && p.driver.empty()) InstallFromStore(p);
  return true;
}

bool Unplug(std::u16string_view hardwareId) {
  // found ends true only if a matching device was present, so unplugging an absent device returns
  // false.
  bool found = false;
  Change([&](DeviceState& st) {
    for (auto& p : st.printers)
      if (plat::EqualsNoCase(p.hardwareId, hardwareId)) found = p.present, p.present = false;
  });
  // The registry is resynced even when nothing changed.
  SyncRegistry(Load());
  return found;
}

// A copy of the state as read now; unreadable state gives an empty list.
std::vector<UsbPrinter> UsbPrinters() { return Load().printers; }

int OpenNewHardwareWindows() { return Load().newHardwareWindows; }

}  // namespace plat::devices

extern "C" {

HDEVINFO SetupDiGetClassDevsW(const void*, LPCWSTR enumerator, HWND, DWORD flags) {
  // Only the USBPRINT enumerator, ignoring case, is served; the class GUID and window arguments
  // are ignored.
  if (!enumerator || !plat::EqualsNoCase(plat::view(enumerator), u"USBPRINT")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const DeviceState st = Load();
  SyncRegistry(st);
  // The system's new-hardware windows of this machine are windows here too.
  const std::u16string caption = plat::devices::NewHardwareCaption();
  if (!caption.empty()) {
    // The lock pairs with NewHardwareProc, so this check never sees a window gone while its count
    // is not yet lowered, which would reopen it. At most one window is opened, whatever the count,
    // since a window with the caption already open prevents another.
    std::lock_guard guard(NewHardwareLock());
    if (Load().newHardwareWindows > 0 && !FindWindowW(nullptr, caption.c_str()))
      plat::ui::OpenSystemWindow(caption, NewHardwareProc);
  }
  HDEVINFO set = NewSet();
  auto* s = static_cast<DevInfoSet*>(set);
  // The set copies the devices as loaded above, so later plugs do not show in it; DIGCF_PRESENT
  // leaves out unplugged devices.
  for (const auto& p : st.printers)
    if (p.present || !(flags & DIGCF_PRESENT)) s->devices.push_back({p, {}, 0, 0, {}, -1});
  return set;
}

HDEVINFO SetupDiCreateDeviceInfoList(const void*, HWND) { return NewSet(); }

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  auto& s = TheSets();
  std::lock_guard lock(s.mutex);
  auto* p = static_cast<DevInfoSet*>(set);
  // Removed from the live set before deletion, so destroying the same set twice fails with
  // ERROR_INVALID_HANDLE.
  if (!s.live.erase(p)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete p;
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
  DevInfoSet* s = SetOf(set);
  if (!s || !data) {
    SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Callers count up from 0 until ERROR_NO_MORE_ITEMS; only DevInst is written, as the device's
  // index.
  if (index >= s->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->DevInst = index;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, LPDWORD type,
                                       LPBYTE buffer, DWORD size, LPDWORD required) {
  SetDevice* d = DeviceOf(set, data);
  if (!d) return FALSE;
  // Only SPDRP_HARDWAREID is known; any other property fails with ERROR_INVALID_DATA.
  if (property != SPDRP_HARDWAREID) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::u16string ids = d->printer.hardwareId;
  ids.push_back(0);
  ids.push_back(0);
  // Bytes for the id and two terminators: a 16-character id needs 36.
  const auto need = static_cast<DWORD>(ids.size() * sizeof(WCHAR));
  // required and type are filled even when the call fails, so a first call with no buffer learns
  // the size.
  if (required) *required = need;
  if (type) *type = REG_MULTI_SZ;
  if (!buffer || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, ids.data(), need);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, LPWSTR buffer, DWORD size, LPDWORD required) {
  SetDevice* d = DeviceOf(set, data);
  if (!d) return FALSE;
  // Counted in characters including the terminator, unlike the byte count of the registry
  // property.
  const auto need = static_cast<DWORD>(d->printer.instanceId.size() + 1);
  if (required) *required = need;
  if (!buffer || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, d->printer.instanceId.c_str(), need * sizeof(WCHAR));
  return TRUE;
}

BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, LPCWSTR instanceId, HWND, DWORD, SP_DEVINFO_DATA* data) {
  DevInfoSet* s = SetOf(set);
  if (!s || !instanceId) {
    SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Searches the current state, present devices or not, and appends a copy even when the set
  // already holds that device; data gets the new index.
  for (const auto& p : Load().printers) {
    if (!plat::EqualsNoCase(p.instanceId, plat::view(instanceId))) continue;
    s->devices.push_back({p, {}, 0, 0, {}, -1});
    if (data) data->DevInst = static_cast<DWORD>(s->devices.size() - 1);
    return TRUE;
  }
  SetLastError(ERROR_NO_SUCH_DEVINST);
  return FALSE;
}

BOOL SetupDiSetSelectedDevice(HDEVINFO set, SP_DEVINFO_DATA* data) {
  DevInfoSet* s = SetOf(set);
  // Every failure, an unknown set included, reports ERROR_NO_SUCH_DEVINST.
  if (!s || !data || data->DevInst >= s->devices.size()) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  s->selected = static_cast<int>(data->DevInst);
  return TRUE;
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params) {
  SetDevice* d = DeviceOf(set, data);
  if (!d || !params) return FALSE;
  // cbSize is kept and everything else zeroed before the stored flags and path are filled in; the
  // path is cut at MAX_PATH - 1 characters so the zeroed tail ends it.
  const DWORD size = params->cbSize;
  std::memset(params, 0, sizeof *params);
  params->cbSize = size;
  params->Flags = d->flags;
  params->FlagsEx = d->flagsEx;
  d->driverPath.copy(params->DriverPath, std::min<std::size_t>(d->driverPath.size(), MAX_PATH - 1));
  return TRUE;
}

BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params) {
  SetDevice* d = DeviceOf(set, data);
  if (!d || !params) return FALSE;
  d->flags = params->Flags;
  d->flagsEx = params->FlagsEx;
  // DriverPath is read up to its terminator.
  d->driverPath = plat::view(params->DriverPath);
  return TRUE;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType) {
  SetDevice* d = DeviceOf(set, data);
  if (!d) return FALSE;
  // The list comes only from the single INF in DriverPath, so DI_ENUMSINGLEINF and the path must
  // first be set through SetupDiSetDeviceInstallParamsW.
  if (driverType != SPDIT_COMPATDRIVER || !(d->flags & DI_ENUMSINGLEINF) || d->driverPath.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  d->drivers = CompatibleDrivers(d->driverPath, d->printer.hardwareId);
  // Rebuilding drops any earlier selection, since its index referred to the old list.
  d->selectedDriver = -1;
  return TRUE;
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD, DWORD index, SP_DRVINFO_DATA_W* driver) {
  SetDevice* d = DeviceOf(set, data);
  if (!d || !driver) return FALSE;
  if (index >= d->drivers.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  FillDriver(driver, d->drivers[index]);
  return TRUE;
}

BOOL SetupDiSetSelectedDriverW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DRVINFO_DATA_W* driver) {
  SetDevice* d = DeviceOf(set, data);
  if (!d) return FALSE;
  if (!driver) {
    // A null driver clears the selection and succeeds.
    d->selectedDriver = -1;
    return TRUE;
  }
  for (std::size_t i = 0; i < d->drivers.size(); ++i) {
    // Matches the Description text exactly, case included; no other field of driver is consulted.
    if (d->drivers[i] == plat::view(driver->Description)) {
      d->selectedDriver = static_cast<int>(i);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL SetupDiGetSelectedDriverW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DRVINFO_DATA_W* driver) {
  SetDevice* d = DeviceOf(set, data);
  if (!d || !driver) return FALSE;
  if (d->selectedDriver < 0) {
    SetLastError(ERROR_NO_DRIVER_SELECTED);
    return FALSE;
  }
  FillDriver(driver, d->drivers[static_cast<std::size_t>(d->selectedDriver)]);
  return TRUE;
}

BOOL SetupDiInstallDevice(HDEVINFO set, SP_DEVINFO_DATA* data) { return InstallSelected(set, data); }

BOOL SetupDiCallClassInstaller(UINT function, HDEVINFO set, SP_DEVINFO_DATA* data) {
  // Only DIF_INSTALLDEVICE is served, and it does the same as SetupDiInstallDevice.
  if (function != DIF_INSTALLDEVICE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return InstallSelected(set, data);
}

BOOL DiInstallDevice(HWND, HDEVINFO set, SP_DEVINFO_DATA* data, SP_DRVINFO_DATA_W* driver, DWORD, BOOL* needReboot) {
  // A reboot is never requested; with no driver given, the one already selected is installed.
  if (needReboot) *needReboot = FALSE;
  if (driver && !SetupDiSetSelectedDriverW(set, data, driver)) return FALSE;
  return InstallSelected(set, data);
}

BOOL SetupCopyOEMInfW(LPCWSTR source, LPCWSTR, DWORD mediaType, DWORD, LPWSTR destination, DWORD destinationSize,
                      LPDWORD required, LPWSTR* component) {
  // Only SPOST_PATH copies are done; the OEM source path, style and component arguments are not
  // used to choose the target.
  if (!source || mediaType != SPOST_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  // The whole source is held in memory so it can be compared byte for byte with INFs already
  // copied.
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
  CloseHandle(in);
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::u16string folder = std::u16string(plat::view(windows)) + u"\\inf";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::u16string target;
  bool exists = false;
  // Tries oem0.inf, oem1.inf and so on; the first name that cannot be opened becomes the target,
  // unless an earlier file with identical bytes is found first and reused.
  for (int n = 0;; ++n) {
    target = folder + u"\\oem" + plat::u16(std::to_string(n)) + u".inf";
    HANDLE old = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) break;
    std::string present;
    while (ReadFile(old, chunk, sizeof chunk, &got, nullptr) && got) present.append(chunk, got);
    CloseHandle(old);
    if (present == bytes) {
      exists = true;
      break;
    }
  }
  if (!exists) {
    // CREATE_NEW refuses to replace a file that appeared after the scan.
    HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    const BOOL ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    if (!ok || written != bytes.size()) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
  }
  const auto need = static_cast<DWORD>(target.size() + 1);
  if (required) *required = need;
  if (component) *component = nullptr;
  // The name is copied only when it fits with its terminator, while required always gets the full
  // length.
  if (destination && destinationSize >= need) std::memcpy(destination, target.c_str(), need * sizeof(WCHAR));
  // An identical copy already present still gives its name, but the call returns FALSE with
  // ERROR_FILE_EXISTS.
  if (exists) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"

namespace {
// newdev.dll exports DiInstallDevice from Windows Vista on.
[[maybe_unused]] const bool kExported = [] {
  // Runs during static initialisation; the lambda's result only gives the call a place to run.
  plat::machine::RegisterSystemProc("newdev", "DiInstallDevice", reinterpret_cast<FARPROC>(&DiInstallDevice), 6);
  return true;
}();
}  // namespace
