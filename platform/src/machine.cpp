/*
 * Emulates the Windows machine that hosted programs see: its drives, Windows and temp folders,
 * user name, code pages, OS version and clock. These are served both through Win32-style entry
 * points and through the plat::machine functions that tests and tools use to set them. All of it
 * lives in one process-wide Machine reached through M(), built on first use, whose mutex guards
 * its fields; most Win32 functions copy what they need under that lock and fill caller buffers
 * after releasing it. Each drive letter maps to the host folder ROOT/<letter>, HostPath and
 * WindowsPath translate between the two spellings, and a persistent root keeps the settings as
 * sorted tab-separated text through plat::state. The clock counts host time that runs unless
 * frozen, plus time added by Sleep, Advance and read steps, and gives wall time relative to the
 * last time set.
 */
#include "plat/machine.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "machine_state.h"
#include "plat/codepage.h"
#include "plat/strings.h"

namespace fs = std::filesystem;
using plat::machine::Drive;
using plat::machine::OsProfile;

namespace {
using Steady = std::chrono::steady_clock;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Shifts the year to start in March so the leap day falls last, then counts whole 400-year eras
  // of 146097 days plus the day within the era. Traced for the epoch day: y becomes 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Splits ms into whole days and ms of the day with floor rounding, then runs the inverse of
// DaysFromCivil over a March-based year. For ms = -1, days becomes -1 and rest 86399999, which is
// 23:59:59.999 on the day before the epoch.
SYSTEMTIME FromEpochMs(std::int64_t ms) {
  std::int64_t days = ms / 86400000;
  std::int64_t rest = ms % 86400000;
  if (rest < 0) rest += 86400000, --days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  // days % 7 lies in -6..6, so adding 11 keeps the operand non-negative; days = -1 gives (-1 + 11)
  // % 7 = 3, the day before a Thursday.
  t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  t.wHour = static_cast<WORD>(rest / 3600000);
  t.wMinute = static_cast<WORD>(rest / 60000 % 60);
  t.wSecond = static_cast<WORD>(rest / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(rest % 1000);
  return t;
}

// Inverse of FromEpochMs for fields in range; fields are not checked, so a day past the month's
// end rolls into the next month, which ParseLocalTime uses to detect such days.
std::int64_t ToEpochMs(const SYSTEMTIME& t) {
  return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400000 + t.wHour * 3600000LL + t.wMinute * 60000LL +
         t.wSecond * 1000LL + t.wMilliseconds;
}

// The machine clock: host time that runs unless frozen, plus what Sleep and
// Advance added. Wall time is counted from the last time set.
struct Clock {
  std::int64_t accumulatedMs = 0;  // host time run while not frozen, before runningSince
  // Start of the current running stretch; read only while not frozen, and restarted by FreezeClock
  // when the clock thaws so the frozen span is not counted.
  Steady::time_point runningSince = Steady::now();
  bool frozen = false;
  // Time added on top of host run time by Sleep's shortfall, Advance and read steps; it counts
  // whether or not the clock is frozen.
  std::int64_t advancedMs = 0;
  std::int64_t wallBaseMs = 0;   // UTC at virtualAtSet
  // Virtual ms at the moment wall time was last set; UtcMs measures wall time from this point.
  std::int64_t virtualAtSet = 0;
  int utcOffsetMinutes = 0;
  // Factor applied to Sleep's real wait; 0 makes Sleep only yield, while the virtual clock still
  // moves by the full amount.
  double sleepScale = 1.0;
  std::int64_t readStepMs = 0;  // added after every time-of-day read

  // Frozen, the total stays at what was folded into accumulatedMs; running, the stretch since
  // runningSince is added to it.
  std::int64_t HostRunMs() const {
    if (frozen) return accumulatedMs;
    return accumulatedMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - runningSince).count();
  }
  std::int64_t VirtualMs() const { return HostRunMs() + advancedMs; }
  // Wall time set to T while VirtualMs was 5000 reads T + 2500 once VirtualMs reaches 7500.
  std::int64_t UtcMs() const { return wallBaseMs + (VirtualMs() - virtualAtSet); }
};

// tm_gmtoff is seconds east of UTC at this moment, so daylight saving in force now is included and
// later changes are not followed.
int HostUtcOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

std::int64_t HostUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whole emulated machine; after construction every read or write of its fields is meant to go
// through lock.
struct Machine {
  std::mutex lock;
  std::string root;
  std::string defaultRoot;  // made for this process; "" with PLAT_ROOT
  pid_t rootOwner = 0;      // the process that made it
  std::vector<Drive> drives;
  std::u16string windowsDir;
  std::u16string tempPath;
  std::u16string userName;
  UINT ansiCodePage = 1252;
  UINT oemCodePage = 437;
  OsProfile os;
  Clock clock;

