/*
 * Builds, checks and copies this driver's DEVMODE, a public DEVMODEW followed by a PrivateDevmode
 * block that carries DocSettings and model data. BuildDefaultDevmode makes a fresh block from a
 * model's ModelCaps. ValidateDevmode folds an incoming DEVMODE's public copies, orientation and
 * paper fields into the private settings, then clamps list indices and kind bytes.
 * GetMergedDevmode layers the stored default, the printer's own DEVMODE and a caller's DEVMODE,
 * then restores device-level values and applies option rules taken from the permanent settings.
 * FillPrivateHeader runs last in building and validating; the copy helpers move the public and
 * private parts separately, because the private part starts at dmSize.
 */
#include "settings/private_devmode.h"

#include <algorithm>
#include <cstring>

#include "settings/drum_pick.h"
#include "settings/caps_store.h"

// Copied into every private header by FillPrivateHeader; the trailing zero ends the string that
// CopyWideString16 copies.
const BYTE kDevmodeSignature[kSignatureBytes] = {'N',  'E',  'V',  'O',  ' ', 'Q', 'M', '7', '1', '0', '0', 0xBC, 0xD8,
                                                 0xB0, 0xBD, 0xDE, ' ', 'N', 'e', 'v', 'o', 'K', 'o', 'r', 't',  0};

// Only a DEVMODE whose dmSize and dmDriverExtra both equal this driver's sizes is treated as
// private; null or any other shape gives nullptr, so callers refuse foreign or resized blocks.
PrivateDevmode* AsPrivateDevmode(DEVMODEW* dm) {
  if (!dm || dm->dmSize != kPublicDevmodeSize || dm->dmDriverExtra != kPrivateDevmodeExtra) return nullptr;
  return reinterpret_cast<PrivateDevmode*>(dm);
}

// Forwards to the non-const check; the cast exists only to reuse that check, and the result stays
// const.
const PrivateDevmode* AsPrivateDevmode(const DEVMODEW* dm) { return AsPrivateDevmode(const_cast<DEVMODEW*>(dm)); }

