// The document and page entries called directly: the first-page ink query,
// preview output and its port status, and the job end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "device/ber_builder.h"
#include "device/device_status.h"
#include "device/usb_job_folders.h"
#include "device/fake_agent.h"
#include "pdev_fixture.h"
#include "plat/net.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/strings.h"
#include "render/document_entries.h"
#include "render/job_files.h"
#include "render/render_surface.h"
#include "streamdump/stream_decoder.h"

using namespace pdevtest;

namespace {

// Each test gets a fresh machine root with a C: folder and no RSF folder. The device address is
// pointed at a closed port. A test that disables its own PDEV sets pdev to null, so TearDown does
// not disable it a second time.
class DocumentEntries : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    plat::machine::Reset();
    std::filesystem::create_directories(plat::machine::Root() + "/C");
    std::filesystem::remove_all(plat::machine::Root() + "/C/RSF");
    // No device answers unless a test puts an agent there.
    ASSERT_TRUE(plat::net::SetPortOverride("127.0.0.1", ClosedPort()));
  }
  void TearDown() override {
    plat::net::ClearPortOverrides();
    if (pdev) {
      DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
      DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    }
    PrinterFixture::TearDown();
  }
  // Returns null when either the PDEV or its surface fails to enable. pdev keeps any PDEV that was
  // made, so TearDown can still disable it.
  SURFOBJ* Start(PrivateDevmode& dm) {
    pdev = Enable(dm);
    if (!pdev || !DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev))) return nullptr;
    return pdev->surfaceObject;
  }
  // The status file another program writes for 127.0.0.1.
  void WriteStatusFile(const char* ink1, const char* ink2) {
    std::string folder = plat::machine::HostPath(u"C:\\");
    std::filesystem::create_directories(folder + "/RSF");
    std::ofstream f(folder + "/RSF/R127000000001.rsf");
    // The first test's expectations follow from these values. An ink is 1000 plus its hex value:
    // 04 gives 1004 and 0A gives 1010. The L, a and b values read as signed bytes: 2D gives 45, F1
    // gives -15, FB gives -5.
    f << "[STATUS]\r\nID46=" << ink1 << "\r\nID168=2D\r\nID169=F1\r\nID170=00\r\nID48=" << ink2
      << "\r\nID171=32\r\nID172=05\r\nID173=FB\r\n";
  }
  static void Address(PrivateDevmode& dm) {
    dm.Settings.InkInformation = 1;
    // The loop copies sizeof(ip)/2 = 10 units, which is the nine characters plus the terminating
    // zero.
    const char16_t ip[] = u"127.0.0.1";
    for (std::size_t i = 0; i < sizeof(ip) / 2; ++i) dm.Settings.PrinterAddress[i] = ip[i];
  }
  RenderPdev* pdev = nullptr;
};

// With a two-ink job and no device answering, the first page takes both drums' inks and Lab values
// from the status file.
TEST_F(DocumentEntries, FirstPageTakesTheInstalledInksFromTheStatusFile) {
  WriteStatusFile("04", "0A");
  PrivateDevmode dm = BaseDevmode();
  Address(dm);
  dm.Settings.ColorMode = 2;
  dm.Settings.Seihan = 2;
  dm.Settings.SeparationModeA = 2;
  dm.Settings.SeparationModeB = 2;
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  ASSERT_TRUE(DrvStartDoc(so, nullptr, 3));
  ASSERT_TRUE(DrvStartPage(so));
  EXPECT_EQ(pdev->drum1Ink, 1004);
  EXPECT_EQ(pdev->drum1Lab[0], 45);
  EXPECT_EQ(pdev->drum1Lab[1], -15);
  EXPECT_EQ(pdev->drum1Lab[2], 0);
  EXPECT_EQ(pdev->drum2Ink, 1010);
  EXPECT_EQ(pdev->drum2Lab[0], 50);
  EXPECT_EQ(pdev->drum2Lab[2], -5);
}

