/*
 * Tests the job-file functions of the render driver on a simulated machine. These cover the
 * NEVOJOB counter in the job tree's control folder, numbered JOBnnnnnnnnn.PRN storage files in a
 * folder chosen by output mode and drive, RV preview files in C:\TEMP, and the registry records of
 * failed jobs, one value per job id. A job record (RenderPdev) from MakePdev goes through
 * CreateStorageJobFile or CreateSpoolTempFile. Each sheet then runs ReopenJobFileAtEnd,
 * WriteJobFile and CloseSpoolFile, and EndJobFile finishes the job. Separate tests cover output
 * selection, file-name checks and converting job texts into the printer language's code page.
 */
#include "render/job_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/usb_job_folders.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/resources.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/ui.h"
#include "support/host_files.h"
#include "support/temp_folder.h"
#include "support/render_pdev.h"
#include "support/run_command.h"
#include "support/test_printer.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;
using testsupport::CounterBytes;

using plat::machine::Drive;

constexpr char16_t kPrinter[] = u"Nevo 2600";
// Failed-job records of this printer: value name is the job id, data is the job file path.
constexpr char16_t kFailedKey[] = u"Software\\Nevo Bertal Corporation\\NEVO Printer Driver\\Nevo 2600\\";

std::string Narrow(const std::u16string& s) { return plat::utf8(s); }

using testsupport::PdevPtr;

// Machine with fixed C: and two removable FAT drives, E: and G:, so the search for a drive with a
// job tree has more than one candidate.
class JobFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::machine::Reset();
    plat::machine::SetDrives({{u'C', DRIVE_FIXED, u"NTFS", u"SYSTEM"},
                              {u'E', DRIVE_REMOVABLE, u"FAT32", u"STICK"},
                              {u'G', DRIVE_REMOVABLE, u"FAT", u"OLD"}});
    plat::machine::FreezeClock(true);
    plat::machine::SetSleepScale(0);
    plat::files::ClearWriteFaults();
    plat::registry::Reset();
    plat::ui::ResetMessageBoxes();
    plat::spooler::Reset();
    plat::spooler::PrinterSetup setup;
    setup.name = kPrinter;
    setup.port = u"USB001";
    setup.driver.name = u"NEVO Test Driver";
    // The drivers' resource library, where the printer interface looks for it.
    const std::u16string resources = u"C:\\WINDOWS\\NEVORES.DLL";
    fs::create_directories(fs::path(Host(resources)).parent_path());
    // Message resources the printer interface reads when it reports a failed job, for example the
    // text checked in the drive-full test.
    fs::copy_file(TEST_DATA_DIR_STR "/jobfiles/messages.res", Host(resources));
    setup.driver.dependentFiles = {resources};
    ASSERT_TRUE(testPrinter_.Add(setup));
    printer_ = testPrinter_.handle();
  }
  void TearDown() override {
    testPrinter_.Close();
    // Checked before clearing, so every test must use up the faults it injects and the code under
    // test must have closed every file it opened.
    EXPECT_EQ(plat::files::PendingWriteFaults(), 0u);
    plat::files::ClearWriteFaults();
    EXPECT_EQ(plat::LiveHandleCount(plat::HandleKind::File), 0u);
    plat::machine::FreezeClock(false);
  }

  PdevPtr MakePdev(BYTE outputMode, const char16_t* drive = u"", BYTE folder = 0, DWORD jobId = 7) {
    PdevPtr pdev(new RenderPdev{});
    // Both signatures are set so the functions accept the record. INVALID_HANDLE_VALUE marks "no
    // file open".
    pdev->headSignature = pdev->tailSignature = kPdevSignature;
    pdev->printer = printer_;
    pdev->jobFile = INVALID_HANDLE_VALUE;
    pdev->outputMode = static_cast<OutputMode>(outputMode);
    pdev->storageFolder = folder;
    // Copies without a terminator. The zeroed RenderPdev{} supplies it, and an empty drive leaves
    // storageDrive empty.
    std::copy_n(drive, std::char_traits<char16_t>::length(drive), pdev->storageDrive);
    pdev->jobId = jobId;
    pdev->languageNumber = 1;
    return pdev;
  }

  static std::string Host(std::u16string_view path) { return plat::machine::HostPath(path); }
  // Makes the storage job file of pdev and writes a first sheet into it: the
  // file's host path, or empty when that fails.
  static std::string WriteFirstSheet(RenderPdev* pdev) {
    const BYTE sheet[] = {0x1E, 'R', 0x0C};
    // Runs the whole per-sheet sequence once and stops at the first step that does not return 1.
    if (CreateStorageJobFile(pdev) != 1 || ReopenJobFileAtEnd(pdev) != 1 ||
        WriteJobFile(pdev, sheet, sizeof sheet) != 1 || CloseSpoolFile(pdev, TRUE) != 1)
      return {};
    return Host(pdev->jobFilePath);
  }
  // The counter file lives in the tree's control folder, so its path follows JobTreeControlFolder.
  static std::string CounterHost(const char16_t* root) { return Host(JobTreeControlFolder(root) + u"\\NEVOJOB"); }

  // The failed-job records of the printer: value name -> path.
  std::vector<std::pair<std::u16string, std::u16string>> FailedRecords() {
    std::vector<std::pair<std::u16string, std::u16string>> records;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kFailedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return records;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD nameChars = 64;
      BYTE data[1024];
      DWORD size = sizeof data;
      DWORD type = 0;
      // Each value must be REG_SZ with an even byte size that includes its terminator. For
      // example, a path "ab" is stored as 6 bytes, 6/2 = 3 UTF-16 units, and dropping the
      // terminator leaves "ab".
      if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
      EXPECT_EQ(type, REG_SZ);
      EXPECT_GE(size, 2u);
      EXPECT_EQ(size % 2, 0u);
      std::u16string path(reinterpret_cast<const char16_t*>(data), size / 2);
      EXPECT_EQ(path.back(), u'\0') << "stored with its terminator";
      path.pop_back();
      records.emplace_back(name, path);
    }
    RegCloseKey(key);
    return records;
  }

  testsupport::MachineRoot machine_{"jobfiles"};
  const std::string root_ = machine_.str();
  testsupport::TestPrinter testPrinter_;
  HANDLE printer_ = nullptr;
};