namespace {

// Saturates rather than wrapping: 40000 becomes 32767 and -40000 becomes -32768.
SHORT ToShort(std::int64_t v) {
  return static_cast<SHORT>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// The model's paper count figures: n document papers (free paper last), total with custom papers.
struct PaperCounts {
  std::size_t documents;
  std::size_t total;
};

// Without a paper list both counts are 0, so the lookups in ValidateDevmode find nothing and its
// free-paper index becomes 0.
PaperCounts CountPapers(const ModelCaps& caps) {
  if (!caps.Papers) return {0, 0};
  return {caps.Info.DocumentPaperCount, caps.PaperCount()};
}

// 0.1 mm from a paper entry's micrometres.
std::int32_t TenthMm(std::int32_t microns) { return microns / 100; }

// Bounded copy of a name into a DEVMODE text field, always terminated.
void SetDevmodeText(WCHAR (&field)[32], const WCHAR* text, std::size_t maxUnits) {
  // Counts at most maxUnits units before the first zero; a null text yields an empty name.
  std::size_t n = 0;
  if (text)
    while (n < maxUnits && text[n] != 0) ++n;
  SetFieldText(field, std::u16string_view(text ? text : u"", n));
}

// Reads the preview program path from printer data. It stops at the value's own size, at
// kPreviewProgramUnits - 1 units to leave room for the terminator, or at a zero unit, so an
// unterminated value is never read past its end. A missing value leaves the field as it was.
void CopyPreviewProgram(HANDLE printer, DocSettings& s) {
  DWORD size = 0;
  BYTE* value = GetPrinterDataPadded(printer, kValuePreviewExe, &size);
  if (!value) return;
  const auto* text = reinterpret_cast<const WCHAR*>(value);
  std::size_t n = 0;
  while (n < size / sizeof(WCHAR) && n < kPreviewProgramUnits - 1 && text[n] != 0) ++n;
  SetFieldText(s.PreviewProgram, std::u16string_view(text, n));
  GlobalFree(value);
}

// dmPrintQuality/dmYResolution of a resolution entry: 300 x 600 is announced as
// 600 x 600 and 300 x 400 as 300 x 300.
void AnnouncedResolution(const ResolutionEntry& r, SHORT& x, SHORT& y) {
  // Every other pair passes through unchanged, saturated to SHORT.
  std::int32_t ax = r.X, ay = r.Y;
  if (r.X == 300 && r.Y == 600) ax = 600;
  if (r.X == 300 && r.Y == 400) ay = 300;
  x = ToShort(ax);
  y = ToShort(ay);
}

// An index past the end, such as 7 of 5, becomes 0; with a count of 0 every index becomes 0, so
// the lookups that follow are still null-checked.
std::size_t IndexOr0(std::size_t index, std::size_t count) { return index < count ? index : 0; }

}  // namespace

// ---------------------------------------------------------------------------

PrivateDevmode* BuildDefaultDevmode(HANDLE printer, const ModelCaps& caps, Generation generation) {
  // GPTR zeroes the block, so every field not set below starts at zero; the caller owns the
  // returned block.
  auto* pd = static_cast<PrivateDevmode*>(GlobalAlloc(GPTR, sizeof(PrivateDevmode)));
  if (!pd) return nullptr;
  const DocSettings& d = caps.Defaults;
  const CapsInfo& info = caps.Info;
  DEVMODEW& dm = pd->Public;

  SetDevmodeText(dm.dmDeviceName, caps.ModelName, CCHDEVICENAME);
  dm.dmSpecVersion = kDevmodeSpecVersion;
  dm.dmDriverVersion = generation == Generation::Plugin ? kPluginDriverVersion : kClassicDriverVersion;
  dm.dmSize = kPublicDevmodeSize;
  dm.dmDriverExtra = kPrivateDevmodeExtra;
  // The duplex field is announced only when the model's DuplexEnable is exactly 1.
  dm.dmFields = kDefaultDevmodeFields | (info.DuplexEnable == 1 ? DM_DUPLEX : 0);
  dm.dmOrientation = d.Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;

  // Damaged defaults pointing outside a list fall back to its first entry.
  const PaperEntry* paper = PaperAt(caps, IndexOr0(d.PaperIndex, caps.PaperCount()));
  // Free sizes are micrometres rounded to the nearest 0.1 mm: 210049 gives 2100 and 210050 gives
  // 2101. The paper entry is still looked up in this case because it supplies the form name.
  if (d.FreePaper) {
    dm.dmPaperSize = kFreePaperId;
    dm.dmPaperLength = ToShort((std::int64_t{d.FreeLength} + 50) / 100);
    dm.dmPaperWidth = ToShort((std::int64_t{d.FreeWidth} + 50) / 100);
  } else if (paper) {
    dm.dmPaperSize = static_cast<SHORT>(paper->PaperId);
    dm.dmPaperLength = ToShort(TenthMm(paper->Length));
    dm.dmPaperWidth = ToShort(TenthMm(paper->Width));
  }
  // The plugin generation never announces paper size 0: a paper whose PaperId is 0, or no paper at
  // all, becomes kFreePaperId.
  if (generation == Generation::Plugin && dm.dmPaperSize == 0) dm.dmPaperSize = kFreePaperId;
  dm.dmScale = 100;
  // Keeps only the low 16 bits, so 65537 copies announce 1 and 40000 reads back as the negative
  // SHORT -25536.
  dm.dmCopies = static_cast<SHORT>(static_cast<std::uint16_t>(d.Copies & 0xFFFF));
  if (const BinEntry* bin = BinAt(caps, IndexOr0(d.BinIndex, info.BinCount)))
    dm.dmDefaultSource = static_cast<SHORT>(bin->BinId);
  const ResolutionEntry* res = ResolutionAt(caps, IndexOr0(d.ResolutionIndex, info.ResolutionCount));
  if (res) AnnouncedResolution(*res, dm.dmPrintQuality, dm.dmYResolution);
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmTTOption = DMTT_BITMAP;
  dm.dmCollate = DMCOLLATE_FALSE;
  // The form name follows the indexed paper even when a free size was chosen above.
  if (paper) SetDevmodeText(dm.dmFormName, NameListText(caps.Names, paper->NameId), CCHFORMNAME);

  std::copy(std::begin(info.Margins), std::end(info.Margins), pd->Margins);
  if (res) {
    pd->XResolution = static_cast<WORD>(res->X);
    pd->YResolution = static_cast<WORD>(res->Y);
  }
  pd->DrumCount = info.DrumCount;
  pd->DrumColorPattern = info.DrumColorPattern;
  pd->WindowsKind = info.WindowsKind;
  pd->LanguageNumber = info.ResourceLanguage;
  // A zero InfoTaken makes ValidateDevmode pick drum colours later.
  pd->InfoTaken = 0;

  DocSettings& s = pd->Settings;
  // The settings start as the model defaults, take the announced 0.1 mm sizes, and have bad
  // indices reset to 0, because the defaults themselves are the only other fallback.
  s = d;
  s.PaperWidth = dm.dmPaperWidth;
  s.PaperLength = dm.dmPaperLength;
  if (s.PaperIndex >= caps.PaperCount()) s.PaperIndex = 0;
  if (s.BinIndex >= info.BinCount) s.BinIndex = 0;
  if (s.ResolutionIndex >= info.ResolutionCount) s.ResolutionIndex = 0;
  // Output paper index 0 means none; a nonzero index with no entry is reset to 0.
  if (s.OutputPaperIndex != 0) {
    if (const PaperEntry* out = OutputPaperAt(caps, s.OutputPaperIndex)) {
      s.OutputPaperWidth = TenthMm(out->Width);
      s.OutputPaperLength = TenthMm(out->Length);
    } else {
      s.OutputPaperIndex = 0;
    }
  }
  if (printer) CopyPreviewProgram(printer, s);

  // Without caps, FillPrivateHeader leaves the preview flags alone, so they are set afterwards.
  // Because the block was zeroed, AppPage.ApplyFlag is 0 and the header call clears the record.
  FillPrivateHeader(&dm, nullptr, generation);
  pd->RecognizedByPreview = info.RecognizedByPreview;
  pd->DirectPrintOnly = info.DirectPrintOnly;
  return pd;
}

// ---------------------------------------------------------------------------

int FillPrivateHeader(DEVMODEW* dm, ModelCaps* caps, Generation generation) {
  // Returns 0 for a DEVMODE not of this driver's shape, 1 otherwise.
  PrivateDevmode* pd = AsPrivateDevmode(dm);
  if (!pd) return 0;
  // A zeroed 32-byte buffer gives the copy a terminator and a fixed 16-unit source limit.
  BYTE source[32] = {};
  std::memcpy(source, kDevmodeSignature, kSignatureBytes);
  // Bytes 220-247: the signature's 13 units and a zero unit.
  CopyWideString16(pd->Signature, (kSignatureBytes + 2) / 2, source, sizeof(source) / 2);
  pd->VersionWord = kPrivateVersionWord;
  pd->BuildNumber = generation == Generation::Plugin ? kPluginBuildNumber : kClassicBuildNumber;
  pd->One = 1;
  if (caps) {
    pd->RecognizedByPreview = caps->Info.RecognizedByPreview;
    pd->DirectPrintOnly = caps->Info.DirectPrintOnly;
  }
  // The reserved bytes are zeroed on every call.
  std::memset(pd->Reserved347, 0, sizeof(pd->Reserved347));

  DocSettings& s = pd->Settings;
  // A flag of 1 marks a pending application page record. When it applies and caps is given, the
  // orientation and free-size results are also written into caps->Defaults. A refused record
  // leaves everything untouched, because ApplyAppPageRecord rejects it before writing anything.
  if (pd->AppPage.ApplyFlag == 1) {
    if (ApplyAppPageRecord(pd->AppPage, s, dm) && caps) {
      DocSettings& d = caps->Defaults;
      d.Landscape = s.Landscape;
      d.Rotate = s.Rotate;
      d.FreeWidth = s.FreeWidth;
      d.FreeLength = s.FreeLength;
      d.FreePaper = s.FreePaper;
      d.AppPageApplied = s.AppPageApplied;
    }
  } else {
    // Without a pending record, the record and both applied marks are cleared.
    pd->AppPage.Applied = 0;
    pd->AppPage.FormName[0] = 0;
    pd->AppPage.Rotation = 0;
    pd->AppPage.Size1 = 0;
    pd->AppPage.Size2 = 0;
    s.AppPageApplied = 0;
    if (caps) caps->Defaults.AppPageApplied = 0;
  }
  return 1;
}

// Turns an application page record into a free paper size. For example, Size1 2100, Size2 2970 and
// Rotation 90 give Rotate 1, Landscape 1, FreeWidth 297000, FreeLength 210000, and a public width
// of 2970 by length 2100. Rotation 180 keeps the order and only sets Rotate.
bool ApplyAppPageRecord(AppPageRecord& record, DocSettings& s, DEVMODEW* pub) {
  // Sizes are 0.1 mm and must fit the DEVMODE's paper fields; others are refused whole.
  auto fits = [](std::int32_t v) { return v > 0 && v <= INT16_MAX; };
  // Sizes of 0, negative, or above 32767 refuse the record before the record or the settings
  // change.
  if (!fits(record.Size1) || !fits(record.Size2)) return false;

  record.Applied = 1;
  std::int32_t first = record.Size1;
  std::int32_t second = record.Size2;
  switch (record.Rotation) {
    case 0:
      s.Rotate = 0;
      s.Landscape = 0;
      break;
    case 90:
      s.Rotate = 1;
      s.Landscape = 1;
      std::swap(first, second);
      break;
    case 180:
      s.Rotate = 1;
      s.Landscape = 0;
      break;
    case 270:
      s.Rotate = 0;
      s.Landscape = 1;
      std::swap(first, second);
      break;
    default:  // other rotations keep the orientation and the sizes in order
      break;
  }
  // Multiplying 0.1 mm by 100 gives micrometres, the unit BuildDefaultDevmode divides back; the
  // 32767 bound keeps the product within int32.
  s.FreeWidth = first * 100;
  s.FreeLength = second * 100;
  s.FreePaper = 1;
  s.AppPageApplied = 1;

  // Layout, duplex and fit options are reset so none of them combine with the page the application
  // imposed.
  s.OutputPaperIndex = 0;
  s.FreeUnit = 0;
  s.Duplex = 0;
  s.UpLayout = 0;
  s.RensyaLayout = 0;
  s.Booklet = 0;
  s.Booklet4P = 0;
  s.BindingPosition = 0;
  s.FitPage = 0;
  s.SyuuiYohaku = 0;
  s.ImagePosition = 0;

  // The public DEVMODE is optional; without it only the private settings change.
  if (pub) {
    pub->dmPaperSize = kFreePaperId;
    pub->dmOrientation = s.Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    SetDevmodeText(pub->dmFormName, record.FormName, CCHFORMNAME);
    // Width with width, as everywhere else: the free size reads back unchanged.
    pub->dmPaperWidth = static_cast<SHORT>(first);
    pub->dmPaperLength = static_cast<SHORT>(second);
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// Settings bytes that choose one of a few kinds, with their range: a value
// outside it would leave the job without a drum, an output or a separation.
struct KindRange {
  // A pointer to member lets one loop check each byte field listed below.
  std::uint8_t DocSettings::*field;
  std::uint8_t first;
  std::uint8_t last;
};
// Both bounds are inclusive.
constexpr KindRange kKindRanges[] = {
    {&DocSettings::ColorMode, 1, 2},
    {&DocSettings::Seihan, 0, 2},
    {&DocSettings::OutputMode, 0, kOutputModeLast},
    {&DocSettings::SeparationKind, 0, 3},
    {&DocSettings::Duplex, 0, 2},
};

}  // namespace

// A byte outside its range takes the default's value if that is in range, otherwise the range's
// first value. For example, ColorMode 0 with default 2 becomes 2, and with default 0 it becomes 1.
void ReplaceKindsOutOfRange(DocSettings& s, const DocSettings& defaults) {
  for (const KindRange& k : kKindRanges) {
    std::uint8_t& value = s.*k.field;
    if (value >= k.first && value <= k.last) continue;
    const std::uint8_t fallback = defaults.*k.field;
    value = fallback >= k.first && fallback <= k.last ? fallback : k.first;
  }
}

// A missing list pointer counts as an empty list, so its index falls to 0. The default index is
// used only when it fits the list, while the output paper index is always reset to 0 instead.
void ClampListIndices(DocSettings& s, const ModelCaps& caps) {
  const DocSettings& d = caps.Defaults;
  const CapsInfo& info = caps.Info;
  auto clamp = [](auto& index, auto fallback, std::size_t count) {
    if (static_cast<std::size_t>(index) < count) return;
    index = static_cast<std::size_t>(fallback) < count ? fallback : 0;
  };
  clamp(s.PaperIndex, d.PaperIndex, caps.Papers ? caps.PaperCount() : 0);
  clamp(s.BinIndex, d.BinIndex, caps.Bins ? info.BinCount : 0);
  clamp(s.SpeedIndex, d.SpeedIndex, caps.Speeds ? info.SpeedCount : 0);
  clamp(s.Density1, d.Density1, caps.Densities ? info.DensityCount : 0);
  clamp(s.Density2, d.Density2, caps.Densities ? info.DensityCount : 0);
  clamp(s.ResolutionIndex, d.ResolutionIndex, caps.Resolutions ? info.ResolutionCount : 0);
  if (!caps.OutputPapers || s.OutputPaperIndex >= info.OutputPaperCount) s.OutputPaperIndex = 0;
}

// Returns false only for a DEVMODE not of this driver's shape. Copies and orientation are taken
// from the public part regardless of dmFields.
bool ValidateDevmode(HANDLE printer, DEVMODEW* dm, ModelCaps& caps, Generation generation) {
  PrivateDevmode* pd = AsPrivateDevmode(dm);
  if (!pd) return false;
  DocSettings& s = pd->Settings;

  s.Copies = dm->dmCopies;
  s.Landscape = dm->dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0;

  const PaperCounts counts = CountPapers(caps);
  // The free paper is the last document paper: 10 document papers give free index 9, and none
  // gives 0.
  const std::size_t freeIndex = counts.documents > 0 ? counts.documents - 1 : 0;
  auto paperAt = [&](std::size_t index) { return index < counts.total ? &caps.Papers[index] : nullptr; };
  // FindPaperBySize answers 1-based; 0 means no paper of that size.
  auto findBySize = [&]() { return FindPaperBySize(caps.Papers, counts.total, dm->dmPaperWidth, dm->dmPaperLength); };

  if (dm->dmFields & DM_PAPERSIZE) {
    const bool freeSize = dm->dmPaperSize == 0 || dm->dmPaperSize == kFreePaperId;
    if (!freeSize) {
      if (generation == Generation::Plugin) {
        // The plugin lookup is 1-based, and a form not found falls to index 0. The classic
        // FindPaperById also returns 0 when nothing matches, so an unknown id selects the first
        // paper.
        const std::size_t position = FindPaperByFormIndex(caps.Papers, counts.total, dm->dmPaperSize);
        s.PaperIndex = static_cast<std::uint16_t>(position ? position - 1 : 0);
      } else {
        s.PaperIndex = static_cast<std::uint16_t>(FindPaperById(caps.Papers, counts.total, dm->dmPaperSize));
      }
    } else {
      // Public 0.1 mm values times 100 give the micrometres that the paper entries use.
      s.FreeWidth = dm->dmPaperWidth * 100;
      s.FreeLength = dm->dmPaperLength * 100;
      // A free size matching a listed paper exactly, such as 2100 by 2970 against an entry of
      // 210000 by 297000, selects that paper and announces its id.
      if (std::size_t found = findBySize()) {
        s.PaperIndex = static_cast<std::uint16_t>(found - 1);
        dm->dmPaperSize = static_cast<SHORT>(caps.Papers[found - 1].PaperId);
      } else {
        s.PaperIndex = static_cast<std::uint16_t>(freeIndex);
      }
    }
    // On the free paper, the sizes come from the free size, and the model defaults remember it.
    if (counts.documents > 0 && s.PaperIndex == freeIndex) {
      s.PaperWidth = s.FreeWidth / 100;
      s.PaperLength = s.FreeLength / 100;
      caps.Defaults.FreeWidth = s.FreeWidth;
      caps.Defaults.FreeLength = s.FreeLength;
    } else if (const PaperEntry* p = paperAt(s.PaperIndex)) {
      s.PaperWidth = TenthMm(p->Width);
      s.PaperLength = TenthMm(p->Length);
    }
    // Only a listed paper rewrites the public sizes; a free size keeps the caller's values.
    if (!freeSize) {
      dm->dmPaperWidth = ToShort(s.PaperWidth);
      dm->dmPaperLength = ToShort(s.PaperLength);
    }
  } else {
    // Without DM_PAPERSIZE, the public width and length alone choose the paper.
    std::size_t found = findBySize();
    s.PaperIndex = static_cast<std::uint16_t>(found ? found - 1 : freeIndex);
    s.FreeWidth = dm->dmPaperWidth * 100;
    s.FreeLength = dm->dmPaperLength * 100;
    s.PaperWidth = dm->dmPaperWidth;
    s.PaperLength = dm->dmPaperLength;
  }

  // Sources of 256 and up map by (value + 1) mod 256, so 256 gives bin 1, 257 gives 2 and 511
  // gives 0; lower values give bin 0.
  s.BinIndex = dm->dmDefaultSource >= 256 ? static_cast<std::uint8_t>((dm->dmDefaultSource + 1) % 256) : 0;
  // Indices are clamped before kinds, and both before the drum and screen calls that read them.
  ClampListIndices(s, caps);
  ReplaceKindsOutOfRange(s, caps.Defaults);
  KeepToModelDrums(caps.Info, s);
  KeepScreenToModel(caps.Info, s);

  // Runs after the paper was settled, so a pending application page record overrides paper and
  // orientation; it also copies the preview flags from caps.
  FillPrivateHeader(dm, &caps, generation);

  if (s.OutputPaperIndex != 0) {
    if (const PaperEntry* out = OutputPaperAt(caps, s.OutputPaperIndex)) {
      s.OutputPaperWidth = TenthMm(out->Width);
      s.OutputPaperLength = TenthMm(out->Length);
    }
  }
  // Drum colours are picked only while InfoTaken is 0.
  if (pd->InfoTaken == 0) {
    PickDrumColors(std::span<const std::uint8_t, kColorIdCount>(caps.Defaults.InkMarks), s.OneInkColor, s.Drum1Color,
                   s.Drum2Color, caps.Info.DrumColorPattern);
  }
  if (printer) CopyPreviewProgram(printer, s);
  return true;
}

// ---------------------------------------------------------------------------

DeviceLevelValues TakeDeviceLevelValues(const DocSettings& s) {
  // Snapshot of the fields that belong to the printer rather than the document; GetMergedDevmode
  // writes them back after a merge with RestoreDeviceLevelValues.
  DeviceLevelValues v{};
  v.ResolutionIndex = s.ResolutionIndex;
  v.SortKind = s.SortKind;
  v.SorterInstalled = s.SorterInstalled;
  v.StaplerInstalled = s.StaplerInstalled;
  v.TapeSorterInstalled = s.TapeSorterInstalled;
  v.HoldMemoryInstalled = s.HoldMemoryInstalled;
  v.BinListInstalled = s.BinListInstalled;
  v.InkInformation = s.InkInformation;
  std::memcpy(v.InkMarks, s.InkMarks, sizeof(v.InkMarks));
  v.InkLab = s.InkLab;
  std::memcpy(v.PrinterAddress, s.PrinterAddress, sizeof(v.PrinterAddress));
  return v;
}

// withInk decides whether the ink marks and InkLab are restored; the other fields always are.
void RestoreDeviceLevelValues(DocSettings& s, const DeviceLevelValues& v, bool withInk) {
  s.ResolutionIndex = v.ResolutionIndex;
  s.SortKind = v.SortKind;
  s.SorterInstalled = v.SorterInstalled;
  s.StaplerInstalled = v.StaplerInstalled;
  s.TapeSorterInstalled = v.TapeSorterInstalled;
  s.HoldMemoryInstalled = v.HoldMemoryInstalled;
  s.BinListInstalled = v.BinListInstalled;
  s.InkInformation = v.InkInformation;
  std::memcpy(s.PrinterAddress, v.PrinterAddress, sizeof(s.PrinterAddress));
  if (withInk) {
    std::memcpy(s.InkMarks, v.InkMarks, sizeof(s.InkMarks));
    s.InkLab = v.InkLab;
  }
}

// With SortKind 0, both the sort mode and staple come from the permanent settings; with 1, only
// staple does; any other kind keeps the document's values.
void ApplySortOptionRule(DocSettings& s, const DocSettings& p) {
  if (s.SortKind == 0) {
    s.SortMode = p.SortMode;
    s.Staple = p.Staple;
  } else if (s.SortKind == 1) {
    s.Staple = p.Staple;
  }
}

// Without a tape sorter, TapeSort comes from the permanent settings and program separator 1 is
// dropped.
void ApplyTapeSortOptionRule(DocSettings& s, const DocSettings& p) {
  if (s.TapeSorterInstalled != 0) return;
  s.TapeSort = p.TapeSort;
  if (s.ProgramSeparator == 1) s.ProgramSeparator = 0;
}

void ApplyHoldMemoryOptionRule(DocSettings& s, const DocSettings&) {
  // Without hold memory, both hold modes fall back to plain Print.
  if (s.HoldMemoryInstalled != 0) return;
  const auto mode = static_cast<OutputMode>(s.OutputMode);
  if (mode == OutputMode::PrintAndHold || mode == OutputMode::HoldOnly)
    s.OutputMode = static_cast<std::uint8_t>(OutputMode::Print);
}

void ApplyBinListOptionRule(DocSettings& s, const DocSettings& p) {
  // Without a bin list, Interleaf comes from the permanent settings and program separator 2 is
  // dropped.
  if (s.BinListInstalled != 0) return;
  s.Interleaf = p.Interleaf;
  if (s.ProgramSeparator == 2) s.ProgramSeparator = 0;
}

// The rules touch separate fields except ProgramSeparator, which the tape and bin-list rules clear
// for different values.
void ApplyOptionRules(DocSettings& s, const DocSettings& permanent) {
  ApplySortOptionRule(s, permanent);
  ApplyTapeSortOptionRule(s, permanent);
  ApplyHoldMemoryOptionRule(s, permanent);
  ApplyBinListOptionRule(s, permanent);
}

// A value of any other size is ignored, leaving zero-initialised settings.
DocSettings ReadPermanentSettings(HANDLE printer) {
  DocSettings permanent{};
  DWORD size = 0;
  if (BYTE* value = GetPrinterDataAlloc(printer, kValuePermanent, &size)) {
    if (size == sizeof(DocSettings)) std::memcpy(&permanent, value, sizeof(DocSettings));
    GlobalFree(value);
  }
  return permanent;
}

// ---------------------------------------------------------------------------

namespace {

// The printer's own DEVMODE (PRINTER_INFO_2) over pd; false when the printer
// has none of ours or the spooler does not answer as expected.
bool OverlayPrinterDevmode(HANDLE printer, PrivateDevmode* pd) {
  // The first call only probes the size: a success with no buffer, any error other than an
  // insufficient buffer, or an answer too small for PRINTER_INFO_2W gives false.
  DWORD needed = 0;
  if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(PRINTER_INFO_2W)) {
    return false;
  }
  auto* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, needed));
  if (!buffer) return false;
  bool ok = false;
  DWORD again = 0;
  // The second call must report the same size, so an answer that changed between calls is refused.
  if (GetPrinterW(printer, 2, buffer, needed, &again) && again == needed) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
    const auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
    // Only a DEVMODE of our shape, lying wholly inside the answer, is taken.
    if (dm && dm >= buffer && dm + sizeof(DEVMODEW) <= buffer + needed && AsPrivateDevmode(info->pDevMode) &&
        dm + sizeof(PrivateDevmode) <= buffer + needed) {
      // Replaces the whole block, including whatever ReadDefaultDevmodeFromHandle put there.
      std::memcpy(pd, dm, sizeof(PrivateDevmode));
      ok = true;
    }
  }
  LocalFree(buffer);
  return ok;
}