  // Restores built-in values and a fresh clock at host time; root, defaultRoot and rootOwner are
  // untouched, so Reset keeps the current root.
  void Defaults() {
    drives = {Drive{}};
    windowsDir = u"C:\\WINDOWS";
    tempPath = u"C:\\TEMP\\";
    userName = u"user";
    ansiCodePage = 1252;
    oemCodePage = 437;
    os = OsProfile{};
    clock = Clock{};
    clock.wallBaseMs = HostUtcMs();
    clock.utcOffsetMinutes = HostUtcOffsetMinutes();
    // A process started by a test can be told to wait less than it says.
    if (const char* scale = std::getenv("PLAT_SLEEP_SCALE"); scale && *scale) {
      // atof yields 0 for text it cannot read, so such a value stops real waits; negative values
      // are clamped to 0.
      const double value = std::atof(scale);
      clock.sleepScale = value < 0 ? 0 : value;
    }
    // ... and where its clock starts, so that a run can begin just before a
    // minute, an hour or a day turns.
    // A time it cannot read ends the program: running on the host's time
    // instead would give jobs a time nobody asked for.
    if (const char* at = std::getenv("PLAT_LOCAL_TIME"); at && *at) {
      const auto local = plat::machine::ParseLocalTime(at);
      if (!local) {
        std::fprintf(stderr, "PLAT_LOCAL_TIME \"%s\" is not a time YYYY-MM-DD HH:MM:SS[.mmm]\n", at);
        std::_Exit(2);
      }
      // The parsed local time is turned into UTC with the host offset: with +120 minutes, a local
      // 12:00 becomes a wall base of 10:00 UTC, and GetLocalTime adds the 120 minutes back.
      clock.wallBaseMs = ToEpochMs(*local) - clock.utcOffsetMinutes * 60000LL;
    }
  }
};

void RemoveDefaultRoot();

// A program started from a drive folder of a machine root ("ROOT/D/setup.exe")
// belongs to that machine: the first ancestor holding ".machine" whose child
// on the way is a drive letter.
std::string RootAboveProgram() {
  // Reads the running executable's path through procfs; when that fails no ancestor is searched.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Walks up pairs of folder and parent until the filesystem root, where parent equals child. For
  // /x/R/D/setup.exe the first pair is D under /x/R, so /x/R is returned when /x/R/.machine is a
  // folder.
  for (fs::path child = exe.parent_path(), up = child.parent_path(); child != up; child = up, up = up.parent_path()) {
    const std::string name = child.filename().string();
    const bool letter = name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]));
    if (letter && fs::is_directory(up / ".machine", ec)) return up.string();
  }
  return {};
}