TEST_F(JobFiles, TheCounterIsTakenAdvancedAndRepaired) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  auto tail = CounterBytes(7);
  tail[100] = 0x55;  // junk behind the number is dropped by the rewrite
  struct Case {
    const char* what;
    std::vector<BYTE> before;
    int result;
    DWORD number;
    std::vector<BYTE> after;
  };
  // Valid numbers 1 to 999999999 are returned and advanced by one, except 999999999, which is
  // kept. Zero, anything above the last number, or a file that is not exactly 512 bytes gives 0
  // and is rewritten to 1.
  const Case cases[] = {
      {"41", CounterBytes(41), 1, 41, CounterBytes(42)},
      {"junk tail", tail, 1, 7, CounterBytes(8)},
      {"second to last", CounterBytes(999999998), 1, 999999998, CounterBytes(999999999)},
      {"last is never advanced", CounterBytes(999999999), 1, 999999999, CounterBytes(999999999)},
      {"zero", CounterBytes(0), 0, 0, CounterBytes(1)},
      {"above the last", CounterBytes(1000000000), 0, 0, CounterBytes(1)},
      {"all bits", CounterBytes(0xFFFFFFFF), 0, 0, CounterBytes(1)},
      {"511 bytes", CounterBytes(5, 511), 0, 0, CounterBytes(1)},
      {"513 bytes", CounterBytes(5, 513), 0, 0, CounterBytes(1)},
      {"empty", {}, 0, 0, CounterBytes(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(CounterHost(u"E:\\"), c.before);
    DWORD number = 0;
    EXPECT_EQ(NextStorageJobNumber(JobTreeControlFolder(u"E:\\").c_str(), &number), c.result);
    if (c.result) {
      EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), c.after);
  }
  // Without a counter file no number is taken.
  fs::remove(CounterHost(u"E:\\"));
  DWORD number = 0;
  EXPECT_EQ(NextStorageJobNumber(JobTreeControlFolder(u"E:\\").c_str(), &number), 0);
}

TEST_F(JobFiles, ARepairedCounterGivesNumberOneOnTheNextAttempt) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  // A 511-byte counter fails the first attempt and is repaired to 1. After one 500 ms pause the
  // second attempt takes 1 and leaves 2.
  WriteHostFile(CounterHost(u"E:\\"), CounterBytes(9, 511));
  const DWORD start = GetTickCount();
  DWORD number = 0;
  EXPECT_EQ(ReadJobCounterWithRetry(JobTreeControlFolder(u"E:\\").c_str(), &number), 1);
  EXPECT_EQ(number, 1u);
  // The frozen clock moves only by the pauses, so the tick difference counts them exactly.
  EXPECT_EQ(GetTickCount() - start, 500u);  // one failed attempt, one pause
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(2));
}

TEST_F(JobFiles, ACounterHeldByAnotherWriterIsTriedFiveTimesThenGivesNoFile) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  const std::u16string counter = JobTreeControlFolder(u"E:\\") + u"\\NEVOJOB";
  // Share mode 0 keeps the counter locked against every other open until the handle is closed.
  HANDLE held = CreateFileW(counter.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const DWORD start = GetTickCount();
  DWORD number = 0;
  EXPECT_EQ(ReadJobCounterWithRetry(JobTreeControlFolder(u"E:\\").c_str(), &number), 0);
  // Five failed attempts with a pause between each pair, so four pauses of 500 ms.
  EXPECT_EQ(GetTickCount() - start, 4u * 500u);  // five attempts, 500 ms apart

  auto pdev = MakePdev(3, u"E:\\", 1);
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 0);
  EXPECT_EQ(pdev->jobFilePath[0], 0);
  CloseHandle(held);
  // A counter that could not be opened is left as the fresh tree made it, still giving 1.
  EXPECT_EQ(ReadHostFile(Host(counter)), CounterBytes(1));
}