// The device answers the drum query with two records; each value list is
// drum number, attribute, device ink code, attribute, L, a, b.
TEST_F(DocumentEntries, FirstPageTakesTheDrumsByTheirNumbers) {
  struct Case {
    const char* name;
    std::vector<long long> first, second;  // the records in the order the device lists them
    bool statusFile;
    int ink1, lab1[3], ink2, lab2[3];
    int seps[3];
  };
  // Each case lists its expected inks, Lab values and three separation modes, and says whether a
  // status file is present.
  const Case cases[] = {
      // Listed drum 2 first: drum 1 is the dark neutral ink (mode A 4), drum 2
      // the warm one (mode B 5 for a neutral drum 1 and a class-1 drum 2).
      {"ListedDrum2First", {2, 0, 5, 0, 50, 60, 20}, {1, 0, 9, 0, 30, 0, 0}, false,
       1009, {30, 0, 0}, 1005, {50, 60, 20}, {4, 4, 5}},
      {"ListedInOrder", {1, 0, 9, 0, 30, 0, 0}, {2, 0, 5, 0, 50, 60, 20}, false,
       1009, {30, 0, 0}, 1005, {50, 60, 20}, {4, 4, 5}},
      // Drums 2 and 7: drum 1 is not reported, so the status file decides;
      // no image mode fits its two inks, so the one the job's own inks gave
      // at the device's creation stays.
      {"Drums2And7UseTheStatusFile", {2, 0, 5, 0, 50, 60, 20}, {7, 0, 9, 0, 30, 0, 0}, true,
       1004, {45, -15, 0}, 1010, {50, 5, -5}, {4, 4, 5}},
      // ... and without one the job keeps its own inks and the modes they
      // gave (black 1001 on drum 1, red 1003 on drum 2: 4 and 5).
      {"Drums2And7WithoutStatusFileKeepTheInks", {2, 0, 5, 0, 50, 60, 20}, {7, 0, 9, 0, 30, 0, 0}, false,
       1001, {0, 0, 0}, 1003, {0, 0, 0}, {4, 4, 5}},
  };
  FakeAgent agent;
  ASSERT_TRUE(plat::net::SetPortOverride("127.0.0.1", agent.Port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(plat::machine::Root() + "/C/RSF");
    if (c.statusFile) WriteStatusFile("04", "0A");
    std::vector<long long> values = c.first;
    values.insert(values.end(), c.second.begin(), c.second.end());
    // Every request is answered with one response. It echoes the request id and binds the listed
    // values in order to successive device status OIDs.
    agent.SetScript([values](const ::Bytes& request, int) -> std::vector<::Bytes> {
      std::vector<ber::Binding> b;
      for (std::size_t i = 0; i < values.size(); ++i)
        b.push_back({std::string(DeviceStatusOid(i)), ber::Int(values[i])});
      return {ber::Response("marnit", ber::RequestId(request), b)};
    });

    PrivateDevmode dm = BaseDevmode();
    Address(dm);
    dm.Settings.ColorMode = 2;
    dm.Settings.Seihan = 2;
    dm.Settings.Drum1Color = 1001;
    dm.Settings.Drum2Color = 1003;
    dm.Settings.SeparationModeA = 2;
    dm.Settings.SeparationModeB = 2;
    SURFOBJ* so = Start(dm);
    ASSERT_NE(so, nullptr);
    // The Lab values set at creation are recorded, since a case that keeps the job's inks must
    // leave them unchanged.
    const int kept1[3] = {pdev->drum1Lab[0], pdev->drum1Lab[1], pdev->drum1Lab[2]};
    const int kept2[3] = {pdev->drum2Lab[0], pdev->drum2Lab[1], pdev->drum2Lab[2]};
    const int requests = agent.RequestCount();
    ASSERT_TRUE(DrvStartDoc(so, nullptr, 3));
    ASSERT_TRUE(DrvStartPage(so));
    ASSERT_TRUE(plat::engine::FillRect(so, RECTL{0, 0, 64, 8}, 0));
    ASSERT_TRUE(DrvSendPage(so));
    ASSERT_TRUE(DrvStartPage(so));  // later pages never ask
    ASSERT_TRUE(DrvSendPage(so));
    ASSERT_TRUE(DrvEndDoc(so, 0));
    // Exactly one more request after two pages shows that only the first page queries the device.
    EXPECT_EQ(agent.RequestCount(), requests + 1);

    // Only the case that keeps the job's own inks expects drum 1 to stay at 1001.
    const bool kept = c.ink1 == 1001;
    EXPECT_EQ(pdev->drum1Ink, c.ink1);
    EXPECT_EQ(pdev->drum2Ink, c.ink2);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pdev->drum1Lab[i], kept ? kept1[i] : c.lab1[i]) << i;
      EXPECT_EQ(pdev->drum2Lab[i], kept ? kept2[i] : c.lab2[i]) << i;
      EXPECT_EQ(pdev->separationModes[i], c.seps[i]) << i;
    }
    // The drum pages announce the inks taken.
    const std::vector<BYTE> out = plat::spooler::Output(kPrinter);
    streamdump::Decoded job = streamdump::DecodeStream(std::span<const std::uint8_t>(out.data(), out.size()));
    ASSERT_TRUE(job.ok) << job.error;
    std::vector<std::int64_t> inks;
    for (const streamdump::DrumPage& page : job.pages) inks.push_back(page.inkCode);
    std::sort(inks.begin(), inks.end());
    // Two pages were sent, so four drum pages are expected, each ink code appearing twice.
    std::vector<std::int64_t> want = {std::min(c.ink1, c.ink2), std::max(c.ink1, c.ink2)};
    want.insert(want.end(), want.begin(), want.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(inks, want);

    // Each case ends its record and clears the spooler output, so the next case starts with no
    // PDEV and an empty stream.
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    pdev = nullptr;
    plat::spooler::ClearOutput(kPrinter);
  }
  // The script is removed before the agent goes out of scope.
  agent.SetScript(nullptr);
}