// Default roots of processes that ended without their exit handlers (killed,
// or children that leave with _exit) are removed by the next process.
void RemoveStaleRoots(const fs::path& tmp) {
  std::error_code ec;
  // Only entries named plat-machine- followed by 1 to 9 digits are considered; an error while
  // listing ends the scan quietly.
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view prefix = "plat-machine-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // At most 9 digits keeps stol within range.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // kill with signal 0 only probes: ESRCH means no such process, while EPERM means one exists
    // under another user, so its folder is kept. A pid reused by an unrelated process also keeps
    // the folder.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}


// ---- the profile of a persistent machine root: ROOT/.machine/state/profile ----
const char* const kDriveTypes[] = {"unknown", "none", "removable", "fixed", "remote", "cdrom", "ramdisk"};

// Serialises the persisted part of the machine as key, tab, value lines; the OEM code page and the
// clock are not included.
std::string ProfileText(const Machine& m) {
  std::vector<std::string> lines;
  auto add = [&](const std::string& key, const std::string& value) { lines.push_back(key + "\t" + value); };
  const OsProfile& os = m.os;
  add("version", std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.build));
  add("platform", os.platformId == VER_PLATFORM_WIN32_WINDOWS ? "9x" : "nt");
  add("product", os.productType == VER_NT_SERVER ? "server" : os.productType == VER_NT_DOMAIN_CONTROLLER ? "dc" : "workstation");
  add("arch", os.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "x64"
              : os.nativeArchitecture == PROCESSOR_ARCHITECTURE_IA64 ? "ia64" : "x86");
  char lang[8];
  // Four upper-case hex digits after 0x, the form the lang branch of ApplyProfileText parses back.
  std::snprintf(lang, sizeof lang, "0x%04X", os.userLangId);
  add("lang", lang);
  add("service-pack", plat::utf8(os.servicePack));
  add("windows", plat::utf8(m.windowsDir));
  add("temp", plat::utf8(m.tempPath));
  add("user", plat::utf8(m.userName));
  add("ansi-code-page", std::to_string(m.ansiCodePage));
  for (const auto& d : m.drives) {
    // A drive line has six tab-separated fields: key, letter, type name, file system, label and
    // decimal serial; a type of 7 or more is written as unknown.
    std::string letter(1, static_cast<char>(d.letter));
    add("drive", letter + "\t" + kDriveTypes[d.type < 7 ? d.type : 0] + "\t" + plat::utf8(d.fileSystem) + "\t" +
                     plat::utf8(d.label) + "\t" + std::to_string(d.serial));
  }
  // Sorting makes the text independent of insertion order, so equal machines give equal text;
  // drive lines share their key and tab, so they end up ordered by letter.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Takes up the profile's text; false, with the machine as it was, for a
// malformed line.
bool ApplyProfileText(Machine& m, const std::string& text) {
  // Taken into these first: a malformed line leaves the machine as it was.
  struct {
    OsProfile os;
    std::u16string windowsDir, tempPath, userName;
    UINT ansiCodePage;
    std::vector<Drive> drives;
  } taken{m.os, m.windowsDir, m.tempPath, m.userName, m.ansiCodePage, m.drives};
  // Drive lines gather here; the stored list is replaced only when at least one drive line
  // appears, so a profile without drives keeps the current ones.
  std::vector<Drive> drives;
  std::size_t start = 0;
  // strtoull accepts a leading sign or spaces and wraps negatives, so those are rejected by hand,
  // along with empty text, trailing characters and ERANGE overflow.
  auto number = [](const std::string& v, int base, unsigned long long& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(v.c_str(), &end, base);
    return errno == 0 && *end == '\0' && v[0] != '-' && v[0] != '+' && v[0] != ' ';
  };
  // Empty text parses as success with nothing changed. Each line is split on tabs up to its
  // newline: drive, C, fixed, NTFS, SYS, 7 separated by tabs gives six fields, while an empty line
  // gives one field and fails.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // every line ends
    std::vector<std::string> f;
    for (std::size_t a = start; a <= end;) {
      std::size_t b = text.find('\t', a);
      if (b == std::string::npos || b > end) b = end;
      f.push_back(text.substr(a, b - a));
      a = b + 1;
    }
    start = end + 1;
    if (f.size() < 2) return false;
    const std::string& key = f[0];
    const std::string& v = f[1];
    const bool drive = key == "drive";
    // Every key but drive takes exactly one value, so no value can contain a tab.
    if (f.size() != (drive ? 6u : 2u)) return false;
    OsProfile& os = taken.os;
    unsigned long long n = 0;
    if (key == "version") {
      unsigned major = 0, minor = 0, build = 0;
      char rest = 0;
      // The trailing %c makes extra text count: 5.1.2600 converts 3 items and passes, 5.1.2600x
      // converts 4 and fails, and a missing part converts fewer.
      if (std::sscanf(v.c_str(), "%u.%u.%u%c", &major, &minor, &build, &rest) != 3) return false;
      os.major = major;
      os.minor = minor;
      os.build = build;
    } else if (key == "platform") {
      if (v != "9x" && v != "nt") return false;
      os.platformId = v == "9x" ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
    } else if (key == "product") {
      if (v != "server" && v != "dc" && v != "workstation") return false;
      os.productType = v == "server" ? VER_NT_SERVER : v == "dc" ? VER_NT_DOMAIN_CONTROLLER : VER_NT_WORKSTATION;
    } else if (key == "arch") {
      if (v != "x64" && v != "ia64" && v != "x86") return false;
      os.nativeArchitecture = v == "x64" ? PROCESSOR_ARCHITECTURE_AMD64
                              : v == "ia64" ? PROCESSOR_ARCHITECTURE_IA64 : PROCESSOR_ARCHITECTURE_INTEL;
      // The profile keeps one architecture, so the process architecture is set equal to the native
      // one.
      os.processArchitecture = os.nativeArchitecture;
    } else if (key == "lang") {
      if (!v.starts_with("0x") || !number(v.substr(2), 16, n) || n > 0xFFFF) return false;
      os.userLangId = static_cast<WORD>(n);
    } else if (key == "service-pack") {
      // Free-text values are taken as given, empty included.
      os.servicePack = plat::u16(v);
    } else if (key == "windows") {
      taken.windowsDir = plat::u16(v);
    } else if (key == "temp") {
      taken.tempPath = plat::u16(v);
    } else if (key == "user") {
      taken.userName = plat::u16(v);
    } else if (key == "ansi-code-page") {
      if (!number(v, 10, n) || n > 0xFFFFFFFFull) return false;
      taken.ansiCodePage = static_cast<UINT>(n);
    } else if (drive) {
      Drive d;
      if (v.size() != 1 || !std::isalpha(static_cast<unsigned char>(v[0])) || !number(f[5], 10, n) || n > 0xFFFFFFFFull)
        return false;
      d.letter = static_cast<char16_t>(v[0]);
      d.type = 7;
      // The type is the index of its name in kDriveTypes; an unknown name leaves 7 and fails.
      for (UINT t = 0; t < 7; ++t)
        if (f[2] == kDriveTypes[t]) d.type = t;
      if (d.type == 7) return false;
      d.fileSystem = plat::u16(f[3]);
      d.label = plat::u16(f[4]);
      d.serial = static_cast<DWORD>(n);
      drives.push_back(d);
    } else {
      return false;
    }
  }
  if (!drives.empty()) {
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    taken.drives = drives;
  }
  // The machine changes only here, once every line has parsed.
  m.os = taken.os;
  m.windowsDir = taken.windowsDir;
  m.tempPath = taken.tempPath;
  m.userName = taken.userName;
  m.ansiCodePage = taken.ansiCodePage;
  m.drives = taken.drives;
  return true;
}

// The profile's text of the persistent root at `root`, "" when it has none;
// false when it cannot be read (the failure is kept).
bool ReadProfileOf(const std::string& root, std::string& text) {
  return plat::state::ReadIn(root + "/.machine/state", "profile", text);
}