TEST_F(JobFiles, StorageJobsSkipNumbersWhoseFilesExist) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  // Counter 41 while files 41 and 42 already exist: the job gets 43 and the counter moves past it
  // to 44.
  WriteHostFile(CounterHost(u"E:\\"), CounterBytes(41));
  WriteHostFile(Host(u"E:\\OSTRA\\USB\\1_FOLDER") + "/JOB000000041.PRN", {'o', 'l', 'd'});
  WriteHostFile(Host(u"E:\\OSTRA\\USB\\1_FOLDER") + "/JOB000000042.PRN", {'o', 'l', 'd'});
  auto pdev = MakePdev(3, u"E:\\", 1);
  ASSERT_EQ(CreateStorageJobFile(pdev.get()), 1);
  EXPECT_EQ(std::u16string(pdev->jobFilePath), u"E:\\OSTRA\\USB\\1_FOLDER\\JOB000000043.PRN");
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(44));
  EXPECT_TRUE(ReadHostFile(Host(pdev->jobFilePath)).empty());
  EXPECT_EQ(ReadHostFile(Host(u"E:\\OSTRA\\USB\\1_FOLDER") + "/JOB000000041.PRN").size(), 3u);
  // A record that already has its file keeps it: a second call changes nothing.
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 1);
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(44));
  EXPECT_FALSE(pdev->jobFailed);
}

// Another job creates the file between the existence test and the creation:
// the creation finds it taken and moves on to the next number. (A dangling
// link on the host is a name that the test does not see but the creation does.)
TEST_F(JobFiles, ANumberTakenBetweenTestAndCreationMovesOn) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  WriteHostFile(CounterHost(u"E:\\"), CounterBytes(5));
  // fs::exists follows the link and reports nothing, but creating the name fails because the link
  // itself exists.
  fs::create_symlink(root_ + "/nowhere", Host(u"E:\\OSTRA\\USB\\1_FOLDER") + "/JOB000000005.PRN");
  auto pdev = MakePdev(3, u"E:\\", 1);
  ASSERT_EQ(CreateStorageJobFile(pdev.get()), 1);
  EXPECT_EQ(std::u16string(pdev->jobFilePath), u"E:\\OSTRA\\USB\\1_FOLDER\\JOB000000006.PRN");
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(7));
  EXPECT_FALSE(pdev->jobFailed);
  EXPECT_TRUE(FailedRecords().empty());
}

TEST_F(JobFiles, TheLastJobNumberIsUsedOnce) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  WriteHostFile(CounterHost(u"E:\\"), CounterBytes(999999999));
  // Output mode 4 writes to X_AUTO whatever the folder setting is.
  auto first = MakePdev(4, u"E:\\");
  ASSERT_EQ(CreateStorageJobFile(first.get()), 1);
  EXPECT_EQ(std::u16string(first->jobFilePath), u"E:\\OSTRA\\USB\\X_AUTO\\JOB999999999.PRN");
  auto second = MakePdev(4, u"E:\\");
  // The counter never advances past 999999999, so the second job finds that number's file taken
  // and gets no file.
  EXPECT_EQ(CreateStorageJobFile(second.get()), 0);
  EXPECT_EQ(second->jobFilePath[0], 0);
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(999999999));
}

TEST_F(JobFiles, TheFolderFollowsTheOutputModeAndTheConfiguredDrive) {
  ASSERT_EQ(CreateJobFolderTree(u"G:\\"), 1);  // E: has no tree
  struct Case {
    BYTE mode;
    const char16_t* drive;
    BYTE folder;
    const char16_t* expected;  // null: no file
  };
  // All cases share G:'s counter, so the numbers run 1 to 5 over the cases that make a file. A
  // found or invalid folder falls back to 1_FOLDER. A configured drive without a tree gives no
  // file and no search of other drives.
  const Case cases[] = {
      {3, u"G:\\", 5, u"G:\\OSTRA\\USB\\5_FOLDER\\JOB000000001.PRN"},
      {4, u"G:\\", 0, u"G:\\OSTRA\\USB\\X_AUTO\\JOB000000002.PRN"},
      {3, u"", 2, u"G:\\OSTRA\\USB\\1_FOLDER\\JOB000000003.PRN"},      // found by search
      {3, u"G:\\", 7, u"G:\\OSTRA\\USB\\1_FOLDER\\JOB000000004.PRN"},  // no valid folder: search
      {4, u"", 0, u"G:\\OSTRA\\USB\\X_AUTO\\JOB000000005.PRN"},
      {3, u"E:\\", 1, nullptr},  // the configured drive has no tree
      {4, u"E:\\", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + Narrow(c.drive) + " " + std::to_string(c.folder));
    auto pdev = MakePdev(c.mode, c.drive, c.folder);
    EXPECT_EQ(CreateStorageJobFile(pdev.get()), c.expected ? 1 : 0);
    EXPECT_EQ(std::u16string(pdev->jobFilePath), c.expected ? c.expected : u"");
    if (c.expected) {
      EXPECT_TRUE(fs::exists(Host(c.expected)));
    }
    // A missing tree alone does not mark the job failed in this call.
    EXPECT_FALSE(pdev->jobFailed);
  }
  // No drive with a tree at all.
  fs::remove_all(Host(u"G:\\OSTRA"));
  auto pdev = MakePdev(3, u"", 1);
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 0);
  std::u16string list;
  // Removable FAT drives are listed whether or not they hold a tree, comma-separated in drive
  // order. Fixed C: is left out.
  EXPECT_EQ(FindRemovableFatDrives(&list), 2);
  EXPECT_EQ(list, u"E:\\,G:\\");
}