// The base devmode's single ink moves to drum 1 with the status file's first ink. Drum 2 is left
// with ink 0 and L 0.
TEST_F(DocumentEntries, OneInkJobMovesOntoDrum1) {
  WriteStatusFile("04", "0A");
  PrivateDevmode dm = BaseDevmode();
  Address(dm);
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  ASSERT_TRUE(DrvStartDoc(so, nullptr, 3));
  ASSERT_TRUE(DrvStartPage(so));
  EXPECT_EQ(pdev->drum1Ink, 1004);
  EXPECT_EQ(pdev->drum2Ink, 0);
  EXPECT_EQ(pdev->drum2Lab[0], 0);
}

TEST_F(DocumentEntries, NoAnswerOrLaterPagesKeepTheInks) {
  PrivateDevmode dm = BaseDevmode();
  Address(dm);
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  ASSERT_TRUE(DrvStartDoc(so, nullptr, 3));
  ASSERT_TRUE(DrvStartPage(so));  // no status file: settings unchanged
  EXPECT_EQ(pdev->drum1Ink, 1001);
  WriteStatusFile("04", "0A");
  // Raising pageCounter makes the next StartPage a later page, so the status file written just
  // before it is not read.
  pdev->pageCounter = 1;  // a later page never asks
  ASSERT_TRUE(DrvStartPage(so));
  EXPECT_EQ(pdev->drum1Ink, 1001);
}

// Enabling a preview sets the port status once with severity 1. The job goes to a file named from
// the job id 7, not to the spooler. Disabling sets the status a second time, with severity 0.
TEST_F(DocumentEntries, PreviewWritesTheSpoolFileAndClearsThePortStatus) {
  PrivateDevmode dm = BaseDevmode();
  dm.Settings.Preview = 1;
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  auto status = plat::spooler::PortStatusOf(kPort);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->setCount, 1u);
  EXPECT_EQ(status->severity, 1u);
  ASSERT_TRUE(DrvStartDoc(so, nullptr, 7));
  ASSERT_TRUE(DrvStartPage(so));
  ASSERT_TRUE(plat::engine::FillRect(so, RECTL{0, 0, 64, 8}, 0));
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvEndDoc(so, 0));
  EXPECT_TRUE(plat::spooler::Output(kPrinter).empty());
  std::string file = plat::machine::HostPath(u"C:\\TEMP\\RV0007.PRN");
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4u);
  // The file begins and ends with the 0x1E 'R' pair, the same pair the reset count further down
  // looks for.
  EXPECT_EQ(bytes.substr(0, 2), "\x1eR");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x1eR");
  DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  pdev = nullptr;
  status = plat::spooler::PortStatusOf(kPort);
  EXPECT_EQ(status->setCount, 2u);
  EXPECT_EQ(status->severity, 0u);
}

