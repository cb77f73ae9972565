// machine: makes, shows and restarts a machine root in which the installer
// and the printing tools run as separate programs.
//
//   machine init ROOT [--version 6.1] [--arch x86|x64|ia64]
//                [--product workstation|server|dc] [--platform nt|9x]
//                [--lang 0x0409] [--drive D=cdrom:CDFS:LABEL]...
//                [--subnet 127.0.0.0/29] [--agent 127.0.0.2=PORT]...
//   machine show ROOT [profile|spooler|pending|ports|printer-data NAME]
//   machine usb ROOT plug --hwid USBPRINT\ID --port USB001
//   machine usb ROOT unplug --hwid USBPRINT\ID
//   machine reboot ROOT
// Every word is checked before the root is touched.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "common/run_files.h"
#include "common/words.h"
#include "printjob/printer_setup.h"
#include "plat/services.h"
#include "plat/windows.h"
#include "printjob/printer_setup.h"

namespace fs = std::filesystem;

namespace {

// Lists every form the tool takes; Main prints it to stdout when help is asked for, and Usage
// prints it to stderr after a refusal.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: machine init ROOT [--version 6.1] [--arch x86|x64|ia64] [--product workstation|server|dc]\n"
               "                         [--platform nt|9x] [--lang 0x0409] [--drive D=cdrom:CDFS:LABEL]...\n"
               "                         [--subnet 127.0.0.0/29] [--agent 127.0.0.2=PORT]...\n"
               "       machine show ROOT [profile|spooler|pending|ports|printer-data NAME]\n"
               "       machine usb ROOT plug --hwid USBPRINT\\ID --port USB001\n"
               "       machine usb ROOT unplug --hwid USBPRINT\\ID\n"
               "       machine reboot ROOT\n");
}

// A command line that cannot be taken: why, then the usage.
int Usage(const std::string& why) {
  std::fprintf(stderr, "machine: %s\n", why.c_str());
  PrintUsage(stderr);
  // 2 marks a command line that was refused. Init, ShowPrinterData and the root checks in Main
  // return 1 when the root itself fails.
  return 2;
}

// The show sections pass their UTF-16 names and paths through this one call. The hex field in
// ShowPrinterData is quoted by hand instead.
std::string Json(std::u16string_view text) { return plat::JsonQuoted(text); }

// Writes two lowercase digits per byte, high digit first, with no separator: the bytes {0x0A,
// 0xFF} give "0aff", and an empty vector gives "".
std::string Hex(const std::vector<BYTE>& bytes) {
  std::string out;
  char b[3];
  // b holds two digits plus the terminator; %02x of a BYTE never writes more than two digits.
  for (BYTE v : bytes) std::snprintf(b, sizeof b, "%02x", v), out += b;
  return out;
}

// "OPTION takes FORM, not VALUE": a value an option cannot take.
std::string Refused(const std::string& option, const std::string& form, const std::string& value) {
  return option + " takes " + form + ", not " + tools::Printable(value);
}

