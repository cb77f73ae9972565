// A printer in the spooler model with the printer data the render library
// reads, and DEVMODEs written field by field for the device record tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/engine.h"
#include "plat/spooler.h"
#include "render/render_pdev.h"
#include "settings/private_devmode.h"
#include "support/devmode.h"
#include "support/test_printer.h"

namespace pdevtest {

// Spooler name of the fixture printer; "DefaultDevmode" and the other printer data are stored
// under it.
inline constexpr char16_t kPrinter[] = u"Render Test Printer";
inline constexpr char16_t kPort[] = u"TESTPORT:";

// A 16-byte "Paper" record: width, length (micrometres), unit flag, id, name id, 0.
inline void AddPaperRecord(std::vector<BYTE>& out, std::int32_t width, std::int32_t length, std::uint16_t id,
                           std::uint16_t unitFlag = 0) {
  // Appends little-endian. Width and length are in micrometres, so A4 is 210000 by 297000.
  auto put32 = [&](std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<BYTE>(v & 0xFF));
    out.push_back(static_cast<BYTE>(v >> 8));
  };
  put32(width);
  put32(length);
  put16(unitFlag);
  put16(id);
  // The name id is the paper id plus 100.
  put16(static_cast<std::uint16_t>(id + 100));
  put16(0);
}

// 4-byte level entries: u16 value, u16 name id.
inline std::vector<BYTE> LevelList(std::initializer_list<std::uint16_t> values) {
  std::vector<BYTE> out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<BYTE>(v & 0xFF));
    out.push_back(static_cast<BYTE>(v >> 8));
    // Every entry gets name id 1.
    out.push_back(1);
    out.push_back(0);
  }
  return out;
}

using testsupport::BaseDevmode;

// Copies the whole struct, public and private parts, as it is stored in printer data.
inline std::vector<BYTE> Bytes(const PrivateDevmode& dm) {
  std::vector<BYTE> out(sizeof(dm));
  std::memcpy(out.data(), &dm, sizeof(dm));
  return out;
}

// The spooler printer with "DefaultDevmode", "Paper", "Speed" and "Density".
class PrinterFixture : public ::testing::Test {
 protected:
  // Resets the spooler model first, so no printer or data from an earlier test remains.
  void SetUp() override {
    plat::spooler::Reset();
    ASSERT_TRUE(testPrinter.Add(testsupport::PrinterSetupOf(kPrinter, kPort, u"Render Test Driver"), PRINTER_ALL_ACCESS));
    printer = testPrinter.handle();
    defaults = BaseDevmode();
    // Copies of 7 in both parts let a test tell when DefaultDevmode was used.
    defaults.Settings.Copies = 7;
    defaults.Public.dmCopies = 7;
    SetDefaultDevmode(defaults);
    std::vector<BYTE> papers;
    // Paper list in micrometres: A4, A5, A3.
    AddPaperRecord(papers, 210000, 297000, DMPAPER_A4);
    AddPaperRecord(papers, 148000, 210000, DMPAPER_A5);
    AddPaperRecord(papers, 297000, 420000, DMPAPER_A3);
    SetData(u"Paper", papers);
    SetData(u"Speed", LevelList({11, 22, 33}));
    SetData(u"Density", LevelList({41, 42}));
    // The engine device for this printer; Enable attaches each new record to it.
    hdev = plat::engine::CreateDevice(printer);
  }
  void TearDown() override {
    // Tears down in the reverse order of SetUp.
    plat::engine::DeleteDevice(hdev);
    testPrinter.Close();
    plat::spooler::Reset();
  }

  void SetData(const char16_t* name, std::vector<BYTE> bytes) {
    ASSERT_TRUE(testsupport::SetPrinterValue(kPrinter, name, std::move(bytes)));
  }
  void SetDefaultDevmode(const PrivateDevmode& dm) { SetData(u"DefaultDevmode", Bytes(dm)); }

  // DrvEnablePDEV with room for everything; the records land in gdi/devinfo.
  RenderPdev* Enable(DEVMODEW* dm) {
    // Clearing every output first means checks see only what this call wrote.
    std::memset(&gdi, 0, sizeof(gdi));
    std::memset(&devinfo, 0, sizeof(devinfo));
    for (HSURF& h : patterns) h = nullptr;
    // Offers six pattern slots and full sizes for both records.
    DHPDEV p = DrvEnablePDEV(dm, const_cast<LPWSTR>(kPort), 6, patterns, sizeof(gdi), reinterpret_cast<ULONG*>(&gdi),
                             sizeof(devinfo), &devinfo, hdev, const_cast<LPWSTR>(kPrinter), printer);
    // Only a successful record is attached to the engine device.
    if (p) plat::engine::SetDevicePdev(hdev, p);
    return reinterpret_cast<RenderPdev*>(p);
  }
  RenderPdev* Enable(PrivateDevmode& dm) { return Enable(&dm.Public); }

  PrivateDevmode defaults;
  testsupport::TestPrinter testPrinter;
  HANDLE printer = nullptr;
  HDEV hdev = nullptr;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  // One slot for each of the six hatch patterns the driver creates.
  HSURF patterns[6] = {};
};

}  // namespace pdevtest
