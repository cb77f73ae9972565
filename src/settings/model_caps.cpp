/*
 * Gives bounds-checked access to a model's item lists and names, and fits a settings record's
 * screening and drum choices to the model. Every list accessor goes through one helper that checks
 * the pointer and the count from the capabilities record; the two Keep functions change a
 * DocSettings in place.
 */
#include "settings/model_caps.h"

#include <algorithm>

namespace {
// A null list, or n at or past count, gives nullptr, so a list not yet loaded reads as empty.
template <typename T>
const T* EntryAt(const T* list, std::size_t count, std::size_t n) {
  return list != nullptr && n < count ? &list[n] : nullptr;
}
}  // namespace

// Papers holds the document papers and then the custom ones, so n may run up to DocumentPaperCount
// + CustomPaperCount.
const PaperEntry* PaperAt(const ModelCaps& caps, std::size_t n) { return EntryAt(caps.Papers, caps.PaperCount(), n); }
const PaperEntry* OutputPaperAt(const ModelCaps& caps, std::size_t n) {
  return EntryAt(caps.OutputPapers, caps.Info.OutputPaperCount, n);
}
const BinEntry* BinAt(const ModelCaps& caps, std::size_t n) { return EntryAt(caps.Bins, caps.Info.BinCount, n); }
const ResolutionEntry* ResolutionAt(const ModelCaps& caps, std::size_t n) {
  return EntryAt(caps.Resolutions, caps.Info.ResolutionCount, n);
}
const LevelEntry* SpeedAt(const ModelCaps& caps, std::size_t n) { return EntryAt(caps.Speeds, caps.Info.SpeedCount, n); }
const LevelEntry* DensityAt(const ModelCaps& caps, std::size_t n) {
  return EntryAt(caps.Densities, caps.Info.DensityCount, n);
}
const LevelEntry* SortAt(const ModelCaps& caps, std::size_t n) { return EntryAt(caps.Sorts, caps.Info.SortCount, n); }

// Returns the first node with the id; a null head gives nullptr.
const NameList* NameListFind(const NameList* head, unsigned id) {
  for (const NameList* n = head; n; n = n->Next)
    if (n->Id == id) return n;
  return nullptr;
}

const WCHAR* NameListText(const NameList* head, unsigned id) {
  const NameList* n = NameListFind(head, id);
  return n ? n->Text : nullptr;
}

ScreenRange AmiLineRange(const CapsInfo& info) {
  // The ends are ordered before clamping, so Min 200 with Max 50 gives {50, 200}.
  const std::int32_t low = std::clamp(std::min(info.AmiLineMin, info.AmiLineMax), 1, 32767);
  const std::int32_t high = std::clamp(std::max(info.AmiLineMin, info.AmiLineMax), 1, 32767);
  return {low, high};
}

ScreenRange AmiAngleRange(const CapsInfo& info) {
  const std::int32_t low = std::clamp(std::min(info.AmiAngleMin, info.AmiAngleMax), -128, 127);
  const std::int32_t high = std::clamp(std::max(info.AmiAngleMin, info.AmiAngleMax), -128, 127);
  return {low, high};
}

void KeepScreenToModel(const CapsInfo& info, DocSettings& s) {
  // Both ends 0 would clamp to {1, 1}, so this check leaves the value as it is.
  if (info.AmiLineMin != 0 || info.AmiLineMax != 0) {
    const ScreenRange lines = AmiLineRange(info);
    // The range lies within 1-32767, so the cast to 16 bits cannot wrap.
    s.AmiLine = static_cast<std::int16_t>(std::clamp<std::int32_t>(s.AmiLine, lines.Minimum, lines.Maximum));
  }
  if (info.AmiAngleMin != 0 || info.AmiAngleMax != 0) {
    const ScreenRange angle = AmiAngleRange(info);
    s.AmiAngle = static_cast<std::int8_t>(std::clamp<std::int32_t>(s.AmiAngle, angle.Minimum, angle.Maximum));
  }
}

void KeepToModelDrums(const CapsInfo& info, DocSettings& s) {
  // Only ColorMode and OneInkIndex change; the drum colours stay as stored.
  if (!IsOneDrumModel(info)) return;
  s.ColorMode = 1;
  s.OneInkIndex = 0;
}
