/*
 * Tests the emulated Windows machine: how Windows paths map to host files under a per-test root
 * folder, the drive table and volume queries, the Windows and temp folders, user name and version
 * reporting, export lookup that follows the OS profile, and a clock that can be set, frozen and
 * scaled. Each fixture test starts and ends with plat::machine::Reset, so drives, profile, clock
 * and sleep scale do not leak between tests. Failing cases clear the error with SetLastError(0)
 * first, so a stale code cannot pass the GetLastError check.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plat/machine.h"
#include "plat/strings.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {
// Reset runs both before and after each test, so a test that fails midway still leaves the default
// machine for the next one.
class Machine : public testing::Test {
 protected:
  void SetUp() override {
    plat::machine::Reset();
  }
  void TearDown() override {
    plat::machine::Reset();
  }
  // Builds the expected host path from a root-relative one, e.g. Host("C/x/y") is root_/C/x/y, so
  // expectations do not depend on where the root was created.
  std::string Host(const std::string& rel) const { return (root_ / rel).string(); }
  testsupport::MachineRoot machine_{"plat-machine"};
  // Initialized from machine_, which works only because machine_ is declared first and members are
  // constructed in declaration order.
  const fs::path root_ = machine_.path();
};

// One mapping case: host is null when the Windows path must be refused, and error is then the code
// GetLastError must report; error is ignored when host is set.
struct PathCase {
  const char16_t* windows;
  const char* host;  // relative to the root; nullptr: refused
  DWORD error;
};

TEST_F(Machine, MapsWindowsPathsUnderTheRoot) {
  // Either separator, doubled separators, "." and ".." are folded and the drive letter is
  // upper-cased; ".." never climbs above the drive, so C:\..\..\etc lands at C/etc. Relative
  // paths, the empty path and an unknown drive give PATH_NOT_FOUND, wildcard characters
  // INVALID_NAME.
  const PathCase cases[] = {
      {u"C:\\x\\y", "C/x/y", 0},
      {u"c:/x/y", "C/x/y", 0},
      {u"C:\\x\\.\\z\\..\\y", "C/x/y", 0},
      {u"C:\\\\x\\\\", "C/x", 0},
      {u"C:", "C", 0},
      {u"C:\\..\\..\\etc", "C/etc", 0},  // never above the drive
      {u"x\\y", nullptr, ERROR_PATH_NOT_FOUND},
      {u"", nullptr, ERROR_PATH_NOT_FOUND},
      {u"Q:\\x", nullptr, ERROR_PATH_NOT_FOUND},
      {u"C:\\a*b", nullptr, ERROR_INVALID_NAME},
      {u"C:\\a\\b?", nullptr, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    std::string host;
    SetLastError(0);
    const bool ok = plat::machine::HostPath(c.windows, host);
    if (c.host) {
      EXPECT_TRUE(ok) << plat::utf8(c.windows);
      EXPECT_EQ(host, Host(c.host)) << plat::utf8(c.windows);
    } else {
      EXPECT_FALSE(ok) << plat::utf8(c.windows);
      EXPECT_EQ(GetLastError(), c.error) << plat::utf8(c.windows);
    }
  }
}

TEST_F(Machine, ExistingEntriesMatchWithoutCase) {
  fs::create_directories(Host("C/Data/Sub"));
  std::ofstream(Host("C/Data/File.TXT")) << "x";
  // Components that exist on the host match regardless of case and take the host's spelling (DATA
  // becomes Data); the first missing component and all after it keep the spelling given, as
  // Missing\X shows.
  EXPECT_EQ(plat::machine::HostPath(u"c:\\DATA\\file.txt"), Host("C/Data/File.TXT"));
  EXPECT_EQ(plat::machine::HostPath(u"C:\\data\\SUB\\New.txt"), Host("C/Data/Sub/New.txt"));
  EXPECT_EQ(plat::machine::HostPath(u"C:\\data\\Missing\\X"), Host("C/Data/Missing/X"));
}

TEST_F(Machine, DriveTable) {
  // Fields are letter, type, file system, label and serial; letters may come in any case and
  // order, since the lowercase e is listed as E and the list comes out sorted C, D, E.
  plat::machine::SetDrives({{u'C', DRIVE_FIXED, u"NTFS", u"SYSTEM", 1},
                            {u'e', DRIVE_REMOVABLE, u"FAT32", u"USBSTICK", 0x1234ABCD},
                            {u'D', DRIVE_CDROM, u"CDFS", u"", 3}});
  // Each root "X:\" plus its NUL is 4 units, so three drives need 12 plus the final NUL, 13; a
  // short buffer gets that needed size back, a large enough one the count written without the
  // final NUL, 12.
  EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), 13u);
  WCHAR small[12];
  EXPECT_EQ(GetLogicalDriveStringsW(12, small), 13u);
  WCHAR list[13];
  EXPECT_EQ(GetLogicalDriveStringsW(13, list), 12u);
  EXPECT_EQ(std::u16string(list, 13), std::u16string(u"C:\\\0D:\\\0E:\\\0\0", 13));

  EXPECT_EQ(GetDriveTypeW(u"E:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveTypeW(u"e:"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveTypeW(u"D:/"), DRIVE_CDROM);
  // A null root means the current drive, which is C here.
  EXPECT_EQ(GetDriveTypeW(nullptr), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(u"Z:\\"), DRIVE_NO_ROOT_DIR);
  // A path below a root is no root, so it is answered as if no drive were there.
  EXPECT_EQ(GetDriveTypeW(u"E:\\OSTRA"), DRIVE_NO_ROOT_DIR);

  WCHAR label[32], fsName[8];
  DWORD serial = 0, maxLen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"E:\\", label, 32, &serial, &maxLen, &flags, fsName, 8));
  EXPECT_EQ(std::u16string(label), u"USBSTICK");
  EXPECT_EQ(std::u16string(fsName), u"FAT32");
  EXPECT_EQ(serial, 0x1234ABCDu);
  EXPECT_EQ(maxLen, 255u);
  // Every out-parameter but the file-system name may be null with a zero size.
  ASSERT_TRUE(GetVolumeInformationW(u"E:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, 8));
  SetLastError(0);
  // FAT32 needs 6 units with its NUL, so a size of 5 fails with ERROR_BAD_LENGTH instead of
  // truncating.
  EXPECT_FALSE(GetVolumeInformationW(u"E:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, 5));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  SetLastError(0);
  EXPECT_FALSE(GetVolumeInformationW(u"Z:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, 8));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SetLastError(0);
  EXPECT_FALSE(GetVolumeInformationW(u"E:", nullptr, 0, nullptr, nullptr, nullptr, fsName, 8));  // a root ends with "\"
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  // Drives can be removed and added after SetDrives; the list stays sorted and the same 13-unit
  // buffer still holds three drives.
  plat::machine::RemoveDrive(u'D');
  plat::machine::AddDrive({u'F', DRIVE_REMOVABLE, u"NTFS", u"", 0});
  EXPECT_EQ(GetLogicalDriveStringsW(13, list), 12u);
  EXPECT_EQ(std::u16string(list, 13), std::u16string(u"C:\\\0E:\\\0F:\\\0\0", 13));
}

TEST_F(Machine, WindowsAndTempFolders) {
  WCHAR buf[MAX_PATH];
  // C:\WINDOWS is 10 units: a missing or short buffer gets the size including the NUL, 11; a large
  // enough one gets the length without it, 10.
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(buf, 5), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS");

  // The temp path ends with a backslash, 8 units, and its host folder is created by the call; a
  // 3-unit buffer gets back the needed 9.
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 8u);
  EXPECT_EQ(std::u16string(buf), u"C:\\TEMP\\");
  EXPECT_TRUE(fs::is_directory(Host("C/TEMP")));  // created on demand
  EXPECT_EQ(GetTempPathW(3, buf), 9u);

  plat::machine::AddDrive({u'D', DRIVE_FIXED, u"NTFS", u"", 0});
  plat::machine::SetTempPath(u"D:\\Users\\x\\Temp");
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 16u);
  EXPECT_EQ(std::u16string(buf), u"D:\\Users\\x\\Temp\\");
}

TEST_F(Machine, UserNameSizeProtocol) {
  const std::u16string longName(200, u'n');
  plat::machine::SetUserName(longName);
  WCHAR buf[257];
  DWORD size = 257;
  // On success size becomes the length with the NUL, 201 for 200 characters; with too small a size
  // the call fails with ERROR_INSUFFICIENT_BUFFER and still reports 201, so a caller can retry
  // with it.
  ASSERT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(size, 201u);
  EXPECT_EQ(std::u16string(buf), longName);
  size = 10;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 201u);
}

TEST_F(Machine, VersionProfile) {
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  // With no profile set, the default reports 6.1 workstation, and the extended structure is
  // accepted when its size field says so.
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  plat::machine::OsProfile os;
  os.major = 5;
  os.minor = 2;
  os.productType = VER_NT_SERVER;
  os.servicePack = u"Service Pack 2";
  plat::machine::SetOsProfile(os);
  // The plain structure is filled up to its own size and not beyond.
  struct {
    OSVERSIONINFOW info;
    BYTE after[8];
  } plain{};
  // Guard bytes past the structure must still read 0xAB afterwards, proving nothing was written
  // beyond dwOSVersionInfoSize.
  std::memset(plain.after, 0xAB, sizeof plain.after);
  plain.info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  ASSERT_TRUE(GetVersionExW(&plain.info));
  EXPECT_EQ(plain.info.dwMajorVersion, 5u);
  EXPECT_EQ(plain.info.dwMinorVersion, 2u);
  EXPECT_EQ(std::u16string(plain.info.szCSDVersion), u"Service Pack 2");
  EXPECT_EQ(plain.after[0], 0xAB);

  OSVERSIONINFOW bad{};
  // 100 matches neither structure's size, so the call refuses it rather than guess how much to
  // fill.
  bad.dwOSVersionInfoSize = 100;
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(&bad));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // versionQueryFails makes GetVersionExW fail even for a valid structure.
  os.versionQueryFails = true;
  plat::machine::SetOsProfile(os);
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
}

TEST_F(Machine, NativeSystemInfoFoundByNameOnlyWhenTheSystemHasIt) {
  using Fn = void (*)(LPSYSTEM_INFO);
  plat::machine::OsProfile os;
  os.processArchitecture = PROCESSOR_ARCHITECTURE_INTEL;  // 32-bit process on a 64-bit system
  plat::machine::SetOsProfile(os);
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  // GetSystemInfo reports the process's architecture while GetNativeSystemInfo, reached by name,
  // reports the system's, AMD64 with two processors. Module names match without case and with or
  // without ".dll", and the export must belong to the named module.
  auto native = reinterpret_cast<Fn>(plat::machine::SystemProcAddress("KERNEL32.DLL", "GetNativeSystemInfo"));
  ASSERT_NE(native, nullptr);
  native(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(si.dwNumberOfProcessors, 2u);
  EXPECT_EQ(plat::machine::SystemProcAddress("kernel32", "NoSuchExport"), nullptr);
  EXPECT_EQ(plat::machine::SystemProcAddress("user32.dll", "GetNativeSystemInfo"), nullptr);

  // Clearing hasNativeSystemInfo hides only that export, while GetSystemInfo is still found.
  os.hasNativeSystemInfo = false;
  plat::machine::SetOsProfile(os);
  EXPECT_EQ(plat::machine::SystemProcAddress("kernel32.dll", "GetNativeSystemInfo"), nullptr);
  EXPECT_NE(plat::machine::SystemProcAddress("kernel32.dll", "GetSystemInfo"), nullptr);
}

// Compares every field, day of week included, so tests also check the weekday the clock computed.
bool Same(const SYSTEMTIME& t, int y, int mo, int d, int dow, int h, int mi, int s, int ms) {
  return t.wYear == y && t.wMonth == mo && t.wDay == d && t.wDayOfWeek == dow && t.wHour == h && t.wMinute == mi &&
         t.wSecond == s && t.wMilliseconds == ms;
}

TEST_F(Machine, ClockCanBeSetFrozenAndScaled) {
  // Frozen with a sleep scale of 0, the clock moves only through Sleep or Advance, and Sleep takes
  // no real time.
  plat::machine::FreezeClock(true);
  plat::machine::SetSleepScale(0);
  // SYSTEMTIME order is year, month, day of week, day, so this is 1 March 23:59:59.500 with
  // weekday 0; the second argument of 60 leaves system time an hour behind local, 22:59:59.500.
  plat::machine::SetLocalTime(SYSTEMTIME{2026, 3, 0, 1, 23, 59, 59, 500}, 60);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_TRUE(Same(t, 2026, 3, 1, 0, 23, 59, 59, 500));  // a Sunday
  GetSystemTime(&t);
  EXPECT_TRUE(Same(t, 2026, 3, 1, 0, 22, 59, 59, 500));

  const DWORD ticks = GetTickCount();
  const auto start = std::chrono::steady_clock::now();
  Sleep(500);
  Sleep(500);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // Two 500 ms sleeps add exactly 1000 ticks and carry local time past midnight to 00:00:00.500 on
  // Monday 2 March.
  EXPECT_EQ(GetTickCount() - ticks, 1000u);
  GetLocalTime(&t);
  EXPECT_TRUE(Same(t, 2026, 3, 2, 1, 0, 0, 0, 500));

  plat::machine::SetLocalTime(SYSTEMTIME{2024, 2, 0, 28, 23, 30, 0, 0});
  // An hour from 28 February 2024 23:30 crosses into the leap day, a Thursday, at 00:30.
  plat::machine::Advance(3600 * 1000);
  GetLocalTime(&t);
  EXPECT_TRUE(Same(t, 2024, 2, 29, 4, 0, 30, 0, 0));
}

// The host's time passing moves a running clock and leaves a frozen one, so
// that jobs made on a frozen clock carry one time however slow the machine.
TEST_F(Machine, HostTimeMovesOnlyARunningClock) {
  plat::machine::SetLocalTime(SYSTEMTIME{2026, 12, 0, 31, 23, 59, 0, 0});
  plat::machine::FreezeClock(true);
  plat::machine::HostTimePasses(60000);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_TRUE(Same(t, 2026, 12, 31, 4, 23, 59, 0, 0));
  plat::machine::FreezeClock(false);
  // Running again, one host minute moves 23:59 on 31 December into the next year at minute 0.
  plat::machine::HostTimePasses(60000);
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2027);
  EXPECT_EQ(t.wMinute, 0);
}

// Only the exact form YYYY-MM-DD hh:mm:ss with an optional three-digit fraction is taken;
// impossible dates, hour 24, two-digit fractions, a T separator, missing seconds and trailing
// space are refused. The day of week is filled in, 4 for 31 December 2026.
TEST(LocalTime, IsReadFromItsTextOrRefused) {
  const struct {
    const char* text;
    bool taken;
    SYSTEMTIME time;
  } cases[] = {
      {"2026-12-31 23:59:59", true, {2026, 12, 4, 31, 23, 59, 59, 0}},
      {"2026-12-31 23:59:59.990", true, {2026, 12, 4, 31, 23, 59, 59, 990}},
      {"2024-02-29 00:00:00", true, {2024, 2, 4, 29, 0, 0, 0, 0}},
      {"2026-02-29 00:00:00", false, {}},
      {"2026-04-31 00:00:00", false, {}},
      {"2026-12-31 24:00:00", false, {}},
      {"2026-12-31 23:59:59.99", false, {}},
      {"2026-12-31T23:59:59", false, {}},
      {"2026-12-31 23:59", false, {}},
      {"2026-12-31 23:59:59 ", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = plat::machine::ParseLocalTime(c.text);
    ASSERT_EQ(t.has_value(), c.taken);
    if (t) {
      EXPECT_TRUE(Same(*t, c.time.wYear, c.time.wMonth, c.time.wDay, c.time.wDayOfWeek, c.time.wHour, c.time.wMinute,
                       c.time.wSecond, c.time.wMilliseconds));
    }
  }
}

TEST_F(Machine, ScaledSleepAdvancesTheClockByTheWholeTime) {
  // At scale 0.01 a 2000 ms sleep waits about 20 ms of real time yet advances ticks by the full
  // 2000; the upper bounds allow a slow host while rejecting an unscaled wait.
  plat::machine::SetSleepScale(0.01);
  const DWORD ticks = GetTickCount();
  const auto start = std::chrono::steady_clock::now();
  Sleep(2000);
  const auto real = std::chrono::steady_clock::now() - start;
  EXPECT_GE(real, std::chrono::milliseconds(15));
  EXPECT_LT(real, std::chrono::milliseconds(1000));
  EXPECT_GE(GetTickCount() - ticks, 2000u);
  EXPECT_LT(GetTickCount() - ticks, 2900u);
}
}  // namespace