// Built once on first use; a function-local static is initialised once even with concurrent
// callers. It is never deleted, so RemoveDefaultRoot can still reach it from its exit handler.
Machine& M() {
  static Machine* m = [] {
    auto* machine = new Machine;
    machine->Defaults();
    // Root choice: PLAT_ROOT first, then a machine root above the executable, else a fresh
    // per-process folder under the temp directory named by the pid.
    if (const char* env = std::getenv("PLAT_ROOT"); env && *env) {
      machine->root = env;
    } else if (std::string found = RootAboveProgram(); !found.empty()) {
      machine->root = found;
    } else {
      std::error_code ec;
      fs::path tmp = fs::temp_directory_path(ec);
      if (ec) tmp = "/tmp";
      RemoveStaleRoots(tmp);
      machine->root = (tmp / ("plat-machine-" + std::to_string(getpid()))).string();
      machine->defaultRoot = machine->root;
      machine->rootOwner = getpid();
      // The exit handler is registered only for a root this process made; PLAT_ROOT and found
      // roots are left in place.
      std::atexit(RemoveDefaultRoot);
    }
    // A missing profile reads as empty and changes nothing; an unreadable one returns false and is
    // not reported as malformed, its failure staying for TakeStateFailure.
    if (std::string text; ReadProfileOf(machine->root, text) && !ApplyProfileText(*machine, text))
      plat::state::Malformed("profile", machine->root + "/.machine/state");
    // A program started by a test may run its waits faster.
    if (const char* env = std::getenv("PLAT_SLEEP_SCALE"); env && *env)
      machine->clock.sleepScale = std::max(0.0, std::atof(env));
    return machine;
  }();
  return *m;
}

// The default root belongs to this process alone; it goes when the process
// ends so that test runs leave nothing behind.
void RemoveDefaultRoot() {
  // Registered only while M() builds the machine, so M() here returns the existing object.
  Machine& m = M();
  if (m.defaultRoot.empty() || m.rootOwner != getpid()) return;  // a forked child leaves it alone
  std::error_code ec;
  fs::remove_all(m.defaultRoot, ec);
}

// ASCII only; any other character comes back unchanged.
char16_t UpperLetter(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Linear search; the query letter is raised to upper case before being compared with the stored
// letters.
const Drive* FindDrive(const Machine& m, char16_t letter) {
  letter = UpperLetter(letter);
  for (const auto& d : m.drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// The drive letter of a root such as "E:\", "E:/" or "E:"; 0 when it is not one.
char16_t RootLetter(LPCWSTR root, bool needSeparator) {
  // root[2] is read only after root[1] was a colon, so a shorter string stops at its terminator
  // first. needSeparator decides whether bare E: counts: GetDriveTypeW passes false and accepts
  // it, GetVolumeInformationW passes true and rejects it. Anything after the separator, as in
  // E:\x, gives 0.
  if (!root || !IsLetter(root[0]) || root[1] != u':') return 0;
  if (root[2] == 0) return needSeparator ? 0 : UpperLetter(root[0]);
  if ((root[2] == u'\\' || root[2] == u'/') && root[3] == 0) return UpperLetter(root[0]);
  return 0;
}

// Windows-style result of the folder queries: the length without the
// terminator, or the size needed with it when the buffer is too small.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size) {
  // With text C:\WINDOWS (10 characters), size 10 returns 11 and writes nothing, while size 11
  // writes it with its terminator and returns 10.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

bool CopyField(std::u16string_view text, LPWSTR buffer, DWORD size) {
  // A null buffer means the caller did not ask for this field, which counts as success; a short
  // buffer fails without writing.
  if (!buffer) return true;
  if (size < text.size() + 1) return false;
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return true;
}

void FillSystemInfo(LPSYSTEM_INFO info, WORD architecture) {
  if (!info) return;
  // Fields not set below stay zero.
  std::memset(info, 0, sizeof *info);
  const OsProfile os = plat::machine::GetOsProfile();
  const bool is64 = architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64;
  info->wProcessorArchitecture = architecture;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x10000));
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(is64 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull));
  info->dwNumberOfProcessors = os.processors;
  // One bit per processor: 4 processors give 0xF; from 32 up the mask stops at 32 bits, which also
  // keeps the shift in range; 0 processors give 0.
  info->dwActiveProcessorMask = os.processors >= 32 ? 0xFFFFFFFFu : ((DWORD_PTR{1} << os.processors) - 1);
  info->dwProcessorType = architecture == PROCESSOR_ARCHITECTURE_AMD64 ? 8664 : architecture == PROCESSOR_ARCHITECTURE_IA64 ? 2200 : 586;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

// The folder of a Windows path on the host, created with its parents.
void EnsureFolder(std::u16string_view windowsPath) {
  std::string host;
  // Paths HostPath refuses, such as those on a drive the machine lacks, are skipped silently, as
  // are creation errors.
  if (!plat::machine::HostPath(windowsPath, host)) return;
  std::error_code ec;
  fs::create_directories(host, ec);
}
}  // namespace