TEST_F(DocumentEntries, FailedJobEndIsReported) {
  PrivateDevmode dm = BaseDevmode();
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  ASSERT_TRUE(DrvStartDoc(so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(so));
  ASSERT_TRUE(DrvSendPage(so));
  plat::spooler::WriteFault fault;
  // The first spooler write after the fault is set, the one made by DrvEndDoc, fails, so the job
  // end reports failure.
  fault.failOnCall = 1;
  plat::spooler::SetWriteFault(kPrinter, fault);
  EXPECT_FALSE(DrvEndDoc(so, 0));
  plat::spooler::ClearWriteFault(kPrinter);
}

// The job id and document name carry over on every reset. When the paper is the same, the counters
// and job texts carry too. When it differs, the old job ends, and the new record starts at zero
// with empty texts.
TEST_F(DocumentEntries, ResetCarriesTheJobAndEndsItOnAPaperChange) {
  PrivateDevmode dm = BaseDevmode();
  SURFOBJ* so = Start(dm);
  ASSERT_NE(so, nullptr);
  std::u16string doc = u"Report";
  ASSERT_TRUE(DrvStartDoc(so, doc.data(), 9));
  ASSERT_TRUE(DrvStartPage(so));
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_EQ(pdev->sheetCounter, 1u);
  pdev->jobText.jobName[0] = 'J';
  const auto endsOfJob = [] {
    auto out = plat::spooler::Output(kPrinter);
    int n = 0;
    // Counts the 0x1E 'R' pairs in everything sent to the spooler so far.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) n += out[i] == 0x1E && out[i + 1] == 'R';
    return n;
  };
  ASSERT_EQ(endsOfJob(), 1);  // the header's reset only

  struct Case {
    const char* name;
    SHORT paper;
    bool ends;
  };
  for (const Case& c : {Case{"SamePaper", DMPAPER_A4, false}, Case{"OtherPaper", DMPAPER_A5, true}}) {
    SCOPED_TRACE(c.name);
    PrivateDevmode next = BaseDevmode();
    next.Public.dmPaperSize = c.paper;
    GDIINFO g{};
    DEVINFO d{};
    // The new record is enabled from the next devmode with the fixture's hdev and printer, as the
    // spooler would before a reset.
    DHPDEV fresh = DrvEnablePDEV(&next.Public, nullptr, 0, nullptr, sizeof(g), reinterpret_cast<ULONG*>(&g), sizeof(d),
                                 &d, hdev, nullptr, printer);
    ASSERT_NE(fresh, nullptr);
    auto* n = reinterpret_cast<RenderPdev*>(fresh);
    ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), fresh));
    EXPECT_EQ(n->jobId, 9u);
    EXPECT_EQ(std::u16string(n->documentName), u"Report");
    if (c.ends) {
      EXPECT_EQ(endsOfJob(), 2);
      EXPECT_EQ(pdev->flags, 0u);
      EXPECT_EQ(n->sheetCounter, 0u);
      EXPECT_EQ(n->pageCounter, 0u);
      EXPECT_EQ(n->jobText.jobName[0], 0);  // the finished job's texts stay behind
    } else {
      EXPECT_EQ(endsOfJob(), 1);
      EXPECT_EQ(n->sheetCounter, 1u);
      EXPECT_EQ(n->pageCounter, 1u);
      EXPECT_EQ(n->jobText.jobName[0], 'J');
    }
    DrvDisablePDEV(fresh);
  }
}