// List sizes of the printer's model for the index check after a merge:
// counts of "Info", bounded by what each list value holds.
struct ListCounts {
  std::size_t papers, outputPapers, bins, speeds, densities, resolutions;
};

// Size in bytes of a printer data value; 0 when it cannot be read.
DWORD ValueSize(HANDLE printer, const WCHAR* name) {
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA ? needed : 0;
}

// Each count from Info is capped by how many entries its list value can hold. For example, 20 bins
// against a BinList value sized for 15 entries give 15. Custom papers are first capped at
// kMaxCustomPapers. An Info value of the wrong size gives false.
bool ReadListCounts(HANDLE printer, ListCounts& c) {
  DWORD size = 0;
  BYTE* value = GetPrinterDataAlloc(printer, kValueInfo, &size);
  if (!value) return false;
  bool ok = size == sizeof(CapsInfo);
  if (ok) {
    CapsInfo info;
    std::memcpy(&info, value, sizeof(info));
    auto bounded = [&](std::size_t count, const WCHAR* name, std::size_t entryBytes) {
      return std::min(count, std::size_t{ValueSize(printer, name)} / entryBytes);
    };
    c.papers = bounded(std::size_t{info.DocumentPaperCount} + std::min<std::size_t>(info.CustomPaperCount, kMaxCustomPapers),
                       kValuePaper, sizeof(PaperEntry));
    c.outputPapers = bounded(info.OutputPaperCount, kValueOutputPaper, sizeof(PaperEntry));
    c.bins = bounded(info.BinCount, kValueBinList, sizeof(BinEntry));
    c.speeds = bounded(info.SpeedCount, kValueSpeed, sizeof(LevelEntry));
    c.densities = bounded(info.DensityCount, kValueDensity, sizeof(LevelEntry));
    c.resolutions = bounded(info.ResolutionCount, kValueDpi, sizeof(ResolutionEntry));
  }
  GlobalFree(value);
  return ok;
}