extern "C" {
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) {
  std::u16string list;
  for (const auto& d : plat::machine::Drives()) {
    list += d.letter;
    list += u":\\";
    list += u'\0';
  }
  const DWORD needed = static_cast<DWORD>(list.size() + 1);
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
  buffer[list.size()] = 0;
  return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeW(LPCWSTR root) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  // A null root means the drive holding the Windows folder.
  const char16_t letter = root ? RootLetter(root, false) : (m.windowsDir.empty() ? 0 : UpperLetter(m.windowsDir[0]));
  if (!letter) return DRIVE_NO_ROOT_DIR;
  const Drive* d = FindDrive(m, letter);
  return d ? d->type : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize) {
  Drive drive;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    // The separator is required here, so E: alone is an invalid name.
    const char16_t letter = root ? RootLetter(root, true) : (m.windowsDir.empty() ? 0 : UpperLetter(m.windowsDir[0]));
    if (!letter) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    const Drive* d = FindDrive(m, letter);
    if (!d) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    // The drive is copied so the caller's buffers are filled after the lock is released.
    drive = *d;
  }
  if (!CopyField(drive.label, volumeName, volumeNameSize) ||
      !CopyField(drive.fileSystem, fileSystemName, fileSystemNameSize)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (serial) *serial = drive.serial;
  if (maxComponentLength) *maxComponentLength = 255;
  // Case-preserved and Unicode names on every file system; NTFS adds more.
  if (fileSystemFlags) *fileSystemFlags = drive.fileSystem == u"NTFS" ? 0x000700FFu : 0x00000006u;
  return TRUE;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  std::u16string dir;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    dir = m.windowsDir;
  }
  // Called outside the lock: EnsureFolder goes through HostPath, which takes the same
  // non-recursive mutex.
  EnsureFolder(dir);
  return CopyOut(dir, buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string dir;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    dir = m.tempPath;
  }
  EnsureFolder(dir);
  return CopyOut(dir, buffer, size);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    name = m.userName;
  }
  // Unlike CopyOut, *size counts the terminator on success and on failure alike.
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  // Both the basic and the extended structure are accepted; the extended fields are filled only
  // when that size was declared.
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const OsProfile os = plat::machine::GetOsProfile();
  if (os.versionQueryFails) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  info->dwMajorVersion = os.major;
  info->dwMinorVersion = os.minor;
  info->dwBuildNumber = os.build;
  info->dwPlatformId = os.platformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // szCSDVersion holds 128 characters; copying at most 127 onto the zeroed array keeps a
  // terminator.
  const std::size_t n = std::min<std::size_t>(os.servicePack.size(), 127);
  std::memcpy(info->szCSDVersion, os.servicePack.data(), n * sizeof(WCHAR));
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = os.servicePackMajor;
    ex->wServicePackMinor = os.servicePackMinor;
    ex->wSuiteMask = os.suiteMask;
    ex->wProductType = os.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  // The wide query does the work, so its profile checks and errors apply here too; the service
  // pack text is then converted with the ANSI code page.
  if (!GetVersionExW(&wide)) return FALSE;
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  const std::string sp = plat::ToNarrow(CP_ACP, plat::view(wide.szCSDVersion));
  std::memcpy(info->szCSDVersion, sp.data(), std::min<std::size_t>(sp.size(), 127));
  return TRUE;
}

// Each of the low 8 type bits owns a 3-bit slot at bit * 3, which is cleared and given the
// condition's low 3 bits. Type bit 1 with condition 3 puts 3 at bits 3 to 5, adding 0x18.
DWORDLONG VerSetConditionMask(DWORDLONG conditionMask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit) {
    if (!(typeMask & (1u << bit))) continue;
    const int shift = bit * 3;
    conditionMask &= ~(DWORDLONG{7} << shift);
    conditionMask |= DWORDLONG{static_cast<BYTE>(condition & 7)} << shift;
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  // A zero type or condition mask is rejected outright.
  if (!info || !typeMask || !conditionMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const OsProfile os = plat::machine::GetOsProfile();
  if (os.verifyVersionError) {
    SetLastError(os.verifyVersionError);
    return FALSE;
  }
  // Index of the lowest set bit of a one-bit type value, used to read that bit's 3-bit slot; bit
  // must not be 0.
  auto conditionOf = [&](DWORD bit) {
    int index = 0;
    while (!(bit & 1u)) bit >>= 1, ++index;
    return static_cast<BYTE>((conditionMask >> (index * 3)) & 7);
  };
  auto meets = [](std::int64_t have, std::int64_t want, BYTE condition) {
    switch (condition) {
      case VER_EQUAL: return have == want;
      case VER_GREATER: return have > want;
      case VER_GREATER_EQUAL: return have >= want;
      case VER_LESS: return have < want;
      case VER_LESS_EQUAL: return have <= want;
      default: return false;
    }
  };
  // Major, minor and service pack form one number compared with the
  // condition of the most significant field asked.
  constexpr DWORD kVersionFields = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
  bool ok = true;
  if (typeMask & kVersionFields) {
    std::int64_t have = 0, want = 0;
    BYTE condition = 0;
    const struct { DWORD bit; std::int64_t have, want; } parts[] = {
        {VER_MAJORVERSION, os.major, info->dwMajorVersion},
        {VER_MINORVERSION, os.minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, os.servicePackMajor, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, os.servicePackMinor, info->wServicePackMinor}};
    for (const auto& part : parts) {
      // Fields build a base-65536 number, major highest, and fields not asked add 0 on both sides.
      // Asking major and minor at least 5.1 on a 5.2 machine compares 5*65536^3 + 2*65536^2 with
      // 5*65536^3 + 1*65536^2 and passes.
      have = have * 65536 + ((typeMask & part.bit) ? part.have : 0);
      want = want * 65536 + ((typeMask & part.bit) ? part.want : 0);
      // The condition comes from the first asked field in the order major, minor, service pack
      // major, service pack minor; conditions of later asked fields are not read.
      if ((typeMask & part.bit) && !condition) condition = conditionOf(part.bit);
    }
    ok = meets(have, want, condition);
  }
  // Build, platform and product type are each compared on their own, and only while the earlier
  // checks hold.
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = meets(os.build, info->dwBuildNumber, conditionOf(VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID))
    ok = meets(os.platformId, info->dwPlatformId, conditionOf(VER_PLATFORMID));
  if (ok && (typeMask & VER_PRODUCT_TYPE))
    ok = meets(os.productType, info->wProductType, conditionOf(VER_PRODUCT_TYPE));
  // Any failed comparison, an unknown condition included, reports ERROR_OLD_WIN_VERSION.
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

LANGID GetUserDefaultLangID() { return plat::machine::GetOsProfile().userLangId; }

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  std::u16string dir;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    // Unlike GetWindowsDirectoryW, no host folder is created here.
    dir = m.windowsDir + u"\\system32";
  }
  return CopyOut(dir, buffer, size);
}