// True for any byte below 0x20 (tab and newline included) and for 0x7F. Because of the unsigned
// cast, bytes of 0x80 and above are taken as plain text.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// D=TYPE[:FILESYSTEM[:LABEL]]. The profile keeps a drive a line, its fields
// between tabs, so no control character is taken.
bool ParseDrive(std::string_view arg, plat::machine::Drive& d) {
  // The shortest form is "C=x". The first character must be a letter and the second '='. The
  // unsigned cast keeps isalpha defined for bytes above 0x7F. "1=fixed" and "D=" are refused here.
  if (arg.size() < 3 || arg[1] != '=' || !std::isalpha(static_cast<unsigned char>(arg[0])) || HasControl(arg))
    return false;
  // Upper-cased so that "d=cdrom" and "D=cdrom" name the same drive.
  d.letter = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(arg[0])));
  std::vector<std::string_view> parts;  // empty parts kept
  // Splits everything after "D=" at each colon. "D=cdrom:CDFS:LABEL" gives
  // {"cdrom","CDFS","LABEL"}, and "D=fixed::" gives {"fixed","",""}. On the last part, colon is
  // npos, and substr with npos takes the rest of the text.
  for (std::size_t at = 2;;) {
    const std::size_t colon = arg.find(':', at);
    parts.push_back(arg.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  // More than three parts is refused. An empty file system is refused, so "D=fixed:" fails. An
  // empty label is taken, so "D=cdrom:CDFS:" passes with label "".
  if (parts.size() > 3 || (parts.size() > 1 && parts[1].empty())) return false;
  const std::pair<const char*, UINT> types[] = {{"fixed", DRIVE_FIXED}, {"cdrom", DRIVE_CDROM},
                                                {"removable", DRIVE_REMOVABLE}, {"remote", DRIVE_REMOTE}};
  // DRIVE_UNKNOWN doubles as "no match": a type word outside the table, including a differently
  // cased one such as "CDROM", is refused at the next check.
  d.type = DRIVE_UNKNOWN;
  for (const auto& [name, type] : types)
    if (parts[0] == name) d.type = type;
  if (d.type == DRIVE_UNKNOWN) return false;
  // With no file system given, cdrom drives get "CDFS" and every other type gets "NTFS": "D=fixed"
  // gives NTFS.
  d.fileSystem = plat::u16(parts.size() > 1 ? parts[1] : (d.type == DRIVE_CDROM ? "CDFS" : "NTFS"));
  d.label = plat::u16(parts.size() > 2 ? parts[2] : "");
  return true;
}

// Maps the Windows path into the root through HostPath and creates it with all its parents. A
// failure is not reported here.
void MakeFolder(const std::u16string& windowsPath) {
  std::error_code ec;
  fs::create_directories(plat::machine::HostPath(windowsPath), ec);
}

// MAJOR.MINOR, each a whole decimal number.
bool ParseVersion(std::string_view text, plat::machine::OsProfile& os) {
  const std::size_t dot = text.find('.');
  // Major and minor may be any DWORD; no narrower range is checked.
  constexpr DWORD kMost = std::numeric_limits<DWORD>::max();
  DWORD major = 0, minor = 0;
  if (dot == std::string_view::npos || !tools::ParseNumber<DWORD>(text.substr(0, dot), 0, kMost, major) ||
      !tools::ParseNumber<DWORD>(text.substr(dot + 1), 0, kMost, minor))
    return false;
  os.major = major;
  os.minor = minor;
  // Build is derived only from the parsed pair. A major of 5 gives 2600 and a major of 10 gives
  // 19045. Any other major goes by minor: 0 gives 6002, 1 gives 7601, and anything else gives
  // 9200. So "6.1" gives 7601, "6.3" gives 9200 and "7.0" gives 6002.
  os.build = major == 5 ? 2600 : major == 10 ? 19045 : minor == 0 ? 6002 : minor == 1 ? 7601 : 9200;
  return true;
}

// What machine init makes, every option taken and checked before the root is
// touched.
struct InitOptions {
  // Only the fields named by options are set here; the others keep OsProfile's own defaults.
  plat::machine::OsProfile os;
  // Starts with one default Drive. Each --drive is appended after it and never replaces it.
  std::vector<plat::machine::Drive> drives = {plat::machine::Drive{}};
  std::string subnet;  // none when empty
  // Each agent's address is kept as the text before '=', with its parsed port; the parsed address
  // itself is only used to check.
  std::vector<std::pair<std::string, USHORT>> agents;
};

// Why init's options cannot be taken; "" when they can.
std::string ParseInit(const std::vector<std::string>& args, InitOptions& init) {
  plat::machine::OsProfile& os = init.os;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes one value, checked right after the name. An option may repeat: a later
    // --version, --arch, --product, --platform, --lang or --subnet overrides an earlier one, while
    // --drive and --agent accumulate.
    static constexpr std::string_view kOptions[] = {"--version", "--arch",   "--product", "--platform",
                                                    "--lang",    "--subnet", "--agent",   "--drive"};
    // A bare word such as "x86" without its option is refused here as an unknown option, before
    // any value is read.
    if (std::find(std::begin(kOptions), std::end(kOptions), a) == std::end(kOptions))
      return "unknown option " + tools::Printable(a);
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--version") {
      if (!ParseVersion(v, os)) return Refused(a, "MAJOR.MINOR", v);
    } else if (a == "--arch") {
      if (v == "x86") os.nativeArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
      else if (v == "x64") os.nativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
      else if (v == "ia64") os.nativeArchitecture = PROCESSOR_ARCHITECTURE_IA64;
      else return Refused(a, "x86, x64 or ia64", v);
      // The process architecture always follows the native one.
      os.processArchitecture = os.nativeArchitecture;
    } else if (a == "--product") {
      if (v == "workstation") os.productType = VER_NT_WORKSTATION;
      else if (v == "server") os.productType = VER_NT_SERVER;
      else if (v == "dc") os.productType = VER_NT_DOMAIN_CONTROLLER;
      else return Refused(a, "workstation, server or dc", v);
    } else if (a == "--platform") {
      if (v == "nt") os.platformId = VER_PLATFORM_WIN32_NT;
      else if (v == "9x") os.platformId = VER_PLATFORM_WIN32_WINDOWS;
      else return Refused(a, "nt or 9x", v);
    } else if (a == "--lang") {
      // Hexadecimal only, as the profile keeps it: "0409" would read as decimal 409.
      if (!(v.starts_with("0x") || v.starts_with("0X")) ||
          !tools::ParseNumber<LANGID>(std::string_view(v).substr(2), 1, 0xFFFF, os.userLangId, 16))
        return Refused(a, "a language id 0x0001..0xFFFF", v);
    } else if (a == "--subnet") {
      // base and prefix serve only the check. The subnet is kept as text and handed to SetSubnet
      // in Init once the root exists.
      ULONG base = 0;
      int prefix = 0;
      if (!plat::net::ParseSubnet(v, base, prefix)) return Refused(a, "A.B.C.D/N with N of 8..32", v);
      init.subnet = v;
    } else if (a == "--agent") {
      const std::size_t eq = v.find('=');
      ULONG address = 0;
      USHORT port = 0;
      if (eq == std::string::npos || !plat::net::ParseAddress(std::string_view(v).substr(0, eq), address) ||
          !tools::ParseNumber<USHORT>(std::string_view(v).substr(eq + 1), 1, 65535, port))
        return Refused(a, "A.B.C.D=PORT with a port of 1..65535", v);
      init.agents.emplace_back(v.substr(0, eq), port);
    } else if (a == "--drive") {
      plat::machine::Drive d;
      if (!ParseDrive(v, d)) return Refused(a, "D=fixed|cdrom|removable|remote[:FILESYSTEM[:LABEL]]", v);
      init.drives.push_back(d);
    }
  }
  // An empty string means every option was taken.
  return {};
}

