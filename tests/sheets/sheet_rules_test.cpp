// The sheet rules on SheetState, and the printer query over SNMP and the
// status file.
#include "sheets/sheet_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "device/ber_builder.h"
#include "device/device_status.h"
#include "device/fake_agent.h"
#include "plat/windows.h"
#include "settings/model_fixture.h"
#include "support/peer.h"
#include "support/snmp_agent.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Deleter for ContextPtr. It frees the state's sheet name lists, then the blocks the copied caps
// point to (FreeModelCaps with true), then the context itself, so each test's context is released
// when it leaves scope.
struct ContextDeleter {
  void operator()(DocSheetContext* c) const {
    FreeSheetNameLists(c->State);
    FreeModelCaps(&c->Caps, true);
    delete c;
  }
};
using ContextPtr = std::unique_ptr<DocSheetContext, ContextDeleter>;

// A document sheet context on the fixture model, its state filled from the working settings.
ContextPtr MakeContext(int drums = 2) {
  // The caps are copied shallowly into the context. release() stops the CapsPtr deleter from
  // running, and GlobalFree frees only the outer fixture allocation. The inner blocks are then
  // freed once, by ContextDeleter.
  fixture::CapsPtr caps = fixture::MakeModel(drums);
  ContextPtr context(new DocSheetContext{});
  std::memcpy(static_cast<void*>(&context->Caps), caps.get(), sizeof(ModelCaps));
  GlobalFree(caps.release());  // the blocks now belong to the context
  CapsInfo& info = context->Caps.Info;
  info.RensyaEnable = info.NupEnable = info.BookletEnable = info.FourPBookletEnable = 1;  // every layout offered
  // The state is filled only after every layout flag is set, so the starting state never has a
  // layout already taken away by a missing flag.
  SettingsToSheetState(context->Caps, context->State);
  return context;
}

// For each of the four layout flags, turning that one flag off leaves the five-bit mask 31 without
// the layout's bit. For example, a mode value of 2 would give 31 & ~4 = 27. The flag is set to 0
// in two cases and 2 in the other two, and both count as not offered.
TEST(LayoutRules, ALayoutTheModelDoesNotOfferLeavesTheMask) {
  struct Case {
    std::uint8_t CapsInfo::*enable;
    std::uint8_t value;
    std::uint8_t mode;
  };
  const Case cases[] = {{&CapsInfo::RensyaEnable, 0, kLayoutRepeat}, {&CapsInfo::NupEnable, 2, kLayoutNup},
                        {&CapsInfo::BookletEnable, 0, kLayoutBooklet},
                        {&CapsInfo::FourPBookletEnable, 2, kLayoutBooklet4P}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ContextPtr context = MakeContext();
    ModelCaps& caps = context->Caps;
    SheetState& s = context->State;
    // Duplex and an A4 paper by id keep the paper from removing layouts, so only the disabled flag
    // changes the mask.
    caps.Info.DuplexEnable = 1;
    caps.Papers[0] = PaperEntry{1, 1, 0, 9, 1, 0};  // A4
    s.PaperIndex = 0;
    s.FreePaper = 0;
    s.OutputPaperIndex = 0;
    caps.Info.*c.enable = c.value;
    s.LayoutMode = c.mode;
    // Only the Nup mode gets a sub-choice of 1; the others start at 0.
    s.LayoutSub = c.mode == kLayoutNup ? 1 : 0;
    FitLayoutToPaper(nullptr, *context, s);
    EXPECT_EQ(s.LayoutTypeMask, 31 & ~(1u << c.mode));
    EXPECT_EQ(s.LayoutMode, kLayoutNone) << "a layout not offered is switched off";
  }
}