// GetSystemInfo reports the process architecture, GetNativeSystemInfo the native one.
void GetSystemInfo(LPSYSTEM_INFO info) { FillSystemInfo(info, plat::machine::GetOsProfile().processArchitecture); }
void GetNativeSystemInfo(LPSYSTEM_INFO info) { FillSystemInfo(info, plat::machine::GetOsProfile().nativeArchitecture); }

void GetSystemTime(SYSTEMTIME* time) {
  if (!time) return;
  Machine& m = M();
  std::lock_guard g(m.lock);
  *time = FromEpochMs(m.clock.UtcMs());
  // UTC was computed before the step is added, so this read does not see its own step; with a step
  // of 10, two back-to-back reads are at least 10 ms apart.
  m.clock.advancedMs += m.clock.readStepMs;
}

void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  Machine& m = M();
  // Local time is the UTC value shifted by the stored offset; the host's zone rules are not
  // consulted.
  std::lock_guard g(m.lock);
  *time = FromEpochMs(m.clock.UtcMs() + m.clock.utcOffsetMinutes * 60000LL);
  m.clock.advancedMs += m.clock.readStepMs;

}

DWORD GetTickCount() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  // Truncation to 32 bits makes the count wrap after 2^32 ms, as the Windows counter does.
  return static_cast<DWORD>(m.clock.VirtualMs());
}

// The scale is read under the lock, which is released during the wait so other threads keep using
// the machine.
void Sleep(DWORD ms) {
  double scale;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    scale = m.clock.sleepScale;
  }
  const auto start = Steady::now();
  // Scale 0 or a zero wait only yields the thread.
  if (scale > 0 && ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * scale));
  else std::this_thread::yield();
  Machine& m = M();
  std::lock_guard g(m.lock);
  // The clock moves by exactly ms: what the host clock did not cover is added.
  const std::int64_t ran =
      m.clock.frozen ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
  // Sleep(1000) at scale 0.1 really waits about 100 ms, so advancedMs grows by about 900 and the
  // virtual clock by 1000 in all. When frozen, host time counts as 0 and the full 1000 is added; a
  // wait that overran adds nothing.
  if (ran < static_cast<std::int64_t>(ms)) m.clock.advancedMs += ms - ran;
}
}

namespace plat::machine {
// Points the machine at another root and takes up that root's profile if one is there; with no
// profile, or an unreadable one, the previous root's settings stay.
void SetRoot(const std::string& hostFolder) {
  Machine& m = M();
  {
    std::lock_guard g(m.lock);
    m.root = hostFolder;
  }
  plat::state::TakeFailure();  // what failed under the root before is not this root's
  // Read outside the machine's lock: the state lock is never waited for under it.
  std::string text;
  if (!ReadProfileOf(hostFolder, text)) return;
  std::lock_guard g(m.lock);
  // Parsing happens under the machine lock; a malformed profile leaves the machine unchanged.
  if (!ApplyProfileText(m, text)) plat::state::Malformed("profile", hostFolder + "/.machine/state");
}

// The text is built under the machine lock and handed to plat::state::Update after it is released,
// since the state lock is never waited for under it; the stored profile is replaced whole, not
// merged.
bool SaveProfile() {
  std::string text;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    text = ProfileText(m);
  }
  return plat::state::Update("profile", [&](std::string& stored) {
    stored = text;
    return true;
  });
}

std::string TakeStateFailure() { return plat::state::TakeFailure(); }

std::string Root() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  return m.root;
}

