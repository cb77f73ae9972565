// The UI plug-in as the core driver loads it: exports, class factory, the UI
// object's slots called through its table, and DeviceCapabilities against
// the classic driver's answers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/com.h"
#include "plat/strings.h"
#include "plat/oem.h"
#include "plugincommon/plugin_printer.h"
#include "support/vtable.h"
#include "uiplugin/oem_ui.h"

namespace {

using plugintest::Part;
using plugintest::PluginPrinterTest;
using testsupport::CallSlot;

// IPrintOemUI2 slots.
enum Slot : std::size_t {
  // Each enumerator is the zero-based position of an IPrintOemUI2 method in the object's table, so
  // CallSlot takes it directly as the slot index. Inserting or reordering an entry shifts every
  // later slot and sends each call to the wrong method.
  kQueryInterface, kAddRef, kRelease, kGetInfo, kDevMode, kPublishDriverInterface, kCommonUIProp,
  kDocumentPropertySheets, kDevicePropertySheets, kDevQueryPrintEx, kDeviceCapabilities, kUpgradePrinter,
  kPrinterEvent, kDriverEvent, kQueryColorProfile, kFontInstallerDlgProc, kUpdateExternalFonts,
  kQueryJobAttributes, kHideStandardUI, kDocumentEvent,
};

// The library as the core driver loads it.
class PluginLibrary {
 public:
  // The path is LIB_DIR_STR, a slash, PLUGINUI_STR and ".so", converted to UTF-16 for
  // LoadLibraryW. If the load fails, all three function pointers stay null and loaded() reports
  // false. Tests must check loaded() first, because the forwarding members call through the
  // pointers without checking them.
  PluginLibrary() {
    const std::u16string path = plat::u16(std::string(LIB_DIR_STR) + "/" + PLUGINUI_STR + ".so");
    module_ = LoadLibraryW(path.c_str());
    if (!module_) return;
    // Each export is looked up by name, and an export that is not found leaves its pointer null.
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module_, "DllCanUnloadNow"));
    dllMain_ = reinterpret_cast<DllMainFn>(GetProcAddress(module_, "DllMain"));
  }
  // Objects made from this library must be released before it is freed, since their code lives in
  // the module; the fixture's TearDown keeps that order.
  ~PluginLibrary() {
    if (module_) FreeLibrary(module_);
  }
  // The module handle alone is not enough; all three exports must have been found.
  bool loaded() const { return getClassObject_ && canUnloadNow_ && dllMain_; }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const { return getClassObject_(clsid, iid, out); }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  // Passes the library's own handle and a null reserved pointer, with the reason as a raw DLL_*
  // code.
  BOOL Main(DWORD reason) const { return dllMain_(module_, reason, nullptr); }

  // A new object of the UI class asked by interface; null on failure.
  void* Create(REFCLSID clsid, REFIID iid, HRESULT* hr = nullptr) const {
    void* factory = nullptr;
    // The factory is asked from the same export the core driver uses; on failure r carries that
    // error and no object is made.
    HRESULT r = GetClassObject(clsid, IID_IClassFactory, &factory);
    void* object = nullptr;
    if (SUCCEEDED(r)) {
      // Slot 3 of IClassFactory is CreateInstance; a null outer means no aggregation, and the
      // interface is passed by address.
      r = CallSlot<HRESULT>(factory, 3, static_cast<IUnknown*>(nullptr), &iid, &object);
      // Slot 2 is Release. The factory's reference is dropped whether or not the object was made,
      // because a live object keeps the library held on its own.
      CallSlot<ULONG>(factory, 2);
    }
    // hr receives GetClassObject's failure if that step failed, and otherwise CreateInstance's
    // result.
    if (hr) *hr = r;
    return object;
  }

 private:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
  using CanUnloadNowFn = HRESULT (*)();
  using DllMainFn = BOOL (*)(HMODULE, DWORD, LPVOID);
  // These stay null until the constructor fills them, which is what loaded() tests.
  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
  DllMainFn dllMain_ = nullptr;
};

// An interface id that no object in the library answers, used to check E_NOINTERFACE and the
// nulled out-pointer.
const IID kIidNobody = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