TEST_F(JobFiles, AJobFileThatCannotBeCreatedFailsTheJobAndIsRecorded) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  // "1_FOLDER" is a file: the tree check opens it, but nothing can be created in it.
  fs::remove_all(Host(u"E:\\OSTRA\\USB\\1_FOLDER"));
  WriteHostFile(Host(u"E:\\OSTRA\\USB") + "/1_FOLDER", {'x'});
  // The FALSE argument makes the check pass on a 1_FOLDER that is a file.
  ASSERT_EQ(CheckJobFolderTree(u"E:\\", FALSE), 1);
  auto pdev = MakePdev(3, u"E:\\", 1, 31);
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 0);
  EXPECT_EQ(pdev->jobFilePath[0], 0);
  EXPECT_NE(pdev->jobFailed, 0u) << "the job keeps the creation's error";
  const auto records = FailedRecords();
  ASSERT_EQ(records.size(), 1u);
  // The record carries the job id and the path the job was meant to get, number 1.
  EXPECT_EQ(records[0].first, u"31");
  EXPECT_EQ(records[0].second, u"E:\\OSTRA\\USB\\1_FOLDER\\JOB000000001.PRN");
  // The failed job writes nothing and is not recorded again.
  EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
  EXPECT_EQ(CloseSpoolFile(pdev.get(), TRUE), 0);
  EXPECT_EQ(FailedRecords().size(), 1u);
}

TEST_F(JobFiles, PreviewFileIsNamedAfterTheJobAndStartsEmpty) {
  struct Case {
    DWORD jobId;
    const char16_t* expected;
  };
  // The job id is padded to at least four digits: 7 gives RV0007 and 12345 gives RV12345. The path
  // keeps the doubled separator the function builds.
  const Case cases[] = {{7, u"C:\\TEMP\\\\RV0007.PRN"}, {12345, u"C:\\TEMP\\\\RV12345.PRN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobId);
    fs::create_directories(Host(u"C:\\TEMP"));
    WriteHostFile(Host(u"C:\\TEMP") + "/" + Narrow(std::u16string(c.expected).substr(10)), {'o', 'l', 'd'});
    auto pdev = MakePdev(0, u"", 0, c.jobId);
    pdev->preview = 1;
    EXPECT_EQ(CreateSpoolTempFile(pdev.get()), 1);
    EXPECT_EQ(std::u16string(pdev->jobFilePath), c.expected);
    EXPECT_TRUE(ReadHostFile(Host(c.expected)).empty());  // emptied for the new job
  }
}

TEST_F(JobFiles, APreviewFileHeldOpenElsewhereFailsTheJobInsteadOfAppending) {
  auto pdev = MakePdev(0, u"", 0, 7);
  pdev->preview = 1;
  ASSERT_EQ(CreateSpoolTempFile(pdev.get()), 1);
  HANDLE viewer =
      CreateFileW(pdev->jobFilePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  auto next = MakePdev(0, u"", 0, 7);
  next->preview = 1;
  // The same job id names the same file. Because it is held without sharing, the new job fails
  // rather than writing into it.
  EXPECT_EQ(CreateSpoolTempFile(next.get()), 0);
  EXPECT_EQ(next->jobFailed, DWORD{ERROR_SHARING_VIOLATION});
  CloseHandle(viewer);
  const auto records = FailedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].second, u"C:\\TEMP\\\\RV0007.PRN");
}

