/*
 * Checks the emulated print spooler through the Win32 printing calls: opening printers by name,
 * the size protocol of the printer, driver and data queries, the access rights writes need,
 * DEVMODE storage and checks, port status, and jobs written through to spool files, with injected
 * write faults. The Spooler fixture resets the spooler and adds one printer with a full driver and
 * DEVMODE before each test, and its TearDown fails a test that leaves a printer handle open. Tests
 * outside the fixture call Reset and add the plain printer themselves, each in its own machine
 * root. Some fork a second process on the same root to show that job ids, spool files and printer
 * deletions are shared between processes. Tests that damage the spooler's state file show a
 * damaged file fails the call and is left as it is.
 */
#include "plat/spooler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plat/setup.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinter[] = u"NEVO Test";
constexpr char16_t kPort[] = u"USB001";
// The count of private bytes each test DEVMODE carries after its public part, used both to build
// it and to check copies of it.
constexpr WORD kDriverExtra = 3236;

// Every byte is first set to i * 7 + 1, truncated to a byte (byte 37 becomes 260 - 256 = 4), so a
// dropped, moved or cut byte shows up in a comparison. The header fields are then written over the
// start, so dmSize and dmDriverExtra agree with the buffer's length of sizeof(DEVMODEW) +
// kDriverExtra.
std::vector<BYTE> MakeDevmode() {
  std::vector<BYTE> dm(sizeof(DEVMODEW) + kDriverExtra);
  for (size_t i = 0; i < dm.size(); ++i) dm[i] = static_cast<BYTE>(i * 7 + 1);
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  d->dmSize = sizeof(DEVMODEW);
  d->dmDriverExtra = kDriverExtra;
  d->dmDriverVersion = 0x3092;
  return dm;
}

// The test printer on its port with its driver's name, nothing more.
plat::spooler::PrinterSetup PlainPrinter() {
  // Gives only a name, a port and a driver name, with no driver files and no DEVMODE, for tests
  // that build their own spooler.
  plat::spooler::PrinterSetup setup;
  setup.name = kPrinter;
  setup.port = kPort;
  setup.driver.name = u"NEVO QM7100";
  return setup;
}