TEST(PluginUiExportsTest, ClassObjectsAndUnloading) {
  PluginLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // DllMain must answer TRUE for the four standard reason codes 0 to 3 and also for a code outside
  // them.
  for (DWORD reason : {0u, 1u, 2u, 3u, 9u}) EXPECT_EQ(lib.Main(reason), TRUE);
  // A null out-pointer is refused with E_POINTER before any factory is made.
  EXPECT_EQ(lib.GetClassObject(CLSID_OEMUI, IID_IClassFactory, nullptr), E_POINTER);

  // Each row is a class, an interface, and the expected result. Both the UI class and the
  // print-ticket provider class give factories, and IUnknown is accepted in place of
  // IClassFactory. The render class is not served by this library, and asking GetClassObject for
  // the UI interface itself is refused.
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    HRESULT hr;
  } cases[] = {
      {&CLSID_OEMUI, &IID_IClassFactory, S_OK},
      {&CLSID_OEMPTPROVIDER, &IID_IClassFactory, S_OK},
      {&CLSID_OEMUI, &IID_IUnknown, S_OK},
      {&CLSID_OEMRENDER, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&CLSID_OEMUI, &IID_IPrintOemUI2, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // The out-pointer is preset to a non-null value, so a failing call is seen to clear it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(lib.GetClassObject(*c.clsid, *c.iid, &out), c.hr);
    if (c.hr == S_OK) {
      ASSERT_NE(out, nullptr);
      // A final Release returning 0 shows that GetClassObject handed out exactly one reference.
      EXPECT_EQ(CallSlot<ULONG>(out, 2), 0u) << "the caller holds the only reference";
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // Checked after every factory above has been released.
  EXPECT_EQ(lib.CanUnloadNow(), S_OK) << "a factory does not hold the library";

  void* factory = nullptr;
  ASSERT_EQ(lib.GetClassObject(CLSID_OEMPTPROVIDER, IID_IClassFactory, &factory), S_OK);
  // Slot 4 is LockServer. TRUE holds the library until a matching FALSE, as the next two checks
  // show.
  EXPECT_EQ(CallSlot<HRESULT>(factory, 4, BOOL{TRUE}), S_OK);
  EXPECT_EQ(lib.CanUnloadNow(), S_FALSE) << "locked";
  EXPECT_EQ(CallSlot<HRESULT>(factory, 4, BOOL{FALSE}), S_OK);
  EXPECT_EQ(lib.CanUnloadNow(), S_OK);

  // The factory tells the objects apart by the interface asked for.
  struct Made {
    // iid is the interface asked of CreateInstance, hr is the expected result, and answers is the
    // interface the new object must then give back; answers is null when creation is expected to
    // fail. Asking for IUnknown still yields the UI object, which is why that row answers
    // IPrintOemUI2.
    const IID* iid;
    HRESULT hr;
    const IID* answers;
  } made[] = {
      {&IID_IPrintOemUI2, S_OK, &IID_IPrintOemUI2},
      {&IID_IUnknown, S_OK, &IID_IPrintOemUI2},
      {&IID_IPrintOemPrintTicketProvider, S_OK, &IID_IPrintOemPrintTicketProvider},
      {&kIidNobody, E_NOINTERFACE, nullptr},
  };
  for (const Made& m : made) {
    // The preset value lets the failing row check that the pointer was cleared.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CallSlot<HRESULT>(factory, 3, static_cast<IUnknown*>(nullptr), m.iid, &object), m.hr);
    if (!m.answers) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    ASSERT_NE(object, nullptr);
    // While an object is alive, CanUnloadNow reports S_FALSE.
    EXPECT_EQ(lib.CanUnloadNow(), S_FALSE) << "a live object holds the library";
    void* again = nullptr;
    // QueryInterface (slot 0) must return the same pointer and add a reference. That reference is
    // released at once, so the following Release must reach 0.
    EXPECT_EQ(CallSlot<HRESULT>(object, 0, m.answers, &again), S_OK);
    EXPECT_EQ(again, object);
    CallSlot<ULONG>(again, 2);
    EXPECT_EQ(CallSlot<ULONG>(object, 2), 0u);
    // After the last object is gone, the library may unload again.
    EXPECT_EQ(lib.CanUnloadNow(), S_OK);
  }
  void* object = reinterpret_cast<void*>(0x1);
  // Any non-null outer asks for aggregation; the factory pointer is reused here only as a non-null
  // IUnknown.
  auto* outer = reinterpret_cast<IUnknown*>(factory);
  EXPECT_EQ(CallSlot<HRESULT>(factory, 3, outer, &IID_IPrintOemUI2, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // A null out-pointer is refused even without aggregation.
  EXPECT_EQ(CallSlot<HRESULT>(factory, 3, static_cast<IUnknown*>(nullptr), &IID_IPrintOemUI2, static_cast<void**>(nullptr)),
            E_POINTER);
  // The factory is released last; as checked above, it does not hold the library.
  CallSlot<ULONG>(factory, 2);
}

TEST(PluginUiObjectTest, GetInfoAnswers) {
  PluginLibrary lib;
  ASSERT_TRUE(lib.loaded());
  void* ui = lib.Create(CLSID_OEMUI, IID_IPrintOemUI2);
  ASSERT_NE(ui, nullptr);
  // Each row gives a GetInfo mode, a buffer size in bytes, whether a pointer for the needed size
  // is passed, the expected result, the last error on failure, and the first DWORD written on
  // success. For example, the helper-interfaces mode is given 8 bytes and writes 1, while a 3-byte
  // buffer for the 4-byte signature fails with ERROR_INSUFFICIENT_BUFFER.
  struct Case {
    DWORD mode;
    DWORD size;
    bool withNeeded;
    HRESULT hr;
    DWORD error;
    DWORD value;
  } cases[] = {
      {OEMGI_GETSIGNATURE, 4, true, S_OK, 0, 0x4E45564F},
      {OEMGI_GETVERSION, 4, true, S_OK, 0, 1},
      {OEMGI_GETREQUESTEDHELPERINTERFACES, 8, true, S_OK, 0, 1},
      {OEMGI_GETINTERFACEVERSION, 4, true, E_FAIL, ERROR_INVALID_PARAMETER, 0},
      {OEMGI_GETPUBLISHERINFO, 4, true, E_FAIL, ERROR_INVALID_PARAMETER, 0},
      {OEMGI_GETSIGNATURE, 4, false, E_FAIL, ERROR_INVALID_PARAMETER, 0},
      {OEMGI_GETSIGNATURE, 3, true, E_FAIL, ERROR_INSUFFICIENT_BUFFER, 0},
  };
  for (const Case& c : cases) {
    // Filled with a pattern, so a value the call did not write shows up as a mismatch.
    DWORD buffer[2] = {0xCCCCCCCC, 0xCCCCCCCC};
    DWORD needed = 0;
    // The last error is cleared so that the check reads the value set by this call.
    SetLastError(0);
    EXPECT_EQ(CallSlot<HRESULT>(ui, kGetInfo, c.mode, static_cast<PVOID>(buffer), c.size,
                                c.withNeeded ? &needed : static_cast<DWORD*>(nullptr)),
              c.hr)
        << c.mode << " " << c.size;
    if (c.hr == S_OK) { EXPECT_EQ(buffer[0], c.value); }
    if (c.hr != S_OK) { EXPECT_EQ(GetLastError(), c.error); }
    // A short buffer still reports the 4 bytes needed.
    if (c.error == ERROR_INSUFFICIENT_BUFFER) { EXPECT_EQ(needed, 4u) << "the size is reported on a short buffer"; }
  }
  DWORD needed = 0;
  // A null buffer fails the same way but still reports the size, so a caller can learn the size by
  // passing no buffer.
  EXPECT_EQ(CallSlot<HRESULT>(ui, kGetInfo, OEMGI_GETSIGNATURE, static_cast<PVOID>(nullptr), DWORD{4}, &needed), E_FAIL);
  EXPECT_EQ(needed, 4u);
  CallSlot<ULONG>(ui, kRelease);
}

TEST(PluginUiObjectTest, SlotsThatDoNothingYet) {
  PluginLibrary lib;
  ASSERT_TRUE(lib.loaded());
  void* ui = lib.Create(CLSID_OEMUI, IID_IPrintOemUI2);
  ASSERT_NE(ui, nullptr);
  // CommonUIProp accepts mode 1 with a null parameter block.
  EXPECT_EQ(CallSlot<HRESULT>(ui, kCommonUIProp, DWORD{1}, static_cast<void*>(nullptr)), S_OK);
  // The sheets refuse a missing PROPSHEETUI_INFO, each with its own answer.
  SetLastError(0);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kDocumentPropertySheets, static_cast<void*>(nullptr), LPARAM{0}), E_INVALIDARG);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kDevicePropertySheets, static_cast<void*>(nullptr), LPARAM{0}), E_FAIL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kDevQueryPrintEx, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kUpgradePrinter, DWORD{2}, static_cast<PBYTE>(nullptr)), E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kPrinterEvent, static_cast<PWSTR>(nullptr), INT{1}, DWORD{0}, LPARAM{0}), E_FAIL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kDriverEvent, DWORD{1}, DWORD{1}, static_cast<LPBYTE>(nullptr), LPARAM{0}), E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kQueryColorProfile, nullptr, nullptr, nullptr, nullptr, ULONG{0}, nullptr, nullptr,
                              nullptr),
            E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kFontInstallerDlgProc, static_cast<HWND>(nullptr), UINT{0}, WPARAM{0}, LPARAM{0}),
            E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kUpdateExternalFonts, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kQueryJobAttributes, nullptr, nullptr, DWORD{1}, nullptr), E_NOTIMPL);
  // HideStandardUI answers E_NOTIMPL for modes 0 and 3, and S_OK for the document and printer
  // property modes.
  for (DWORD mode : {0u, 3u}) EXPECT_EQ(CallSlot<HRESULT>(ui, kHideStandardUI, mode), E_NOTIMPL) << mode;
  for (DWORD mode : {OEMCUIP_DOCPROP, OEMCUIP_PRNPROP}) EXPECT_EQ(CallSlot<HRESULT>(ui, kHideStandardUI, mode), S_OK);

  OEMDMPARAM param{};
  // OEMDM_SIZE writes the size of the plug-in's DEVMODE part into cbBufSize, even from an
  // otherwise zeroed parameter block.
  EXPECT_EQ(CallSlot<HRESULT>(ui, kDevMode, OEMDM_SIZE, &param), S_OK);
  EXPECT_EQ(param.cbBufSize, 3248u);
  CallSlot<ULONG>(ui, kRelease);
}