TEST_F(JobFiles, SheetsAreAppendedAndShortWritesCarryOn) {
  auto pdev = MakePdev(0, u"", 0, 3);
  pdev->preview = 1;
  ASSERT_EQ(CreateSpoolTempFile(pdev.get()), 1);
  const std::string host = Host(pdev->jobFilePath);
  const BYTE first[] = {0x1E, 'R', 0x0C};
  ASSERT_EQ(ReopenJobFileAtEnd(pdev.get()), 1);
  EXPECT_EQ(WriteJobFile(pdev.get(), first, sizeof first), 1);
  EXPECT_EQ(CloseSpoolFile(pdev.get(), TRUE), 1);
  // Closing a sheet resets the handle, so the next sheet must reopen the file at its end.
  EXPECT_EQ(pdev->jobFile, INVALID_HANDLE_VALUE);

  std::vector<BYTE> second(5000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<BYTE>(i * 7);
  plat::files::WriteFault shortWrite;
  shortWrite.shortBytes = 1000;
  // Two writes each take only 1000 bytes. WriteJobFile keeps writing the rest, so all 5000 bytes
  // land after the first 3.
  shortWrite.count = 2;
  plat::files::InjectWriteFault(shortWrite);
  ASSERT_EQ(ReopenJobFileAtEnd(pdev.get()), 1);
  EXPECT_EQ(WriteJobFile(pdev.get(), second.data(), static_cast<DWORD>(second.size())), 1);
  EXPECT_EQ(CloseSpoolFile(pdev.get(), TRUE), 1);

  std::vector<BYTE> expected(std::begin(first), std::end(first));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(ReadHostFile(host), expected);
  EXPECT_FALSE(pdev->jobFailed);
  EXPECT_TRUE(FailedRecords().empty());
}

TEST_F(JobFiles, AWriteThatTakesNothingFailsTheJobOnce) {
  auto pdev = MakePdev(0, u"", 0, 3);
  pdev->preview = 1;
  ASSERT_EQ(CreateSpoolTempFile(pdev.get()), 1);
  plat::files::WriteFault none;
  // A write that accepts 0 bytes counts as failed, unlike a short write.
  none.shortBytes = 0;
  plat::files::InjectWriteFault(none);
  ASSERT_EQ(ReopenJobFileAtEnd(pdev.get()), 1);
  const BYTE data[] = {1, 2, 3};
  EXPECT_EQ(WriteJobFile(pdev.get(), data, sizeof data), 0);
  EXPECT_EQ(pdev->jobFile, INVALID_HANDLE_VALUE);
  // After the failure the file is closed and further writes return 0 without a second record.
  EXPECT_EQ(WriteJobFile(pdev.get(), data, sizeof data), 0);
  EXPECT_EQ(FailedRecords().size(), 1u);
}

// The drive fills up in the middle of a storage job: the job fails, its file
// is closed and removed, one record names it, and the end-of-document event of the
// printer interface reports it once and deletes it.
TEST_F(JobFiles, ADriveThatFillsUpLeavesOneRecordThatIsReportedOnce) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  auto pdev = MakePdev(4, u"E:\\", 0, 12);
  ASSERT_EQ(CreateStorageJobFile(pdev.get()), 1);
  const std::u16string path(pdev->jobFilePath);
  std::vector<BYTE> block(8191, 0xAB);

  ASSERT_EQ(ReopenJobFileAtEnd(pdev.get()), 1);
  EXPECT_EQ(WriteJobFile(pdev.get(), block.data(), static_cast<DWORD>(block.size())), 1);
  plat::files::WriteFault full;
  // Only this job's file meets the fault, and only from the second block on, since it is injected
  // after the first write.
  full.pathContains = u"JOB000000001";
  full.error = ERROR_DISK_FULL;
  plat::files::InjectWriteFault(full);
  EXPECT_EQ(WriteJobFile(pdev.get(), block.data(), static_cast<DWORD>(block.size())), 0);
  EXPECT_EQ(pdev->jobFailed, DWORD{ERROR_DISK_FULL}) << "the job keeps the drive's error";
  EXPECT_EQ(pdev->jobFile, INVALID_HANDLE_VALUE);
  // Later sheets and the job end stop at once, without a second record.
  EXPECT_EQ(WriteJobFile(pdev.get(), block.data(), 10), 0);
  EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
  EXPECT_EQ(CloseSpoolFile(pdev.get(), TRUE), 0);
  // Ending the job not whole returns 1, and the unfinished file is gone afterwards.
  EXPECT_EQ(CloseSpoolFile(pdev.get(), FALSE), 1);
  EXPECT_FALSE(std::filesystem::exists(Host(path))) << "no half job is left under its name";

  const auto records = FailedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, u"12");
  EXPECT_EQ(records[0].second, u"E:\\OSTRA\\USB\\X_AUTO\\JOB000000001.PRN");

  HMODULE ui = LoadLibraryW(plat::u16(LIB_DIR_STR "/classicui.so").c_str());
  if (!ui) GTEST_SKIP() << "classicui not built";
  using DocumentEvent = INT(WINAPI*)(HANDLE, HANDLE, INT, ULONG, PVOID, ULONG, PVOID);
  auto documentEvent = reinterpret_cast<DocumentEvent>(GetProcAddress(ui, "DrvDocumentEvent"));
  ASSERT_NE(documentEvent, nullptr);
  constexpr INT kEndDoc = 8;
  EXPECT_EQ(documentEvent(printer_, nullptr, kEndDoc, 0, nullptr, 0, nullptr), 1);
  // A second end-of-document event finds no record, so only one message box is shown.
  EXPECT_EQ(documentEvent(printer_, nullptr, kEndDoc, 0, nullptr, 0, nullptr), 1);
  FreeLibrary(ui);
  const auto shown = plat::ui::MessageBoxLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"A job could not be written to its job file.");
  EXPECT_TRUE(FailedRecords().empty());
}