// Maps a Windows path to ROOT/<LETTER>/... on the host; the path must start with a letter and a
// colon naming an existing drive.
bool HostPath(std::u16string_view path, std::string& host) {
  std::string root;
  {
    Machine& m = M();
    std::lock_guard g(m.lock);
    // Long-path prefix "\\?\" adds nothing here.
    if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") path.remove_prefix(4);
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != u':') {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (!FindDrive(m, path[0])) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    root = m.root;
  }
  std::vector<std::u16string> parts;
  // Components are split on either slash kind from just after the colon, so C:foo and C:\foo map
  // alike.
  std::size_t i = 2;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != u'\\' && path[j] != u'/') ++j;
    const std::u16string_view part = path.substr(i, j - i);
    i = j + 1;
    // Empty parts from doubled separators and . are dropped; .. drops the previous part and is
    // ignored at the top, so a path cannot climb out of its drive folder.
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // A component holding a control character or any of < > : " | ? * fails with
    // ERROR_INVALID_NAME.
    for (char16_t c : part)
      if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    parts.emplace_back(part);
  }
  // The drive folder is named in upper case and created if missing, even when the rest of the path
  // does not exist.
  std::string dir = root + "/" + static_cast<char>(UpperLetter(path[0]));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  // Each component takes the spelling of an existing entry that matches it
  // without case; the rest keep the caller's spelling.
  bool searching = true;
  for (const auto& part : parts) {
    std::string name = plat::utf8(part);
    if (searching) {
      struct stat st {};
      // An exact-case match found by lstat is kept as spelled; otherwise the folder is listed and
      // the first entry equal without case is taken, in listing order.
      if (::lstat((dir + "/" + name).c_str(), &st) != 0) {
        bool found = false;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string entry = it->path().filename().string();
          if (plat::EqualsNoCase(plat::u16(entry), part)) {
            name = entry;
            found = true;
            break;
          }
        }
        // Once a component is missing nothing below it can exist, so the remaining ones are
        // appended as given without listing. With ROOT/C/WINDOWS on disk, C:\Windows\new\a.txt
        // becomes ROOT/C/WINDOWS/new/a.txt.
        if (!found) searching = false;
      }
    }
    dir += "/" + name;
  }
  host = std::move(dir);
  return true;
}

// Empty string when the path cannot be mapped, with the last error set as by the other form.
std::string HostPath(std::u16string_view path) {
  std::string host;
  return HostPath(path, host) ? host : std::string();
}

// Replaces the whole list: letters are raised to upper case, non-letters dropped, and a later
// entry with the same letter replaces an earlier one. Input d, C, D ends as C followed by the last
// D.
void SetDrives(const std::vector<Drive>& drives) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.drives.clear();
  for (Drive d : drives) {
    d.letter = UpperLetter(d.letter);
    if (!IsLetter(d.letter)) continue;
    std::erase_if(m.drives, [&](const Drive& x) { return x.letter == d.letter; });
    m.drives.push_back(d);
  }
  std::sort(m.drives.begin(), m.drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

// Reads the list, swaps this drive in for any with its letter, and writes it back through
// SetDrives, which also raises the letter.
void AddDrive(const Drive& drive) {
  auto drives = Drives();
  std::erase_if(drives, [&](const Drive& x) { return x.letter == UpperLetter(drive.letter); });
  drives.push_back(drive);
  SetDrives(drives);
}

void RemoveDrive(char16_t letter) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  // The letter is compared upper-cased; an absent drive is no error.
  std::erase_if(m.drives, [&](const Drive& x) { return x.letter == UpperLetter(letter); });
}

std::vector<Drive> Drives() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  return m.drives;
}

void SetWindowsDirectory(std::u16string_view path) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.windowsDir = path;
  while (m.windowsDir.size() > 3 && (m.windowsDir.back() == u'\\' || m.windowsDir.back() == u'/')) m.windowsDir.pop_back();
}

void SetTempPath(std::u16string_view path) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.tempPath = path;
  // The temp path ends in a backslash: C:\TMP becomes C:\TMP\, and an empty path becomes a single
  // backslash.
  if (m.tempPath.empty() || m.tempPath.back() != u'\\') m.tempPath += u'\\';
}

void SetUserName(std::u16string_view name) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.userName = name;
}

void SetAnsiCodePage(UINT codePage) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.ansiCodePage = codePage;
}
UINT AnsiCodePage() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  return m.ansiCodePage;
}
void SetOemCodePage(UINT codePage) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.oemCodePage = codePage;
}
UINT OemCodePage() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  return m.oemCodePage;
}

void SetOsProfile(const OsProfile& profile) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.os = profile;
}
OsProfile GetOsProfile() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  return m.os;
}

namespace {
// A procedure SystemProcAddress offers for a module other than kernel32 once the emulated major
// version reaches sinceMajor.
struct RegisteredProc {
  std::u16string module;
  std::string function;
  FARPROC address;
  DWORD sinceMajor;
};
struct RegisteredProcs {
  std::mutex lock;
  std::vector<RegisteredProc> procs;
};
RegisteredProcs& Registered() {
  // A function-local object built on first call and never destroyed, so registrations from static
  // initialisers in other files find it whatever order those run in.
  static RegisteredProcs* r = new RegisteredProcs;  // registered during static initialisation
  return *r;
}
}  // namespace

// Entries are appended; for a repeated module and function pair the earlier entry stays in effect,
// since lookups stop at the first match.
void RegisterSystemProc(std::string_view module, std::string_view function, FARPROC address, DWORD sinceMajor) {
  RegisteredProcs& r = Registered();
  std::lock_guard g(r.lock);
  r.procs.push_back({plat::u16(module), std::string(function), address, sinceMajor});
}