int Init(const std::string& root, const InitOptions& init) {
  const plat::machine::OsProfile& os = init.os;
  std::error_code ec;
  // Making .machine/state also makes the root. Failing here returns 1 before any other step runs.
  fs::create_directories(fs::path(root) / ".machine" / "state", ec);
  if (ec) {
    std::fprintf(stderr, "machine: cannot make %s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }
  plat::machine::SetRoot(fs::absolute(root).string());
  plat::machine::TakeStateFailure();  // the profile is written below: one that cannot be read fails that write
  // Reset runs before the profile and drives are set, so those are applied to what Reset leaves.
  plat::machine::Reset();
  plat::machine::SetOsProfile(os);
  plat::machine::SetDrives(init.drives);
  for (const auto& d : init.drives)
    fs::create_directories(fs::path(plat::machine::Root()) / std::string(1, static_cast<char>(d.letter)), ec);
  const bool x64 = os.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  // Only x64 selects "x64". x86 and ia64 both use "W32X86" for the driver and print-processor
  // folders.
  const std::u16string arch = x64 ? u"x64" : u"W32X86";
  for (const std::u16string& folder :
       {u"C:\\WINDOWS\\system32\\spool\\drivers\\" + arch + u"\\3", u"C:\\WINDOWS\\system32\\spool\\prtprocs\\" + arch,
        std::u16string(u"C:\\TEMP"), std::u16string(u"C:\\Program Files"),
        std::u16string(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"),
        std::u16string(u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"),
        std::u16string(u"C:\\WINDOWS\\system32\\spool\\PRINTERS")})
    MakeFolder(folder);
  // Before 6.0 the all-users Start menu lives under "Documents and Settings".
  if (os.major < 6) MakeFolder(u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
  // The profile is saved only after the folders exist. If it cannot be written, init returns 1
  // before the services are booted.
  if (!plat::machine::SaveProfile()) {
    std::fprintf(stderr, "machine: cannot write the profile\n");
    return 1;
  }
  // The spooler service runs from the start (a state that cannot be written is said at the end).
  plat::services::Boot();
  // The same eight local ports are added on every init.
  for (const char16_t* port : {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"FILE:"})
    plat::spooler::AddPort(port);
  // The subnet and the agents were checked with the options: a failure here is the root's.
  bool networkWritten = init.subnet.empty() || plat::net::SetSubnet(init.subnet);
  // Because of &&, once one write fails no later agent is added, and init returns 1.
  for (const auto& [address, port] : init.agents)
    networkWritten = networkWritten && plat::net::AddMachineAgent(address, port);
  if (!networkWritten) {
    std::fprintf(stderr, "machine: cannot write the machine's network\n");
    return 1;
  }
  return 0;
}

// Each port with its monitor and, for Standard TCP/IP ports, its record's fields.
void ShowPorts(std::ostream& out) {
  DWORD needed = 0, count = 0;
  // This sizing call passes no buffer so that needed and count are filled. The second call fills
  // the buffer of that size.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  // At least one byte, so data() is non-null even when no port needs space.
  std::vector<BYTE> buffer(needed ? needed : 1);
  EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count);
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  out << "[";
  for (DWORD i = 0; i < count; ++i) {
    const std::u16string name(plat::view(ports[i].pPortName));
    out << (i ? "," : "") << "{\"name\":" << Json(name) << ",\"monitor\":" << Json(plat::view(ports[i].pMonitorName));
    // There are three cases. A status with a nonzero version prints the TCP/IP record. A status
    // with only a host address prints it as "url". No status prints just the name and monitor.
    if (const auto st = plat::spooler::PortStatusOf(name); st && st->version) {
      out << ",\"hostAddress\":" << Json(st->hostAddress) << ",\"ipAddress\":" << Json(st->ipAddress)
          << ",\"queue\":" << Json(st->queue) << ",\"community\":" << Json(st->community)
          << ",\"version\":" << st->version << ",\"protocol\":" << st->protocol << ",\"portNumber\":" << st->portNumber
          << ",\"doubleSpool\":" << st->doubleSpool << ",\"snmpEnabled\":" << st->snmpEnabled
          << ",\"snmpDevIndex\":" << st->snmpIndex;
    } else if (st && !st->hostAddress.empty()) {
      out << ",\"url\":" << Json(st->hostAddress);
    }
    out << "}";
  }
  out << "]";
}

void ShowProfile(std::ostream& out) {
  const auto os = plat::machine::GetOsProfile();
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // dwOSVersionInfoSize must hold the size of the extended struct before the call, so that fields
  // such as wProductType are filled.
  GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v));
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  out << "{\"dwMajorVersion\":" << v.dwMajorVersion << ",\"dwMinorVersion\":" << v.dwMinorVersion
      << ",\"dwBuildNumber\":" << v.dwBuildNumber << ",\"dwPlatformId\":" << v.dwPlatformId
      << ",\"wProductType\":" << int{v.wProductType} << ",\"wProcessorArchitecture\":" << si.wProcessorArchitecture
      << ",\"LangID\":" << GetUserDefaultLangID() << ",\"drives\":[";
  bool first = true;
  for (const auto& d : plat::machine::Drives()) {
    out << (first ? "" : ",") << "{\"letter\":" << Json(std::u16string(1, d.letter)) << ",\"type\":" << d.type
        << ",\"fileSystem\":" << Json(d.fileSystem) << ",\"label\":" << Json(d.label) << "}";
    first = false;
  }
  out << "]}";
  (void)os;
}

// The sections are written in a fixed order: ports, printProcessors, drivers, heldDrivers,
// printers. Each is a JSON array inside one object.
void ShowSpooler(std::ostream& out) {
  out << "{\"ports\":[";
  const auto ports = plat::spooler::Ports();
  for (std::size_t i = 0; i < ports.size(); ++i) out << (i ? "," : "") << Json(ports[i]);
  out << "],\"printProcessors\":[";
  const auto processors = plat::spooler::PrintProcessors();
  for (std::size_t i = 0; i < processors.size(); ++i) out << (i ? "," : "") << Json(processors[i]);
  out << "],\"drivers\":[";
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 6, nullptr, 0, &needed, &count);
  std::vector<BYTE> drivers(needed ? needed : 1);
  // If the filling call fails, count is set to 0 and "drivers" prints as an empty array.
  if (!EnumPrinterDriversW(nullptr, nullptr, 6, drivers.data(), needed, &needed, &count)) count = 0;
  for (DWORD i = 0; i < count; ++i) {
    const auto& d = reinterpret_cast<const DRIVER_INFO_6W*>(drivers.data())[i];
    out << (i ? "," : "") << "{\"pName\":" << Json(plat::view(d.pName)) << ",\"pEnvironment\":"
        << Json(plat::view(d.pEnvironment)) << ",\"pDriverPath\":" << Json(plat::view(d.pDriverPath))
        << ",\"pDataFile\":" << Json(plat::view(d.pDataFile)) << ",\"pConfigFile\":" << Json(plat::view(d.pConfigFile))
        << ",\"pHelpFile\":" << Json(plat::view(d.pHelpFile)) << ",\"pDependentFiles\":[";
    bool first = true;
    // pDependentFiles is a run of NUL-terminated strings that ends with an empty one. Each step
    // skips one string and its terminator: "a.dll\0b.dll\0\0" prints ["a.dll","b.dll"], and a null
    // pointer prints [].
    for (LPCWSTR f = d.pDependentFiles; f && *f; f += plat::view(f).size() + 1, first = false)
      out << (first ? "" : ",") << Json(plat::view(f));
    out << "],\"pDefaultDataType\":" << Json(plat::view(d.pDefaultDataType)) << ",\"pszMfgName\":"
        << Json(plat::view(d.pszMfgName)) << ",\"pszOEMUrl\":" << Json(plat::view(d.pszOEMUrl))
        << ",\"pszHardwareID\":" << Json(plat::view(d.pszHardwareID)) << ",\"pszProvider\":"
        << Json(plat::view(d.pszProvider)) << "}";
  }
  out << "],\"heldDrivers\":[";
  const auto held = plat::spooler::HeldDrivers();
  for (std::size_t i = 0; i < held.size(); ++i) out << (i ? "," : "") << Json(held[i]);
  out << "],\"printers\":[";
  // needed and count still hold the driver figures, and this sizing call sets them again for
  // printers.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> printers(needed ? needed : 1);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, printers.data(), needed, &needed, &count)) count = 0;
  for (DWORD i = 0; i < count; ++i) {
    const auto& p = reinterpret_cast<const PRINTER_INFO_2W*>(printers.data())[i];
    out << (i ? "," : "") << "{\"pPrinterName\":" << Json(plat::view(p.pPrinterName)) << ",\"pPortName\":"
        << Json(plat::view(p.pPortName)) << ",\"pDriverName\":" << Json(plat::view(p.pDriverName))
        << ",\"pPrintProcessor\":" << Json(plat::view(p.pPrintProcessor)) << ",\"pDatatype\":"
        << Json(plat::view(p.pDatatype)) << ",\"Attributes\":" << p.Attributes << ",\"Priority\":" << p.Priority
        << ",\"pDevMode\":" << (p.pDevMode ? "true" : "false") << "}";
  }
  out << "]}";
}

void ShowPending(std::ostream& out) {
  out << "[";
  bool first = true;
  for (const auto& op : plat::files::PendingOperations()) {
    out << (first ? "" : ",") << "{\"from\":" << Json(op.from) << ",\"to\":" << Json(op.to) << "}";
    first = false;
  }
  out << "]";
}

int ShowPrinterData(std::ostream& out, const std::string& printer) {
  HANDLE h = nullptr;
  const std::u16string name = plat::u16(printer);
  // A missing printer writes nothing to out and returns 1. Main still ends the line.
  if (!OpenPrinterW(name.c_str(), &h, nullptr)) {
    std::fprintf(stderr, "machine: no printer %s\n", printer.c_str());
    return 1;
  }
  out << "{";
  for (DWORD i = 0;; ++i) {
    WCHAR value[512];
    BYTE data[1];
    DWORD nameNeeded = 0, dataNeeded = 0, type = 0;
    // The first call passes a zero-sized data buffer to learn dataNeeded. The value name must fit
    // in 512 WCHARs, given to the call in bytes.
    DWORD rc = EnumPrinterDataW(h, i, value, sizeof value, &nameNeeded, &type, data, 0, &dataNeeded);
    // Running out of entries is the only normal end of the loop.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    std::vector<BYTE> bytes(dataNeeded ? dataNeeded : 1);
    rc = EnumPrinterDataW(h, i, value, sizeof value, &nameNeeded, &type, bytes.data(), dataNeeded, &dataNeeded);
    // Any other failure ends the listing early. The printer is still closed and 0 is returned.
    if (rc != ERROR_SUCCESS) break;
    // Trimmed to the size the second call reports, so Hex prints only the bytes returned.
    bytes.resize(dataNeeded);
    // Entries follow each other from index 0, so the comma test on i gives valid JSON. Each name
    // maps to its registry type and hex data.
    out << (i ? "," : "") << Json(plat::view(value)) << ":{\"type\":" << type << ",\"hex\":\"" << Hex(bytes) << "\"}";
  }
  out << "}";
  ClosePrinter(h);
  return 0;
}

// A command line taken whole, before the root is looked at.
struct Request {
  std::string command, root;
  // Filled only by init; the other commands leave it default.
  InitOptions init;
  bool plug = false;       // usb: plug, else unplug
  std::string hwid, port;  // usb
  std::string section;     // show: "" for every section
  std::string printer;     // show printer-data
};

// Why usb's words cannot be taken; "" when they can.
std::string ParseUsb(const std::vector<std::string>& rest, Request& r) {
  if (rest.empty() || (rest[0] != "plug" && rest[0] != "unplug"))
    return "usb takes plug or unplug" + (rest.empty() ? std::string() : ", not " + tools::Printable(rest[0]));
  r.plug = rest[0] == "plug";
  // After plug or unplug, the words are read as option and value pairs. A repeated option keeps
  // its last value.
  for (std::size_t i = 1; i < rest.size(); i += 2) {
    const std::string& a = rest[i];
    // Checked before the unknown-option test, so unplug with --port gets this message rather than
    // a generic one.
    if (a == "--port" && !r.plug) return "usb unplug takes only --hwid, not --port";
    if (a != "--hwid" && a != "--port") return "unknown option " + tools::Printable(a);
    if (i + 1 >= rest.size()) return a + " needs a value";
    const std::string& v = rest[i + 1];
    if (a == "--hwid" && !plat::devices::IsUsbHardwareId(plat::u16(v))) return Refused(a, "USBPRINT\\ID", v);
    if (a == "--port" && !plat::devices::IsUsbPort(plat::u16(v))) return Refused(a, "USB and a number (USB001)", v);
    (a == "--hwid" ? r.hwid : r.port) = v;
  }
  // --hwid is required for both forms; --port only for plug.
  if (r.hwid.empty()) return "usb " + rest[0] + " needs --hwid USBPRINT\\ID";
  if (r.plug && r.port.empty()) return "usb plug needs --port USB001";
  return {};
}

// Why show's words cannot be taken; "" when they can.
std::string ParseShow(const std::vector<std::string>& rest, Request& r) {
  // No words leaves section empty, which Main prints as the combined view.
  if (rest.empty()) return {};
  static constexpr std::string_view kSections[] = {"profile", "spooler", "pending", "ports", "printer-data"};
  r.section = rest[0];
  if (std::find(std::begin(kSections), std::end(kSections), r.section) == std::end(kSections))
    return "show takes profile, spooler, pending, ports or printer-data NAME, not " + tools::Printable(r.section);
  // Every section except printer-data takes no further word.
  if (r.section != "printer-data")
    return rest.size() > 1 ? "show takes one section, not also " + tools::Printable(rest[1]) : std::string();
  // An empty NAME is refused the same way as a missing one.
  if (rest.size() < 2 || rest[1].empty()) return "printer-data takes the printer's NAME";
  if (rest.size() > 2) return "printer-data takes one NAME, not also " + tools::Printable(rest[2]);
  r.printer = rest[1];
  return {};
}

// Why the words after the root cannot be taken; "" when they can.
std::string ParseRest(const std::vector<std::string>& rest, Request& r) {
  if (r.command == "init") return ParseInit(rest, r.init);
  if (r.command == "usb") return ParseUsb(rest, r);
  if (r.command == "show") return ParseShow(rest, r);
  // reboot takes nothing after the root.
  if (rest.empty()) return {};
  return r.command + " takes only the machine root, not also " + tools::Printable(rest[0]);
}

int Main(int argc, char** argv) {
  if (tools::AsksForHelp(argc, argv)) {
    PrintUsage(stdout);
    return 0;
  }
  // The command is checked before the root, so an unknown command is refused whatever follows.
  static constexpr std::string_view kCommands[] = {"init", "show", "usb", "reboot"};
  if (argc < 2) return Usage("no command");
  Request r;
  r.command = argv[1];
  if (std::find(std::begin(kCommands), std::end(kCommands), r.command) == std::end(kCommands))
    return Usage("unknown command " + tools::Printable(r.command));
  const std::string& command = r.command;
  // An empty root argument is refused just like a missing one.
  if (argc < 3 || argv[2][0] == '\0') return Usage(command + " takes the machine root: machine " + command + " ROOT");
  r.root = argv[2];
  const std::string& root = r.root;
  // The root comes first; an option there would be taken for a root's name.
  if (root.starts_with("-"))
    return Usage(command + " takes the machine root first: machine " + command + " ROOT, not the option " + root);
  // Every word is taken before the root is looked at: a refused command line
  // leaves it as it was.
  if (const std::string why = ParseRest(std::vector<std::string>(argv + 3, argv + argc), r); !why.empty())
    return Usage(why);
  // What the command prints goes nowhere in the root's state.
  if (const std::string why = tools::CheckRunFiles({}, {}, {}, printjob::KeptOfRoot(root)); !why.empty()) {
    std::fprintf(stderr, "machine: %s\n", why.c_str());
    return 2;
  }
  // init is the only command that runs on a root without a profile; it makes one.
  if (command == "init") return Init(root, r.init);
  // Every other command needs the profile file that init writes.
  if (!fs::exists(fs::path(root) / ".machine" / "state" / "profile")) {
    std::fprintf(stderr, "machine: %s is not a machine root (run machine init)\n", root.c_str());
    return 1;
  }
  // A root whose profile cannot be read fails before anything is done on it.
  if (const std::string why = printjob::SetUpMachine(fs::absolute(root)); !why.empty()) {
    std::fprintf(stderr, "machine: %s\n", why.c_str());
    return 1;
  }
  if (command == "usb") {
    // plug takes the hardware id and the port, and unplug takes only the id. Failure prints the id
    // and returns 1.
    const bool ok = r.plug ? plat::devices::Plug(plat::u16(r.hwid), plat::u16(r.port))
                           : plat::devices::Unplug(plat::u16(r.hwid));
    if (!ok) std::fprintf(stderr, "machine: cannot %s %s\n", r.plug ? "plug" : "unplug", r.hwid.c_str());
    return ok ? 0 : 1;
  }
  if (command == "reboot") {
    plat::setup::Reboot();
    return 0;
  }
  const std::string& section = r.section;
  // printer-data ends its output with a newline even when the printer is missing, and returns that
  // call's code.
  if (section == "printer-data") {
    const int rc = ShowPrinterData(std::cout, r.printer);
    std::cout << "\n";
    return rc;
  }
  if (section == "profile") ShowProfile(std::cout);
  else if (section == "spooler") ShowSpooler(std::cout);
  else if (section == "pending") ShowPending(std::cout);
  else if (section == "ports") ShowPorts(std::cout);
  else if (section.empty()) {
    std::cout << "{\"profile\":";
    ShowProfile(std::cout);
    std::cout << ",\"spooler\":";
    ShowSpooler(std::cout);
    std::cout << ",\"pending\":";
    ShowPending(std::cout);
    std::cout << "}";
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Main runs first, as an argument, inside the lambda, and its exit code is passed with the
  // tool's name to WithStateChecked. RunToolMain runs that lambda.
  return tools::RunToolMain("machine", 1, [&] { return printjob::WithStateChecked("machine", 1, Main(argc, argv)); });
}