// Between two sheets the job file is taken from under the job: the next
// sheet fails the job as a failed write does (its error, one record), makes
// no file under the job's name, and leaves a file that is not the job's own
// as it was.
TEST_F(JobFiles, ASheetWritesOnlyIntoTheFileTheJobMadeAsItLeftIt) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  const std::string other = "another program's file";
  struct Case {
    const char* what;
    void (*disturb)(const std::string& file, const std::string& other);
    DWORD error;
    const char* left;  // what the job's name holds afterwards; null: nothing
  };
  // Each case ends in a failed reopen with its own error. Only a foreign file moved over the name
  // survives. A file the job made, even if grown by another writer, is removed as the job's own.
  const Case cases[] = {
      {"removed", [](const std::string& file, const std::string&) { fs::remove(file); }, ERROR_FILE_NOT_FOUND,
       nullptr},
      {"its folder removed",
       [](const std::string& file, const std::string&) { fs::remove_all(fs::path(file).parent_path()); },
       ERROR_PATH_NOT_FOUND, nullptr},
      {"another file moved over it",
       [](const std::string& file, const std::string& bytes) {
         WriteHostFile(file + ".new", std::vector<BYTE>(bytes.begin(), bytes.end()));
         fs::rename(file + ".new", file);
       },
       ERROR_FILE_INVALID, "another program's file"},
      // The job's own file, written to by another: the job cannot go on
      // from where it stopped, and the file is still its own to remove.
      {"grown by another writer",
       [](const std::string& file, const std::string&) { std::ofstream(file, std::ios::app) << "more"; },
       ERROR_FILE_INVALID, nullptr},
  };
  DWORD jobId = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recreated for each case because an earlier case may have removed 1_FOLDER. An existing tree
    // still gives 1.
    ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
    // Job ids run 21 to 24, so after each case the record count is jobId − 20.
    auto pdev = MakePdev(3, u"E:\\", 1, ++jobId);
    const std::string file = WriteFirstSheet(pdev.get());
    ASSERT_FALSE(file.empty());

    c.disturb(file, other);
    EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
    EXPECT_EQ(pdev->jobFailed, c.error);
    EXPECT_EQ(pdev->jobFile, INVALID_HANDLE_VALUE);
    if (c.left) {
      EXPECT_EQ(ReadHostFile(file), std::vector<BYTE>(other.begin(), other.end()));
    } else {
      EXPECT_FALSE(fs::exists(file)) << "a file was made under the job's name";
    }
    // The job end stops at once and leaves the name as it is.
    EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
    EndJobFile(pdev.get(), false);
    EXPECT_EQ(fs::exists(file), c.left != nullptr);
    const auto records = FailedRecords();
    // The record keeps the path the job had, even when nothing is left there.
    const std::pair<std::u16string, std::u16string> record{plat::u16(std::to_string(jobId)), pdev->jobFilePath};
    EXPECT_EQ(std::count(records.begin(), records.end(), record), 1);
    EXPECT_EQ(records.size(), static_cast<std::size_t>(jobId - 20)) << "one record a job";
  }
}

// A job that does not end whole removes its own file, and only that: the
// files of other jobs beside it, and a file moved over its name, stay.
TEST_F(JobFiles, AJobThatDoesNotEndWholeRemovesOnlyItsOwnFile) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  const std::string folder = Host(u"E:\\OSTRA\\USB\\1_FOLDER");
  WriteHostFile(folder + "/JOB000000500.PRN", {'o', 'l', 'd'});
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "not whole");
    auto pdev = MakePdev(3, u"E:\\", 1);
    const std::string file = WriteFirstSheet(pdev.get());
    ASSERT_FALSE(file.empty());
    // Only a job that ends whole keeps its file.
    EndJobFile(pdev.get(), whole);
    EXPECT_EQ(fs::exists(file), whole);
    // Once ended, the record has no unfinished file left to remove.
    EndJobFile(pdev.get(), false);
    EXPECT_EQ(fs::exists(file), whole);
  }
  auto pdev = MakePdev(3, u"E:\\", 1);
  ASSERT_EQ(CreateStorageJobFile(pdev.get()), 1);
  const std::string file = Host(pdev->jobFilePath);
  WriteHostFile(file + ".new", {'o', 't', 'h', 'e', 'r'});
  // The name now holds a file the job did not make, so ending the job not whole must leave it.
  fs::rename(file + ".new", file);
  EndJobFile(pdev.get(), false);
  EXPECT_EQ(ReadHostFile(file), (std::vector<BYTE>{'o', 't', 'h', 'e', 'r'}));
  EXPECT_EQ(ReadHostFile(folder + "/JOB000000500.PRN"), (std::vector<BYTE>{'o', 'l', 'd'}));
  EXPECT_TRUE(FailedRecords().empty()) << "an ended job is no failed write";
}

// A counter that cannot be written fails the job with the counter's own
// error, not with the missing path of a file the job never had.
TEST_F(JobFiles, ACounterThatCannotBeWrittenFailsTheJobWithItsError) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  const std::u16string counter = JobTreeControlFolder(u"E:\\") + u"\\NEVOJOB";
  // A read-only counter makes taking a number fail with access denied. The job keeps that error
  // instead of a later one.
  ASSERT_TRUE(SetFileAttributesW(counter.c_str(), FILE_ATTRIBUTE_READONLY));
  auto pdev = MakePdev(3, u"E:\\", 1, 8);
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 0);
  EXPECT_EQ(pdev->jobFilePath[0], 0);
  EXPECT_EQ(pdev->jobFailed, DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
  EXPECT_EQ(pdev->jobFailed, DWORD{ERROR_ACCESS_DENIED});
  const auto records = FailedRecords();
  ASSERT_EQ(records.size(), 1u);
  // No file was made, so the record's path is empty.
  EXPECT_EQ(records[0].second, u"");
  ASSERT_TRUE(SetFileAttributesW(counter.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ReadHostFile(Host(counter)), CounterBytes(1));
}

TEST_F(JobFiles, AJobWithoutAFileIsRecordedWithAnEmptyPathAndTheRecordIsVolatile) {
  auto pdev = MakePdev(3, u"", 1, 5);  // no drive holds a tree
  EXPECT_EQ(CreateStorageJobFile(pdev.get()), 0);
  EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
  // A second reopen of the failed job adds no second record.
  EXPECT_EQ(ReopenJobFileAtEnd(pdev.get()), 0);
  const auto records = FailedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, u"5");
  EXPECT_EQ(records[0].second, u"");
  // Records nobody reported disappear when the user logs off.
  plat::registry::UnloadUserHive();
  EXPECT_TRUE(FailedRecords().empty());
}

