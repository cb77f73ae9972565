/*
 * Runs the modal dialog in which users name and size their own papers. UserPaperDialog fills a
 * heap record with the model's size ranges in both units, the stored table and the document paper
 * names, then passes it to the dialog. The dialog procedure routes notifications to
 * UserPaperCommand and UserPaperSpin, which change the record; RefreshUserPaperDialog then pushes
 * the record back to the controls, and UserPaperEnableRules sets the button states. Sizes are
 * edited as whole millimetres or hundredths of an inch according to Unit, and entries store them
 * as micrometres clamped to the millimetre range. The table is merged into the caps when the
 * dialog returns 1.
 */
#include "sheets/user_paper_dialog.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "plat/resources.h"
#include "settings/caps_store.h"
#include "settings/show_message.h"
#include "sheets/binding_margin.h"
#include "sheets/custom_papers.h"
#include "sheets/user_files.h"

namespace {

// Control ids indexed by side, where 0 is width and 1 is length.
constexpr int kEdits[2] = {kPaperWidthEdit, kPaperLengthEdit};
constexpr int kSpins[2] = {kPaperWidthSpin, kPaperLengthSpin};
constexpr int kRangeLabels[2] = {kPaperWidthRange, kPaperLengthRange};
// Indexed by unit, where 0 is millimetres and 1 is inches.
constexpr UINT kUnitNames[2] = {kMillimetresString, kInchesString};
constexpr UINT kUnitLabels[2] = {801, 802};

std::u16string_view NameOf(const WCHAR* text, std::size_t units) {
  // The view ends where FieldTextLength finds the end of the field's text within units.
  return {text, FieldTextLength(std::span<const WCHAR>(text, units))};
}

void SetName(WCHAR (&target)[kUserPaperNameUnits], std::u16string_view name) {
  std::fill(std::begin(target), std::end(target), WCHAR{0});
  // At most units - 1 characters are kept after the zero fill, so the stored name stays
  // terminated.
  std::copy_n(name.begin(), std::min(name.size(), kUserPaperNameUnits - 1), target);
}

// Inch values carry two decimals because they are held in hundredths; millimetres are whole
// numbers.
int DigitsOf(std::uint8_t unit) { return unit == 1 ? 2 : 0; }

std::int32_t& ValueOf(UserPaperDialogRecord& r, int side) {
  // Only the active unit's value is edited; the unit change and selection paths zero the other
  // unit's field.
  return r.Unit == 1 ? r.Hundredths[side] : r.Millimetres[side];
}

void ClampValues(UserPaperDialogRecord& r) {
  for (int side = 0; side < 2; ++side) {
    // Each side's active value is clamped to that unit's range.
    ClampToRange(&ValueOf(r, side), r.Ranges[r.Unit][side].Minimum, r.Ranges[r.Unit][side].Maximum);
  }
}

// The edit read with the unit's digits into the unit's value.
void ParseSide(HWND dialog, UserPaperDialogRecord& r, int side) {
  // Parsing starts from the current value, and the result is written back only after the edit has
  // been read.
  std::int32_t value = ValueOf(r, side);
  ParseFixedPointEdit(dialog, kEdits[side], kSpins[side], r.Digits, &value);
  ValueOf(r, side) = value;
}

// Micrometres within the model's sizes in whole millimetres (the millimetre ranges).
std::int32_t ClampMicrons(const UserPaperDialogRecord& r, int side, std::int64_t microns) {
  // Ranges[0] holds millimetres, so sizes in either unit end up within whole-millimetre bounds; a
  // range of 90 to 320 becomes 90000 to 320000 micrometres, worked in 64 bits so the product
  // cannot overflow.
  const SpinRange range = r.Ranges[0][side];
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(microns, std::int64_t{range.Minimum} * 1000, std::int64_t{range.Maximum} * 1000));
}

bool NameInUse(const UserPaperDialogRecord& r, std::u16string_view name) {
  // Document paper names sit in fixed kNameSlotUnits slots, and the loop also stops at the end of
  // the buffer if DocumentPapers claims more.
  for (std::size_t i = 0; i < r.DocumentPapers && (i + 1) * kNameSlotUnits <= r.DocumentNames.size(); ++i) {
    if (NameOf(r.DocumentNames.data() + i * kNameSlotUnits, kNameSlotUnits) == name) return true;
  }
  // The comparison is exact, so names that differ only in case are not duplicates.
  for (std::size_t i = 0; i < r.Table.Count; ++i) {
    if (NameOf(r.Table.Entry[i].Name, kUserPaperNameUnits) == name) return true;
  }
  return false;
}