// A core that offers IPrintCoreHelper (or not) and counts what it is asked.
class FakeCore final : public plat::oem::CoreHelperStubs<> {
 public:
  // refs starts at 1, standing for the test's own hold on this stack object.
  explicit FakeCore(bool offers) : offers_(offers) {}
  // Every query is counted, so a test can tell whether the plug-in asked again.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    ++queries;
    // Only when offers is true does it answer IPrintCoreHelper or IUnknown, handing out itself
    // with one added reference; otherwise it nulls the out-pointer.
    if (offers_ && (IsEqualGUID(iid, IID_IPrintCoreHelper) || IsEqualGUID(iid, IID_IUnknown))) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Release never frees the object, since it lives on the test's stack; the count alone shows what
  // the plug-in still holds.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  int refs = 1;
  int queries = 0;

 private:
  bool offers_;
};

TEST(PluginUiObjectTest, PublishDriverInterfaceHoldsTheHelperOnce) {
  PluginLibrary lib;
  ASSERT_TRUE(lib.loaded());
  void* ui = lib.Create(CLSID_OEMUI, IID_IPrintOemUI2);
  ASSERT_NE(ui, nullptr);
  // With a null core there is nothing to query, and the call fails.
  EXPECT_EQ(CallSlot<HRESULT>(ui, kPublishDriverInterface, static_cast<IUnknown*>(nullptr)), E_FAIL)
      << "nothing to ask";
  FakeCore without(false);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kPublishDriverInterface, static_cast<IUnknown*>(&without)), E_FAIL);
  // A refused query leaves the count at 1, so the plug-in keeps no reference to a core without the
  // helper.
  EXPECT_EQ(without.refs, 1);
  FakeCore core(true);
  EXPECT_EQ(CallSlot<HRESULT>(ui, kPublishDriverInterface, static_cast<IUnknown*>(&core)), S_OK);
  // The accepted helper is held with exactly one reference.
  EXPECT_EQ(core.refs, 2);
  // Publishing again while a helper is held neither queries the core nor adds a reference.
  EXPECT_EQ(CallSlot<HRESULT>(ui, kPublishDriverInterface, static_cast<IUnknown*>(&core)), S_OK);
  EXPECT_EQ(core.queries, 1) << "a held helper is not asked again";
  EXPECT_EQ(core.refs, 2);
  // The UI object's last Release returns 0, which destroys it.
  EXPECT_EQ(CallSlot<ULONG>(ui, kRelease), 0u);
  EXPECT_EQ(core.refs, 1) << "released by the destructor";
}

