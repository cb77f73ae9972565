// The PrintTicket provider: its COM answers, the eight features read from
// and written into tickets (read back by libxml2's xmllint and Python's
// xml.etree), and the handler's prefixes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plat/core.h"
#include "plat/xml.h"
#include "plugincommon/plugin_devmode.h"
#include "support/peer.h"
#include "support/python_peer.h"
#include "support/run_command.h"
#include "uiplugin/pt_convert.h"
#include "uiplugin/pt_handler.h"
#include "uiplugin/pt_provider.h"

namespace {

using uiplugin::INevoOEMPTProvider;
using Part = std::vector<BYTE>;

const std::string kPsf = plat::core::kFrameworkNamespace;
const std::string kPsk = plat::core::kKeywordsNamespace;

// A ticket with the given features, each "Feature=Option" in the keywords namespace.
std::string Ticket(const std::vector<std::pair<std::string, std::string>>& features) {
  // Both namespaces are bound on the root and features follow in the order given; an empty list
  // gives a ticket with no Feature at all, which several tests use as a ticket that names nothing.
  std::string t = "<psf:PrintTicket xmlns:psf=\"" + kPsf + "\" xmlns:psk=\"" + kPsk + "\" version=\"1\">";
  for (const auto& f : features)
    t += "<psf:Feature name=\"psk:" + f.first + "\"><psf:Option name=\"psk:" + f.second + "\"/></psf:Feature>";
  return t + "</psf:PrintTicket>";
}

// Each test gets a fresh provider bound to a new core helper and its own private DEVMODE part,
// part_, of oemdm::kSize bytes. Settings and Put read and write DocSettings in that buffer, and
// FromTicket and ToTicket run the two conversions against it, so a test arranges with Put,
// converts, then inspects with Settings.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = new INevoOEMPTProvider;
    helper_ = plat::core::NewCoreHelper();
    // A fatal failure in SetUp makes gtest skip the test body rather than run it against an
    // unbound provider.
    ASSERT_EQ(provider_->PublishDriverInterface(helper_), S_OK);
    // Zeroed before the header goes in, so every setting outside the header starts at 0 in each
    // test.
    part_.assign(oemdm::kSize, 0);
    OemSetDevmodeHeader(part_.data());
  }
  void TearDown() override {
    provider_->Release();
    helper_->Release();
  }
  // The fixed-extent spans need the buffer to be exactly oemdm::kSize bytes, which SetUp
  // guarantees.
  DocSettings Settings() const {
    return oemdm::ReadSettings(std::span<const BYTE, oemdm::kSize>(part_.data(), oemdm::kSize));
  }
  void Put(const DocSettings& s) { oemdm::WriteSettings(std::span<BYTE, oemdm::kSize>(part_.data(), oemdm::kSize), s); }
  // Converts into part_ with 220 as the public DEVMODE size; a ticket that does not parse is
  // recorded as a failure and answers E_FAIL, so the caller's check for S_OK fails too.
  HRESULT FromTicket(const std::string& xml) {
    IXMLDOMDocument2* doc = plat::xml::Parse(xml);
    EXPECT_NE(doc, nullptr) << xml;
    if (!doc) return E_FAIL;
    DEVMODEW dm{};
    const HRESULT hr = provider_->ConvertPrintTicketToDevMode(doc, 220, &dm, oemdm::kSize, part_.data());
    doc->Release();
    return hr;
  }
  // Writes part_ into a parsed copy of base and returns the serialized result, or an empty string
  // when base does not parse; the HRESULT is checked here and also handed back through result for
  // callers that compare it.
  std::string ToTicket(const std::string& base, HRESULT* result = nullptr) {
    IXMLDOMDocument2* doc = plat::xml::Parse(base);
    EXPECT_NE(doc, nullptr) << base;
    if (!doc) return {};
    DEVMODEW dm{};
    const HRESULT hr = provider_->ConvertDevModeToPrintTicket(220, &dm, oemdm::kSize, part_.data(), doc);
    if (result) *result = hr;
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    std::string xml = plat::xml::Serialize(doc);
    doc->Release();
    return xml;
  }

  INevoOEMPTProvider* provider_ = nullptr;
  IPrintCoreHelperUni* helper_ = nullptr;
  Part part_;
};

