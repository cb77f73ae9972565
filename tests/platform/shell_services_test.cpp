// The shell's folders, FO_COPY and links; the service control manager's
// spooler; the spooler's deletions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "plat/dialog.h"
#include "plat/msgqueue.h"
#include "plat/services.h"
#include "plat/shell_link.h"
#include "plat/windows.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a file deep under the machine root can be written in one
// call; binary mode keeps the bytes exactly as given, with no newline translation.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes, so comparisons against expected contents are exact.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case sets the emulated system's major version before asking, so the same folder id yields
// the older layout for version 5 and the newer one for version 6.
TEST(ShellFolders, ProgramsFolderFollowsTheSystemVersion) {
  testsupport::MachineRoot root("shell-folders");
  struct Case {
    DWORD major;
    INT csidl;
    const char16_t* path;
  } cases[] = {
      {5, CSIDL_COMMON_PROGRAMS, u"C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
      {6, CSIDL_COMMON_PROGRAMS, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {5, CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
  };
  for (const Case& c : cases) {
    plat::machine::OsProfile os;
    os.major = c.major;
    // The profile is installed per case, before the first query, because the path returned depends
    // on the version in force at the call.
    plat::machine::SetOsProfile(os);
    WCHAR path[MAX_PATH] = {};
    // Missing: E_FAIL with the path; CSIDL_FLAG_CREATE makes it.
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL);
    // The failed call still filled the buffer, which is what lets the expected path be checked
    // before the folder exists.
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    // The folder must now exist on the host file system under the machine root, not only in the
    // returned string.
    EXPECT_TRUE(fs::is_directory(plat::machine::HostPath(c.path)));
  }
  WCHAR path[MAX_PATH];
  // An id outside the handled set is refused as an invalid argument, which differs from the E_FAIL
  // of a known folder that is merely missing.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
}

// The destination already holds a stale app.exe reading "old"; the copy must replace it with "app"
// and bring along the sub folder, without prompting, because of the silent and no-confirmation
// flags.
TEST(ShellFileOperation, CopiesAFolderIntoAFolder) {
  testsupport::MachineRoot root("shell-copy");
  Write(root.path() / "C/src/Preview and Edit/app.exe", "app");
  Write(root.path() / "C/src/Preview and Edit/sub/data.bin", "data");
  Write(root.path() / "C/dest/Preview and Edit/app.exe", "old");
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_COPY;
  // pFrom and pTo are lists ended by an empty entry: the appended u'\0' plus the terminator c_str
  // adds give the two nulls at the end.
  const std::u16string from = std::u16string(u"C:\\src\\Preview and Edit\\") + u'\0';
  const std::u16string to = std::u16string(u"C:\\dest\\") + u'\0';
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // SHFileOperationW returns 0 on success, not a BOOL.
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_EQ(Read(root.path() / "C/dest/Preview and Edit/app.exe"), "app");
  EXPECT_EQ(Read(root.path() / "C/dest/Preview and Edit/sub/data.bin"), "data");
  // A destination that does not exist yet is made.
  const std::u16string deep = std::u16string(u"C:\\new\\deeper") + u'\0';
  // Only pTo changes; the operation and flags set above still apply to this second copy.
  op.pTo = deep.c_str();
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_EQ(Read(root.path() / "C/new/deeper/Preview and Edit/sub/data.bin"), "data");
  // A missing source fails and says so.
  const std::u16string missing = std::u16string(u"C:\\nothing") + u'\0';
  op.pFrom = missing.c_str();
  // A missing source is reported as the Win32 error code itself, cast to INT, and the aborted flag
  // is set in the same struct.
  EXPECT_EQ(SHFileOperationW(&op), static_cast<INT>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(op.fAnyOperationsAborted);
}

TEST(ShellLink, SavesAndLoadsItsTarget) {
  testsupport::MachineRoot root("shell-link");
  fs::create_directories(root.path() / "C/links");
  IShellLinkW* link = nullptr;
  // Before COM is initialized, creation fails with CO_E_NOTINITIALIZED and the out pointer is left
  // null, as checked next.
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<LPVOID*>(&link)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(link, nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize on the same thread returns S_FALSE; the CoUninitialize after it balances
  // only that second call, so COM stays initialized until the final CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<LPVOID*>(&link)),
            S_OK);
  IPersistFile* file = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  // Starts non-null, pointing at itself, so the check below proves that a failed QueryInterface
  // writes null into the out pointer.
  void* other = &other;
  // A class id is not an interface the object answers to, so the query is refused.
  EXPECT_EQ(link->QueryInterface(CLSID_ShellLink, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  const std::u16string target = u"C:\\Program Files\\NEVO\\Tool\\Setup.exe";
  ASSERT_EQ(link->SetPath(target.c_str()), S_OK);
  ASSERT_EQ(file->Save(u"C:\\links\\Uninstaller.lnk", TRUE), S_OK);
  // Saving into a folder that does not exist fails with the path-not-found code wrapped as an
  // HRESULT; the folder is not created.
  EXPECT_EQ(file->Save(u"C:\\missing\\x.lnk", TRUE), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  file->Release();
  link->Release();

  // The second object is created through IPersistFile first, showing either interface can be asked
  // for at creation.
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                             reinterpret_cast<LPVOID*>(&file)),
            S_OK);
  ASSERT_EQ(file->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link)), S_OK);
  WCHAR path[MAX_PATH] = {};
  // With nothing loaded, GetPath reports S_FALSE instead of failing.
  EXPECT_EQ(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH), S_FALSE);  // nothing loaded yet
  ASSERT_EQ(file->Load(u"C:\\links\\Uninstaller.lnk", STGM_READ), S_OK);
  ASSERT_EQ(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH), S_OK);
  EXPECT_EQ(std::u16string(path), target);
  // A buffer of 8 characters holds 7 of the path plus the terminator, so "C:\Prog" is returned.
  ASSERT_EQ(link->GetPath(path, 8, nullptr, SLGP_RAWPATH), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Prog");  // cut to the buffer, terminated
  Write(root.path() / "C/links/other.lnk", "not a link");
  // A file that exists but is not a link gives E_FAIL, while a missing file gives the wrapped
  // file-not-found code, so callers can tell the two apart.
  EXPECT_EQ(file->Load(u"C:\\links\\other.lnk", STGM_READ), E_FAIL);
  EXPECT_EQ(file->Load(u"C:\\links\\none.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  link->Release();
  file->Release();

  // Turns the class off to check creation then fails as unregistered; it is turned back on right
  // after so later code sees it available.
  plat::shell::SetShellLinkAvailable(false);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<LPVOID*>(&link)),
            REGDB_E_CLASSNOTREG);
  plat::shell::SetShellLinkAvailable(true);
  // Balances the first CoInitialize, ending COM on this thread.
  CoUninitialize();
  // Called after COM is uninitialized, so reading a saved link's target this way does not need
  // COM; both sides are compared as UTF-8.
  EXPECT_EQ(plat::utf8(plat::shell::LinkTarget(u"C:\\links\\Uninstaller.lnk")), plat::utf8(target));
}

// ---- services ----

class SpoolerService : public testing::Test {
 protected:
  // The clock is frozen and the sleep scale set to 0, so service state changes follow only the
  // emulated time that Sleep advances in each test.
  void SetUp() override {
    plat::services::Reset();
    plat::machine::FreezeClock(true);
    plat::machine::SetSleepScale(0);
  }
  // Both the services and the machine are reset, so faults and the frozen clock do not carry over
  // to later tests.
  void TearDown() override {
    plat::services::Reset();
    plat::machine::Reset();
  }
  // Each test gets its own machine root, created with the fixture.
  testsupport::MachineRoot root_{"services"};
};

TEST_F(SpoolerService, StopAndStartPassThroughPendingStates) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  // A name with no service behind it gives null and sets the last error, as checked next.
  EXPECT_EQ(OpenServiceW(manager, u"Fax", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  SC_HANDLE service = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // Starting a service that is already running fails with ERROR_SERVICE_ALREADY_RUNNING.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  // The stop is accepted at once but the service only reaches STOP_PENDING.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  // A second stop while one is pending is refused as a control it cannot accept.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // Not running: the spooler's calls fail.
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  // 1499 ms after the stop it is still pending; the next 1 ms makes 1500 ms and the service is
  // stopped.
  Sleep(1499);
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  Sleep(1);
  // Interrogating a stopped service fails with ERROR_SERVICE_NOT_ACTIVE, yet the status is filled,
  // as the next check shows.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);  // filled all the same

  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
  // Long enough for the start to finish; only the state after it is checked.
  Sleep(5000);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // With a null buffer of size 0, success or ERROR_INSUFFICIENT_BUFFER both mean the spooler
  // answered, unlike the RPC_S_SERVER_UNAVAILABLE seen while it was stopped.
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) ||
              GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_TRUE(CloseServiceHandle(manager));
  // Closing the same handle twice fails the second time.
  EXPECT_FALSE(CloseServiceHandle(manager));
  // A count of 0 confirms both handles were released.
  EXPECT_EQ(plat::services::OpenHandleCount(), 0u);
}

TEST_F(SpoolerService, FaultsAndTheRestart) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // The name is given in lower case; the service is still found.
  SC_HANDLE service = OpenServiceW(manager, u"spooler", SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  plat::services::Faults faults;
  faults.refuseStop = true;
  plat::services::SetFaults(faults);
  // With refuseStop set, the stop fails and the spooler keeps running.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_TRUE(plat::services::SpoolerRunning());
  faults.refuseStop = false;
  faults.refuseStart = true;
  plat::services::SetFaults(faults);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  Sleep(5000);
  // With refuseStart set, the start times out and the spooler stays stopped.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_FALSE(plat::services::SpoolerRunning());
  // A restart of the machine starts it again.
  plat::setup::Reboot();
  EXPECT_TRUE(plat::services::SpoolerRunning());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// ---- spooler deletions ----

class SpoolerDeletion : public testing::Test {
 protected:
  // The driver source files are written to the x64 folder; adding a driver with APD_COPY_NEW_FILES
  // puts copies in the versioned folder that DriverFile checks.
  void SetUp() override {
    plat::spooler::Reset();
    plat::services::Reset();
    fs::create_directories(root_.path() / "C/WINDOWS");
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/render.dll", "render");
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/ui.dll", "ui");
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/shared.dll", "shared");
    Write(root_.path() / "C/WINDOWS/system32/spool/prtprocs/x64/pp.dll", "processor");
    // The port that AddPrinter names for every printer in these tests.
    plat::spooler::AddPort(u"LPT1:");
  }
  void TearDown() override { plat::spooler::Reset(); }

  // Every driver added here uses render.dll as both its driver and its data file and depends on
  // shared.dll, so two drivers share those files and differ only in their interface library.
  void AddDriver(const char16_t* name, const char16_t* ui) {
    std::u16string n = name, render = u"render.dll", config = ui, data = u"render.dll";
    // The dependent files are a list ended by an empty entry: the two appended nulls plus the
    // string's own terminator.
    std::u16string deps = std::u16string(u"shared.dll") + u'\0' + u'\0';
    DRIVER_INFO_3W info{};
    info.pName = n.data();
    info.pDriverPath = render.data();
    info.pConfigFile = config.data();
    info.pDataFile = data.data();
    info.pDependentFiles = deps.data();
    // ASSERT_TRUE inside this void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_NEW_FILES));
  }
  // Returns the handle AddPrinterW gives, or null on failure, which each caller checks.
  HANDLE AddPrinter(const char16_t* name, const char16_t* driver) {
    std::u16string n = name, d = driver, port = u"LPT1:";
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pDriverName = d.data();
    info.pPortName = port.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  // Looks in the versioned folder "3", where the copies of the driver files land.
  bool DriverFile(const char* name) {
    return fs::exists(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/3" / name);
  }

  testsupport::MachineRoot root_{"spooler-delete"};
};

TEST_F(SpoolerDeletion, APrinterGoesWhenItsLastHandleCloses) {
  AddDriver(u"D", u"ui.dll");
  HANDLE created = AddPrinter(u"P", u"D");
  ASSERT_NE(created, nullptr);
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE reader = nullptr;
  // A handle opened with use access only.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P"), &reader, &use));
  // Deleting needs more than use access, so the reader is refused while the handle that created
  // the printer may purge and delete.
  EXPECT_FALSE(DeletePrinter(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetPrinterW(created, 0, nullptr, PRINTER_CONTROL_PURGE));
  EXPECT_FALSE(SetPrinterW(reader, 0, nullptr, PRINTER_CONTROL_PURGE));
  ASSERT_TRUE(DeletePrinter(created));
  HANDLE again = nullptr;
  // Once deleted, the printer can no longer be opened, even though the reader still holds it.
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"P"), &again, &use));
  ASSERT_TRUE(ClosePrinter(created));
  // Still open elsewhere: its driver is in use.
  WCHAR driver[] = u"D";
  // The reader's open handle keeps the deleted printer, and so its driver, in use.
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, driver, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_DRIVER_IN_USE);
  ASSERT_TRUE(ClosePrinter(reader));
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  // After the last handle closes, the printer is gone from the enumeration.
  EXPECT_EQ(count, 0u);
}

TEST_F(SpoolerDeletion, AHeldDriverGoesAfterASpoolerStartUnlessItStaysHeld) {
  plat::machine::FreezeClock(true);
  plat::machine::SetSleepScale(0);
  // Runs once with the spooler letting held drivers go on a restart and once with it keeping them
  // held.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept held" : "let go");
    // Each pass starts with a new spooler and services and the port added again, since the
    // fixture's SetUp ran only once.
    plat::spooler::Reset();
    plat::services::Reset();
    plat::spooler::AddPort(u"LPT1:");
    plat::services::Faults faults;
    faults.keepDriversHeld = keep;
    plat::services::SetFaults(faults);
    // A printer interface library that loads: the spooler holds the driver from then on.
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/ui.dll", "RESOURCES 1\n[STRINGTABLE]\n1\tui\n");
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/render.dll", "render");
    Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/shared.dll", "shared");
    AddDriver(u"D", u"ui.dll");
    HANDLE h = AddPrinter(u"P", u"D");
    ASSERT_NE(h, nullptr);
    // Adding the printer loaded the interface library, so the driver is held from then on.
    ASSERT_EQ(plat::spooler::HeldDrivers(), std::vector<std::u16string>{u"D"});
    ASSERT_TRUE(DeletePrinter(h));
    ASSERT_TRUE(ClosePrinter(h));
    WCHAR driver[] = u"D";
    // Even with no printer left, a held driver cannot be deleted.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, driver, DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRINTER_DRIVER_IN_USE);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    Sleep(5000);
    // While the spooler is stopped, the deletion fails because the spooler does not answer, not
    // because the driver is in use.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, driver, DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    Sleep(5000);
    // After the restart the deletion succeeds only when drivers are let go; with keep set it still
    // fails, and ui.dll stays or goes with it.
    EXPECT_EQ(DeletePrinterDriverExW(nullptr, nullptr, driver, DPD_DELETE_UNUSED_FILES, 0), keep ? FALSE : TRUE);
    EXPECT_EQ(DriverFile("ui.dll"), keep);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  // This test froze the clock itself, and the fixture's TearDown resets only the spooler, so
  // services and machine are reset here.
  plat::services::Reset();
  plat::machine::Reset();
}

// A reset spooler is a new machine's: nothing added or held before is left
// for the next user of the process.
TEST_F(SpoolerDeletion, ResetLeavesNoMonitorOrHeldDriver) {
  Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/ui.dll", "RESOURCES 1\n[STRINGTABLE]\n1\tui\n");
  AddDriver(u"D", u"ui.dll");
  HANDLE h = AddPrinter(u"P", u"D");
  ASSERT_NE(h, nullptr);
  // Closing the handle leaves the driver held, because adding the printer loaded its library.
  ASSERT_TRUE(ClosePrinter(h));
  std::u16string name = u"Added Monitor", environment = u"Windows x64", dll = u"added.dll";
  MONITOR_INFO_2W monitor{name.data(), environment.data(), dll.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
  // Before the reset, the driver is held and the monitor is added.
  ASSERT_EQ(plat::spooler::HeldDrivers(), std::vector<std::u16string>{u"D"});
  plat::spooler::Reset();
  EXPECT_TRUE(plat::spooler::HeldDrivers().empty());
  // Added again without "already installed".
  EXPECT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
}

// The system's windows close with their machine; others stay.
TEST(SystemWindows, CloseWithTheirMachine) {
  // Counted relative to the windows already open, so windows left by other tests do not matter.
  const std::size_t before = plat::LiveWindowCount();
  HWND system = plat::ui::OpenSystemWindow(u"Found New Hardware");
  HWND own = plat::CreateHeadlessDialog({});
  ASSERT_EQ(plat::LiveWindowCount(), before + 2);
  // Only windows opened as system windows are closed; the test's own dialog stays until it is
  // destroyed.
  plat::ui::CloseSystemWindows();
  EXPECT_FALSE(IsWindow(system));
  EXPECT_TRUE(IsWindow(own));
  EXPECT_EQ(FindWindowW(nullptr, u"Found New Hardware"), nullptr);
  DestroyWindow(own);
  // Destroying the own dialog brings the count back to the starting value.
  EXPECT_EQ(plat::LiveWindowCount(), before);
}

TEST_F(SpoolerDeletion, DriverFilesGoUnlessAnotherDriverNamesThem) {
  AddDriver(u"D1", u"ui.dll");
  Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/render.dll", "render");
  Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/shared.dll", "shared");
  Write(root_.path() / "C/WINDOWS/system32/spool/drivers/x64/ui2.dll", "ui2");
  AddDriver(u"D2", u"ui2.dll");
  WCHAR d1[] = u"D1", d2[] = u"D2", none[] = u"none";
  // A name with no driver behind it is reported as an unknown driver.
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, none, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  // Deleting D1 removes only ui.dll; render.dll and shared.dll stay because D2 still names them.
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, d1, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_FALSE(DriverFile("ui.dll"));
  EXPECT_TRUE(DriverFile("render.dll"));
  EXPECT_TRUE(DriverFile("shared.dll"));
  // With no other driver naming them, D2's deletion removes every file it lists.
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, d2, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_FALSE(DriverFile("render.dll"));
  EXPECT_FALSE(DriverFile("shared.dll"));
  EXPECT_FALSE(DriverFile("ui2.dll"));
  // A driver already deleted is unknown the second time.
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, d2, DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}

TEST_F(SpoolerDeletion, PrintProcessorRegistrationGoesAndItsFileStays) {
  WCHAR file[] = u"pp.dll", name[] = u"NEVO Processor", winprint[] = u"WinPrint";
  ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, file, name));
  ASSERT_TRUE(DeletePrintProcessorW(nullptr, nullptr, name));
  // The registration is gone after the first deletion, so a second reports an unknown print
  // processor.
  EXPECT_FALSE(DeletePrintProcessorW(nullptr, nullptr, name));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);
  // The built-in WinPrint processor cannot be deleted.
  EXPECT_FALSE(DeletePrintProcessorW(nullptr, nullptr, winprint));
  // Deleting the registration leaves the library file in the prtprocs folder.
  EXPECT_TRUE(fs::exists(root_.path() / "C/WINDOWS/system32/spool/prtprocs/x64/pp.dll"));
  const auto list = plat::spooler::PrintProcessors();
  EXPECT_EQ(std::count(list.begin(), list.end(), u"NEVO Processor"), 0);
}