class PluginUiPrinterTest : public PluginPrinterTest {
 protected:
  // The library is loaded after the fixture resets the loaded modules, and goes before it does again.
  void SetUp() override {
    // The base SetUp runs first, because the library must be loaded after the fixture resets the
    // loaded modules.
    PluginPrinterTest::SetUp();
    lib_ = std::make_unique<PluginLibrary>();
    ASSERT_TRUE(lib_->loaded());
    // The UI object is made fresh for each test and lives until TearDown.
    ui_ = lib_->Create(CLSID_OEMUI, IID_IPrintOemUI2);
    ASSERT_NE(ui_, nullptr);
  }
  void TearDown() override {
    // The object is released before its library is freed, because its code lives in that library.
    if (ui_) CallSlot<ULONG>(ui_, kRelease);
    lib_.reset();
    PluginPrinterTest::TearDown();
  }
  // Calls the DeviceCapabilities slot with a null OEMUIOBJ and no flags, and checks the slot's
  // HRESULT against a fixed value on every call. The capability's answer comes back through
  // result, which this helper returns.
  DWORD Caps(WORD index, void* output, DEVMODEW* pub, void* part) {
    // A marker value, so a result the slot never wrote stands out.
    DWORD result = 0xDEADBEEF;
    // The slot takes a writable name pointer, so the name is copied into a local string.
    std::u16string name = rdftest::kPrinter;
    EXPECT_EQ(CallSlot<HRESULT>(ui_, kDeviceCapabilities, static_cast<OEMUIOBJ*>(nullptr), printer_, name.data(), index,
                                output, pub, part, DWORD{0}, &result),
              0x0004DC01);
    return result;
  }
  // Held by pointer so it can be made after the base SetUp and destroyed before the base TearDown.
  std::unique_ptr<PluginLibrary> lib_;
  void* ui_ = nullptr;
};