TEST_F(ProviderTest, ComAnswers) {
  INT* versions = nullptr;
  INT count = 0;
  EXPECT_EQ(provider_->GetSupportedVersions(nullptr, nullptr, &count), E_INVALIDARG);
  ASSERT_EQ(provider_->GetSupportedVersions(nullptr, &versions, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(versions[0], 1);
  CoTaskMemFree(versions);

  // Non-null sentinels show that BindPrinter overwrites its outputs: an unsupported version turns
  // count from 7 into 0 and namespaces into null.
  auto printer = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x10));
  OEMPTOPTS* options = reinterpret_cast<OEMPTOPTS*>(0x1);
  BSTR* namespaces = reinterpret_cast<BSTR*>(0x1);
  count = 7;
  EXPECT_EQ(provider_->BindPrinter(printer, 2, &options, &count, &namespaces), E_VERSION_NOT_SUPPORTED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(namespaces, nullptr);
  EXPECT_EQ(provider_->BindPrinter(nullptr, 1, &options, &count, &namespaces), E_INVALIDARG);
  // Version 1 hands back one namespace string and no options; the caller frees the string, then
  // the array.
  ASSERT_EQ(provider_->BindPrinter(printer, 1, &options, &count, &namespaces), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(namespaces[0]), u"http://duplicator.invalid/printing/XPSDrv_Feature");
  EXPECT_EQ(options, nullptr);
  SysFreeString(namespaces[0]);
  CoTaskMemFree(namespaces);

  // Null arguments are refused, except by QueryDeviceDefaultNamespace, which answers E_NOTIMPL
  // whatever it is given.
  EXPECT_EQ(provider_->PublishDriverInterface(nullptr), E_INVALIDARG);
  EXPECT_EQ(provider_->QueryDeviceDefaultNamespace(nullptr), E_NOTIMPL);
  EXPECT_EQ(provider_->ValidatePrintTicket(nullptr), E_INVALIDARG);
  EXPECT_EQ(provider_->CompletePrintCapabilities(nullptr, nullptr), E_INVALIDARG);
  IXMLDOMDocument2* doc = plat::xml::Parse(Ticket({}));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(provider_->ValidatePrintTicket(doc), S_NO_CONFLICT);
  EXPECT_EQ(provider_->ExpandIntentOptions(doc), S_OK);
  DEVMODEW dm{};
  // A public size of 0 or a private size of 0 is refused outright, unlike the sizes just short of
  // the minimum below.
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(doc, 0, &dm, oemdm::kSize, part_.data()), E_INVALIDARG);
  EXPECT_EQ(provider_->ConvertDevModeToPrintTicket(220, &dm, 0, part_.data(), doc), E_INVALIDARG);
  // Sizes too small: nothing touched, and the ticket-to-DEVMODE answer is still S_OK.
  const Part before = part_;
  // 219 is one below the 220 public size the fixture uses elsewhere.
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(doc, 219, &dm, oemdm::kSize, part_.data()), S_OK);
  EXPECT_EQ(provider_->ConvertPrintTicketToDevMode(doc, 220, &dm, oemdm::kSize - 1, part_.data()), S_OK);
  EXPECT_EQ(part_, before);
  doc->Release();
}