// Same rule as ClampListIndices, but against counts read from printer data rather than loaded
// caps.
void ClampToCounts(DocSettings& s, const DocSettings& d, const ListCounts& c) {
  auto clamp = [](auto& index, auto fallback, std::size_t count) {
    if (static_cast<std::size_t>(index) < count) return;
    index = static_cast<std::size_t>(fallback) < count ? fallback : 0;
  };
  clamp(s.PaperIndex, d.PaperIndex, c.papers);
  clamp(s.BinIndex, d.BinIndex, c.bins);
  clamp(s.SpeedIndex, d.SpeedIndex, c.speeds);
  clamp(s.Density1, d.Density1, c.densities);
  clamp(s.Density2, d.Density2, c.densities);
  clamp(s.ResolutionIndex, d.ResolutionIndex, c.resolutions);
  if (s.OutputPaperIndex >= c.outputPapers) s.OutputPaperIndex = 0;
}

}  // namespace

// Returns null, after freeing the block, when the stored default cannot be read or is not of this
// driver's shape; otherwise the caller owns the result.
PrivateDevmode* GetMergedDevmode(HANDLE printer, const DEVMODEW* caller) {
  auto* pd = static_cast<PrivateDevmode*>(GlobalAlloc(GPTR, sizeof(PrivateDevmode)));
  if (!pd) return nullptr;
  pd->Public.dmSize = kPublicDevmodeSize;
  pd->Public.dmDriverExtra = kPrivateDevmodeExtra;
  if (!ReadDefaultDevmodeFromHandle(printer, &pd->Public) || !AsPrivateDevmode(&pd->Public)) {
    GlobalFree(pd);
    return nullptr;
  }
  // Snapshots taken before the overlay, so later steps can put the printer's own values back.
  const DocSettings defaults = pd->Settings;
  const DeviceLevelValues kept = TakeDeviceLevelValues(pd->Settings);
  const WORD keptX = pd->XResolution;
  const WORD keptY = pd->YResolution;

  // The result is ignored; on failure the stored default stays in place.
  OverlayPrinterDevmode(printer, pd);
  // The caller's private part copied below may set InfoTaken again, and its value then decides
  // whether ink values are restored.
  pd->InfoTaken = 0;

  DEVMODEW& dm = pd->Public;
  // A caller's DEVMODE is taken only if it reaches dmFormName, names a device, carries the classic
  // driver version and the same private size. Its private part is read from its own dmSize, which
  // may differ from this driver's.
  if (caller && caller->dmSize >= offsetof(DEVMODEW, dmFormName) && caller->dmDeviceName[0] != 0 &&
      caller->dmDriverVersion == kClassicDriverVersion && caller->dmDriverExtra == kPrivateDevmodeExtra) {
    // Copy counts below 1 become 1.
    dm.dmCopies = caller->dmCopies < 1 ? SHORT{1} : caller->dmCopies;
    // Paper and orientation are taken only when the caller names a paper id or gives both sizes.
    if (caller->dmPaperSize != 0 || (caller->dmPaperWidth != 0 && caller->dmPaperLength != 0)) {
      dm.dmPaperSize = caller->dmPaperSize;
      dm.dmOrientation = caller->dmOrientation;
      dm.dmPaperWidth = caller->dmPaperWidth;
      dm.dmPaperLength = caller->dmPaperLength;
    }
    // Collation comes from the caller only if the merged fields include DM_COLLATE; otherwise it
    // is 0.
    dm.dmCollate = (dm.dmFields & DM_COLLATE) ? caller->dmCollate : SHORT{0};
    dm.dmScale = caller->dmScale;
    dm.dmDefaultSource = caller->dmDefaultSource;
    // The private part sits right after the caller's own public part.
    std::memcpy(reinterpret_cast<BYTE*>(pd) + kPublicDevmodeSize,
                reinterpret_cast<const BYTE*>(caller) + caller->dmSize, kPrivateDevmodeExtra);
  }

  // The printer's own values stand over any document's.
  RestoreDeviceLevelValues(pd->Settings, kept, pd->InfoTaken == 0);
  pd->XResolution = keptX;
  pd->YResolution = keptY;

  // Out-of-range indices and kinds take the printer's "Defaults"; without
  // that value, those of the stored default DEVMODE.
  DocSettings fallback = defaults;
  {
    DWORD size = 0;
    if (BYTE* value = GetPrinterDataAlloc(printer, kValueDefaults, &size)) {
      if (size == sizeof(DocSettings)) std::memcpy(&fallback, value, sizeof(DocSettings));
      GlobalFree(value);
    }
  }
  ListCounts counts{};
  if (ReadListCounts(printer, counts)) ClampToCounts(pd->Settings, fallback, counts);
  ReplaceKindsOutOfRange(pd->Settings, fallback);

  ApplyOptionRules(pd->Settings, ReadPermanentSettings(printer));
  return pd;
}

