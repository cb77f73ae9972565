/*
 * Gives OEM plug-ins the core's side of the plug-in interfaces and loads those plug-ins.
 * OemPluginPath finds a plug-in's file through the driver's dependent INI files. UiPlugin::Load
 * and TicketProvider::Load load that DLL, create the plug-in's object through its class factory
 * and give it a fresh CoreHelper. BindSheet later points that helper at a printer and a sheet's
 * DEVMODE, so that SetOptions and EnumOptions work on that sheet. The other UiPlugin and
 * TicketProvider methods fill in the parameter blocks for the plug-in's DEVMODE, capability and
 * PrintTicket calls.
 */
#include "plat/core.h"

#include <array>
#include <map>

#include "plat/profile.h"
#include "plat/resources.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "plat/xml.h"

namespace plat::core {
namespace {

// The features EnumFeatures hands out; the array is static, so the pointers it returns stay valid
// for the whole process.
constexpr std::array<PCSTR, 2> kCoreFeatures{"Orientation", "PaperSize"};

// The core's helper: the core's options of the bound sheet and the XML
// library's namespace manager, in process.
class CoreHelper final : public plat::com::Unknown<CoreHelper, plat::oem::CoreHelperUniStubs, &IID_IUnknown,
                                                    &IID_IPrintCoreHelper, &IID_IPrintCoreHelperUni> {
 public:
  // Applies the pairs in order through SetCoreOption; the first failing pair returns its HRESULT,
  // and the pairs before it stay applied. On success every pair counts as resolved and no
  // conflicts are reported; the BOOL argument is ignored.
  HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* devmode, DWORD size, BOOL, const PRINT_FEATURE_OPTION* pairs,
                                       DWORD count, DWORD* resolved, DWORD* conflicts) override {
    if (!pairs || count == 0) return E_INVALIDARG;
    DEVMODEW* target = devmode ? devmode : options_.devmode;
    // A caller's DEVMODE must at least cover the core's public bytes.
    if (devmode && size < kPublicBytes) return E_INVALIDARG;
    // With no DEVMODE from the caller and none bound (before Bind, or after Bind with null), there
    // is nothing to write into.
    if (!target) return E_FAIL;
    for (DWORD i = 0; i < count; ++i) {
      if (!pairs[i].pszFeature || !pairs[i].pszOption) return E_INVALIDARG;
      const HRESULT hr = SetCoreOption(options_.printer, *target, pairs[i].pszFeature, pairs[i].pszOption);
      if (FAILED(hr)) return hr;
    }
    if (resolved) *resolved = count;
    if (conflicts) *conflicts = 0;
    return S_NO_CONFLICT;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** features, DWORD* count) override {
    if (!features || !count) return E_POINTER;
    *features = const_cast<PCSTR*>(kCoreFeatures.data());
    *count = static_cast<DWORD>(kCoreFeatures.size());
    return S_OK;
  }
  // The list stays valid until the next call for the same feature.
  HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) override {
    if (!feature || !options || !count) return E_POINTER;
    *options = nullptr;
    *count = 0;
    // operator[] adds an empty list the first time a feature is asked for. Map nodes never move,
    // so other features' lists stay where they are.
    OptionList& list = options_.lists[feature];
    const HRESULT hr = CoreOptions(options_.printer, feature, list.names);
    if (FAILED(hr)) return hr;
    // The pointers are the c_str() of the names, so they are rebuilt after CoreOptions refills the
    // names.
    list.pointers.clear();
    for (const std::string& n : list.names) list.pointers.push_back(n.c_str());
    *options = list.pointers.data();
    *count = static_cast<DWORD>(list.pointers.size());
    return S_OK;
  }
  // The XML library's namespace manager, in process.
  HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid,
                                                        LPVOID* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!IsEqualGUID(clsid, CLSID_MXNamespaceManager)) return REGDB_E_CLASSNOTREG;
    // QueryInterface takes its own reference for out, and the creation reference is dropped either
    // way. On success the caller holds the only reference.
    IMXNamespaceManager* manager = plat::xml::NewNamespaceManager();
    if (!manager) return E_OUTOFMEMORY;
    const HRESULT hr = manager->QueryInterface(iid, out);
    manager->Release();
    return hr;
  }

  // The DEVMODE is not owned. The sheet's DESTROY rebinds to null so SetOptions cannot write into
  // a freed buffer.
  void Bind(HANDLE printer, DEVMODEW* devmode) {
    options_.printer = printer;
    options_.devmode = devmode;
  }

 private:
  struct OptionList {
    std::vector<std::string> names;
    std::vector<PCSTR> pointers;
  };
  struct Options {
    HANDLE printer = nullptr;
    DEVMODEW* devmode = nullptr;  // the sheet's public DEVMODE
    std::map<std::string, OptionList> lists;
  };
  Options options_;
};

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);

}  // namespace