// On a duplex model, A3, A4 and B4 are recognised either by their id (the fourth field: 8, 9, 12)
// or by their exact size in micrometres, and these give the full mask 31. A size off by one
// micrometre, letter (215900 x 279400), or a model without duplex give 7, with bits 3 and 4
// cleared.
TEST(LayoutRules, DuplexPapersAllowEveryLayoutOnModelsWithDuplex) {
  struct Case {
    const char* what;
    PaperEntry paper;
    std::uint8_t duplexEnable;
    std::uint16_t mask;
  };
  const Case cases[] = {
      {"A4 by id", {1, 1, 0, 9, 1, 0}, 1, 31},
      {"A3 by id", {1, 1, 0, 8, 1, 0}, 1, 31},
      {"B4 by id", {1, 1, 0, 12, 1, 0}, 1, 31},
      {"A3 by size", {297000, 420000, 0, 300, 1, 0}, 1, 31},
      {"A4 by size", {210000, 297000, 0, 301, 1, 0}, 1, 31},
      {"B4 by size", {257000, 364000, 0, 302, 1, 0}, 1, 31},
      {"almost B4", {257000, 364001, 0, 302, 1, 0}, 1, 7},
      {"letter", {215900, 279400, 0, 1, 1, 0}, 1, 7},
      {"A4 without duplex", {210000, 297000, 0, 9, 1, 0}, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextPtr context = MakeContext();
    ModelCaps& caps = context->Caps;
    SheetState& s = context->State;
    caps.Info.DuplexEnable = c.duplexEnable;
    caps.Papers[0] = c.paper;
    // The Permanent duplex is 0, so a fallback to the Permanent value shows up as Duplex turning
    // off.
    caps.Permanent.Duplex = 0;
    s.PaperIndex = 0;
    s.FreePaper = 0;
    s.OutputPaperIndex = 0;
    s.Duplex = 1;
    s.LayoutMode = kLayoutBooklet;
    s.LayoutKind = 8;
    s.Booklet = 2;
    FitLayoutToPaper(nullptr, *context, s);
    EXPECT_EQ(s.LayoutTypeMask, c.mask);
    // In the restricted cases the booklet can no longer stand, so duplex falls back to the
    // Permanent value, and both the layout and the booklet setting are cleared.
    if (c.mask == 7) {
      EXPECT_EQ(s.Duplex, 0) << "the Permanent duplex";
      EXPECT_EQ(s.LayoutMode, 0);
      EXPECT_EQ(s.Booklet, 0);
    } else {
      EXPECT_EQ(s.Duplex, 1);
      EXPECT_EQ(s.LayoutMode, kLayoutBooklet);
    }
  }
}

// On the free-size paper with no output paper chosen, the layout is switched off and FitPage
// returns to its Permanent value. It does not keep the 9 set here.
TEST(LayoutRules, TheFreeSizeSwitchesLayoutsOffUnlessAnOutputPaperIsChosen) {
  ContextPtr context = MakeContext();
  SheetState& s = context->State;
  const DocSettings& permanent = context->Caps.Permanent;
  s.PaperIndex = 3;  // the free size
  s.OutputPaperIndex = 0;
  s.LayoutMode = kLayoutRepeat;
  s.LayoutSub = 2;
  s.FitPage = 9;
  FitLayoutToPaper(nullptr, *context, s);
  EXPECT_EQ(s.LayoutMode, 0);
  EXPECT_EQ(s.FitPage, permanent.FitPage);
  // Only the first call, with 0 in the third argument and 0 in the fourth, is refused.
  EXPECT_FALSE(LayoutPaperAllowed(4, 1, 0, 0));
  EXPECT_TRUE(LayoutPaperAllowed(4, 1, 3, 1));
  EXPECT_TRUE(LayoutPaperAllowed(4, 0, 2, 0));

  // A page record from the application locks the page fields.
  context->Caps.Defaults.AppPageApplied = 1;
  s.PaperIndex = 1;
  s.OutputPaperIndex = 1;
  s.Duplex = 1;
  FitLayoutToPaper(nullptr, *context, s);
  // With the page locked, the output paper, free paper and duplex values set just before are
  // overwritten.
  EXPECT_EQ(s.OutputPaperIndex, 0);
  EXPECT_EQ(s.FreePaper, 1);
  EXPECT_EQ(s.Duplex, 0);
}

// Runs RefreshLayoutChoices on a zeroed state with no context. Out-of-range values fall back to an
// allowed one. For example, row {2,7,5,2} gets sub 1 and kind mask 6 (kinds 1 and 2), so kind 5
// becomes 1. Row {3,1,2,3} gets binding mask 33 (bits 0 and 5), so binding 3 becomes 0. Row
// {1,2,0,9} keeps sub 2 but moves binding 9, which lies outside 31, to 0. Row {2,2,6,0} keeps kind
// 6 because it is inside mask 120 (bits 3 to 6).
TEST(LayoutRules, ChoicesAndBindingsPerLayout) {
  struct Case {
    std::uint8_t mode, sub, kind, binding;
    std::uint8_t outSub, outKind, outBinding;
    std::uint16_t kindMask, bindingMask;
  };
  const Case cases[] = {
      {0, 2, 5, 3, 0, 0, 3, 0, 31},        {1, 0, 4, 4, 1, 0, 4, 0, 31},      {1, 2, 0, 9, 2, 0, 0, 0, 31},
      {2, 2, 1, 0, 2, 3, 0, 120, 31},      {2, 2, 6, 0, 2, 6, 0, 120, 31},    {2, 1, 5, 0, 1, 1, 0, 6, 31},
      {2, 7, 5, 2, 1, 1, 2, 6, 31},        {3, 1, 2, 3, 0, 7, 0, 384, 33},    {4, 0, 8, 5, 0, 8, 5, 384, 33},
  };
  for (const Case& c : cases) {
    SheetState s{};
    s.LayoutMode = c.mode;
    s.LayoutSub = c.sub;
    s.LayoutKind = c.kind;
    s.BindingPosition = c.binding;
    RefreshLayoutChoices(nullptr, s);
    EXPECT_EQ(s.LayoutSub, c.outSub) << int(c.mode) << int(c.sub) << int(c.kind);
    EXPECT_EQ(s.LayoutKind, c.outKind) << int(c.mode) << int(c.sub) << int(c.kind);
    EXPECT_EQ(s.BindingPosition, c.outBinding);
    EXPECT_EQ(s.LayoutKindMask, c.kindMask);
    EXPECT_EQ(s.BindingMask, c.bindingMask);
  }
}

// Duplex asks for both drums, but a one-drum model keeps its one ink.
TEST(DuplexRules, AOneDrumModelKeepsOneInk) {
  ContextPtr context = MakeContext();
  ModelCaps& caps = context->Caps;
  SheetState& s = context->State;
  // The model reports one drum while colour mode 1 is set, so the duplex rule cannot switch to the
  // two-drum mode 2 the next test sees.
  caps.Info.DrumCount = 1;
  s.ColorMode = 1;
  s.Duplex = 1;
  // The last argument is 0 when duplex is turned on and 1 when it is turned off.
  OnDuplexChanged(caps, s, 0);
  EXPECT_EQ(s.ColorMode, 1);
  EXPECT_EQ(s.Seihan, 2);
}

TEST(DuplexRules, DuplexResetsAndRestores) {
  ContextPtr context = MakeContext();
  ModelCaps& caps = context->Caps;
  SheetState& s = context->State;
  // Duplex should force the speed back to index 0, so speed 1 is given a value that duplex does
  // not accept.
  caps.Speeds[1].Value = 5;  // a speed duplex does not take
  caps.Permanent.Turbo = 1;
  caps.Permanent.Interval = 2;
  caps.Permanent.ImagePositionEach = 1;
  caps.Permanent.Drum2LightPrint = 1;
  caps.Permanent.DrumReverse = 1;
  s.ColorMode = 1;
  s.SeparationKind = 2;
  s.SpeedIndex = 1;
  s.Turbo = 1;
  s.Duplex = 1;
  // Turning duplex on moves colour mode to 2 and Seihan to 2, and clears separation, speed and
  // turbo. ImagePositionEach and DrumReverse are set to 1, matching the Permanent values set
  // above.
  OnDuplexChanged(caps, s, 0);
  EXPECT_EQ(s.ColorMode, 2);
  EXPECT_EQ(s.Seihan, 2);
  EXPECT_EQ(s.SeparationKind, 0);
  EXPECT_EQ(s.SpeedIndex, 0);
  EXPECT_EQ(s.Turbo, 0);
  EXPECT_EQ(s.ImagePositionEach, 1);
  EXPECT_EQ(s.DrumReverse, 1);
  s.Duplex = 0;
  // Turning duplex off restores turbo and interval from Permanent. ImagePositionEach and
  // Drum2LightPrint go to 0 even though their Permanent values are 1.
  OnDuplexChanged(caps, s, 1);
  EXPECT_EQ(s.Turbo, 1);
  EXPECT_EQ(s.Interval, 2);
  EXPECT_EQ(s.ImagePositionEach, 0);
  EXPECT_EQ(s.Drum2LightPrint, 0);

  // A booklet turns duplex on; the previous duplex decides what is restored.
  s.Duplex = 0;
  s.ImagePositionEach = 0;
  s.LayoutMode = kLayoutBooklet;
  // The previous layout, kLayoutNone, is passed in. Choosing a booklet sets duplex to 2 and the
  // layout kind to 7.
  OnLayoutTypeChanged(nullptr, caps, s, kLayoutNone);
  EXPECT_EQ(s.Duplex, 2);
  EXPECT_EQ(s.ImagePositionEach, 1) << "duplex was off before";
  EXPECT_EQ(s.LayoutKind, 7);
  s.LayoutMode = kLayoutNone;
  OnLayoutTypeChanged(nullptr, caps, s, kLayoutBooklet);
  EXPECT_EQ(s.ImagePosition, caps.Permanent.ImagePosition);

  // Speeds offered under duplex: the combo's item data is the list index.
  HWND page = plat::CreateHeadlessDialog({{kSpeedCombo, plat::ControlKind::ComboBox, u""}});
  s.Duplex = 1;
  s.SpeedIndex = 1;
  // Under duplex the combo lists one speed and SpeedIndex is forced to 0. Without duplex both
  // speeds are listed, and the selection follows SpeedIndex through the item data.
  FillSpeedCombo(page, caps, s);
  EXPECT_EQ(SendDlgItemMessageW(page, kSpeedCombo, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(s.SpeedIndex, 0);
  EXPECT_EQ(SendDlgItemMessageW(page, kSpeedCombo, CB_GETCURSEL, 0, 0), 0);
  s.Duplex = 0;
  s.SpeedIndex = 1;
  FillSpeedCombo(page, caps, s);
  EXPECT_EQ(SendDlgItemMessageW(page, kSpeedCombo, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessageW(page, kSpeedCombo, CB_GETITEMDATA, 1, 0), 1);
  EXPECT_EQ(SendDlgItemMessageW(page, kSpeedCombo, CB_GETCURSEL, 0, 0), 1);
  DestroyWindow(page);

  // The separation reset also sets Seihan to 2, as the duplex rule does.
  ResetForSeparationKind3(s);
  EXPECT_EQ(s.SeparationModeA, 4);
  EXPECT_EQ(s.SeparationModeB, 5);
  EXPECT_EQ(s.Seihan, 2);
  s.LayoutMode = 2;
  // Turning image position on clears the layout and sets FitPage to 1.
  ImagePositionOn(s);
  EXPECT_EQ(s.LayoutMode, 0);
  EXPECT_EQ(s.FitPage, 1);
}

// Paper sizes are in micrometres and the room is in tenths of a millimetre. For A4 (210 x 297) on
// A3 (297 x 420), the length room is 123 mm, giving e = 1230, and the width room is half of 87 mm,
// giving f = 435. On the free size of 100 x 148 mm, the output paper of 110 x 150 gives e = 20 and
// f = 50. A paper that does not fit, or that has no room, makes the position unavailable and turns
// it off.
TEST(ImagePosition, RoomOnTheOutputPaperLimitsTheOffsets) {
  struct Case {
    const char* what;
    std::uint16_t paper;  // fixture: 0 A4, 1 A3, 3 free size
    std::uint8_t landscape;
    PaperEntry output;
    std::uint8_t avail;
    std::int32_t e, f;  // vertical and horizontal room, 0.1 mm
  };
  const Case cases[] = {
      {"A4 on A3", 0, 0, {297000, 420000, 0, 8, 6, 0}, 1, 1230, 435},
      {"A4 landscape on A3", 0, 1, {297000, 420000, 0, 8, 6, 0}, 1, 2100, 0},
      {"same size", 0, 0, {210000, 297000, 0, 9, 6, 0}, 0, 0, 0},
      {"narrower", 1, 0, {210000, 500000, 0, 9, 6, 0}, 0, 0, 0},
      {"free size", 3, 0, {110000, 150000, 0, 9, 6, 0}, 1, 20, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextPtr context = MakeContext();
    SheetState& s = context->State;
    context->Caps.OutputPapers[1] = c.output;
    s.PaperIndex = c.paper;
    s.Landscape = c.landscape;
    s.FreeWidth = 100000;
    s.FreeLength = 148000;
    s.OutputPaperIndex = 1;
    s.ImagePosition = 1;
    // The offsets start far beyond any limit, so each expected value can only come from the
    // clamping.
    const std::int32_t big[8] = {9999, 9999, 99999, 99999, -9999, -9999, -99999, -99999};
    std::copy(big, big + 8, s.ImagePositionOffsets);
    ImagePositionLimits(nullptr, context->Caps, s);
    EXPECT_EQ(s.ImagePositionAvail, c.avail);
    if (!c.avail) {
      EXPECT_EQ(s.ImagePosition, 0);
      continue;
    }
    // Converts tenths of a millimetre to thousandths of an inch, rounding to the nearest value
    // because 127 is half of 254. For example, 435 gives (435000 + 127) / 254 = 1713.
    const auto inch = [](std::int32_t tenths) { return static_cast<std::int32_t>((tenths * 1000 + 127) / 254); };
    // Slots 5 and 7 are expected to be 0 whatever the room.
    const std::int32_t expected[8] = {c.f, c.e, inch(c.f), inch(c.e), -c.f, 0, -inch(c.f), 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.ImagePositionOffsets[i], expected[i]) << i;
  }
  ContextPtr none = MakeContext();
  // Output index 0 means no output paper, so the position is switched off.
  none->State.OutputPaperIndex = 0;
  none->State.ImagePosition = 1;
  ImagePositionLimits(nullptr, none->Caps, none->State);
  EXPECT_EQ(none->State.ImagePosition, 0);
}

// ApplySettingsToSheet reads Permanent but must leave it byte-for-byte unchanged. The paper index
// 40 lies outside the list, so the state ends up with index 0. The drum colour 1040 is copied into
// the state and marked with 2 in InkMarks.
TEST(ApplySettings, ALoadedBlockNeverChangesAndTakesTheDeviceLevelValues) {
  ContextPtr context = MakeContext();
  ModelCaps& caps = context->Caps;
  caps.Permanent.SortMode = 2;  // sort needs a sorter
  caps.Permanent.PaperIndex = 40;  // outside the list: the fallback is guarded too
  caps.Permanent.Drum1Color = 1040;
  caps.Defaults.SortKind = 0;
  caps.Defaults.SorterInstalled = 0;
  caps.Defaults.HoldMemoryInstalled = 0;
  const DocSettings before = caps.Permanent;
  ApplySettingsToSheet(nullptr, caps.Permanent, *context, context->State);
  EXPECT_EQ(std::memcmp(&caps.Permanent, &before, sizeof(DocSettings)), 0) << "Permanent unchanged";
  const SheetState& s = context->State;
  EXPECT_EQ(s.PrinterQueried, 1);
  EXPECT_EQ(s.PaperIndex, 0);
  EXPECT_EQ(s.Drum1Color, 1040);
  EXPECT_EQ(s.InkMarks[ColorIdIndex(1040)], 2) << "a drum colour is marked in use";
  EXPECT_NE(s.AvailColorCount, 0);
}

// ---- the printer query ----

const char kStatus[] =
    "[STATUS]\r\nID46=05\r\nID168=2D\r\nID169=CC\r\nID170=00\r\n"
    "ID48=0A\r\nID171=38\r\nID172=f1\r\nID173=CF\r\n";

// Full answers all three request groups. OptionsOnly answers the options and the trailing group
// but not the drums. Silent answers nothing.
enum class Agent { Full, OptionsOnly, Silent };

class PrinterQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets up a fixed D: drive holding the Windows directory. The status files are read from the
    // RSF folder created under it.
    plat::machine::AddDrive({u'D', DRIVE_FIXED, u"NTFS", u"", 0});
    plat::machine::SetWindowsDirectory(u"D:\\WINDOWS");
    rsf_ = fs::path(plat::machine::Root()) / "D" / "RSF";
    fs::create_directories(rsf_);
  }
  void TearDown() override {
    // Port overrides, wait scale and machine state are global, so they are undone here to keep one
    // test from reaching the next.
    plat::net::ClearPortOverrides();
    plat::net::SetWaitScale(1.0);
    std::error_code ignored;
    fs::remove_all(rsf_, ignored);
    plat::machine::Reset();
  }
  void Serve(FakeAgent& agent, Agent kind) {
    // The script finds which group a request asks for by searching its bytes for the encoded OID
    // of the group's first index. The trailing group is checked first, then the options, then the
    // drums.
    agent.SetScript([kind](const Bytes& request, int) -> std::vector<Bytes> {
      auto asks = [&request](std::size_t index) {
        const Bytes oid = ber::Oid(DeviceStatusOid(index));
        return std::search(request.begin(), request.end(), oid.begin(), oid.end()) != request.end();
      };
      if (kind == Agent::Silent) return {};
      std::vector<ber::Binding> b;
      if (asks(kDrumOidCount + kOptionOidCount)) {
        // The three trailing values get OID indexes counted from 50 by b.size(): 50, 51 and 52.
        for (long long v : {0LL, 1LL, 0LL}) b.push_back({std::string(DeviceStatusOid(b.size() + 50)), ber::Int(v)});
      } else if (asks(kDrumOidCount)) {
        for (std::size_t i = 0; i < kOptionOidCount; ++i) {
          // Each option takes four OIDs: a kind (1 for the first slot, 4 for the second, 0 for the
          // rest), then 1, then 0, then a string.
          const std::size_t slot = i / 4, field = i % 4;
          const long long kind = slot == 0 ? 1 : slot == 1 ? 4 : 0;
          const Bytes value = field == 0 ? ber::Int(kind) : field == 1 ? ber::Int(1) : field == 2 ? ber::Int(0)
                                                                                                  : ber::Str("x");
          b.push_back({std::string(DeviceStatusOid(kDrumOidCount + i)), value});
        }
      } else if (kind == Agent::Full && asks(0)) {
        const long long drums[] = {1, 0, 9, 0, 60, -3, -4, 2, 0, 33, 0, 40, 1, 2};
        for (std::size_t i = 0; i < kDrumOidCount; ++i) b.push_back({std::string(DeviceStatusOid(i)), ber::Int(drums[i])});
      } else {
        return {};
      }
      // The reply echoes the request id so the client can match it to its request.
      return {ber::Response("marnit", ber::RequestId(request), b)};
    });
    plat::net::SetPortOverride("127.0.0.1", agent.Port());
    // Silence is waited out quickly; answers get the time they need.
    plat::net::SetWaitScale(kind == Agent::Full ? 1.0 : 0.05);
  }
  fs::path rsf_;
};

TEST_F(PrinterQuery, OptionsAndDrumsFromTheDeviceElseTheStatusFile) {
  struct Case {
    const char* what;
    Agent agent;
    bool snmp;
    bool file;
    int result;
    InkCode drum1, drum2;
    bool optionsTaken;
  };
  const Case cases[] = {
      {"the device answers everything", Agent::Full, true, false, 2, 1009, 1033, true},
      {"the device wins over the file", Agent::Full, true, true, 2, 1009, 1033, true},
      {"drums silent: the file", Agent::OptionsOnly, true, true, 1, 1005, 1010, false},
      {"drums silent, no file", Agent::OptionsOnly, true, false, 0, 0, 0, false},
      {"a silent device: the file", Agent::Silent, true, true, 1, 1005, 1010, false},
      {"a silent device, no file", Agent::Silent, true, false, 0, 0, 0, false},
      {"SNMP not allowed: the file", Agent::Full, false, true, 1, 1005, 1010, false},
      {"SNMP not allowed, no file", Agent::Full, false, false, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAgent agent;
    Serve(agent, c.agent);
    std::error_code ignored;
    // Removes the file left by the previous case so that only this case's file setting counts.
    fs::remove(rsf_ / "R127000000001.rsf", ignored);
    if (c.file) std::ofstream(rsf_ / "R127000000001.rsf", std::ios::binary) << kStatus;
    ContextPtr context = MakeContext();
    SheetState& s = context->State;
    DocSettings& working = context->Caps.Defaults;
    working.HoldMemoryInstalled = 0;
    working.TapeSorterInstalled = 0;
    working.BinListInstalled = 0;
    s.Drum1Color = 1001;
    // The marks are cleared so that any 2 seen afterwards was set by the query.
    std::fill(std::begin(s.InkMarks), std::end(s.InkMarks), std::uint8_t{0});
    EXPECT_EQ(QueryPrinterIntoSheet(u"127.0.0.1", c.snmp, working, s), c.result);
    EXPECT_EQ(s.PrinterDrum1Color, c.drum1);
    EXPECT_EQ(s.PrinterDrum2Color, c.drum2);
    EXPECT_EQ(working.HoldMemoryInstalled, c.optionsTaken ? 1 : 0);
    EXPECT_EQ(working.BinListInstalled, c.optionsTaken ? 1 : 0);
    EXPECT_EQ(working.TapeSorterInstalled, c.optionsTaken ? 1 : 0);
    if (c.result != 0) {
      EXPECT_EQ(s.Drum1Color, c.drum1);
      EXPECT_EQ(s.OneInkColor, c.drum1);
      EXPECT_EQ(s.InkMarks[ColorIdIndex(c.drum1)], 2);
      EXPECT_EQ(s.InkMarks[ColorIdIndex(c.drum2)], 2);
    } else {
      EXPECT_EQ(s.Drum1Color, 1001) << "a failed query changes only the reported colours";
    }
    if (!c.snmp) {
      // With SNMP not allowed, the query must not send anything to the agent at all.
      EXPECT_EQ(agent.RequestCount(), 0);
    }
  }
}

TEST_F(PrinterQuery, AtOpenTheAnswerSetsTheOutputModes) {
  FakeAgent agent;
  Serve(agent, Agent::Full);
  ContextPtr context = MakeContext();
  ModelCaps& caps = context->Caps;
  caps.Info.UsbOutEnable = 1;
  caps.Defaults.HoldMemoryInstalled = 0;
  SettingsToSheetState(caps, context->State);
  // Without hold memory, the output modes are bits 0, 3 and 4 (25). Hold memory adds bits 1 and 2,
  // giving 31.
  EXPECT_EQ(context->State.OutputModeMask, 25);
  EXPECT_EQ(QueryPrinterAtOpen(u"127.0.0.1", true, caps, context->State), 2);
  EXPECT_EQ(context->State.OutputModeMask, 31) << "hold memory reported";

  // A device without hold memory takes the hold modes away again.
  Serve(agent, Agent::Silent);
  std::ofstream(rsf_ / "R127000000001.rsf", std::ios::binary) << kStatus;
  caps.Defaults.HoldMemoryInstalled = 0;
  EXPECT_EQ(QueryPrinterAtOpen(u"127.0.0.1", true, caps, context->State), 1);
  EXPECT_EQ(context->State.OutputModeMask, 25);
  // An address that is not one gives 0 without the status file being used.
  EXPECT_EQ(QueryPrinterAtOpen(u"not an address at all, too long", true, caps, context->State), 0);
}

}  // namespace

namespace {

// The query against a real agent: Debian's snmpd, started by scripts/snmp-agent.
TEST_F(PrinterQuery, ARealAgentGivesOptionsAndDrums) {
  // The values snmpd serves: 14 drum integers, nine option slots of four OIDs each, then three
  // trailing integers. The checks below read values from this list back out of the state.
  std::ostringstream values;
  std::size_t i = 0;
  for (long long n : {1, 0, 9, 0, 60, -3, -4, 2, 0, 33, 0, 40, 1, 2}) {
    values << DeviceStatusOid(i++) << " integer " << n << "\n";
  }
  for (int r = 1; r <= 9; ++r) {
    values << DeviceStatusOid(i++) << " integer " << (r == 1 ? 1 : r == 2 ? 4 : 10 + r) << "\n";
    values << DeviceStatusOid(i++) << " integer 1\n";
    values << DeviceStatusOid(i++) << " integer 0\n";
    values << DeviceStatusOid(i++) << " octet_str \"slot\"\n";
  }
  for (long long n : {7, 1, 70000}) values << DeviceStatusOid(i++) << " integer " << n << "\n";
  testsupport::TempFolder folder("sheets-agent");
  const testsupport::SnmpAgent agent(folder.path(), values.str());
  // Without snmpd installed the test cannot run. If snmpd is present but did not start, its output
  // is shown.
  REQUIRE_PEER(!agent.Missing(), "snmpd");
  ASSERT_TRUE(agent.Running()) << agent.output();
  ASSERT_TRUE(plat::net::SetPortOverride("127.0.0.1", static_cast<USHORT>(agent.port())));

  ContextPtr context = MakeContext();
  ModelCaps& caps = context->Caps;
  caps.Info.UsbOutEnable = 1;
  caps.Defaults.HoldMemoryInstalled = 0;
  caps.Defaults.TapeSorterInstalled = 0;
  caps.Defaults.BinListInstalled = 0;
  SettingsToSheetState(caps, context->State);
  EXPECT_EQ(QueryPrinterAtOpen(u"127.0.0.1", true, caps, context->State), 2);
  EXPECT_EQ(context->State.PrinterDrum1Color, 1009);
  EXPECT_EQ(context->State.PrinterDrum2Color, 1033);
  EXPECT_EQ(context->State.InkLab.Entry[9].L, 60);
  EXPECT_EQ(context->State.InkLab.Entry[33].b, 2);
  EXPECT_EQ(caps.Defaults.HoldMemoryInstalled, 1);
  EXPECT_EQ(caps.Defaults.TapeSorterInstalled, 1);
  EXPECT_EQ(caps.Defaults.BinListInstalled, 1);
  EXPECT_EQ(context->State.OutputModeMask, 31);
}

}  // namespace