// ---------------------------------------------------------------------------

WORD SpecVersionForSize(const DEVMODEW* dm) {
  // Maps three known public sizes to spec versions; other sizes keep their own dmSpecVersion, and
  // null gives 0.
  if (!dm) return 0;
  switch (dm->dmSize) {
    case 188:
      return 0x320;
    case 212:
      return 0x400;
    case 220:
      return 0x401;
    default:
      return dm->dmSpecVersion;
  }
}

// Returns -1 when either spec version is 0 or either header is too short. Otherwise, it copies the
// smaller public and smaller private parts while keeping the target's size, version and extra
// fields. For example, source 220 + 1000 into target 188 + 500 copies 188 + 500 and returns 688.
// memmove allows overlapping blocks.
int CopyDevmode(const DEVMODEW* source, DEVMODEW* target) {
  if (SpecVersionForSize(source) == 0 || SpecVersionForSize(target) == 0) return -1;
  // Both must hold at least the header fields that are kept.
  constexpr std::size_t kHeader = offsetof(DEVMODEW, dmFields);
  if (source->dmSize < kHeader || target->dmSize < kHeader) return -1;
  const WORD driverVersion = target->dmDriverVersion;
  const WORD size = target->dmSize;
  const WORD extra = target->dmDriverExtra;
  const WORD specVersion = SpecVersionForSize(target);
  const std::size_t publicBytes = std::min(source->dmSize, size);
  const std::size_t privateBytes = std::min(source->dmDriverExtra, extra);
  const WORD sourceSize = source->dmSize;
  std::memmove(target, source, publicBytes);
  target->dmDriverVersion = driverVersion;
  target->dmSize = size;
  target->dmDriverExtra = extra;
  target->dmSpecVersion = specVersion;
  std::memmove(reinterpret_cast<BYTE*>(target) + size, reinterpret_cast<const BYTE*>(source) + sourceSize, privateBytes);
  return static_cast<int>(publicBytes + privateBytes);
}