// The helper must come from NewCoreHelper, because the interface pointer is cast straight to
// CoreHelper.
void BindCoreHelper(IPrintCoreHelperUni* helper, HANDLE printer, DEVMODEW* devmode) {
  if (helper) static_cast<CoreHelper*>(helper)->Bind(printer, devmode);
}

IPrintCoreHelperUni* NewCoreHelper() { return new CoreHelper; }

std::u16string OemPluginPath(HANDLE printer, const char16_t* key) {
  DWORD needed = 0;
  // The first call only asks for the size; anything smaller than the structure means there is no
  // driver info.
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_3W)) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  for (const WCHAR* entry = info->pDependentFiles; entry && *entry; entry += plat::view(entry).size() + 1) {
    const std::u16string_view name = plat::view(entry);
    if (name.size() < 4 || !plat::EqualsNoCase(name.substr(name.size() - 4), u".ini")) continue;
    const std::u16string file = plat::profile::ReadValue(name, u"OEMFiles", key).value_or(u"");
    if (file.empty()) return {};
    if (file.find_first_of(u"\\/") != std::u16string::npos) return file;
    const std::size_t slash = name.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : name.substr(0, slash + 1)) + file;
  }
  return {};
}

// On every early return the unique_ptr's destructor releases whatever was obtained and frees the
// module. error is optional.
std::unique_ptr<UiPlugin> UiPlugin::Load(const std::u16string& path, const CLSID& uiClass, std::string* error) {
  std::unique_ptr<UiPlugin> plugin(new UiPlugin);
  plugin->module_ = LoadLibraryW(path.c_str());
  if (!plugin->module_) {
    if (error) *error = "cannot load " + plat::utf8(path);
    return nullptr;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(plugin->module_, "DllGetClassObject"));
  if (!getClassObject) {
    if (error) *error = "no DllGetClassObject in " + plat::utf8(path);
    return nullptr;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(uiClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&plugin->ui_));
    factory->Release();
  }
  if (FAILED(hr) || !plugin->ui_) {
    if (error) *error = "the plug-in made no UI object";
    return nullptr;
  }
  // The helper is made only once the UI object exists; Publish then hands it to the plug-in.
  plugin->helper_ = NewCoreHelper();
  return plugin;
}

UiPlugin::~UiPlugin() {
  if (ui_) ui_->Release();
  if (helper_) helper_->Release();
  if (module_) FreeLibrary(module_);
}

// Only valid on a plugin that Load returned, since ui_ is used unchecked.
HRESULT UiPlugin::Publish() { return ui_->PublishDriverInterface(helper_); }

void UiPlugin::BindSheet(HANDLE printer, DEVMODEW* devmode) { BindCoreHelper(helper_, printer, devmode); }

// The size is written even when the plug-in fails the query.
HRESULT UiPlugin::PartSize(DWORD* size) {
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  const HRESULT hr = ui_->DevMode(OEMDM_SIZE, &param);
  *size = param.cbBufSize;
  return hr;
}

// part must already be sized from PartSize; cbBufSize tells the plug-in how large the buffer is.
HRESULT UiPlugin::DefaultPart(HANDLE printer, std::vector<BYTE>& part) {
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer;
  param.hModule = module_;
  param.pOEMDMOut = part.data();
  param.cbBufSize = static_cast<DWORD>(part.size());
  return ui_->DevMode(OEMDM_DEFAULT, &param);
}

// merge selects OEMDM_MERGE, otherwise OEMDM_CONVERT. pub is the public DEVMODE the plug-in sees
// beside the part.
HRESULT UiPlugin::ConvertPart(HANDLE printer, const std::vector<BYTE>& in, std::vector<BYTE>& out, DEVMODEW* pub,
                              bool merge) {
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer;
  param.hModule = module_;
  param.pPublicDMOut = pub;
  param.pOEMDMIn = const_cast<BYTE*>(in.data());
  param.pOEMDMOut = out.data();
  param.cbBufSize = static_cast<DWORD>(out.size());
  return ui_->DevMode(merge ? OEMDM_MERGE : OEMDM_CONVERT, &param);
}

HRESULT UiPlugin::Capabilities(HANDLE printer, const std::u16string& device, WORD index, void* output, DEVMODEW* pub,
                               std::vector<BYTE>* part, DWORD* result) {
  // Copied because the plug-in's call takes a non-const name. The part is passed with a size of 0.
  std::u16string name = device;
  return ui_->DeviceCapabilities(nullptr, printer, name.data(), index, output, pub, part ? part->data() : nullptr, 0,
                                 result);
}