class Spooler : public ::testing::Test {
 protected:
  // Each test starts from a new spooler holding this one printer; the driver lists two dependent
  // files, one a full path and one a bare name, and the DEVMODE has all its private bytes.
  void SetUp() override {
    plat::spooler::Reset();
    plat::spooler::PrinterSetup setup;
    setup.name = kPrinter;
    setup.port = kPort;
    setup.driver.name = u"NEVO QM7100";
    setup.driver.driverPath = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\classicrender.dll";
    setup.driver.dataFile = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\QM7100.RDF";
    setup.driver.configFile = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\classicui.dll";
    setup.driver.dependentFiles = {u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\NEVORES.DLL", u"QM7100.HLP"};
    setup.devmode = MakeDevmode();
    ASSERT_TRUE(plat::spooler::AddPrinter(setup));
  }
  // Every handle a test opens must be closed by its end, or this check fails the test.
  void TearDown() override { EXPECT_EQ(plat::spooler::OpenHandleCount(), 0u) << "a printer handle was left open"; }

  // Uses EXPECT, not ASSERT, so a failed open yields a null handle and the test goes on.
  static HANDLE Open(ACCESS_MASK access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
    return h;
  }
};

TEST_F(Spooler, OpenFindsPrintersByNameWithoutCase) {
  // Starts non-null so the check below proves a failed open writes null.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(h, nullptr);
  // The name is matched without regard to case.
  ASSERT_TRUE(OpenPrinterW(u"nevo test", &h, nullptr));
  EXPECT_TRUE(ClosePrinter(h));
  // Closing the same handle again fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Both levels: too small a buffer fails with the size needed; that size works.
TEST_F(Spooler, GetPrinterFollowsTheSizeProtocol) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  for (DWORD level : {2u, 4u}) {
    SCOPED_TRACE(level);
    DWORD needed = 0;
    // Cleared first, so the error checked next can only have come from this call.
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 0u);
    // Filled with 0xEE and 16 bytes longer than needed, so writes into a short buffer or past the
    // size needed can be seen.
    std::vector<BYTE> buffer(needed + 16, 0xEE);
    DWORD again = 0;
    SetLastError(0);
    // One byte short still fails, reports the same size again and leaves the buffer untouched.
    EXPECT_FALSE(GetPrinterW(h, level, buffer.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(again, needed);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing is written into a buffer that is too small";
    ASSERT_TRUE(GetPrinterW(h, level, buffer.data(), needed, &again));
    EXPECT_EQ(again, needed);
    EXPECT_EQ(buffer[needed], 0xEE) << "nothing is written past the size needed";
  }
  DWORD needed = 0;
  // Level 3 is not served: ERROR_INVALID_LEVEL.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  ClosePrinter(h);
}

TEST_F(Spooler, PrinterInfo2CarriesTheStringsAndTheWholeDevmode) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  EXPECT_EQ(std::u16string(info->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(info->pPortName), kPort);
  EXPECT_EQ(std::u16string(info->pDriverName), u"NEVO QM7100");
  ASSERT_NE(info->pDevMode, nullptr);
  const auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
  // The DEVMODE lies in the same buffer, after the fixed struct, and ends within it, so the
  // caller's buffer holds everything.
  ASSERT_GE(dm, buffer.data() + sizeof(PRINTER_INFO_2W));
  ASSERT_LE(dm + sizeof(DEVMODEW) + kDriverExtra, buffer.data() + buffer.size());
  // Its address is a multiple of 4, so the DEVMODE inside the byte buffer is aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dm) % 4, 0u);
  const auto expected = MakeDevmode();
  // All sizeof(DEVMODEW) + kDriverExtra bytes are compared, private ones included.
  EXPECT_EQ(0, std::memcmp(dm, expected.data(), expected.size())) << "public and private bytes copied whole";

  GetPrinterW(h, 4, nullptr, 0, &needed);
  std::vector<BYTE> four(needed);
  ASSERT_TRUE(GetPrinterW(h, 4, four.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<const PRINTER_INFO_4W*>(four.data())->pPrinterName), kPrinter);
  ClosePrinter(h);
}

TEST_F(Spooler, SetPrinterReplacesTheDevmodeAndChecksItsHeader) {
  HANDLE user = Open(PRINTER_ACCESS_USE);
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 8, 0);
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  d->dmSize = sizeof(DEVMODEW);
  d->dmDriverExtra = 8;
  d->dmCopies = 3;
  PRINTER_INFO_2W info{};
  info.pDevMode = d;
  // A use handle may not set the printer.
  EXPECT_FALSE(SetPrinterW(user, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetPrinterW(admin, 2, reinterpret_cast<LPBYTE>(&info), 0));
  // The stored DEVMODE is exactly the 8-private-byte one, replacing the fixture's larger one.
  EXPECT_EQ(plat::spooler::Devmode(kPrinter), dm);

  d->dmSize = 0;  // a DEVMODE without a header is refused, the stored one kept
  EXPECT_FALSE(SetPrinterW(admin, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The size is still that of the DEVMODE set before, so the refused one changed nothing.
  EXPECT_EQ(plat::spooler::Devmode(kPrinter).size(), sizeof(DEVMODEW) + 8);
  ClosePrinter(user);
  ClosePrinter(admin);
}

TEST_F(Spooler, AddPrinterRefusesDevmodesWhoseSizesDisagree) {
  plat::spooler::PrinterSetup setup;
  setup.name = u"Second";
  setup.devmode = MakeDevmode();
  // One byte shorter than its header says: refused.
  setup.devmode.pop_back();
  EXPECT_FALSE(plat::spooler::AddPrinter(setup));
  // 40 bytes is shorter than the header itself: refused.
  setup.devmode.resize(40);
  EXPECT_FALSE(plat::spooler::AddPrinter(setup));
  // An empty DEVMODE means none, and the printer is added without a driver or port.
  setup.devmode.clear();
  EXPECT_TRUE(plat::spooler::AddPrinter(setup));
  EXPECT_FALSE(plat::spooler::AddPrinter(setup)) << "names are unique";

  // A printer without a DEVMODE reports none.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Second", &h, nullptr));
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
  ClosePrinter(h);
}

// Opening with no defaults still allows reading the driver.
TEST_F(Spooler, DriverInfo3ListsTheDependentFiles) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));  // no access request
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  // Two bytes short of the size needed still fails.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, buffer.data(), needed - 2, &needed));
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  // The driver reports version 3.
  EXPECT_EQ(info->cVersion, 3u);
  EXPECT_EQ(std::u16string(info->pName), u"NEVO QM7100");
  EXPECT_EQ(std::u16string(info->pDataFile), u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\QM7100.RDF");
  std::vector<std::u16string> files;
  // The dependent files are strings one after another, ended by an empty one; each step moves past
  // a string and its terminator, its size plus 1.
  for (const WCHAR* p = info->pDependentFiles; *p; p += files.back().size() + 1) files.emplace_back(p);
  EXPECT_EQ(files, (std::vector<std::u16string>{u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\NEVORES.DLL",
                                                u"QM7100.HLP"}));
  // RAW is reported as the default data type although the setup never gave one.
  EXPECT_EQ(std::u16string(info->pDefaultDataType), u"RAW");
  // Asking for another environment than the driver's finds no driver.
  EXPECT_FALSE(GetPrinterDriverW(h, u"Windows NT x86", 3, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  ClosePrinter(h);
}

TEST_F(Spooler, WritingPrinterDataNeedsAdministerAccess) {
  struct Case {
    bool useDefaults;
    ACCESS_MASK access;
    DWORD write;
  };
  // Only handles whose access includes PRINTER_ACCESS_ADMINISTER may write; with no defaults, or
  // with 0, a handle gets use access only.
  const Case cases[] = {
      {false, 0, ERROR_ACCESS_DENIED},  // no defaults: use access
      {true, 0, ERROR_ACCESS_DENIED},
      {true, PRINTER_ACCESS_USE, ERROR_ACCESS_DENIED},
      {true, PRINTER_ACCESS_ADMINISTER, ERROR_SUCCESS},
      {true, PRINTER_ALL_ACCESS, ERROR_SUCCESS},
  };
  const BYTE one[4] = {1, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.useDefaults << " " << c.access);
    // Speed is set again each pass, so each handle has a value to try to delete.
    plat::spooler::SetData(kPrinter, u"Speed", REG_BINARY, {9});
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.access};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinter, &h, c.useDefaults ? &defaults : nullptr));
    // The data calls return the error code itself, not a BOOL.
    EXPECT_EQ(SetPrinterDataW(h, u"Density", REG_BINARY, one, 4), c.write);
    EXPECT_EQ(DeletePrinterDataW(h, u"Speed"), c.write);
    DWORD type = 0, needed = 0;
    BYTE data[4];
    // Where the delete succeeded, Speed is gone and reading it gives ERROR_FILE_NOT_FOUND;
    // elsewhere it is still there.
    EXPECT_EQ(GetPrinterDataW(h, u"Speed", &type, data, 4, &needed),
              c.write == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS)
        << "reading is allowed to every handle";
    ClosePrinter(h);
  }
}