// Several processes take job numbers from one counter at the same time:
// every job gets its own number and its own file.
TEST_F(JobFiles, ProcessesRacingForTheCounterGetDistinctNumbers) {
  ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
  // Pauses now really sleep, 500 ms scaled to 100 ms, so the processes genuinely overlap while
  // they retry.
  plat::machine::SetSleepScale(0.2);  // 100 ms between attempts
  constexpr int kProcesses = 4;
  constexpr int kJobsEach = 8;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child inherits the fixture and the simulated machine, and reports every job's number
    // through the pipe.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      for (int j = 0; j < kJobsEach; ++j) {
        auto pdev = MakePdev(3, u"E:\\", 2);
        DWORD number = 0;  // 0: no file
        if (CreateStorageJobFile(pdev.get()) == 1) {
          const std::u16string path(pdev->jobFilePath);  // ...\JOBnnnnnnnnn.PRN
          // The path ends in nine digits plus ".PRN", so the number starts 13 units from the end.
          number = static_cast<DWORD>(std::stoul(Narrow(path.substr(path.size() - 13, 9))));
        }
        // _exit skips destructors and the fixture's TearDown in the child, leaving the checks to
        // the parent.
        if (::write(fds[1], &number, sizeof number) != sizeof number) ::_exit(2);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  std::vector<DWORD> numbers;
  DWORD number = 0;
  while (::read(fds[0], &number, sizeof number) == sizeof number) numbers.push_back(number);
  ::close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kProcesses * kJobsEach));
  const std::set<DWORD> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), numbers.size()) << "two jobs got the same number";
  EXPECT_EQ(distinct.count(0), 0u) << "a job got no number";
  // Numbers from a fresh tree start at 1, so 32 distinct numbers end at 32 and the counter holds
  // 33.
  EXPECT_EQ(*distinct.rbegin(), static_cast<DWORD>(kProcesses * kJobsEach));
  EXPECT_EQ(ReadHostFile(CounterHost(u"E:\\")), CounterBytes(kProcesses * kJobsEach + 1));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Host(u"E:\\OSTRA\\USB\\2_FOLDER"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, numbers.size());
}

// Job names in the code page of the printer language, byte for byte as the
// system's iconv converts them.
std::vector<BYTE> Iconv(const std::string& utf8, UINT codePage) {
  // The text is placed between single quotes, so test texts must not contain one.
  const std::string command = "printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t CP" + std::to_string(codePage);
  std::string out;
  testsupport::RunCommand(command, &out);
  return std::vector<BYTE>(out.begin(), out.end());
}

TEST(JobSink, OnlyPreviewOneAndTheStorageModesWriteAJobFile) {
  struct Case {
    BYTE preview;
    BYTE outputMode;
    JobOutput output;
  };
  // Preview 1 always gives the preview file. Otherwise only modes 3 and 4 write a storage file,
  // and other preview values such as 2 or 255 count as off.
  const Case cases[] = {{0, 0, JobOutput::Spooler},     {1, 0, JobOutput::PreviewFile},
                        {2, 0, JobOutput::Spooler},     {255, 1, JobOutput::Spooler},
                        {0, 2, JobOutput::Spooler},     {0, 3, JobOutput::StorageFile},
                        {2, 4, JobOutput::StorageFile}, {1, 3, JobOutput::PreviewFile},
                        {0, 5, JobOutput::Spooler}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.preview) + " " + std::to_string(c.outputMode));
    EXPECT_EQ(JobOutputOf(c.preview, static_cast<OutputMode>(c.outputMode)), c.output);
  }
}

TEST(JobSink, StorageJobFileNames) {
  // JOB plus exactly nine digits plus .PRN, letter case ignored.
  EXPECT_TRUE(IsStorageJobFileName(u"JOB000000001.PRN"));
  EXPECT_TRUE(IsStorageJobFileName(u"job999999999.prn"));
  EXPECT_FALSE(IsStorageJobFileName(u"JOB00000001.PRN"));
  EXPECT_FALSE(IsStorageJobFileName(u"JOB0000000x1.PRN"));
  EXPECT_FALSE(IsStorageJobFileName(u"RV0001.PRN"));
  EXPECT_FALSE(IsStorageJobFileName(u"JOB000000001.TXT"));
}

