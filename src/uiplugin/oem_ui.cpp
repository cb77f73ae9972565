/*
 * Implements the printer plugin's UI object that the driver core calls, plus the factory functions
 * that create it. Most calls are handed to shared code: devmode handling, property sheets, device
 * capabilities, printer initialization and document events. Several optional hooks return
 * E_NOTIMPL. The print-core helper is taken in PublishDriverInterface, passed to the document
 * sheets, and released in the destructor. CreateUiObject builds the UI object for IUnknown or
 * IPrintOemUI2 and otherwise the print-ticket provider.
 */
#include "uiplugin/oem_ui.h"

#include <cstring>
#include <new>

#include "plugincommon/plugin_devmode.h"
#include "settings/printer_interface.h"
#include "uiplugin/plugin_sheets.h"
#include "uiplugin/printer_init.h"
#include "uiplugin/pt_provider.h"

namespace uiplugin {

// Frees the feature array and zeroes every entry of words_, so a stale pointer or count does not
// survive destruction.
CFeatureCollection::~CFeatureCollection() {
  delete[] features_;
  features_ = nullptr;
  for (DWORD& w : words_) w = 0;
}

COemNevoUI::~COemNevoUI() { helper_.Reset(); }

HRESULT COemNevoUI::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  // Both a null needed and any mode other than the three handled ones fail before needed is
  // written.
  if (!needed ||
      (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION && mode != OEMGI_GETREQUESTEDHELPERINTERFACES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  *needed = sizeof(DWORD);
  // needed is already set to four bytes, so a caller whose buffer is null or too small learns the
  // size from the failure.
  if (size < sizeof(DWORD) || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  // This default answers OEMGI_GETREQUESTEDHELPERINTERFACES; the other two modes replace it.
  DWORD value = OEMPUBLISH_IPRINTCOREHELPER;
  if (mode == OEMGI_GETSIGNATURE) value = oemdm::kSignature;
  if (mode == OEMGI_GETVERSION) value = oemdm::kVersion;
  std::memcpy(buffer, &value, sizeof value);  // the caller's buffer may be unaligned
  return S_OK;
}

HRESULT COemNevoUI::DevMode(DWORD mode, OEMDMPARAM* param) { return hrOEMDevMode(mode, param); }

HRESULT COemNevoUI::PublishDriverInterface(IUnknown* driver) {
  // Once a helper is held, later calls keep it and succeed without asking the driver.
  if (helper_) return S_OK;
  // Nothing to ask: nothing is held.
  if (!driver) return E_FAIL;
  if (FAILED(driver->QueryInterface(IID_IPrintCoreHelper, helper_.PutVoid()))) {
    // Emptied on failure so that the check above lets a later call ask again.
    helper_.Reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT COemNevoUI::CommonUIProp(DWORD, OEMCUIPPARAM*) { return S_OK; }
HRESULT COemNevoUI::DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  // Document sheets receive the helper published earlier; device sheets are built without it.
  return DocumentSheetsCallback(info, lParam, helper_.Get());
}
HRESULT COemNevoUI::DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  return DeviceSheetsCallback(info, lParam);
}
HRESULT COemNevoUI::DevQueryPrintEx(OEMUIOBJ*, DEVQUERYPRINT_INFO*, DEVMODEW*, PVOID) { return E_NOTIMPL; }

HRESULT COemNevoUI::DeviceCapabilities(OEMUIOBJ*, HANDLE printer, PWSTR deviceName, WORD capability, PVOID output,
                                       DEVMODEW* publicDm, PVOID oemDm, DWORD, DWORD* result) {
  // The capability query runs on the assembled private devmode, or with no devmode when assembly
  // fails.
  PrivateDevmodePtr dm = AssemblePluginDevmode(printer, publicDm, oemDm);
  const DWORD answer = printer_interface::DrvDeviceCapabilities(printer, deviceName, capability, output,
                                                                dm ? &dm->Public : nullptr, Generation::Plugin);
  if (result) *result = answer;
  // The same code is returned whatever the answer is; the capability result reaches the caller
  // only through result, when one is given.
  return kDeviceCapabilitiesDone;
}

HRESULT COemNevoUI::UpgradePrinter(DWORD, PBYTE) { return E_NOTIMPL; }
HRESULT COemNevoUI::PrinterEvent(PWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
  // The boolean outcome of printer initialization becomes S_OK or E_FAIL.
  return HandlePrinterInitialize(printerName, event, flags, lParam) ? S_OK : E_FAIL;
}
HRESULT COemNevoUI::DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) { return E_NOTIMPL; }
HRESULT COemNevoUI::QueryColorProfile(HANDLE, OEMUIOBJ*, DEVMODEW*, PVOID, ULONG, void*, ULONG*, FLONG*) {
  return E_NOTIMPL;
}
HRESULT COemNevoUI::FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) { return E_NOTIMPL; }
HRESULT COemNevoUI::UpdateExternalFonts(HANDLE, HANDLE, PWSTR) { return E_NOTIMPL; }
HRESULT COemNevoUI::QueryJobAttributes(HANDLE, DEVMODEW*, DWORD, LPBYTE) { return E_NOTIMPL; }

HRESULT COemNevoUI::HideStandardUI(DWORD mode) {
  // S_OK hides the standard UI for the document and printer property sheets only.
  return mode == OEMCUIP_DOCPROP || mode == OEMCUIP_PRNPROP ? S_OK : E_NOTIMPL;
}

HRESULT COemNevoUI::DocumentEvent(HANDLE printer, PVOID dc, INT escape, ULONG inSize, PVOID in, ULONG outSize,
                                  PVOID out, INT* result) {
  const int answer =
      printer_interface::DrvDocumentEvent(printer, dc, escape, inSize, in, outSize, out, Generation::Plugin);
  if (result) *result = answer;
  // Always S_OK; the document event's own result goes through result.
  return S_OK;
}

// ---------------------------------------------------------------------------

using plugincommon::CreateAndQuery;

HRESULT CreateUiObject(REFIID iid, void** object) {
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPrintOemUI2)) {
    const HRESULT hr = CreateAndQuery<COemNevoUI>(iid, object);
    // Out of memory is returned as is. Any other failure falls through to the print-ticket
    // provider, which also serves every other iid.
    if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY) return hr;
  }
  return CreateAndQuery<INevoOEMPTProvider>(iid, object);
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // One class factory serves both class ids; served tells it whether clsid is one of them.
  const bool served = IsEqualGUID(clsid, CLSID_OEMUI) || IsEqualGUID(clsid, CLSID_OEMPTPROVIDER);
  return plugincommon::GetClassObject<COemCF>(served, iid, object);
}

}  // namespace uiplugin