void Warn(HWND dialog, const UserPaperDialogRecord& r, UINT text) {
  ShowMessage(r.Module, dialog, kUserPaperCaption, text, MB_ICONEXCLAMATION);
}

}  // namespace

void InitUserPaperDialog(HWND dialog, UserPaperDialogRecord& record) {
  // The unit combo gets the millimetre and inch names in unit order.
  AddResourceStrings(record.Module, dialog, kPaperUnitCombo, kUnitNames, 2);
  record.Digits = DigitsOf(record.Unit);
  for (int side = 0; side < 2; ++side) {
    WCHAR format[kPaperRangeLabelUnits] = {};
    // The static label's design-time text is read once and used as the format, with the minimum
    // and maximum as its inserts.
    GetDlgItemTextW(dialog, kRangeLabels[side], format, kPaperRangeLabelUnits);
    for (std::uint8_t unit = 0; unit < 2; ++unit) {
      WCHAR low[16], high[16];
      FormatFixedPoint(record.Ranges[unit][side].Minimum, DigitsOf(unit), low, 16);
      FormatFixedPoint(record.Ranges[unit][side].Maximum, DigitsOf(unit), high, 16);
      FormatWithInserts(record.RangeLabels[unit][side], kPaperRangeLabelUnits, format, 2, low, high);
      // The edit limit is the length of the longer formatted bound, so a typed value can be no
      // wider than the range's ends.
      record.EditLimits[unit][side] =
          static_cast<int>(std::max(std::u16string_view(low).size(), std::u16string_view(high).size()));
    }
  }
  // One unit is kept for the terminator.
  LimitEditText(dialog, kPaperNameEdit, static_cast<int>(kUserPaperNameUnits - 1));
  for (std::size_t i = 0; i < record.Table.Count; ++i) {
    // The list is filled in table order; UserPaperCommand uses a list position as a table index,
    // so both must stay in the same order.
    SendDlgItemMessageW(dialog, kPaperList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record.Table.Entry[i].Name));
  }
}

void RefreshUserPaperDialog(HWND dialog, UserPaperDialogRecord& record) {
  // Any unit other than 1 is shown as millimetres.
  const int unit = record.Unit == 1 ? 1 : 0;
  SetComboSel(dialog, kPaperUnitCombo, unit);
  SetTextFromResource(record.Module, GetDlgItem(dialog, kPaperUnitLabel), kUnitLabels[unit]);
  for (int side = 0; side < 2; ++side) {
    SetSpinRange(dialog, kSpins[side], record.Ranges[unit][side].Minimum, record.Ranges[unit][side].Maximum);
    SetDlgItemTextW(dialog, kRangeLabels[side], record.RangeLabels[unit][side]);
    LimitEditText(dialog, kEdits[side], record.EditLimits[unit][side]);
    // The spin range, range label, edit limit and value all switch together with the unit.
    SetFixedPointEdit(dialog, kEdits[side], kSpins[side], record.Digits, ValueOf(record, side));
  }
  // A Selection of -1 clears the list highlight.
  SendDlgItemMessageW(dialog, kPaperList, LB_SETCURSEL, static_cast<WPARAM>(record.Selection), 0);
  // Only a new text: rewriting the same one would drop the list selection.
  WCHAR shown[kUserPaperNameUnits] = {};
  GetDlgItemTextW(dialog, kPaperNameEdit, shown, kUserPaperNameUnits);
  if (NameOf(shown, kUserPaperNameUnits) != NameOf(record.Name, kUserPaperNameUnits)) {
    SetDlgItemTextW(dialog, kPaperNameEdit, record.Name);
  }
}

void UserPaperEnableRules(HWND dialog, const UserPaperDialogRecord& record) {
  const int count = record.Table.Count;
  // A selection outside the table counts as none.
  const int selected = record.Selection < count ? record.Selection : -1;
  UpdateAddButton(dialog, static_cast<int>(kMaxUserPapers), kAddPaperButton, kPaperNameEdit, kPaperList);
  // Delete needs a selection, Up needs one below the top and Down needs one above the bottom.
  EnableWindow(GetDlgItem(dialog, kDeletePaperButton), selected >= 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kPaperUpButton), selected > 0 ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog, kPaperDownButton), selected >= 0 && selected < count - 1 ? TRUE : FALSE);
  // Import is offered only while there is room and the model enables user paper files; export is
  // offered only when the table has entries.
  SetGroupState(dialog, record.UserPaperFileEnable, count < static_cast<int>(kMaxUserPapers), {kImportPapersButton});
  SetGroupState(dialog, record.UserPaperFileEnable, count > 0, {kExportPapersButton});
}