TEST_F(DocumentEntries, ResetEndsTheJobOnlyForAPageChangeTheNewLayoutCanNotAbsorb) {
  struct Case {
    const char* name;
    void (*old)(PrivateDevmode&);
    void (*next)(PrivateDevmode&);
    bool sendPage;
    bool ends;
  };
  // Only a sent page followed by a change of paper or orientation ends the job. With no page yet,
  // an old custom image position, or a new N-up or repeat layout, the job carries on through the
  // reset.
  const Case cases[] = {
      {"OtherPaper", [](PrivateDevmode&) {}, [](PrivateDevmode&) {}, true, true},
      {"OtherOrientation", [](PrivateDevmode&) {},
       [](PrivateDevmode& dm) {
         dm.Public.dmPaperSize = DMPAPER_A4;
         dm.Public.dmOrientation = DMORIENT_LANDSCAPE;
       },
       true, true},
      {"NoPageYet", [](PrivateDevmode&) {}, [](PrivateDevmode&) {}, false, false},
      {"OldCustomPosition",
       [](PrivateDevmode& dm) {
         dm.Settings.ImagePosition = 1;
         dm.Settings.OutputPaperWidth = 2794;
         dm.Settings.OutputPaperLength = 4318;
       },
       [](PrivateDevmode&) {}, true, false},
      {"NewNUp", [](PrivateDevmode&) {}, [](PrivateDevmode& dm) { dm.Settings.RensyaLayout = 1; }, true, false},
      {"NewRepeat", [](PrivateDevmode&) {}, [](PrivateDevmode& dm) { dm.Settings.UpLayout = 1; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDevmode dm = BaseDevmode();
    c.old(dm);
    SURFOBJ* so = Start(dm);
    ASSERT_NE(so, nullptr);
    std::u16string doc = u"Report";
    ASSERT_TRUE(DrvStartDoc(so, doc.data(), 5));
    if (c.sendPage) {
      ASSERT_TRUE(DrvStartPage(so));
      ASSERT_TRUE(DrvSendPage(so));
    }
    // The old page count is recorded so a carried job can be checked against it.
    const std::uint32_t pages = pdev->pageCounter;
    PrivateDevmode next = BaseDevmode();
    next.Public.dmPaperSize = DMPAPER_A5;
    c.next(next);
    GDIINFO g{};
    DEVINFO d{};
    DHPDEV fresh = DrvEnablePDEV(&next.Public, nullptr, 0, nullptr, sizeof(g), reinterpret_cast<ULONG*>(&g), sizeof(d),
                                 &d, hdev, nullptr, printer);
    ASSERT_NE(fresh, nullptr);
    auto* n = reinterpret_cast<RenderPdev*>(fresh);
    EXPECT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), fresh));
    EXPECT_EQ(n->jobId, 5u);
    if (c.ends) {
      EXPECT_EQ(pdev->flags, 0u);
      EXPECT_EQ(n->pageCounter, 0u);
      EXPECT_EQ(n->sheetCounter, 0u);
    } else {
      // A job that was not ended keeps the started flag on the old record.
      EXPECT_NE(pdev->flags & kPdevJobStarted, 0u);
      EXPECT_EQ(n->pageCounter, pages);
    }
    DrvDisablePDEV(fresh);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    pdev = nullptr;
  }
}

// A preview or storage job (drive E: with its job-folder tree) of devmode dm.
void FileJob(PrivateDevmode& dm, bool preview) {
  // A preview needs only the flag. A storage job also needs the output mode, the drive and the
  // folder.
  if (preview) {
    dm.Settings.Preview = 1;
    return;
  }
  dm.Settings.OutputMode = static_cast<std::uint8_t>(OutputMode::StorageFolder);
  // The drive field is zeroed first, so the three copied units are followed by a terminating zero.
  std::fill(std::begin(dm.Settings.UsbDrive), std::end(dm.Settings.UsbDrive), 0);
  std::copy_n(u"E:\\", 3, dm.Settings.UsbDrive);
  dm.Settings.UsbFolder = 1;
}

// Reads the whole host file. A missing file gives an empty vector.
std::vector<char> HostBytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a removable E: drive with its job-folder tree, plus files of other jobs. TearDown checks
// that these files still hold their text and that every injected write fault was used.
class FileJobEnds : public DocumentEntries {
 protected:
  void SetUp() override {
    DocumentEntries::SetUp();
    plat::files::ClearWriteFaults();
    plat::machine::AddDrive({u'E', DRIVE_REMOVABLE, u"FAT32", u"STICK", 0});
    ASSERT_EQ(CreateJobFolderTree(u"E:\\"), 1);
    // Files of other jobs beside the job's own.
    std::filesystem::create_directories(plat::machine::HostPath(u"C:\\TEMP"));
    for (const char16_t* path : kNeighbours) std::ofstream(plat::machine::HostPath(path)) << "another job";
  }
  void TearDown() override {
    for (const char16_t* path : kNeighbours)
      EXPECT_EQ(HostBytes(plat::machine::HostPath(path)), std::vector<char>({'a', 'n', 'o', 't', 'h', 'e', 'r', ' ',
                                                                             'j', 'o', 'b'}));
    EXPECT_EQ(plat::files::PendingWriteFaults(), 0u);
    plat::files::ClearWriteFaults();
    DocumentEntries::TearDown();
  }
  // Starts a file job and sends its first sheet; the job file's host path.
  std::string StartWithASheet(bool preview, SURFOBJ** so) {
    PrivateDevmode dm = BaseDevmode();
    FileJob(dm, preview);
    *so = Start(dm);
    if (!*so || !DrvStartDoc(*so, nullptr, 7) || !DrvStartPage(*so) ||
        !plat::engine::FillRect(*so, RECTL{0, 0, 64, 8}, 0) || !DrvSendPage(*so))
      return {};
    return plat::machine::HostPath(JobFilePath(pdev));
  }
  void Disable() {
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    pdev = nullptr;
  }
  // RV0008 sits beside the preview job's RV0007, and JOB000000500 sits in the storage folder's
  // first job folder.
  static constexpr const char16_t* kNeighbours[] = {u"C:\\TEMP\\RV0008.PRN",
                                                    u"E:\\OSTRA\\USB\\1_FOLDER\\JOB000000500.PRN"};
};

