// The paper of a device built by the rendering plug-in: spooler forms by
// position and by name before the printer's "Paper" records.
#include <cstring>

#include "render/render_pdev.h"
#include "settings/caps_store.h"
#include "settings/spooler_forms.h"

namespace {

constexpr PaperSize kA4{2100, 2970};

// Micrometres as 0.1 mm; nothing for a side of 0 or over 16 bits.
std::optional<PaperSize> Tenths(std::int64_t widthMicrons, std::int64_t lengthMicrons) {
  const std::int64_t w = widthMicrons / 100;
  const std::int64_t l = lengthMicrons / 100;
  if (w <= 0 || l <= 0 || w > 0xFFFF || l > 0xFFFF) return std::nullopt;
  return PaperSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(l)};
}

// The "Paper" records up to the first that is not a paper: a side of 0 or a
// unit flag other than millimetres (0) and inches (1) ends the list.
std::optional<PaperSize> PaperRecordSize(HANDLE printer, int paperId) {
  auto value = ReadPrinterValue(printer, kValuePaper);
  if (!value) return std::nullopt;
  for (const PaperEntry& paper : DecodePaperRecords(*value)) {
    if (paper.Width == 0 || paper.Length == 0 || paper.InchFlag > 1) return std::nullopt;
    if (paper.PaperId == static_cast<std::uint16_t>(paperId)) return Tenths(paper.Width, paper.Length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PaperSize> OemGetPaperSize(HANDLE printer, int paperId) {
  SIZEL form{};
  const DWORD kept = GetLastError();
  SetLastError(ERROR_SUCCESS);
  if (paperId > 0 && GetFormSizeByIndex(printer, static_cast<DWORD>(paperId), &form))
    return Tenths(form.cx, form.cy);
  // Forms that could not be listed say nothing of the paper: no A4 in its place.
  if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return std::nullopt;
  SetLastError(kept);
  return PaperRecordSize(printer, paperId).value_or(kA4);
}

std::optional<PaperSize> PluginPaperSize(const DEVMODEW& dm, HANDLE printer) {
  const bool paperField = (dm.dmFields & DM_PAPERSIZE) != 0;
  if (paperField && dm.dmPaperSize != 0 && dm.dmPaperSize != DMPAPER_USER)
    return OemGetPaperSize(printer, dm.dmPaperSize);
  // A free size carries the name of the form it was last (every DEVMODE of
  // the driver has DM_FORMNAME): its own width and length come first.
  if (paperField && dm.dmPaperSize == DMPAPER_USER) return PaperSize{dm.dmPaperWidth, dm.dmPaperLength};
  if (dm.dmFields & DM_FORMNAME) {
    // The name field need not be terminated.
    WCHAR name[CCHFORMNAME + 1] = {};
    std::memcpy(name, dm.dmFormName, sizeof(dm.dmFormName));
    SIZEL form{};
    if (GetFormSizeByName(printer, name, &form)) return Tenths(form.cx, form.cy);
    return kA4;
  }
  if ((dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) || dm.dmPaperSize == DMPAPER_USER)
    return PaperSize{dm.dmPaperWidth, dm.dmPaperLength};
  return kA4;
}