bool AddPaperName(HWND dialog, UserPaperDialogRecord& record, const UserPaper& entry, bool quiet) {
  const std::u16string_view name = NameOf(record.Name, kUserPaperNameUnits);
  // An empty name or a full table adds nothing and shows no message.
  if (name.empty() || record.Table.Count >= kMaxUserPapers) return false;
  // A clash with a document paper or another user paper refuses the add; quiet suppresses the
  // message during an import.
  if (NameInUse(record, name)) {
    if (!quiet) {
      ShowMessage(record.Module, dialog, kUserPaperCaption, kPaperNameUsedText, MB_ICONEXCLAMATION, 1, record.Name);
    }
    return false;
  }
  UserPaper& e = record.Table.Entry[record.Table.Count];
  e = entry;
  // Id and NameId are cleared so the new entry carries no ids from its source.
  e.Id = 0;
  e.NameId = 0;
  SetName(e.Name, name);
  const LRESULT at = SendDlgItemMessageW(dialog, kPaperList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.Name));
  ++record.Table.Count;
  // The list's returned position becomes the selection, and if the list add failed the last table
  // position is used.
  record.Selection = at >= 0 ? static_cast<int>(at) : record.Table.Count - 1;
  SendDlgItemMessageW(dialog, kPaperList, LB_SETCURSEL, static_cast<WPARAM>(record.Selection), 0);
  return true;
}

void AddUserPaper(HWND dialog, UserPaperDialogRecord& record) {
  if (record.Table.Count >= kMaxUserPapers) return;
  UserPaper entry{};
  // InchFlag records the unit the size was entered in, so SelectUserPaper shows it back the same
  // way.
  entry.InchFlag = record.Unit == 1 ? 1 : 0;
  for (int side = 0; side < 2; ++side) {
    // Each side is parsed from its edit and converted to micrometres, hundredths of an inch times
    // 254 or millimetres times 1000; 850 hundredths becomes 215900. The result is then clamped to
    // the millimetre range.
    ParseSide(dialog, record, side);
    const std::int64_t microns =
        record.Unit == 1 ? std::int64_t{record.Hundredths[side]} * 254 : std::int64_t{record.Millimetres[side]} * 1000;
    (side == 0 ? entry.Width : entry.Length) = ClampMicrons(record, side, microns);
  }
  // The name is checked after the sizes are read, so a refused name leaves the edits parsed and
  // the table unchanged.
  AddPaperName(dialog, record, entry, false);
}