// Returns 1 or 0. Without input, the whole source is copied if it fits. With input, the output
// takes the smaller dmSize with its spec version and the smaller dmDriverExtra with its driver
// version, and these are written first so CopyDevmode treats them as the target's limits.
int CopyDevmodeOut(const DEVMODEW* source, const DEVMODEW* input, DEVMODEW* output, std::size_t outputBytes) {
  if (!source || !output) return 0;
  if (!input) {
    std::size_t whole = std::size_t{source->dmSize} + source->dmDriverExtra;
    if (whole > outputBytes) return 0;
    std::memmove(output, source, whole);
    return 1;
  }
  const DEVMODEW* sizeFrom = input->dmSize < source->dmSize ? input : source;
  const DEVMODEW* extraFrom = input->dmDriverExtra < source->dmDriverExtra ? input : source;
  if (std::size_t{sizeFrom->dmSize} + extraFrom->dmDriverExtra > outputBytes || outputBytes < offsetof(DEVMODEW, dmFields))
    return 0;
  const WORD specVersion = sizeFrom->dmSpecVersion, size = sizeFrom->dmSize;
  const WORD version = extraFrom->dmDriverVersion, extra = extraFrom->dmDriverExtra;
  output->dmSpecVersion = specVersion;
  output->dmSize = size;
  output->dmDriverVersion = version;
  output->dmDriverExtra = extra;
  return CopyDevmode(source, output) > 0 ? 1 : 0;
}