TEST(JobTexts, LanguageNumbersSelectTheirCodePage) {
  struct Case {
    int language;
    UINT codePage;
    const char* text;
  };
  const Case cases[] = {
      {1, 1252, "Caf\u00e9 cr\u00e8me"},
      {12, 1252, "Stra\u00dfe"},
      {13, 1250, "\u0141\u00f3d\u017a"},
      {14, 1254, "\u0130stanbul \u011f"},
      {15, 1251, "\u041c\u043e\u0441\u043a\u0432\u0430"},
      {16, 1253, "\u0391\u03b8\u03ae\u03bd\u03b1"},
      {17, 1252, "\u00c5r"},
      {18, 932, "\u6771\u4eac\u306e\u8cc7\u6599"},
      {19, 936, "\u5317\u4eac\u8d44\u6599"},
      {20, 950, "\u53f0\u5317\u8cc7\u6599"},
      {21, 949, "\uc11c\uc6b8 \uc790\ub8cc"},
      {22, 1256, "\u062a\u0642\u0631\u064a\u0631"},
      {23, 1256, "\u0645\u0644\u0641"},
      {24, 1255, "\u05d3\u05d5\u05d7"},
      {25, 874, "\u0e23\u0e32\u0e22\u0e07\u0e32\u0e19"},
      {26, 1252, "\u00e6\u00f8"},
      {27, 1250, "\u010d\u0159"},
      {29, 1250, "\u0151\u0171"},
      {30, 1258, "\u0110\u00e0"},
      {0, 1252, "\u00fc"},
      {31, 1252, "\u00fc"},  // any other number: the ANSI code page (1252 here)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Languages 0 and 31 have no code page of their own, so the lookup gives 0 and the conversion
    // uses the ANSI code page.
    EXPECT_EQ(CodePageForLanguage(c.language), c.language == 0 || c.language == 31 ? 0u : c.codePage);
    const std::u16string wide = plat::u16(c.text);
    char out[256];
    // 0 means the whole text fitted.
    ASSERT_EQ(WideToPrinterCodePage(c.language, wide.c_str(), out, sizeof out), 0u);
    const std::vector<BYTE> expected = Iconv(c.text, c.codePage);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::vector<BYTE>(out, out + std::strlen(out)), expected);
  }
}

TEST(JobTexts, ATooLongNameIsCutAtAWholeCharacter) {
  // 200 double-byte characters need 400 bytes; 127 of them fill 254 of 256.
  std::string utf8;
  for (int i = 0; i < 200; ++i) utf8 += "\u6771";
  const std::u16string wide = plat::u16(utf8);
  char out[256];
  // The buffer is too small, yet the output is still filled with whole characters and a
  // terminator, never half of a double-byte one.
  EXPECT_EQ(WideToPrinterCodePage(18, wide.c_str(), out, sizeof out), ERROR_INSUFFICIENT_BUFFER);
  std::string first127;
  for (int i = 0; i < 127; ++i) first127 += "\u6771";
  const std::vector<BYTE> expected = Iconv(first127, 932);
  ASSERT_EQ(expected.size(), 254u);
  EXPECT_EQ(std::vector<BYTE>(out, out + std::strlen(out)), expected);

  char tiny[1];
  EXPECT_EQ(WideToPrinterCodePage(1, u"abc", tiny, 1), ERROR_INSUFFICIENT_BUFFER);
  // A one-byte buffer holds only the terminator.
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(WideToPrinterCodePage(1, u"abc", nullptr, 10), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(JobTexts, UserNamesAreCutAt127Characters) {
  plat::machine::Reset();
  plat::machine::SetUserName(std::u16string(200, u'x'));
  char out[256];
  // The 200-character name is cut to 127 characters and converted in language 1's code page, where
  // ü is a single byte.
  GetUserNameForJob(out, 1);
  EXPECT_EQ(std::string(out), std::string(127, 'x'));
  plat::machine::SetUserName(u"J\u00fcrgen");
  GetUserNameForJob(out, 1);
  EXPECT_EQ(std::string(out), "J\xFCrgen");
  plat::machine::Reset();
}

TEST(JobTexts, HeaderTextsTakeTheClockAndTheDocumentName) {
  plat::machine::Reset();
  plat::machine::FreezeClock(true);
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 9;
  t.wMinute = 7;
  plat::machine::SetLocalTime(t);
  auto pdev = std::make_unique<RenderPdev>();
  pdev->languageNumber = 15;
  SetJobHeaderText(pdev.get(), kJobHeaderDate);
  // Month and day are zero-padded to two digits, while hour and minute are space-padded: 9 becomes
  // " 9" and 7 becomes " 7".
  EXPECT_EQ(std::string(pdev->jobText.dateText), "2026/03/05  9: 7");

  // Ten units are copied: the nine characters of the name and its terminator.
  std::copy_n(u"\u041e\u0442\u0447\u0451\u0442.doc", 10, pdev->documentName);
  std::strcpy(pdev->jobText.jobName, "kept");
  SetJobHeaderText(pdev.get(), kJobHeaderName);
  EXPECT_EQ(std::string(pdev->jobText.jobName), "kept");  // the flag is off
  pdev->jobText.useDocumentName = 1;
  SetJobHeaderText(pdev.get(), kJobHeaderName);
  // Language 15 converts the document name into code page 1251.
  EXPECT_EQ(std::string(pdev->jobText.jobName), "\xCE\xF2\xF7\xB8\xF2.doc");
  plat::machine::FreezeClock(false);
  plat::machine::Reset();
}

}  // namespace