void DeleteUserPaper(HWND dialog, UserPaperDialogRecord& record) {
  const int at = record.Selection;
  UserPaperTable& t = record.Table;
  // Without a valid selection nothing is deleted.
  if (at < 0 || at >= t.Count) return;
  // Later entries move down one place, and the vacated last slot is cleared.
  std::copy(t.Entry + at + 1, t.Entry + t.Count, t.Entry + at);
  t.Entry[--t.Count] = UserPaper{};
  SendDlgItemMessageW(dialog, kPaperList, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
  SetName(record.Name, {});
  record.Selection = -1;
  // The size edits return to the free paper's defaults in both units.
  std::copy(std::begin(record.DefaultMillimetres), std::end(record.DefaultMillimetres), record.Millimetres);
  std::copy(std::begin(record.DefaultHundredths), std::end(record.DefaultHundredths), record.Hundredths);
}

void SwapUserPapers(UserPaperDialogRecord& record, int a, int b) {
  // There is no bounds check here; UserPaperCommand checks both indices first.
  std::swap(record.Table.Entry[a], record.Table.Entry[b]);
}

void SelectUserPaper(UserPaperDialogRecord& record) {
  // The paper is found by name and the first match wins; with no match the record is left as it
  // was.
  const std::u16string_view name = NameOf(record.Name, kUserPaperNameUnits);
  for (std::size_t i = 0; i < record.Table.Count; ++i) {
    const UserPaper& e = record.Table.Entry[i];
    if (NameOf(e.Name, kUserPaperNameUnits) != name) continue;
    record.Unit = e.InchFlag ? 1 : 0;
    record.Digits = DigitsOf(record.Unit);
    const std::int32_t microns[2] = {e.Width, e.Length};
    for (int side = 0; side < 2; ++side) {
      // The entry's micrometres are converted into its own unit and the other unit's value is
      // zeroed, then both sides are clamped to that unit's range.
      record.Hundredths[side] = record.Unit == 1 ? MicronsToHundredthsInch(microns[side]) : 0;
      record.Millimetres[side] = record.Unit == 1 ? 0 : MicronsToMillimetres(microns[side]);
    }
    ClampValues(record);
    return;
  }
}

void ChangePaperUnit(UserPaperDialogRecord& record, std::uint8_t unit) {
  for (int side = 0; side < 2; ++side) {
    // Conversion reads the field of the current unit, so UserPaperCommand calls this only when the
    // chosen unit differs from Unit.
    if (unit == 1) {
      record.Hundredths[side] = MillimetresToHundredthsInch(record.Millimetres[side]);
      record.Millimetres[side] = 0;
    } else {
      record.Millimetres[side] = HundredthsInchToMillimetres(record.Hundredths[side]);
      record.Hundredths[side] = 0;
    }
  }
  record.Unit = unit == 1 ? 1 : 0;
  record.Digits = DigitsOf(record.Unit);
  // Converted values are clamped to the new unit's range.
  ClampValues(record);
}

void UserPaperSpin(HWND dialog, UserPaperDialogRecord& record, const NMUPDOWN& change) {
  // Only the length spin selects side 1; anything else is width.
  const int side = change.hdr.idFrom == static_cast<UINT_PTR>(kPaperLengthSpin) ? 1 : 0;
  // Typed text is parsed first, so the step applies to what the edit shows.
  ParseSide(dialog, record, side);
  const SpinRange range = record.Ranges[record.Unit][side];
  // The delta is added in 64 bits and clamped to the active unit's range, and the edit is
  // rewritten when WM_VSCROLL arrives.
  std::int32_t& value = ValueOf(record, side);
  value = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{value} + change.iDelta, range.Minimum, range.Maximum));
}

void ImportUserPapers(HWND dialog, UserPaperDialogRecord& record) {
  WCHAR path[kUserFilePathUnits];
  if (!SelectUserFile(record.Module, dialog, true, false, path)) return;
  // A separate table holds the file's papers until each one passes the name checks.
  auto papers = std::make_unique<UserPaperTable>();
  const int read = ImportPaperFile(path, record.ModelName, *papers);
  // When nothing could be read, one warning is shown and nothing changes.
  if (read == 0) {
    Warn(dialog, record, kPapersUnreadText);
    return;
  }
  WCHAR kept[kUserPaperNameUnits] = {};
  // The edit's text is saved because each imported name passes through record.Name, which is where
  // AddPaperName reads it.
  GetDlgItemTextW(dialog, kPaperNameEdit, kept, kUserPaperNameUnits);
  // A file with damaged records already counts as skipped.
  bool skipped = read < 0;
  for (std::size_t i = 0; i < papers->Count; ++i) {
    // Once the table is full, the rest of the file is dropped with its own warning.
    if (record.Table.Count >= kMaxUserPapers) {
      Warn(dialog, record, kPapersFullText);
      break;
    }
    UserPaper entry = papers->Entry[i];
    TrimSpaces(entry.Name);
    SetName(record.Name, NameOf(entry.Name, kUserPaperNameUnits));
    // Imported sizes are clamped to this model's millimetre ranges.
    entry.Width = ClampMicrons(record, 0, entry.Width);
    entry.Length = ClampMicrons(record, 1, entry.Length);
    // A name that is blank is no name: skipped like one in use.
    if (!AddPaperName(dialog, record, entry, true)) skipped = true;
  }
  if (skipped) Warn(dialog, record, kPapersSkippedText);
  // record.Name goes back to the text the edit showed before the import.
  SetName(record.Name, NameOf(kept, kUserPaperNameUnits));
}

void ExportUserPapers(HWND dialog, UserPaperDialogRecord& record) {
  WCHAR path[kUserFilePathUnits];
  if (!SelectUserFile(record.Module, dialog, false, false, path)) return;
  // GetLastError carries the code set by the encoder or by the file write.
  if (!ExportPaperFile(path, record.ModelName, record.Table))
    ShowExportFailure(record.Module, dialog, kUserPaperCaption, kPapersUnwrittenText, path, GetLastError());
}