// Answers 0-based, and 0 when nothing matches.
std::size_t FindPaperById(const PaperEntry* papers, std::size_t count, int id) {
  for (std::size_t i = 0; papers && i < count; ++i)
    if (papers[i].PaperId == id) return i;
  return 0;
}

// Answers 1-based, so 0 can mean not found.
std::size_t FindPaperByFormIndex(const PaperEntry* papers, std::size_t count, int formIndex) {
  for (std::size_t i = 0; papers && i < count; ++i)
    if (papers[i].PaperId == formIndex) return i + 1;
  return 0;
}

std::size_t FindPaperBySize(const PaperEntry* papers, std::size_t count, std::int32_t width, std::int32_t length) {
  // Public 0.1 mm values times 100 give micrometres; 64-bit math keeps the product from
  // overflowing.
  const std::int64_t w = std::int64_t{width} * 100, l = std::int64_t{length} * 100;
  for (std::size_t i = 0; papers && i < count; ++i)
    if (papers[i].Width == w && papers[i].Length == l) return i + 1;
  return 0;
}

// Copies 2-byte units byte by byte, so neither pointer needs alignment. It stops at a zero unit,
// after sourceUnits, or one short of targetUnits, and always writes a terminator. A null source
// gives an empty string; the result is true only if a unit was copied.
bool CopyWideString16(void* target, std::size_t targetUnits, const void* source, std::size_t sourceUnits) {
  if (!target || targetUnits == 0) return false;
  auto* out = static_cast<BYTE*>(target);
  const auto* in = static_cast<const BYTE*>(source);
  std::size_t n = 0;
  while (in && n < sourceUnits && n + 1 < targetUnits && (in[2 * n] != 0 || in[2 * n + 1] != 0)) {
    out[2 * n] = in[2 * n];
    out[2 * n + 1] = in[2 * n + 1];
    ++n;
  }
  out[2 * n] = 0;
  out[2 * n + 1] = 0;
  return n > 0;
}