// An up layout clears the rensya pair, a rensya layout clears the up pair, and a PageOrder counts
// only when it belongs to the layout: 4RENSYA with Ascending gives order 2, the same as 4RENSYA
// alone, while 2RENSYA with HorizontalAscending gives 0.
TEST_F(ProviderTest, TicketFeaturesIntoSettings) {
  struct Want {
    int up, four, rensya, order;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> features;
    Want layout;
  } cases[] = {
      {"4UP", {{"PageLayout", "4UP"}}, {1, 1, 0, 0}},
      {"2UP", {{"PageLayout", "2UP"}, {"PageOrder", "Descending"}}, {1, 0, 0, 0}},
      {"Standard", {{"PageLayout", "Standard"}}, {0, 0, 0, 0}},
      {"4RENSYA VerticalDescending", {{"PageLayout", "4RENSYA"}, {"PageOrder", "VerticalDescending"}}, {0, 0, 1, 5}},
      {"2RENSYA Descending", {{"PageLayout", "2RENSYA"}, {"PageOrder", "Descending"}}, {0, 0, 1, 1}},
      {"4RENSYA without order", {{"PageLayout", "4RENSYA"}}, {0, 0, 1, 2}},
      {"4RENSYA with a 2RENSYA order", {{"PageLayout", "4RENSYA"}, {"PageOrder", "Ascending"}}, {0, 0, 1, 2}},
      {"2RENSYA with a 4RENSYA order", {{"PageLayout", "2RENSYA"}, {"PageOrder", "HorizontalAscending"}}, {0, 0, 1, 0}},
      {"unknown layout keeps", {{"PageLayout", "8UP"}}, {9, 9, 9, 9}},
      {"case matters", {{"PageLayout", "4up"}}, {9, 9, 9, 9}},
      {"no layout keeps", {}, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    DocSettings s = Settings();
    // 9 is a value no case's conversion writes, so an expected 9 means the ticket left that field
    // alone.
    s.UpLayout = s.UpFour = s.RensyaLayout = s.RensyaOrder = 9;
    Put(s);
    // Settings are reread from part_ after each conversion, so each case starts from the previous
    // case's result with only these four fields reset.
    EXPECT_EQ(FromTicket(Ticket(c.features)), S_OK);
    const DocSettings r = Settings();
    EXPECT_EQ(r.UpLayout, c.layout.up) << c.what;
    EXPECT_EQ(r.UpFour, c.layout.four) << c.what;
    EXPECT_EQ(r.RensyaLayout, c.layout.rensya) << c.what;
    EXPECT_EQ(r.RensyaOrder, c.layout.order) << c.what;
  }
}

// MarginPlus is inverted, ON giving SyuuiYohaku 0 and OFF giving 1, while Rotation180 and
// ProgramPrinting map straight; Destination gives OutputMode 2, 1 or 0, except that DirectionPrint
// keeps an existing 3 or 4.
TEST_F(ProviderTest, SwitchesAndDestination) {
  struct Case {
    std::string feature, option;
    std::uint8_t DocSettings::*field;
    int before, after;
  } cases[] = {
      {"MarginPlus", "ON", &DocSettings::SyuuiYohaku, 1, 0},
      {"MarginPlus", "OFF", &DocSettings::SyuuiYohaku, 0, 1},
      {"Rotation180", "ON", &DocSettings::Rotate, 0, 1},
      {"Rotation180", "OFF", &DocSettings::Rotate, 1, 0},
      {"ProgramPrinting", "ON", &DocSettings::ProgramPrint, 0, 1},
      {"ProgramPrinting", "OFF", &DocSettings::ProgramPrint, 1, 0},
      {"Destination", "HoldOnly", &DocSettings::OutputMode, 0, 2},
      {"Destination", "PrintAndHold", &DocSettings::OutputMode, 0, 1},
      {"Destination", "DirectionPrint", &DocSettings::OutputMode, 2, 0},
      {"Destination", "DirectionPrint", &DocSettings::OutputMode, 3, 3},  // USB folder output prints directly
      {"Destination", "DirectionPrint", &DocSettings::OutputMode, 4, 4},
  };
  for (const Case& c : cases) {
    DocSettings s = Settings();
    s.*c.field = static_cast<std::uint8_t>(c.before);
    // The first pass starts without hold memory and adds Destination HoldOnly beside the feature
    // under test, so each switch is checked with a Destination present; the second pass has the
    // feature alone.
    s.HoldMemoryInstalled = 0;
    Put(s);
    EXPECT_EQ(FromTicket(Ticket({{c.feature, c.option}, {"Destination", "HoldOnly"}})), S_OK);
    // A Destination case would put two Destination features in this ticket, so its field is
    // checked only in the second pass.
    if (c.feature != "Destination") { EXPECT_EQ(Settings().*c.field, c.after) << c.feature << " " << c.option; }
    // Starts from what the first pass left, resetting only the field under test.
    s = Settings();
    s.*c.field = static_cast<std::uint8_t>(c.before);
    Put(s);
    EXPECT_EQ(FromTicket(Ticket({{c.feature, c.option}})), S_OK);
    EXPECT_EQ(Settings().*c.field, c.after) << c.feature << " " << c.option;
  }
  DocSettings s = Settings();
  // Set before a ticket with no Destination, to show the conversion clears it rather than keeping
  // the old value.
  s.HoldMemoryInstalled = 1;
  Put(s);
  EXPECT_EQ(FromTicket(Ticket({{"MarginPlus", "ON"}})), S_OK);
  EXPECT_EQ(Settings().HoldMemoryInstalled, 0) << "a ticket without Destination has no hold memory";
}

// A found Destination says the printer has hold memory: without it the
// device-option rule would turn HoldOnly and PrintAndHold back into Print.
TEST_F(ProviderTest, DestinationFoundMeansHoldMemoryInstalled) {
  struct Case {
    const char* option;
    int outputMode;
  } cases[] = {{"HoldOnly", 2}, {"PrintAndHold", 1}, {"DirectionPrint", 0}};
  for (const Case& c : cases) {
    DocSettings s = Settings();
    s.HoldMemoryInstalled = 0;
    s.OutputMode = 0;
    Put(s);
    EXPECT_EQ(FromTicket(Ticket({{"Destination", c.option}})), S_OK);
    EXPECT_EQ(Settings().HoldMemoryInstalled, 1) << c.option;
    EXPECT_EQ(Settings().OutputMode, c.outputMode) << c.option;
    // And back: the ticket keeps the option.
    const std::string xml = ToTicket(plat::core::DefaultTicket());
    EXPECT_NE(xml.find(std::string("psk:") + c.option), std::string::npos) << c.option << "\n" << xml;
  }
}

// Features in another prefix, or bound on an inner element, are the same features.
TEST_F(ProviderTest, KeywordsFoundThroughAnyBinding) {
  // Features are matched by namespace URI, not prefix text: inner binds the keywords on the
  // Feature element itself, other uses different prefixes and no version attribute, and foreign
  // binds PageLayout to another URI.
  const std::string inner = "<psf:PrintTicket xmlns:psf=\"" + kPsf +
                            "\" version=\"1\"><psf:Feature xmlns:k=\"" + kPsk +
                            "\" name=\"k:PageLayout\"><psf:Option name=\"k:4UP\"/></psf:Feature></psf:PrintTicket>";
  const std::string other = "<f:PrintTicket xmlns:f=\"" + kPsf + "\" xmlns:kw=\"" + kPsk +
                            "\"><f:Feature name=\"kw:PageLayout\"><f:Option name=\"kw:2UP\"/></f:Feature></f:PrintTicket>";
  const std::string foreign = "<psf:PrintTicket xmlns:psf=\"" + kPsf +
                              "\" xmlns:x=\"urn:other\"><psf:Feature name=\"x:PageLayout\"><psf:Option "
                              "name=\"x:4UP\"/></psf:Feature></psf:PrintTicket>";
  EXPECT_EQ(FromTicket(inner), S_OK);
  EXPECT_EQ(Settings().UpFour, 1);
  // The 4UP ticket set UpFour; this 2UP ticket sets UpLayout to 1 and clears UpFour.
  EXPECT_EQ(FromTicket(other), S_OK);
  EXPECT_EQ(Settings().UpLayout, 1);
  EXPECT_EQ(Settings().UpFour, 0);
  DocSettings s = Settings();
  // 7 is a value no conversion writes, so it survives only if the foreign feature is ignored.
  s.UpLayout = 7;
  Put(s);
  EXPECT_EQ(FromTicket(foreign), S_OK);
  EXPECT_EQ(Settings().UpLayout, 7) << "another namespace's PageLayout is not ours";
  // Our feature whose option is another namespace's: the option is not ours either.
  const std::string foreignOption = "<psf:PrintTicket xmlns:psf=\"" + kPsf + "\" xmlns:psk=\"" + kPsk +
                                    "\" xmlns:x=\"urn:other\"><psf:Feature name=\"psk:PageLayout\"><psf:Option "
                                    "name=\"x:4UP\"/></psf:Feature></psf:PrintTicket>";
  EXPECT_EQ(FromTicket(foreignOption), S_OK);
  EXPECT_EQ(Settings().UpLayout, 7) << "another namespace's 4UP is not ours";
  // Still the 0 the 2UP ticket left, so the foreign option changed nothing.
  EXPECT_EQ(Settings().UpFour, 0);
}

TEST_F(ProviderTest, SettingsIntoTicketAndBack) {
  DocSettings s = Settings();
  s.RensyaLayout = 1;
  s.RensyaOrder = 5;
  s.Rotate = 1;
  s.SyuuiYohaku = 1;
  s.ProgramPrint = 0;
  s.HoldMemoryInstalled = 1;
  s.OutputMode = 2;
  s.AmiLine = -1;  // 65535 unsigned
  // Expected in the ticket as psk:-45, so this value is written signed, unlike AmiLine.
  s.AmiAngle = -45;
  Put(s);
  const std::string xml = ToTicket(plat::core::DefaultTicket());
  // RensyaLayout 1 with order 5 is expected as 4RENSYA and VerticalDescending, and OutputMode 2 as
  // HoldOnly, the reverse of the reading TicketFeaturesIntoSettings checks.
  for (const char* want : {"psk:4RENSYA", "psk:VerticalDescending", "psk:HoldOnly", "psk:65535", "psk:-45"})
    EXPECT_NE(xml.find(want), std::string::npos) << want << "\n" << xml;

  Part written = part_;
  // Each field under test is set opposite to what was written, so any field the read fails to
  // restore shows up; HoldMemoryInstalled stays 1 from the copy.
  DocSettings cleared = s;
  cleared.RensyaLayout = cleared.RensyaOrder = cleared.Rotate = cleared.SyuuiYohaku = 0;
  cleared.ProgramPrint = 1;
  cleared.OutputMode = 0;
  Put(cleared);
  EXPECT_EQ(FromTicket(xml), S_OK);
  const DocSettings r = Settings();
  EXPECT_EQ(r.RensyaLayout, 1);
  EXPECT_EQ(r.RensyaOrder, 5);
  EXPECT_EQ(r.Rotate, 1) << "Rotation180 ON is a rotated page";
  EXPECT_EQ(r.SyuuiYohaku, 1);
  EXPECT_EQ(r.ProgramPrint, 0);
  EXPECT_EQ(r.OutputMode, 2);
  EXPECT_EQ(r.HoldMemoryInstalled, 1);
}

// RensyaOrder 6 and 255 name no order, so no PageOrder is written, while order 1 gets one;
// OutputMode 3 and 200 leave the ticket's Destination as it was, and without hold memory
// Destination is removed.
TEST_F(ProviderTest, OutOfRangeValuesNeverNameAnOption) {
  struct Case {
    const char* what;
    int rensyaOrder, outputMode, holdMemory;
    const char* layout;
    bool pageOrder;
    bool destination;
  } cases[] = {
      {"order 6", 6, 0, 1, "psk:2RENSYA", false, true},
      {"order 255", 255, 0, 1, "psk:2RENSYA", false, true},
      {"order 1", 1, 0, 1, "psk:2RENSYA", true, true},
      {"output mode 3 leaves Destination", 0, 3, 1, "psk:2RENSYA", true, true},
      {"output mode 200 leaves Destination", 0, 200, 1, "psk:2RENSYA", true, true},
      {"no hold memory deletes Destination", 0, 1, 0, "psk:2RENSYA", true, false},
  };
  for (const Case& c : cases) {
    DocSettings s = Settings();
    s.UpLayout = 0;
    s.RensyaLayout = 1;
    s.RensyaOrder = static_cast<std::uint8_t>(c.rensyaOrder);
    s.OutputMode = static_cast<std::uint8_t>(c.outputMode);
    s.HoldMemoryInstalled = static_cast<std::uint8_t>(c.holdMemory);
    Put(s);
    const std::string xml = ToTicket(plat::core::DefaultTicket());
    EXPECT_NE(xml.find(c.layout), std::string::npos) << c.what << "\n" << xml;
    // Presence is compared as a bool, so each case states both where a feature must appear and
    // where it must not.
    EXPECT_EQ(xml.find("psk:PageOrder") != std::string::npos, c.pageOrder) << c.what << "\n" << xml;
    EXPECT_EQ(xml.find("psk:Destination") != std::string::npos, c.destination) << c.what << "\n" << xml;
    if (c.outputMode > 2 && c.holdMemory) {
      EXPECT_NE(xml.find("psk:DirectionPrint"), std::string::npos) << "the core's option stays: " << c.what;
    }
  }
}

// ToTicket writes only features the base ticket already has: PageLayout stays and MarginPlus is
// not added.
TEST_F(ProviderTest, FeaturesTheTicketLacksAreNotAdded) {
  HRESULT hr = E_FAIL;
  const std::string xml = ToTicket(Ticket({{"PageLayout", "Standard"}}), &hr);
  EXPECT_EQ(xml.find("MarginPlus"), std::string::npos) << xml;
  EXPECT_NE(xml.find("PageLayout"), std::string::npos) << xml;
  // The conversion answers S_FALSE for the features it did not find; the
  // provider answers S_OK.
  IXMLDOMDocument2* doc = plat::xml::Parse(Ticket({{"PageLayout", "Standard"}}));
  ASSERT_NE(doc, nullptr);
  // Works on a second parse of the same ticket, since ToTicket released its own copy, and calls
  // the conversion directly with the fixture's helper.
  uiplugin::OEMPTXMLHandler handler;
  ASSERT_EQ(handler.Initialize(doc, helper_), S_OK);
  EXPECT_EQ(uiplugin::DevmodeToPrintTicket(handler, 220, oemdm::kSize, part_.data()), S_FALSE);
  doc->Release();
  EXPECT_EQ(hr, S_OK);
}

// Keywords bound only on an inner element: the new feature needs a prefix of
// its own, declared on the root as "ns0000".
TEST_F(ProviderTest, NewPrefixesAreDeclaredOnTheRoot) {
  const std::string base = "<psf:PrintTicket xmlns:psf=\"" + kPsf + "\"><psf:Feature xmlns:k=\"" + kPsk +
                           "\" name=\"k:PageLayout\"><psf:Option name=\"k:Standard\"/></psf:Feature></psf:PrintTicket>";
  DocSettings s = Settings();
  // Both at 1 make the written PageLayout 4UP.
  s.UpLayout = 1;
  s.UpFour = 1;
  Put(s);
  const std::string xml = ToTicket(base);
  // ns0000 has the form FormatBounded gives for "ns%.4X" with 0: ns followed by four uppercase hex
  // digits.
  EXPECT_NE(xml.find("xmlns:ns0000=\"" + kPsk + "\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"ns0000:PageLayout\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"ns0000:4UP\""), std::string::npos) << xml;
  // Reading the written ticket back must leave part_ as it was, since ns0000 resolves to the same
  // keywords URI as psk.
  Part before = part_;
  EXPECT_EQ(FromTicket(xml), S_OK);
  EXPECT_EQ(part_, before) << "read back unchanged";
}

// Buffer sizes count WCHARs including the terminator: "prefix:name" needs 12, so an 8-slot buffer
// keeps the first 7 characters, "prefix:", and answers kTextCut. BoundedLength refuses null or
// text with no terminator inside the limit, e.g. three letters with a limit of 3.
TEST(PtHandlerTest, BoundedTextAnswers) {
  WCHAR buffer[8];
  EXPECT_EQ(uiplugin::FormatBounded(buffer, 0, "%s", {u"x"}), E_INVALIDARG);
  // 0x1F is padded to four uppercase hex digits, 001F.
  EXPECT_EQ(uiplugin::FormatBounded(buffer, 8, "ns%.4X", {0x1Fll}), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"ns001F");
  EXPECT_EQ(uiplugin::FormatBounded(buffer, 8, "%s:%s", {u"prefix", u"name"}), uiplugin::kTextCut);
  EXPECT_EQ(std::u16string(buffer), u"prefix:");
  EXPECT_EQ(uiplugin::FormatBounded(buffer, 8, "%d", {-45ll}), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"-45");
  std::size_t n = 99;
  EXPECT_EQ(uiplugin::BoundedLength(u"abc", 4, &n), S_OK);
  EXPECT_EQ(n, 3u);
  const WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(uiplugin::BoundedLength(unterminated, 3, &n), E_INVALIDARG);
  EXPECT_EQ(uiplugin::BoundedLength(nullptr, 3, &n), E_INVALIDARG);
}

// Tickets written by the provider, read by libxml2's xmllint and by Python.
TEST_F(ProviderTest, WrittenTicketsReadByPeers) {
  // UpLayout 1 and OutputMode 1 with hold memory are expected back as 2UP and PrintAndHold;
  // MarginPlus ON and Rotation180 OFF match SyuuiYohaku and Rotate at 0, and no PageOrder is
  // written for an up layout.
  DocSettings s = Settings();
  s.UpLayout = 1;
  s.HoldMemoryInstalled = 1;
  s.OutputMode = 1;
  Put(s);
  testsupport::ScratchDir dir("ticket");
  const std::string path = dir.File("ticket.xml");
  {
    std::ofstream f(path, std::ios::binary);
    f << ToTicket(plat::core::DefaultTicket());
  }
  REQUIRE_PEER(testsupport::HasProgram("xmllint"), "libxml2-utils");
  // --noout checks that the file parses without printing it, and --nonet keeps xmllint from
  // fetching anything over the network.
  EXPECT_EQ(testsupport::RunCommand("xmllint --noout --nonet '" + path + "'"), 0);
  const std::string python = testsupport::PythonWith("xml.etree.ElementTree");
  REQUIRE_PEER(!python.empty(), "python3");
  // Prints each top-level Feature's local name and its first Option's, taking the text after the
  // colon, one pair per line, which the substring checks below match.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "psf='{" + kPsf + "}'\n"
      "root=E.parse(sys.argv[1]).getroot()\n"
      "for f in root.findall(psf+'Feature'):\n"
      "  o=f.find(psf+'Option')\n"
      "  print(f.get('name').split(':')[1], o.get('name').split(':')[1])\n";
  const std::string scriptPath = dir.File("read.py");
  {
    std::ofstream f(scriptPath);
    f << script;
  }
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(python + " '" + scriptPath + "' '" + path + "'", &out), 0);
  for (const char* want : {"PageLayout 2UP\n", "Destination PrintAndHold\n", "MarginPlus ON\n", "Rotation180 OFF\n",
                           "ScreeningLines 0\n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << out;
  EXPECT_EQ(out.find("PageOrder"), std::string::npos) << out;
}

}  // namespace