void UserPaperCommand(HWND dialog, UserPaperDialogRecord& record, WORD id, WORD code) {
  switch (id) {
    case kPaperWidthEdit:
    case kPaperLengthEdit: {
      const int side = id == kPaperLengthEdit ? 1 : 0;
      // Filtering stops a nested EN_UPDATE from filtering again while EditCharFilter runs; inches
      // also allow a decimal point.
      if (code == EN_UPDATE && !record.Filtering) {
        record.Filtering = true;
        EditCharFilter(dialog, id, record.Unit == 1 ? kFilterDigits | kFilterPoint : kFilterDigits);
        record.Filtering = false;
      }
      if (code != EN_KILLFOCUS) return;
      // A size is taken only when its edit loses focus.
      ParseSide(dialog, record, side);
      break;
    }
    case kPaperUnitCombo: {
      if (code != CBN_SELCHANGE) return;
      const int unit = GetComboSel(dialog, kPaperUnitCombo);
      // No selection, or choosing the current unit, does nothing, which also keeps ChangePaperUnit
      // from converting from a zeroed field.
      if (unit < 0 || unit == record.Unit) return;
      ChangePaperUnit(record, static_cast<std::uint8_t>(unit));
      break;
    }
    case kPaperNameEdit:
      if (code == EN_UPDATE && !record.Filtering) {
        record.Filtering = true;
        EditCharFilter(dialog, kPaperNameEdit, kFilterName);
        record.Filtering = false;
        return;
      }
      if (code == EN_CHANGE) {
        // A typed name no longer names the selected paper.
        if (!record.Selecting) {
          record.Selection = -1;
          SendDlgItemMessageW(dialog, kPaperList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        }
        // Returns without a refresh, so the text being typed is not rewritten.
        UserPaperEnableRules(dialog, record);
        return;
      }
      if (code != EN_KILLFOCUS) return;
      {
        WCHAR text[kUserPaperNameUnits] = {};
        GetDlgItemTextW(dialog, kPaperNameEdit, text, kUserPaperNameUnits);
        // The edit's text becomes record.Name only when the edit loses focus.
        SetName(record.Name, NameOf(text, kUserPaperNameUnits));
      }
      break;
    case kPaperList: {
      if (code != LBN_SELCHANGE) return;
      const LRESULT at = SendDlgItemMessageW(dialog, kPaperList, LB_GETCURSEL, 0, 0);
      // A list position outside the table is ignored.
      if (at < 0 || at >= record.Table.Count) return;
      record.Selection = static_cast<int>(at);
      SetName(record.Name, NameOf(record.Table.Entry[at].Name, kUserPaperNameUnits));
      // Set before the refresh writes the selected name, so that name's EN_CHANGE does not clear
      // the selection; it is cleared again after the refresh.
      record.Selecting = true;
      SelectUserPaper(record);
      break;
    }
    case kAddPaperButton: {
      if (code != BN_CLICKED) return;
      WCHAR text[kUserPaperNameUnits] = {};
      GetDlgItemTextW(dialog, kPaperNameEdit, text, kUserPaperNameUnits);
      // Surrounding spaces are trimmed, and the trimmed name is shown before the add.
      SetName(record.Name, NameOf(TrimSpaces(text), kUserPaperNameUnits));
      SetDlgItemTextW(dialog, kPaperNameEdit, record.Name);
      AddUserPaper(dialog, record);
      break;
    }
    case kDeletePaperButton:
      if (code != BN_CLICKED) return;
      DeleteUserPaper(dialog, record);
      break;
    case kPaperUpButton:
    case kPaperDownButton: {
      if (code != BN_CLICKED) return;
      const int from = record.Selection;
      const int to = id == kPaperUpButton ? from - 1 : from + 1;
      // Both positions must lie inside the table, so moving past either end does nothing.
      if (from < 0 || from >= record.Table.Count || to < 0 || to >= record.Table.Count) return;
      SwapUserPapers(record, from, to);
      WCHAR buffer[kUserPaperNameUnits] = {};
      // The list item moves with its table entry, so list positions keep matching table indices.
      MoveListItem(dialog, kPaperList, from, to, buffer, static_cast<int>(kUserPaperNameUnits));
      record.Selection = to;
      break;
    }
    case kImportPapersButton:
      if (code != BN_CLICKED) return;
      ImportUserPapers(dialog, record);
      // Import returns without a refresh, so the edit keeps what the user had typed.
      UserPaperEnableRules(dialog, record);
      return;
    case kExportPapersButton:
      if (code == BN_CLICKED) ExportUserPapers(dialog, record);
      return;
    case kClosePapersButton:
      // Closing ends with 1, the result UserPaperDialog treats as accept.
      if (code == BN_CLICKED) EndDialog(dialog, 1);
      return;
    default:
      return;
  }
  // Every case that breaks out of the switch refreshes the controls, clears Selecting and
  // reapplies the enable rules.
  RefreshUserPaperDialog(dialog, record);
  record.Selecting = false;
  UserPaperEnableRules(dialog, record);
}

INT_PTR CALLBACK UserPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The record passed in lParam is attached to the window so later messages find it.
    auto& record = *AdoptDialogRecord<UserPaperDialogRecord>(dialog, lParam);
    InitUserPaperDialog(dialog, record);
    RefreshUserPaperDialog(dialog, record);
    UserPaperEnableRules(dialog, record);
    return TRUE;
  }
  UserPaperDialogRecord* record = DialogRecord<UserPaperDialogRecord>(dialog);
  // Messages that arrive before WM_INITDIALOG find no record and get default handling.
  if (!record) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Only UDN_DELTAPOS from the two size spins is handled.
      if (!header || header->code != UDN_DELTAPOS ||
          (header->idFrom != static_cast<UINT_PTR>(kPaperWidthSpin) &&
           header->idFrom != static_cast<UINT_PTR>(kPaperLengthSpin))) {
        return FALSE;
      }
      UserPaperSpin(dialog, *record, *reinterpret_cast<const NMUPDOWN*>(lParam));
      return TRUE;
    }
    case WM_VSCROLL:
      // The spin's scroll message refreshes the edits with the value UserPaperSpin just set.
      RefreshUserPaperDialog(dialog, *record);
      return TRUE;
    case WM_COMMAND:
      UserPaperCommand(dialog, *record, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      // The close box also ends with 1, like the Close button, so the table is stored either way.
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

int StoreUserPaperTable(ModelCaps& caps, const UserPaperTable& table) { return MergeUserPapers(caps, table); }

INT_PTR UserPaperDialog(HWND page, DevSheetContext& context) {
  // The record lives on the heap and outlives the modal call, which only borrows it through
  // lParam.
  auto record = std::make_unique<UserPaperDialogRecord>();
  const ModelCaps& caps = context.Caps;
  const CapsInfo& info = caps.Info;
  record->ModelName = caps.ModelName;
  record->UserPaperFileEnable = info.UserPaperFileEnable;
  record->DocumentPapers = info.DocumentPaperCount;
  record->Module = context.ResourceDll;
  const std::int32_t sizes[2] = {caps.FreePaper.Width, caps.FreePaper.Length};
  const std::int32_t minimum[2] = {info.MinPaperWidth, info.MinPaperLength};
  const std::int32_t maximum[2] = {info.MaxPaperWidth, info.MaxPaperLength};
  for (int side = 0; side < 2; ++side) {
    record->DefaultMillimetres[side] = MicronsToMillimetres(sizes[side]);
    record->DefaultHundredths[side] = MicronsToHundredthsInch(sizes[side]);
    // The minimum and maximum are in micrometres, and dividing by 1000 truncates them to whole
    // millimetres, so 90500 becomes 90; the inch range is derived from those millimetres.
    const SpinRange millimetres{minimum[side] / 1000, maximum[side] / 1000};
    record->Ranges[0][side] = millimetres;
    record->Ranges[1][side] = {MillimetresToHundredthsInch(millimetres.Minimum),
                               MillimetresToHundredthsInch(millimetres.Maximum)};
    record->Millimetres[side] = record->DefaultMillimetres[side];
    record->Hundredths[side] = record->DefaultHundredths[side];
  }
  LoadUserPaperTable(caps, record->Table);
  // At least one slot is allocated, so the buffer is never empty even when the model has no
  // document papers.
  record->DocumentNames.assign(std::max<std::size_t>(record->DocumentPapers, 1) * kNameSlotUnits, WCHAR{0});
  // Names are copied only when the model has a paper list.
  if (caps.Papers && record->DocumentPapers > 0) {
    CopyListNames(caps.Names, std::span<const PaperEntry>(caps.Papers, record->DocumentPapers),
                  record->DocumentNames.data());
  }
  // The dialog opens with no paper selected.
  record->Selection = -1;
  const INT_PTR result = DialogBoxParamW(record->Module, MAKEINTRESOURCEW(kUserPaperTemplate), page, UserPaperDlgProc,
                                         reinterpret_cast<LPARAM>(record.get()));
  // Only a result of 1 stores the table; when DialogBoxParamW fails it returns -1, and nothing is
  // stored.
  if (result == 1) StoreUserPaperTable(context.Caps, record->Table);
  return result;
}