TEST_F(Spooler, ADeniedAdministerRightRefusesAdminOpensAndWrites) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  // Denying the right works only for a printer that exists.
  ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinter, true));
  EXPECT_FALSE(plat::spooler::SetAdministerDenied(u"No Such Printer", true));
  const BYTE one[4] = {1, 0, 0, 0};
  for (ACCESS_MASK access : {PRINTER_ALL_ACCESS, PRINTER_ACCESS_ADMINISTER}) {
    HANDLE h = reinterpret_cast<HANDLE>(1);
    SetLastError(0);
    // The array is a temporary that lives until the end of the full expression, long enough for
    // the call to read its defaults.
    EXPECT_FALSE(OpenPrinterW(kPrinter, &h, std::array{PRINTER_DEFAULTSW{nullptr, nullptr, access}}.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A refused open writes null into the handle, preset to 1 to show it.
    EXPECT_EQ(h, nullptr);
  }
  // A use handle still opens and reads, but writes nothing; nor does a handle opened before.
  HANDLE use = Open(PRINTER_ACCESS_USE);
  plat::spooler::SetData(kPrinter, u"Speed", REG_BINARY, {9});
  for (HANDLE h : {use, admin}) {
    // The admin handle was opened before the right was denied and is refused too, so the check is
    // made at each call, not when the handle is opened.
    EXPECT_EQ(SetPrinterDataW(h, u"FavSet_", REG_BINARY, one, 4), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(DeletePrinterDataW(h, u"Speed"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD type = 0, needed = 0;
    BYTE data[4];
    EXPECT_EQ(GetPrinterDataW(h, u"Speed", &type, data, 4, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  }
  // No refused write was stored.
  EXPECT_FALSE(plat::spooler::GetData(kPrinter, u"FavSet_"));
  // Given back, the same handle writes again.
  ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinter, false));
  // The same handle writes again once the right is given back, with no new open.
  EXPECT_EQ(SetPrinterDataW(admin, u"FavSet_", REG_BINARY, one, 4), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(DeletePrinterDataW(admin, u"FavSet_"), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(use);
  ClosePrinter(admin);
}

TEST_F(Spooler, GetPrinterDataFollowsTheSizeProtocol) {
  const std::u16string path = u"C:\\Program Files\\NEVO\\preview.exe";
  // Texts are stored with twice their length and no terminator.
  plat::spooler::SetData(kPrinter, u"Preview EXE", REG_SZ,
                         std::vector<BYTE>(reinterpret_cast<const BYTE*>(path.data()),
                                           reinterpret_cast<const BYTE*>(path.data()) + path.size() * 2));
  plat::spooler::SetData(kPrinter, u"Empty", REG_BINARY, {});
  HANDLE h = Open(PRINTER_ACCESS_USE);
  // The stored size is two bytes for each character of the path, with no terminator.
  const DWORD size = static_cast<DWORD>(path.size() * 2);
  struct Case {
    const char16_t* name;
    DWORD bufferSize;
    DWORD result;
    DWORD needed;
  };
  const Case cases[] = {
      {u"Preview EXE", 0, ERROR_MORE_DATA, size},  // size query
      {u"preview exe", size - 1, ERROR_MORE_DATA, size},
      {u"Preview EXE", size, ERROR_SUCCESS, size},
      {u"Preview EXE", 1024, ERROR_SUCCESS, size},
      {u"Empty", 0, ERROR_SUCCESS, 0},
      {u"Missing", 1024, ERROR_FILE_NOT_FOUND, 0xABCD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (&c - cases));
    std::vector<BYTE> buffer(1024, 0xEE);
    DWORD type = 0, needed = 0xABCD;
    EXPECT_EQ(GetPrinterDataW(h, c.name, &type, c.bufferSize ? buffer.data() : nullptr, c.bufferSize, &needed),
              c.result);
    EXPECT_EQ(needed, c.needed);
    // Only cases that returned data check the bytes and that the byte right after them is still
    // 0xEE.
    if (c.result == ERROR_SUCCESS && c.needed) {
      EXPECT_EQ(type, REG_SZ);
      EXPECT_EQ(0, std::memcmp(buffer.data(), path.data(), size));
      EXPECT_EQ(buffer[size], 0xEE) << "no terminator is added";
    }
  }
  ClosePrinter(h);
}

TEST_F(Spooler, SetPrinterDataStoresTheCallersByteCount) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  const std::u16string name = u"NEVO Test";
  ASSERT_EQ(SetPrinterDataW(h, u"Printer Name", REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>(name.size() * 2)),
            ERROR_SUCCESS);
  // Looked up in upper case: names are matched without case.
  auto v = plat::spooler::GetData(kPrinter, u"PRINTER NAME");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_SZ);
  // Exactly the caller's byte count is stored, with no terminator added.
  EXPECT_EQ(v->bytes.size(), name.size() * 2);
  // No data with a nonzero size is refused.
  EXPECT_EQ(SetPrinterDataW(h, u"X", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // The refused write stored nothing, so there is nothing to delete.
  EXPECT_EQ(DeletePrinterDataW(h, u"X"), ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);
}

TEST_F(Spooler, EnumPrinterDataReportsSizesMoreDataAndTheEnd) {
  plat::spooler::SetData(kPrinter, u"FavSet_Draft", REG_BINARY, std::vector<BYTE>(2936, 1));
  plat::spooler::SetData(kPrinter, u"Paper", REG_BINARY, std::vector<BYTE>(100, 2));
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD nameNeeded = 0, dataNeeded = 0;
  // Both sizes 0: the largest name (with terminator) and the largest data.
  ASSERT_EQ(EnumPrinterDataW(h, 0, nullptr, 0, &nameNeeded, nullptr, nullptr, 0, &dataNeeded), ERROR_SUCCESS);
  // "FavSet_Draft" is 12 characters; with the terminator that is 13, times 2 bytes = 26.
  EXPECT_EQ(nameNeeded, 13u * 2);
  // The largest data is the 2936-byte value, not the 100-byte one.
  EXPECT_EQ(dataNeeded, 2936u);

  struct Case {
    DWORD index, nameSize, dataSize, result, nameNeeded, dataNeeded;
  };
  // Values are indexed in the order they were added: 0 is FavSet_Draft and 1 is Paper, whose 5
  // characters plus terminator take 12 bytes. A name buffer of 24 bytes leaves no room for the
  // terminator. A data buffer one byte short also gives ERROR_MORE_DATA. Index 2 is past the end
  // and reports both sizes as 0.
  const Case cases[] = {
      {0, 26, 2936, ERROR_SUCCESS, 26, 2936},
      {0, 24, 2936, ERROR_MORE_DATA, 26, 2936},  // name without room for its terminator
      {0, 26, 2935, ERROR_MORE_DATA, 26, 2936},
      {1, 12, 100, ERROR_SUCCESS, 12, 100},
      {2, 26, 2936, ERROR_NO_MORE_ITEMS, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.nameSize << " " << c.dataSize);
    WCHAR name[32];
    std::vector<BYTE> data(4000);
    DWORD type = 0, nn = 0, dn = 0;
    EXPECT_EQ(EnumPrinterDataW(h, c.index, name, c.nameSize, &nn, &type, data.data(), c.dataSize, &dn), c.result);
    EXPECT_EQ(nn, c.nameNeeded);
    EXPECT_EQ(dn, c.dataNeeded);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(std::u16string(name), c.index == 0 ? u"FavSet_Draft" : u"Paper");
      EXPECT_EQ(type, REG_BINARY);
    }
  }
  ClosePrinter(h);
}

// Many values (a model with thousands of names): each is found without case,
// a deleted one leaves the others where the enumeration had them.
TEST_F(Spooler, ManyPrinterDataValuesKeepTheirNamesAndOrder) {
  constexpr int kValues = 3000;
  auto name = [](int i) {
    std::u16string n = u"Name ";
    for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
    return n;
  };
  // All 3000 values go in through SetData, in order, each holding its index in both bytes.
  for (int i = 0; i < kValues; ++i)
    ASSERT_TRUE(plat::spooler::SetData(kPrinter, name(i), REG_SZ, std::vector<BYTE>(2, static_cast<BYTE>(i))));
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  // Every seventh value is looked up under a name that differs in case.
  for (int i = 0; i < kValues; i += 7) {
    std::u16string upper = name(i);
    upper[1] = u'A';  // "NAme ..."
    BYTE data[2] = {};
    DWORD type = 0, needed = 0;
    ASSERT_EQ(GetPrinterDataW(h, upper.c_str(), &type, data, 2, &needed), ERROR_SUCCESS) << i;
    EXPECT_EQ(data[0], static_cast<BYTE>(i));
  }
  // Deleted under a lower-case name; the second delete finds nothing.
  ASSERT_EQ(DeletePrinterDataW(h, u"name 10"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(h, u"Name 10"), ERROR_FILE_NOT_FOUND);
  BYTE two[2] = {0xAA, 0xBB};
  ASSERT_EQ(SetPrinterDataW(h, u"NAME 11", REG_BINARY, two, 2), ERROR_SUCCESS);  // replaces, keeps its place
  ASSERT_EQ(SetPrinterDataW(h, u"Name 10", REG_BINARY, two, 2), ERROR_SUCCESS);  // comes back at the end
  // After deleting Name 10, indexes 0 to 9 still hold Name 0 to Name 9 and index 10 now holds Name
  // 11, replaced in place with the binary data. Name 10, added again, is last at index 2999 of the
  // 3000 values.
  for (DWORD index : {9u, 10u, static_cast<DWORD>(kValues) - 1}) {
    WCHAR got[32];
    BYTE data[2];
    DWORD nn = 0, dn = 0, type = 0;
    // The name size is in bytes: 64 bytes is the 32 characters of got.
    ASSERT_EQ(EnumPrinterDataW(h, index, got, 64, &nn, &type, data, 2, &dn), ERROR_SUCCESS);
    const std::u16string expected = index == 9 ? name(9) : index == 10 ? name(11) : u"Name 10";
    EXPECT_EQ(std::u16string(got), expected) << index;
    if (index == 10) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
      EXPECT_EQ(data[0], 0xAA);
    }
  }
  ClosePrinter(h);
}

TEST_F(Spooler, SetPortRecordsTheStatusOfThePort) {
  PORT_INFO_3W info{0, nullptr, PORT_STATUS_TYPE_ERROR};
  ASSERT_TRUE(SetPortW(nullptr, kPort, 3, reinterpret_cast<LPBYTE>(&info)));
  // Looked up in lower case: port names match without case.
  auto status = plat::spooler::PortStatusOf(u"usb001");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 0u);
  EXPECT_EQ(status->text, u"");
  // A null text is stored as empty; the severity is that of PORT_STATUS_TYPE_ERROR, and each call
  // counts in setCount.
  EXPECT_EQ(status->severity, 1u);
  EXPECT_EQ(status->setCount, 1u);
  WCHAR text[] = u"Paper jam";
  info = PORT_INFO_3W{0, text, PORT_STATUS_TYPE_WARNING};
  ASSERT_TRUE(SetPortW(nullptr, kPort, 3, reinterpret_cast<LPBYTE>(&info)));
  status = plat::spooler::PortStatusOf(kPort);
  EXPECT_EQ(status->text, u"Paper jam");
  EXPECT_EQ(status->setCount, 2u);

  // An unknown port is refused with ERROR_UNKNOWN_PORT; level 1 is refused as a level, and no
  // status is recorded for the unknown port.
  EXPECT_FALSE(SetPortW(nullptr, u"LPT9:", 3, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
  EXPECT_FALSE(SetPortW(nullptr, kPort, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(plat::spooler::PortStatusOf(u"LPT9:"));
}

// Writes everything like a careful sender: short writes continue with the rest.
bool SendAll(HANDLE h, const std::vector<BYTE>& bytes, DWORD chunk) {
  // Moves on by what was written, not by what was offered, so a short write is followed by the
  // rest. A call that writes nothing counts as a failure, since the loop would otherwise never
  // end. A failed call returns at once, leaving its error for the caller.
  size_t at = 0;
  while (at < bytes.size()) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(chunk, bytes.size() - at)), written = 0;
    if (!WritePrinter(h, const_cast<BYTE*>(bytes.data() + at), n, &written)) return false;
    if (written == 0) return false;
    at += written;
  }
  return true;
}

TEST_F(Spooler, JobSinkTakesWritesAndInjectedFaults) {
  std::vector<BYTE> stream(10000);
  // Byte i is i * 31 truncated, so a reordered or skipped piece breaks the prefix comparison.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<BYTE>(i * 31);
  struct Case {
    const char* what;
    plat::spooler::WriteFault fault;
    bool ok;
    size_t kept;
    DWORD error;
  };
  // The fault fields are given in order; as the kept counts show, these are a cap on each write, a
  // total after which writes fail, a call that fails, and the error reported. With 4096-byte
  // chunks: a cap of 3000 and a total of 4000 keep 3000 and then 1000 before the third call fails
  // with the case's own error, and a failing third call keeps the two full chunks, 8192 bytes.
  const Case cases[] = {
      {"no fault", {}, true, 10000, 0},
      {"short writes of 1000", {1000, UINT64_MAX, 0, ERROR_WRITE_FAULT}, true, 10000, 0},
      {"short writes of 1", {1, UINT64_MAX, 0, ERROR_WRITE_FAULT}, true, 10000, 0},
      {"full after 5000", {0, 5000, 0, ERROR_DISK_FULL}, false, 5000, ERROR_DISK_FULL},
      {"full after 4000, short writes", {3000, 4000, 0, ERROR_WRITE_FAULT}, false, 4000, ERROR_WRITE_FAULT},
      {"third call fails", {0, UINT64_MAX, 3, ERROR_GEN_FAILURE}, false, 2 * 4096, ERROR_GEN_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The output is cleared and the fault replaced in each case, so kept counts start from zero.
    plat::spooler::ClearOutput(kPrinter);
    plat::spooler::SetWriteFault(kPrinter, c.fault);
    HANDLE h = Open(PRINTER_ACCESS_USE);
    SetLastError(0);
    // Last error is cleared first, so the error checked is the one the failing write set.
    EXPECT_EQ(SendAll(h, stream, 4096), c.ok);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    auto out = plat::spooler::Output(kPrinter);
    ASSERT_EQ(out.size(), c.kept);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin())) << "the sink holds an exact prefix";
    ClosePrinter(h);
  }
  // The fault is cleared so it does not carry over past this test.
  plat::spooler::ClearWriteFault(kPrinter);
}

TEST_F(Spooler, ShortWriteReportsWhatWasTaken) {
  plat::spooler::SetWriteFault(kPrinter, {100, UINT64_MAX, 0, ERROR_WRITE_FAULT});
  HANDLE h = Open(PRINTER_ACCESS_USE);
  BYTE data[300] = {};
  // Preset so the check shows the short write overwrote it.
  DWORD written = 12345;
  // A write capped at 100 of 300 bytes still succeeds and reports 100.
  ASSERT_TRUE(WritePrinter(h, data, 300, &written));
  EXPECT_EQ(written, 100u);
  // A write of 0 bytes succeeds and reports 0.
  ASSERT_TRUE(WritePrinter(h, data, 0, &written));
  EXPECT_EQ(written, 0u);
  // No buffer with a nonzero size is refused.
  EXPECT_FALSE(WritePrinter(h, nullptr, 10, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ClosePrinter(h);
}

// Jobs are written through to their spool files in the machine's spool
// folder, one a job; the output of the printer is those files in order.
TEST_F(Spooler, JobsAreWrittenThroughToTheirSpoolFiles) {
  // Spool files are made under this root, as the folder check below shows.
  testsupport::MachineRoot machine("spooler");
  HANDLE h = Open(PRINTER_ACCESS_USE);
  auto write = [&](const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written));
    EXPECT_EQ(written, text.size());
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"one"), nullptr, const_cast<LPWSTR>(u"RAW")};
  const DWORD first = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  // A job id of 0 means the document did not start.
  ASSERT_NE(first, 0u);
  write("first ");
  write("job");
  const std::string firstFile = plat::spooler::JobSpoolFile(first);
  // The bytes are in the spool file before the job ends.
  EXPECT_EQ(read(firstFile), "first job") << "written through while the job runs";
  EXPECT_EQ(fs::path(firstFile).parent_path(), machine.path() / "C" / "WINDOWS" / "System32" / "spool" / "PRINTERS");
  ASSERT_TRUE(EndDocPrinter(h));
  const DWORD second = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  write("second");
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(read(plat::spooler::JobSpoolFile(second)), "second");
  // The id after the last job has no file, shown as an empty path.
  EXPECT_EQ(plat::spooler::JobSpoolFile(second + 1), "");
  const std::vector<BYTE> all = plat::spooler::Output(kPrinter);
  // The printer's output is the jobs' files, one after another, in job order.
  EXPECT_EQ(std::string(all.begin(), all.end()), "first jobsecond");

  // Two handles with jobs at once: each job's file holds its own bytes only.
  HANDLE other = Open(PRINTER_ACCESS_USE);
  // The write helper always writes to h, so "3a" and "3b" belong to the third job and only the
  // explicit call goes to the fourth.
  const DWORD third = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  const DWORD fourth = StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&doc));
  write("3a");
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(other, const_cast<char*>("4a"), 2, &written));
  write("3b");
  EXPECT_EQ(read(plat::spooler::JobSpoolFile(third)), "3a3b");
  EXPECT_EQ(read(plat::spooler::JobSpoolFile(fourth)), "4a");
  EndDocPrinter(other);
  EndDocPrinter(h);
  ClosePrinter(other);

  // Clearing the output deletes the spool files and forgets the jobs' file names.
  plat::spooler::ClearOutput(kPrinter);
  EXPECT_TRUE(plat::spooler::Output(kPrinter).empty());
  EXPECT_FALSE(fs::exists(firstFile));
  EXPECT_EQ(plat::spooler::JobSpoolFile(first), "");
  ClosePrinter(h);
}

TEST_F(Spooler, CancelStopsWritesAndIsSeenByTheAbortPoll) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  EXPECT_FALSE(plat::spooler::IsJobCancelled(h));
  // Cancelling is done by printer name, matched without case, and is then seen through the handle.
  plat::spooler::SetJobCancelled(u"nevo test", true);
  EXPECT_TRUE(plat::spooler::IsJobCancelled(h));
  BYTE data[8] = {};
  // Preset to 1 so the check shows a cancelled write reports 0.
  DWORD written = 1;
  EXPECT_FALSE(WritePrinter(h, data, 8, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_EQ(written, 0u);
  plat::spooler::SetJobCancelled(kPrinter, false);
  // Once cancelling is cleared, the same handle writes again without a new document.
  EXPECT_TRUE(WritePrinter(h, data, 8, &written));
  ClosePrinter(h);
  // Checked after the close: a closed handle reports no cancelled job.
  EXPECT_FALSE(plat::spooler::IsJobCancelled(h)) << "a closed handle has no job";
}

TEST_F(Spooler, DocumentsGetIncreasingJobIds) {
  HANDLE a = Open(PRINTER_ACCESS_USE);
  HANDLE b = Open(PRINTER_ACCESS_USE);
  WCHAR name[] = u"Document";
  DOC_INFO_1W doc{name, nullptr, nullptr};
  // After the fixture's reset, the first job gets id 1.
  EXPECT_EQ(StartDocPrinterW(a, 1, reinterpret_cast<LPBYTE>(&doc)), 1u);
  // A handle with a document running cannot start another: 0.
  EXPECT_EQ(StartDocPrinterW(a, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << "one document at a time";
  EXPECT_EQ(StartDocPrinterW(b, 1, reinterpret_cast<LPBYTE>(&doc)), 2u);
  EXPECT_EQ(plat::spooler::LastJobId(), 2u);
  EXPECT_TRUE(EndDocPrinter(a));
  // Ending a document that is not running fails with ERROR_SPL_NO_STARTDOC.
  EXPECT_FALSE(EndDocPrinter(a));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  // Ids are not reused: the next document gets 3 after 1 and 2.
  EXPECT_EQ(StartDocPrinterW(a, 1, reinterpret_cast<LPBYTE>(&doc)), 3u);
  EXPECT_TRUE(EndDocPrinter(a));
  EXPECT_TRUE(EndDocPrinter(b));
  ClosePrinter(a);
  ClosePrinter(b);
}

// Job ids are the machine's: two processes of one root starting jobs at the
// same time never get the same id, so never the same spool file.
TEST_F(Spooler, ProcessesOfOneRootNeverShareAJobId) {
  testsupport::MachineRoot machine("spooler-ids");
  constexpr int kJobs = 100;
  auto takeIds = [](std::ostream& out) {
    HANDLE h = Open(PRINTER_ACCESS_USE);
    WCHAR name[] = u"Document";
    DOC_INFO_1W doc{name, nullptr, nullptr};
    for (int i = 0; i < kJobs; ++i) {
      out << StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) << "\n";
      EndDocPrinter(h);
    }
    ClosePrinter(h);
  };
  const fs::path childIds = machine.path() / "child-ids";
  const pid_t pid = fork();
  // The child writes its ids to a file in the shared root and leaves with _exit, so no
  // test-framework teardown runs in it; its exit code says whether the file was written whole.
  if (pid == 0) {
    std::ofstream out(childIds);
    takeIds(out);
    out.close();
    _exit(out ? 0 : 1);
  }
  std::stringstream parentIds;
  // The parent takes its ids at the same time as the child.
  takeIds(parentIds);
  int status = 0;
  waitpid(pid, &status, 0);
  // The child must have ended normally, else its ids are not there to compare.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream child(childIds);
  std::set<DWORD> ids;
  for (std::istream* in : {static_cast<std::istream*>(&parentIds), static_cast<std::istream*>(&child)})
    for (DWORD id = 0; *in >> id;) {
      EXPECT_NE(id, 0u);
      // An id seen twice fails here; a 0 would be a document that did not start.
      EXPECT_TRUE(ids.insert(id).second) << "job id " << id << " given twice";
    }
  EXPECT_EQ(ids.size(), 2u * kJobs);
}

// A spool file already in the spool folder under a job's name that another
// spooler holds is another job's: the job's writes fail and leave it as it was.
TEST_F(Spooler, ASpoolFileAlreadyThereIsNeverWrittenInto) {
  testsupport::MachineRoot machine("spooler-excl");
  HANDLE h = Open(PRINTER_ACCESS_USE);
  WCHAR name[] = u"Document";
  DOC_INFO_1W doc{name, nullptr, nullptr};
  const DWORD first = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(EndDocPrinter(h));
  const fs::path folder = machine.path() / "C" / "WINDOWS" / "System32" / "spool" / "PRINTERS";
  fs::create_directories(folder);
  char file[16];
  // Names the file after the next job's id in the spool folder's five-digit form; if the first job
  // was 1, the file is 00002.SPL.
  std::snprintf(file, sizeof file, "%05u.SPL", static_cast<unsigned>(first + 1));
  std::ofstream(folder / file, std::ios::binary) << "another job's bytes";
  // Held as a spooler holds the file of a job it runs.
  const int held = ::open((folder / file).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The job still gets that id.
  ASSERT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), first + 1);
  DWORD written = 7;
  // The write fails with ERROR_ALREADY_EXISTS and reports 0 bytes, preset to 7 to show it.
  EXPECT_FALSE(WritePrinter(h, const_cast<char*>("mine"), 4, &written));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(written, 0u);
  EndDocPrinter(h);
  ClosePrinter(h);
  ::close(held);
  std::ifstream in(folder / file, std::ios::binary);
  // The other job's bytes are as they were.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "another job's bytes");
}

TEST_F(Spooler, RemovedPrinterInvalidatesItsHandles) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  // Removed while a handle to it is open.
  ASSERT_TRUE(plat::spooler::RemovePrinter(kPrinter));
  DWORD needed = 0;
  // Every later call through the handle fails as an invalid handle.
  EXPECT_FALSE(GetPrinterW(h, 4, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetPrinterDataW(h, u"x", REG_BINARY, nullptr, 0), ERROR_INVALID_HANDLE);
  // Closing such a handle still succeeds, so the fixture's count of open handles drops to 0.
  EXPECT_TRUE(ClosePrinter(h));
}

}  // namespace

// A job's writes of every size, two jobs interleaved, reach their files as
// sent, written through when asked and whole at the end of each job.
TEST(PersistentSpooler, JobWritesKeepEveryByteInOrder) {
  testsupport::MachineRoot root("spooler-writes");
  ASSERT_TRUE(plat::machine::SaveProfile());
  plat::spooler::Reset();
  plat::spooler::PrinterSetup setup = PlainPrinter();
  ASSERT_TRUE(plat::spooler::AddPrinter(setup));
  auto open = [] {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
    return h;
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  HANDLE a = open(), b = open();
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  const DWORD jobA = StartDocPrinterW(a, 1, reinterpret_cast<LPBYTE>(&doc));
  const DWORD jobB = StartDocPrinterW(b, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(jobA, 0u);
  ASSERT_NE(jobB, 0u);
  std::vector<BYTE> sentA, sentB;
  // Sizes around a buffer's: single bytes, a command buffer's 8191, 64 KiB and past it.
  const DWORD sizes[] = {1, 2, 8191, 8191, 65535, 65536, 65537, 3, 200000, 8191, 1};
  unsigned seed = 7;
  for (size_t k = 0; k < std::size(sizes); ++k) {
    SCOPED_TRACE(k);
    std::vector<BYTE> piece(sizes[k]);
    // A fixed seed gives the same pseudo-random bytes each run, so an out-of-order or lost piece
    // is seen.
    for (BYTE& byte : piece) byte = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 16);
    // Pieces 2, 5 and 8 go to B and the rest to A.
    const bool toA = k % 3 != 2;  // mostly A, now and then B between
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(toA ? a : b, piece.data(), sizes[k], &written));
    ASSERT_EQ(written, sizes[k]);
    (toA ? sentA : sentB).insert((toA ? sentA : sentB).end(), piece.begin(), piece.end());
    // After piece 5, A's file must already hold pieces 0, 1, 3 and 4: 1 + 2 + 8191 + 65535 = 73729
    // bytes.
    if (k == 5) {
      EXPECT_EQ(read(plat::spooler::JobSpoolFile(jobA)), sentA) << "written through when asked";
    }
  }

  const std::string fileA = plat::spooler::JobSpoolFile(jobA), fileB = plat::spooler::JobSpoolFile(jobB);
  EXPECT_TRUE(EndDocPrinter(a));
  // Each file holds every byte sent to its job, in order, once the job ends.
  EXPECT_EQ(read(fileA), sentA);
  EXPECT_TRUE(EndDocPrinter(b));
  EXPECT_EQ(read(fileB), sentB);
  ClosePrinter(a);
  ClosePrinter(b);
  // No fixture here, so the spooler is reset for later tests.
  plat::spooler::Reset();
}

// Bytes a job wrote may wait in the spool file's buffer until the job ends:
// when they cannot be written then (a file size limit plays the full drive),
// the end of the job fails instead of reporting a whole job.
TEST(SpoolFiles, AJobWhoseLastBytesCannotBeWrittenFailsAtItsEnd) {
  testsupport::MachineRoot root("spooler-full");
  plat::spooler::Reset();
  plat::spooler::PrinterSetup setup = PlainPrinter();
  ASSERT_TRUE(plat::spooler::AddPrinter(setup));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  std::vector<BYTE> bytes(3000, 0x5A);
  DWORD written = 0;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  // A 1000-byte file size limit; the job's 3000 bytes cannot all be written.
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const BOOL wrote = WritePrinter(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
  // Cleared so a nonzero error after the end can only come from EndDocPrinter.
  SetLastError(0);
  const BOOL ended = EndDocPrinter(h);
  const DWORD error = GetLastError();
  // The limit and handler are put back before any check, so no check can leave them set on the
  // test process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(wrote) << "the bytes wait in the buffer";
  EXPECT_FALSE(ended);
  EXPECT_NE(error, 0u);
  ClosePrinter(h);
  plat::spooler::Reset();
}

// Another process may leave a damaged state file: taking it up fails the
// call (it does not end this process) and nothing is written over it, not
// even by a call that changes the model.
TEST(PersistentSpooler, DamagedNumbersInTheStateFileFailTheCallAndAreKept) {
  testsupport::MachineRoot root("spooler-state");
  ASSERT_TRUE(plat::machine::SaveProfile());
  plat::spooler::Reset();
  plat::spooler::PrinterSetup setup = PlainPrinter();
  setup.devmode = MakeDevmode();
  ASSERT_TRUE(plat::spooler::AddPrinter(setup));

  // The spooler's state file in the machine root.
  const fs::path state = root.path() / ".machine" / "state" / "spooler";
  std::ifstream in(state, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Each pass damages one number: the version gets one too large for 64 bits, the others a
  // non-number.
  for (const std::string key : {"attributes\t", "priority\t", "version\t"}) {
    SCOPED_TRACE(key);
    std::string text = whole;
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    const size_t end = text.find('\n', at);
    // Replaces only the value, from after the key to the end of its line.
    text.replace(at + key.size(), end - at - key.size(), key == "version\t" ? "99999999999999999999" : "x7");
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;

    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    // Opening fails with ERROR_FILE_CORRUPT, and the machine reports the file and the malformed
    // line.
    EXPECT_FALSE(OpenPrinterW(kPrinter, &h, &defaults));
    EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
    EXPECT_EQ(plat::machine::TakeStateFailure(), "cannot read " + state.string() + ": a line of it is malformed");
    // A call that would change the model fails too and reports its own failure.
    EXPECT_FALSE(plat::spooler::AddPort(u"LPT9:"));
    EXPECT_NE(plat::machine::TakeStateFailure(), "");
    std::ifstream after(state, std::ios::binary);
    // The damaged file is left exactly as written.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), text);
  }
  // The undamaged file is written back before the spooler is reset.
  std::ofstream(state, std::ios::binary | std::ios::trunc) << whole;
  plat::spooler::Reset();
}

// A stored DEVMODE is taken up only when it holds what its size fields say.
TEST(PersistentSpooler, DamagedDevmodeInTheStateFileIsDropped) {
  testsupport::MachineRoot root("spooler-devmode");
  const fs::path state = root.path() / ".machine" / "state" / "spooler";
  // Each case damages the DEVMODE's hex text, two hex digits a byte, hence the offsets times 2.
  // Cutting is done in half or just before dmFields, and a size field's four hex digits, two
  // bytes, are replaced.
  const struct {
    const char* what;
    std::function<void(std::string& hex)> damage;
  } cases[] = {
      {"cut short", [](std::string& hex) { hex.resize(hex.size() / 2); }},
      {"header only", [](std::string& hex) { hex.resize(2 * offsetof(DEVMODEW, dmFields)); }},
      {"dmSize too small", [](std::string& hex) { hex.replace(2 * offsetof(DEVMODEW, dmSize), 4, "0400"); }},
      {"dmDriverExtra past the end", [](std::string& hex) { hex.replace(2 * offsetof(DEVMODEW, dmDriverExtra), 4, "ffff"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts over: profile saved, spooler reset, printer added, so a new state file is
    // written.
    ASSERT_TRUE(plat::machine::SaveProfile());
    plat::spooler::Reset();
    plat::spooler::PrinterSetup setup = PlainPrinter();
    setup.devmode = MakeDevmode();
    ASSERT_TRUE(plat::spooler::AddPrinter(setup));

    std::ifstream in(state, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The DEVMODE line is indented under its printer.
    const std::string key = "  devmode\t";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    std::string hex = text.substr(at + key.size(), end - at - key.size());
    c.damage(hex);
    text.replace(at + key.size(), end - at - key.size(), hex);
    std::ofstream(state, std::ios::binary | std::ios::trunc) << text;

    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
    // The printer is still listed, only its DEVMODE is dropped.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
    plat::spooler::Reset();
  }
}

// The plain test printer, alone in a new spooler, open for printing.
HANDLE UsePlainPrinter() {
  // Starts from a new spooler; the EXPECTs let the caller check for a null handle.
  plat::spooler::Reset();
  EXPECT_TRUE(plat::spooler::AddPrinter(PlainPrinter()));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
  return h;
}

// What a job wrote, read back through the spooler from the file it holds for
// the job; a file put in its place, removed, cut or changed under it, once
// the job ended or between its writes, is found out.
TEST(SpoolFiles, AJobStreamIsReadBackOnlyAsTheSpoolerWroteIt) {
  using Fault = plat::spooler::JobStream::Fault;
  testsupport::MachineRoot root("spooler-stream");
  const HANDLE h = UsePlainPrinter();
  ASSERT_NE(h, nullptr);
  // Two 11-byte halves, 22 bytes in all.
  const std::string first = "first half ", second = "second half";
  struct Case {
    const char* name;
    // When the file is disturbed decides whether the second write and the end of the job run on a
    // disturbed file.
    bool midJob;  // disturbed between the job's writes, else once it ended
    std::function<void(const fs::path&)> disturb;
    Fault fault;
  };
  // The replacing file has the same 22 bytes the job wrote, so it is found out by being another
  // file, not by its contents.
  const Case cases[] = {
      {"left alone", false, [](const fs::path&) {}, Fault::kNone},
      {"removed", false, [](const fs::path& f) { fs::remove(f); }, Fault::kGone},
      {"removed mid-job", true, [](const fs::path& f) { fs::remove(f); }, Fault::kGone},
      {"replaced by another file", true,
       [](const fs::path& f) {
         std::ofstream(f.string() + ".new", std::ios::binary) << "first half second half";
         fs::rename(f.string() + ".new", f);
       },
       Fault::kReplaced},
      {"cut short", false, [](const fs::path& f) { fs::resize_file(f, 5); }, Fault::kCutShort},
      {"cut to nothing mid-job", true, [](const fs::path& f) { fs::resize_file(f, 0); }, Fault::kChanged},
      {"written over in place", false,
       [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::in | std::ios::out) << "FIRST"; },
       Fault::kChanged},
      {"grown", false, [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "!"; },
       Fault::kChanged},
  };
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  auto write = [&](const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    write(first);
    // Taken after the first write, which is already in the file.
    const fs::path spool = plat::spooler::JobSpoolFile(job);  // written through
    if (c.midJob) c.disturb(spool);
    write(second);
    ASSERT_TRUE(EndDocPrinter(h));
    if (!c.midJob) c.disturb(spool);
    plat::spooler::JobStream stream;
    const bool opened = stream.Open(job);
    if (c.fault == Fault::kNone) {
      EXPECT_TRUE(opened);
    }
    std::string read;
    BYTE piece[4];
    // Reads 4 bytes at a time until Read returns 0 or less.
    for (std::ptrdiff_t n; (n = stream.Read(piece, sizeof piece)) > 0;) read.append(piece, piece + n);
    EXPECT_EQ(stream.Whole(), c.fault == Fault::kNone);
    EXPECT_EQ(stream.fault(), c.fault);
    EXPECT_EQ(stream.path(), spool.string());
    // The size is the 22 bytes the spooler wrote, whatever is found on disk.
    EXPECT_EQ(stream.size(), first.size() + second.size());
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(read, first + second);
    }
    if (c.fault == Fault::kCutShort) {
      // A file cut to 5 bytes reports 5 found.
      EXPECT_EQ(stream.found(), 5u);
    }
    // Each case's spool file is removed before the next job.
    plat::spooler::ClearOutput(kPrinter);
  }
  plat::spooler::JobStream none;
  // Job 0 has no spool file.
  EXPECT_FALSE(none.Open(0));
  EXPECT_EQ(none.fault(), Fault::kNoSpoolFile);
  ClosePrinter(h);
  plat::spooler::Reset();
}

// A spool file no spooler holds is left by a job whose process is gone (or
// whose printer was deleted): the next job and a restart of the machine take
// it back. One a spooler holds (a job running in another process) and other
// files stay.
TEST(SpoolFiles, LeftSpoolFilesGoWithTheNextJobAndARestart) {
  testsupport::MachineRoot root("spooler-left");
  const HANDLE h = UsePlainPrinter();
  ASSERT_NE(h, nullptr);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD written = 0;
  // Starts a job and writes 3 bytes, which makes its spool file.
  auto startJob = [&] {
    const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("job"), 3, &written));
    return job;
  };
  // The spool folder, as the first job made it.
  DWORD job = startJob();
  const fs::path folder = fs::path(plat::spooler::JobSpoolFile(job)).parent_path();
  ASSERT_FALSE(folder.empty());
  EndDocPrinter(h);
  plat::spooler::ClearOutput(kPrinter);

  auto place = [&](const char* name) { std::ofstream(folder / name, std::ios::binary) << "left"; };
  // Unheld .SPL files of any name are taken back; 00043.SPL is held below, and notes.txt is not a
  // spool file.
  for (const char* name : {"00042.SPL", "NOJOB-1-1.SPL", "00043.SPL", "notes.txt"}) place(name);
  const int held = ::open((folder / "00043.SPL").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The lock is taken as a spooler holds a running job's file.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  job = startJob();
  const fs::path own = plat::spooler::JobSpoolFile(job);
  // Starting the next job took back the unheld spool files.
  EXPECT_FALSE(fs::exists(folder / "00042.SPL"));
  EXPECT_FALSE(fs::exists(folder / "NOJOB-1-1.SPL"));
  for (const fs::path& kept : {folder / "00043.SPL", folder / "notes.txt", own}) EXPECT_TRUE(fs::exists(kept)) << kept;

  place("00044.SPL");
  plat::setup::Reboot();
  // The restart takes back a new unheld file but keeps the held one and the running job's own
  // file.
  EXPECT_FALSE(fs::exists(folder / "00044.SPL"));
  for (const fs::path& kept : {folder / "00043.SPL", own}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // The job started before the restart still ends normally.
  EXPECT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  ::close(held);
  plat::spooler::Reset();
}

// A printer another process deletes while its job prints: the job's next
// call fails on the handle, and once the handle is closed no spool file of
// the job is left.
TEST(PersistentSpooler, APrinterDeletedUnderItsJobLeavesNoSpoolFile) {
  testsupport::MachineRoot root("spooler-deleted");
  ASSERT_TRUE(plat::machine::SaveProfile());
  const HANDLE h = UsePlainPrinter();
  ASSERT_NE(h, nullptr);
  // The other process, started before the job: it knows nothing of it.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = fork();
  // The child waits for a byte on the pipe, so it removes the printer only after the job has
  // written; its exit code reports the removal.
  if (pid == 0) {
    char byte = 0;
    const bool told = ::read(go[0], &byte, 1) == 1;
    _exit(told && plat::spooler::RemovePrinter(kPrinter) ? 0 : 1);
  }
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char*>("pages"), 5, &written));
  const fs::path spool = plat::spooler::JobSpoolFile(job);
  EXPECT_TRUE(fs::exists(spool));
  // Lets the child remove the printer, then waits for it to finish.
  EXPECT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(go[0]);
  ::close(go[1]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process did not delete the printer";
  // The job's next call fails on the handle as invalid.
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ClosePrinter(h);
  // Closing the handle removed the job's spool file.
  EXPECT_FALSE(fs::exists(spool));
  plat::spooler::Reset();
}