// ---------------------------------------------------------------------------

std::string DefaultTicket() {
  // Each pair below becomes one line, for example <psf:Feature name="psk:PageOrder"><psf:Option
  // name="psk:Ascending"/></psf:Feature>.
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<psf:PrintTicket xmlns:psf=\"" + std::string(kFrameworkNamespace) + "\" xmlns:psk=\"" +
      std::string(kKeywordsNamespace) + "\" version=\"1\">\n";
  const char* const features[][2] = {{"PageLayout", "Standard"}, {"PageOrder", "Ascending"},
                                     {"MarginPlus", "ON"},       {"Rotation180", "ON"},
                                     {"ProgramPrinting", "ON"},  {"Destination", "DirectionPrint"},
                                     {"ScreeningLines", "0"},    {"ScreeningAngle", "0"}};
  for (const auto& f : features)
    t += std::string("  <psf:Feature name=\"psk:") + f[0] + "\"><psf:Option name=\"psk:" + f[1] +
         "\"/></psf:Feature>\n";
  return t + "</psf:PrintTicket>\n";
}

std::unique_ptr<TicketProvider> TicketProvider::Load(const std::u16string& path, const CLSID& providerClass,
                                                     HANDLE printer, std::string* error) {
  std::unique_ptr<TicketProvider> p(new TicketProvider);
  p->module_ = LoadLibraryW(path.c_str());
  if (!p->module_) {
    if (error) *error = "cannot load " + plat::utf8(path);
    return nullptr;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(p->module_, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  // A DLL without DllGetClassObject fails here with E_FAIL and gets the same message as a failed
  // factory.
  HRESULT hr = getClassObject ? getClassObject(providerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                              : E_FAIL;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_IPrintOemPrintTicketProvider, reinterpret_cast<void**>(&p->provider_));
    factory->Release();
  }
  if (FAILED(hr) || !p->provider_) {
    if (error) *error = "the plug-in made no PrintTicket provider";
    return nullptr;
  }
  p->helper_ = NewCoreHelper();
  OEMPTOPTS* options = nullptr;
  INT count = 0;
  BSTR* namespaces = nullptr;
  // Binds with version 1. The provider must accept the printer before it receives the helper.
  hr = p->provider_->BindPrinter(printer, 1, &options, &count, &namespaces);
  // The namespaces are not used, so each BSTR and then the array are freed.
  for (INT i = 0; namespaces && i < count; ++i) SysFreeString(namespaces[i]);
  CoTaskMemFree(namespaces);
  if (SUCCEEDED(hr)) hr = p->provider_->PublishDriverInterface(p->helper_);
  if (FAILED(hr)) {
    if (error) *error = "the PrintTicket provider refused the printer";
    return nullptr;
  }
  return p;
}

TicketProvider::~TicketProvider() {
  if (provider_) provider_->Release();
  if (helper_) helper_->Release();
  if (module_) FreeLibrary(module_);
}

// A base that does not parse gives E_INVALIDARG. The provider gets a zeroed public DEVMODE whose
// sizes describe the part; xml is set only on success.
HRESULT TicketProvider::ToTicket(std::string_view base, std::vector<BYTE>& part, std::string* xml,
                                 std::string* error) {
  IXMLDOMDocument2* ticket = plat::xml::Parse(base, error);
  if (!ticket) return E_INVALIDARG;
  DEVMODEW pub{};
  pub.dmSize = kPublicBytes;
  pub.dmDriverExtra = static_cast<WORD>(part.size());
  const HRESULT hr = provider_->ConvertDevModeToPrintTicket(sizeof pub, &pub, static_cast<ULONG>(part.size()),
                                                            part.data(), ticket);
  if (SUCCEEDED(hr)) *xml = plat::xml::Serialize(ticket);
  ticket->Release();
  return hr;
}

// The provider writes the part in place; the public DEVMODE it fills is discarded.
HRESULT TicketProvider::FromTicket(std::string_view xml, std::vector<BYTE>& part, std::string* error) {
  IXMLDOMDocument2* ticket = plat::xml::Parse(xml, error);
  if (!ticket) return E_INVALIDARG;
  DEVMODEW pub{};
  pub.dmSize = kPublicBytes;
  pub.dmDriverExtra = static_cast<WORD>(part.size());
  const HRESULT hr = provider_->ConvertPrintTicketToDevMode(ticket, sizeof pub, &pub, static_cast<ULONG>(part.size()),
                                                            part.data());
  ticket->Release();
  return hr;
}

}  // namespace plat::core