// Every index of the classic answers, for a DEVMODE of the core (public
// part, then the plug-in part) against the same settings in a classic one.
TEST_F(PluginUiPrinterTest, DeviceCapabilitiesAnswersAsTheClassicDriver) {
  Initialise();
  auto stored = plat::spooler::GetData(rdftest::kPrinter, kValueDefaultDevmode);
  // The stored default must be the classic driver's private DEVMODE at its full size.
  ASSERT_TRUE(stored && stored->bytes.size() == kPrivateDevmodeSize);
  const std::vector<BYTE> classic = stored->bytes;
  // The plug-in part that the plug-in itself would make by default.
  const Part part = DefaultPart();

  // Both the 220-byte and the 156-byte public sizes are tried. The public DEVMODE is the first
  // publicSize bytes of the classic one, with dmSize set to match and dmDriverExtra set to 0, so
  // that it carries no private bytes.
  for (WORD publicSize : {WORD{220}, WORD{156}}) {
    std::vector<BYTE> pub(classic.begin(), classic.begin() + publicSize);
    reinterpret_cast<DEVMODEW*>(pub.data())->dmSize = publicSize;
    reinterpret_cast<DEVMODEW*>(pub.data())->dmDriverExtra = 0;
    const std::vector<WORD> indices = {DC_FIELDS,  DC_PAPERS,    DC_PAPERSIZE,   DC_MINEXTENT,       DC_MAXEXTENT,
                                       DC_BINS,    DC_DUPLEX,    DC_SIZE,        DC_EXTRA,           DC_VERSION,
                                       DC_BINNAMES, DC_ENUMRESOLUTIONS, DC_FILEDEPENDENCIES, DC_TRUETYPE,
                                       DC_PAPERNAMES, DC_ORIENTATION, DC_COPIES, DC_COLLATE, DC_PRINTRATE,
                                       DC_PRINTRATEUNIT, DC_MEDIAREADY, DC_STAPLE, DC_PRINTRATEPPM, DC_COLORDEVICE};
    for (WORD index : indices) {
      // The large zero-filled buffers let the whole-buffer comparison also check bytes that
      // neither answer wrote.
      std::vector<BYTE> want(64 * 1024), got(64 * 1024);
      // The classic answer is taken from the full classic DEVMODE, which holds the same settings
      // as the public part and the plug-in part together.
      const DWORD classicAnswer = printer_interface::DrvDeviceCapabilities(
          printer_, rdftest::kPrinter.c_str(), index, want.data(), reinterpret_cast<const DEVMODEW*>(classic.data()));
      // A fresh copy for each index, so anything the call writes into the part does not reach the
      // next index.
      Part p = part;
      const DWORD pluginAnswer = Caps(index, got.data(), reinterpret_cast<DEVMODEW*>(pub.data()), p.data());
      EXPECT_EQ(pluginAnswer, classicAnswer) << "index " << index << ", public part " << publicSize;
      if (index == DC_PAPERS) {
        // The plug-in reports a paper without a number by its user form's
        // position; this printer (set up by the classic driver) has none.
        for (DWORD i = 0; i < classicAnswer; ++i) {
          // Each paper id is a little-endian WORD in the output buffer.
          const WORD id = static_cast<WORD>(want[2 * i] | want[2 * i + 1] << 8);
          // For example, a classic id of 120 becomes 0, while 256 and ids up to 118 are kept,
          // matching what the plug-in writes for a numberless paper when no user form exists.
          if (id > 118 && id != 256) want[2 * i] = want[2 * i + 1] = 0;
        }
      }
      // The whole 64 KiB buffer must match, not just the counted entries.
      EXPECT_EQ(want, got) << "index " << index << ", public part " << publicSize;
    }
  }
  // Without either DEVMODE the printer's defaults answer.
  EXPECT_EQ(Caps(DC_PAPERS, nullptr, nullptr, nullptr),
            printer_interface::DrvDeviceCapabilities(printer_, rdftest::kPrinter.c_str(), DC_PAPERS, nullptr, nullptr));
  // The public part has kPublicDevmodeSize bytes; Part(part).data() points into a temporary that
  // lives until the end of the full expression.
  std::vector<BYTE> pub(classic.begin(), classic.begin() + kPublicDevmodeSize);
  // DC_DRIVER is not in the classic list above and is checked against a fixed value.
  EXPECT_EQ(Caps(DC_DRIVER, nullptr, reinterpret_cast<DEVMODEW*>(pub.data()), Part(part).data()), 0x3093u);
}