TEST_F(SpoolerDeletion, LevelEightCarriesTheDevmode) {
  AddDriver(u"D", u"ui.dll");
  HANDLE h = AddPrinter(u"P", u"D");
  ASSERT_NE(h, nullptr);
  DWORD needed = 0;
  // With no buffer, the call fails and reports the size needed; the printer starts with no
  // DEVMODE.
  EXPECT_FALSE(GetPrinterW(h, 8, nullptr, 0, &needed));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(h, 8, buffer.data(), needed, &needed));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode, nullptr);
  // A DEVMODE with 8 private bytes after the public part; the last byte is set to a marker so the
  // copy back can be checked to the end.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 8, 0);
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  d->dmSize = sizeof(DEVMODEW);
  d->dmDriverExtra = 8;
  dm.back() = 0x5A;
  PRINTER_INFO_8W info{d};
  ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&info), 0));
  // The stored DEVMODE equals the given bytes, private ones included.
  EXPECT_EQ(plat::spooler::Devmode(u"P"), dm);
  GetPrinterW(h, 8, nullptr, 0, &needed);
  buffer.resize(needed);
  ASSERT_TRUE(GetPrinterW(h, 8, buffer.data(), needed, &needed));
  const auto* got = reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode;
  ASSERT_NE(got, nullptr);
  // The marker sits at the last index, sizeof(DEVMODEW) + 8 - 1, so the read-back DEVMODE carries
  // the private bytes whole.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(got)[sizeof(DEVMODEW) + 7], 0x5A);
  ClosePrinter(h);
}

}  // namespace