FARPROC SystemProcAddress(std::string_view module, std::string_view function) {
  std::u16string mod = plat::u16(module);
  // A trailing .dll in any case is dropped, so KERNEL32.DLL and kernel32 are the same module;
  // module names compare without case, function names with case.
  if (mod.size() > 4 && plat::EqualsNoCase(std::u16string_view(mod).substr(mod.size() - 4), u".dll")) mod.resize(mod.size() - 4);
  if (!plat::EqualsNoCase(mod, u"kernel32")) {
    RegisteredProcs& r = Registered();
    std::lock_guard g(r.lock);
    for (const RegisteredProc& p : r.procs)
      if (plat::EqualsNoCase(p.module, mod) && p.function == function)
        return GetOsProfile().major >= p.sinceMajor ? p.address : nullptr;
    return nullptr;
  }
  // For kernel32 only these three names are served, and GetNativeSystemInfo only when the profile
  // says the OS has it.
  if (function == "GetNativeSystemInfo")
    return GetOsProfile().hasNativeSystemInfo ? reinterpret_cast<FARPROC>(&GetNativeSystemInfo) : nullptr;
  if (function == "GetSystemInfo") return reinterpret_cast<FARPROC>(&GetSystemInfo);
  if (function == "GetVersionExW") return reinterpret_cast<FARPROC>(&GetVersionExW);
  return nullptr;
}

// Accepts exactly YYYY-MM-DD HH:MM:SS, optionally followed by .mmm, with the year from 1601 to
// 9999 and every field in range.
std::optional<SYSTEMTIME> ParseLocalTime(std::string_view text) {
  const auto number = [&](std::size_t at, std::size_t digits, unsigned lo, unsigned hi) -> std::optional<WORD> {
    unsigned v = 0;
    for (char c : text.substr(at, digits)) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < lo || v > hi) return std::nullopt;
    return static_cast<WORD>(v);
  };
  // The length is checked before any separator is read, so the index reads stay inside the text.
  const bool millis = text.size() == 23 && text[19] == '.';
  if ((text.size() != 19 && !millis) || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto year = number(0, 4, 1601, 9999), month = number(5, 2, 1, 12), day = number(8, 2, 1, 31);
  const auto hour = number(11, 2, 0, 23), minute = number(14, 2, 0, 59), second = number(17, 2, 0, 59);
  const auto ms = millis ? number(20, 3, 0, 999) : std::optional<WORD>(0);
  if (!year || !month || !day || !hour || !minute || !second || !ms) return std::nullopt;
  SYSTEMTIME t{};
  t.wYear = *year;
  t.wMonth = *month;
  t.wDay = *day;
  t.wHour = *hour;
  t.wMinute = *minute;
  t.wSecond = *second;
  t.wMilliseconds = *ms;
  // A day the month does not have (2026-02-30) is no date.
  const SYSTEMTIME back = FromEpochMs(ToEpochMs(t));
  if (back.wMonth != t.wMonth || back.wDay != t.wDay) return std::nullopt;
  t.wDayOfWeek = back.wDayOfWeek;
  return t;
}

// Wall time restarts from the given local time at the current virtual instant and then runs on
// with the virtual clock; local 12:00 with an offset of -300 stores 17:00 UTC as the base.
void SetLocalTime(const SYSTEMTIME& local, int utcOffsetMinutes) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.clock.virtualAtSet = m.clock.VirtualMs();
  m.clock.wallBaseMs = ToEpochMs(local) - utcOffsetMinutes * 60000LL;
  m.clock.utcOffsetMinutes = utcOffsetMinutes;
}

void SetSleepScale(double scale) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.clock.sleepScale = scale < 0 ? 0 : scale;
}

// Freezing folds the running stretch into accumulatedMs; thawing restarts runningSince, so the
// frozen span does not count. A call that does not change the state does nothing.
void FreezeClock(bool frozen) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  if (frozen == m.clock.frozen) return;
  if (frozen) m.clock.accumulatedMs = m.clock.HostRunMs();
  else m.clock.runningSince = Steady::now();
  m.clock.frozen = frozen;
}

// Counts as host run time, but only while running; a frozen clock ignores it, unlike Advance.
void HostTimePasses(DWORD ms) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  if (!m.clock.frozen) m.clock.accumulatedMs += ms;
}

// Moves ticks and wall time together, frozen or not.
void Advance(DWORD ms) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.clock.advancedMs += ms;
}

// 0 turns the step off.
void SetReadStep(DWORD ms) {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.clock.readStepMs = ms;
}

// Inverse of HostPath: a host path under a drive folder of the root gets its Windows spelling,
// anything else gives empty. With root /r, /r/d/x/y gives D:\x\y and /r/D gives D:\; a path
// outside the root starts with .. and gives empty.
std::u16string WindowsPath(const std::string& hostPath) {
  std::error_code ec;
  // Both sides are made canonical as far as they exist, so symlinks and . or .. parts do not
  // defeat the comparison.
  const fs::path root = fs::weakly_canonical(Root(), ec);
  const fs::path path = fs::weakly_canonical(hostPath, ec);
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel.begin() == rel.end()) return {};
  const std::string first = rel.begin()->string();
  if (first.size() != 1 || !std::isalpha(static_cast<unsigned char>(first[0]))) return {};
  std::u16string out(1, UpperLetter(static_cast<char16_t>(first[0])));
  out += u":";
  auto it = rel.begin();
  ++it;
  if (it == rel.end()) return out + u"\\";
  for (; it != rel.end(); ++it) out += u"\\" + plat::u16(it->string());
  return out;
}

// Built-in defaults and a fresh clock replace everything but the root; the root's profile is not
// read again.
void Reset() {
  Machine& m = M();
  std::lock_guard g(m.lock);
  m.Defaults();
}
}  // namespace plat::machine