TEST_F(PluginUiPrinterTest, DeviceCapabilitiesTakesTheDefaultsForAForeignPart) {
  Initialise();
  auto stored = plat::spooler::GetData(rdftest::kPrinter, kValueDefaultDevmode);
  ASSERT_TRUE(stored);
  std::vector<BYTE> pub(stored->bytes.begin(), stored->bytes.begin() + kPublicDevmodeSize);
  // A part of the plug-in's size whose other header fields are not the plug-in's own.
  Part foreign = plugintest::PartWithHeader(3248, 0x1234, 1, 0xFF);
  Part own = DefaultPart();
  // The copies answer for the foreign part must equal the answer for the plug-in's own default
  // part.
  EXPECT_EQ(Caps(DC_COPIES, nullptr, reinterpret_cast<DEVMODEW*>(pub.data()), foreign.data()),
            Caps(DC_COPIES, nullptr, reinterpret_cast<DEVMODEW*>(pub.data()), own.data()));
}

TEST_F(PluginUiPrinterTest, DocumentEventStoresTheSharedResult) {
  Initialise();
  // Preset to a value the call must overwrite.
  INT result = -5;
  // ENDDOC with no input or output buffers still succeeds and writes DOCUMENTEVENT_SUCCESS into
  // the shared result.
  EXPECT_EQ(CallSlot<HRESULT>(ui_, kDocumentEvent, printer_, static_cast<PVOID>(nullptr), INT{DOCUMENTEVENT_ENDDOC},
                              ULONG{0}, static_cast<PVOID>(nullptr), ULONG{0}, static_cast<PVOID>(nullptr), &result),
            S_OK);
  EXPECT_EQ(result, DOCUMENTEVENT_SUCCESS);
}

TEST_F(PluginUiPrinterTest, DevModeThroughTheTableRunsTheHandler) {
  Initialise();
  // The output buffer has exactly the part's size, and cbBufSize says the same.
  Part out(oemdm::kSize);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_;
  param.pOEMDMOut = out.data();
  param.cbBufSize = oemdm::kSize;
  // OEMDM_DEFAULT writes the default part into pOEMDMOut, which must equal DefaultPart byte for
  // byte.
  EXPECT_EQ(CallSlot<HRESULT>(ui_, kDevMode, OEMDM_DEFAULT, &param), S_OK);
  EXPECT_EQ(out, DefaultPart());
}

}  // namespace