// How a file job ends, and whether its job file is left: only a job that
// ended whole leaves one; any other end leaves no part of it under its name.
enum class JobEnd { kWhole, kAborted, kJobEndNotWritten, kRecordGoesFirst };
// kept says whether the job file still exists once the record is disabled.
struct EndCase {
  const char* name;
  JobEnd end;
  bool kept;
};

TEST_F(FileJobEnds, OnlyAJobThatEndedWholeLeavesItsJobFile) {
  const EndCase cases[] = {
      {"whole", JobEnd::kWhole, true},
      {"aborted", JobEnd::kAborted, false},
      {"job end not written", JobEnd::kJobEndNotWritten, false},
      {"record goes without a job end", JobEnd::kRecordGoesFirst, false},
  };
  for (const bool preview : {true, false})
    for (const EndCase& c : cases) {
      SCOPED_TRACE(std::string(preview ? "preview, " : "storage, ") + c.name);
      SURFOBJ* so = nullptr;
      const std::string file = StartWithASheet(preview, &so);
      ASSERT_FALSE(file.empty());
      // The job file must already exist and hold bytes after the first sheet, so its later absence
      // shows that something removed it.
      ASSERT_GT(std::filesystem::file_size(file), 0u);
      switch (c.end) {
        case JobEnd::kWhole:
          EXPECT_TRUE(DrvEndDoc(so, 0));
          break;
        case JobEnd::kAborted:
          DrvEndDoc(so, ED_ABORTDOC);
          break;
        case JobEnd::kJobEndNotWritten: {
          plat::files::WriteFault fault;
          // The fault matches on the job file's name alone, making the job-end write fail with a
          // full disk.
          fault.pathContains = plat::u16(std::filesystem::path(file).filename().string());
          fault.error = ERROR_DISK_FULL;
          plat::files::InjectWriteFault(fault);
          EXPECT_FALSE(DrvEndDoc(so, 0));
          EXPECT_EQ(GetLastError(), DWORD{ERROR_DISK_FULL});
          break;
        }
        // The record is disabled with the job still open.
        case JobEnd::kRecordGoesFirst:
          break;
      }
      Disable();
      EXPECT_EQ(std::filesystem::exists(file), c.kept);
    }
}

// A reset hands the job file to the new record: the old one's going leaves
// it, and the new record's end decides it.
TEST_F(FileJobEnds, AResetHandsTheJobFileToTheNewRecord) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "aborted");
    SURFOBJ* so = nullptr;
    const std::string file = StartWithASheet(false, &so);
    ASSERT_FALSE(file.empty());
    PrivateDevmode same = BaseDevmode();
    FileJob(same, false);
    RenderPdev* fresh = Enable(same);
    ASSERT_NE(fresh, nullptr);
    // After the reset the old record is disabled, yet the job file stays.
    ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), reinterpret_cast<DHPDEV>(fresh)));
    Disable();
    EXPECT_TRUE(std::filesystem::exists(file)) << "the old record took the job's file with it";
    pdev = fresh;
    ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev)), nullptr);
    so = pdev->surfaceObject;
    ASSERT_TRUE(DrvStartDoc(so, nullptr, 7));
    ASSERT_TRUE(DrvStartPage(so));
    ASSERT_TRUE(DrvSendPage(so));
    // The new record's job, with the same id 7, writes to the same file.
    EXPECT_EQ(plat::machine::HostPath(JobFilePath(pdev)), file);
    // Both a whole and an aborted end return TRUE here; only the file's survival tells them apart.
    EXPECT_EQ(DrvEndDoc(so, whole ? 0 : ED_ABORTDOC), TRUE);
    Disable();
    EXPECT_EQ(std::filesystem::exists(file), whole);
  }
}

}  // namespace
