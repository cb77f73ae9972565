/*
 * Runs the modal favourites dialog. FavoritesDialog fills a FavoritesDialogRecord on its own stack
 * and passes it to FavoritesDlgProc, which attaches it on WM_INITDIALOG, opens the write handle
 * and fills the list from the printer's favourite values. Every control notification goes through
 * FavoritesCommand, which keeps record.Name as the name in play and reruns FavoritesEnableRules
 * after any command that can change the list or its selection. Existence checks and reads use the
 * sheet's printer handle, while writes and deletions use record.Writer, which is closed again on
 * WM_DESTROY. Import and export move whole DocSettings blocks between printer values and a
 * FavoriteTable held on the heap.
 */
#include "sheets/favorites_dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/show_message.h"
#include "sheets/control_kit.h"
#include "sheets/printer_access.h"
#include "sheets/user_files.h"

namespace {

// LB_GETCOUNT yields LB_ERR (-1) on failure, and that counts as 0 just like an empty list, so
// callers can loop and compare without checking the sign.
int ListCount(HWND dialog) {
  const LRESULT n = SendDlgItemMessageW(dialog, kFavoriteList, LB_GETCOUNT, 0, 0);
  return n > 0 ? static_cast<int>(n) : 0;
}

// The text of a list entry (at most kFavoriteNameUnits characters); empty when it does not fit.
std::u16string ListText(HWND dialog, int index) {
  // A name longer than the buffer is treated as unreadable rather than cut, so callers get an
  // empty string and skip or report that entry. The buffer has one extra unit for the terminator.
  const LRESULT length = SendDlgItemMessageW(dialog, kFavoriteList, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0 || length > kFavoriteNameUnits) return {};
  WCHAR text[kFavoriteNameUnits + 1] = {};
  SendDlgItemMessageW(dialog, kFavoriteList, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return std::u16string(text);
}

// Case matters: "Mine" and "mine" are two favourites.
bool Listed(HWND dialog, std::u16string_view name) {
  // Scans every entry and compares whole names. An entry that ListText cannot read compares as
  // empty and never matches a non-empty name.
  for (int i = 0, n = ListCount(dialog); i < n; ++i) {
    if (ListText(dialog, i) == name) return true;
  }
  return false;
}

void SetName(FavoritesDialogRecord& record, std::u16string_view name) {
  // Zeroing first guarantees a terminator: at most kFavoriteNameUnits units are copied into a
  // buffer one unit longer, so a longer name is cut rather than overrunning it.
  std::fill(std::begin(record.Name), std::end(record.Name), WCHAR{0});
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kFavoriteNameUnits), record.Name);
}

bool ValueExists(HANDLE printer, const WCHAR* valueName) {
  DWORD type = 0, needed = 0;
  // This is a zero-size query. ERROR_MORE_DATA means the value exists with data and ERROR_SUCCESS
  // means it exists but is empty; any other code, including a failed query, is read as absent.
  const DWORD rc = GetPrinterDataW(printer, valueName, &type, nullptr, 0, &needed);
  return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
}

void FillFavoriteList(HWND dialog, const FavoritesDialogRecord& record) {
  FavoriteSlot slots[kMaxFavorites] = {};
  const int count = EnumFavorites(record.Printer, slots);
  for (int i = 0; i < count; ++i) {
    // Each slot holds a full value name. Skipping kFavoritePrefixUnits units leaves the bare
    // favourite name, which is what the list shows and what FavoriteValueName turns back into a
    // value name.
    SendDlgItemMessageW(dialog, kFavoriteList, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(slots[i] + kFavoritePrefixUnits));
  }
}

void Warn(HWND dialog, const FavoritesDialogRecord& record, UINT text) {
  ShowMessage(record.Module, dialog, kFavoritesCaption, text, MB_ICONEXCLAMATION);
}

}  // namespace

void FavoritesEnableRules(HWND dialog, const FavoritesDialogRecord& record) {
  const int count = ListCount(dialog);
  // Delete needs a selection, import needs room for one more favourite and export needs at least
  // one. SaveSettingFileEnable decides whether the import and export buttons take part at all.
  UpdateAddButton(dialog, kMaxFavorites, kSaveFavoriteButton, kFavoriteNameEdit, kFavoriteList);
  const LRESULT selected = SendDlgItemMessageW(dialog, kFavoriteList, LB_GETCURSEL, 0, 0);
  EnableWindow(GetDlgItem(dialog, kDeleteFavoriteButton), selected >= 0 ? TRUE : FALSE);
  SetGroupState(dialog, record.SaveSettingFileEnable, count < kMaxFavorites, {kImportFavoritesButton});
  SetGroupState(dialog, record.SaveSettingFileEnable, count > 0, {kExportFavoritesButton});
}

int SaveFavorite(HWND dialog, FavoritesDialogRecord& record, const DocSettings& settings, int count, bool quiet) {
  const std::u16string valueName = FavoriteValueName(record.Name);
  // The existence check goes through the sheet's handle and the write through record.Writer. An
  // existing value is left alone, and returning the count unchanged is how callers learn the entry
  // was skipped.
  if (ValueExists(record.Printer, valueName.c_str())) {
    if (!quiet) {
      ShowMessage(record.Module, dialog, kFavoritesCaption, kFavoriteExistsText, MB_ICONEXCLAMATION, 1, record.Name);
    }
    return count;
  }
  if (SetPrinterDataW(record.Writer, valueName.c_str(), REG_BINARY, reinterpret_cast<const BYTE*>(&settings),
                      sizeof(DocSettings)) != ERROR_SUCCESS) {
    return count;
  }
  // The name is added only if no entry matches it exactly, so a value written under a name already
  // listed does not add a second line.
  if (!Listed(dialog, record.Name)) {
    SendDlgItemMessageW(dialog, kFavoriteList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record.Name));
  }
  return count + 1;
}

void DeleteFavorite(HWND dialog, FavoritesDialogRecord& record) {
  const std::u16string valueName = FavoriteValueName(record.Name);
  // The value is removed through the write handle. On failure, both the list entry and
  // record.Index stay, so the list and the printer data still agree. record.Index must already
  // hold the entry's position, as FavoritesCommand sets it.
  if (DeletePrinterDataW(record.Writer, valueName.c_str()) != ERROR_SUCCESS) return;
  SendDlgItemMessageW(dialog, kFavoriteList, LB_DELETESTRING, static_cast<WPARAM>(record.Index), 0);
  record.Index = -1;
}

void SaveCurrentAsFavorite(FavoritesDialogRecord& record, HWND dialog) {
  const int count = ListCount(dialog);
  if (count >= kMaxFavorites) return;
  // The block is value-initialised, so any part left out (the colour part when the model has none)
  // is stored as zeros. Each *PartToSettings call copies its page's share of the sheet state into
  // the block.
  auto settings = std::make_unique<DocSettings>();  // zero-filled
  DocSheetContext& context = *record.Context;
  SheetState& state = context.State;
  OutputPartToSettings(state, *settings);
  PaperLayoutPartToSettings(context.Caps, state, *settings);
  if (record.ColorPart) ColorPartToSettings(state, *settings);
  ImagePartToSettings(state, *settings);
  PrintPartToSettings(state, *settings);
  FinishingPartToSettings(state, *settings);
  // Not quiet: if the name is already in use, the exists message names record.Name.
  SaveFavorite(dialog, record, *settings, count, false);
}

void ImportFavorites(FavoritesDialogRecord& record, HWND dialog) {
  WCHAR path[kUserFilePathUnits];
  if (!SelectUserFile(record.Module, dialog, true, true, path)) return;
  auto table = std::make_unique<FavoriteTable>();
  // A result of 0 means nothing usable was read, and the import ends with a warning. A negative
  // result still imports what was read but marks the import as having skipped entries.
  const int read = ImportSettingFile(path, record.ModelName, *table);
  if (read == 0) {
    Warn(dialog, record, kFavoritesUnreadText);
    return;
  }
  WCHAR kept[kFavoriteNameUnits + 1];
  // SetName overwrites record.Name for every entry saved, so the name typed or selected before the
  // import is kept aside and put back at the end.
  std::copy(std::begin(record.Name), std::end(record.Name), kept);
  bool skipped = read < 0;
  int count = ListCount(dialog);
  for (std::size_t i = 0; i < table->Count; ++i) {
    // The loop stops at the list limit with a single warning; entries after that point are neither
    // saved nor counted as skipped.
    if (count >= kMaxFavorites) {
      Warn(dialog, record, kFavoritesFullText);
      break;
    }
    SetName(record, std::u16string_view(table->Entry[i].Name));
    const int before = count;
    // Entries are saved quietly so that only one summary message appears; an unchanged count means
    // the name already existed or the write failed. Example: with 3 listed and a file of 2 whose
    // first name exists, the count goes 3 then 4, and the skipped message shows once.
    count = SaveFavorite(dialog, record, table->Entry[i].Settings, count, true);
    if (count == before) skipped = true;
  }
  if (skipped) Warn(dialog, record, kFavoritesSkippedText);
  std::copy(std::begin(kept), std::end(kept), record.Name);
}

void ExportFavorites(FavoritesDialogRecord& record, HWND dialog) {
  WCHAR path[kUserFilePathUnits];
  if (!SelectUserFile(record.Module, dialog, false, true, path)) return;
  auto table = std::make_unique<FavoriteTable>();
  // Bounding the loop by kMaxFavorites keeps the table's entries indexed within the limit.
  const int count = std::min(ListCount(dialog), kMaxFavorites);
  for (int i = 0; i < count; ++i) {
    const std::u16string name = ListText(dialog, i);
    // An entry whose name ListText could not read yields an empty name and is handled like one
    // whose value cannot be read.
    BYTE* block = name.empty() ? nullptr : ReadFavoriteBlock(record.Printer, FavoriteValueName(name.c_str()).c_str());
    if (!block) {
      // A file without one of the favourites would pass for the whole list.
      ShowMessage(record.Module, dialog, kFavoritesCaption, kFavoriteUnreadText, MB_ICONEXCLAMATION, 2, path,
                  name.c_str());
      return;
    }
    Favorite& entry = table->Entry[i];
    // The block must hold at least sizeof(DocSettings) bytes. It is copied whole into the entry
    // and then released with GlobalFree. Count is raised after each entry so it always matches the
    // entries filled.
    std::copy(name.begin(), name.end(), entry.Name);
    std::copy_n(block, sizeof(DocSettings), reinterpret_cast<BYTE*>(&entry.Settings));
    GlobalFree(block);
    table->Count = static_cast<std::uint16_t>(i + 1);
  }
  // GetLastError is read straight after the failed write so that the message reports that
  // failure's code.
  if (!ExportSettingFile(path, record.ModelName, *table))
    ShowExportFailure(record.Module, dialog, kFavoritesCaption, kFavoritesUnwrittenText, path, GetLastError());
}

void FavoritesCommand(HWND dialog, FavoritesDialogRecord& record, WORD id, WORD code) {
  switch (id) {
    case kFavoriteNameEdit:
      // EditCharFilter rewrites the edit's text, which raises EN_UPDATE again; Filtering stops
      // that nested notification from filtering a second time.
      if (code == EN_UPDATE && !record.Filtering) {
        record.Filtering = true;
        EditCharFilter(dialog, kFavoriteNameEdit, kFilterName);
        record.Filtering = false;
      } else if (code == EN_CHANGE) {
        UpdateAddButton(dialog, kMaxFavorites, kSaveFavoriteButton, kFavoriteNameEdit, kFavoriteList);
      }
      return;
    case kFavoriteList: {
      if (code != LBN_SELCHANGE) return;
      const LRESULT selected = SendDlgItemMessageW(dialog, kFavoriteList, LB_GETCURSEL, 0, 0);
      // Selecting an entry makes it the record's current name; a notification with no selection
      // leaves the previous name.
      if (selected >= 0) SetName(record, ListText(dialog, static_cast<int>(selected)));
      break;
    }
    case kSaveFavoriteButton: {
      if (code != BN_CLICKED) return;
      WCHAR name[kFavoriteNameUnits + 1] = {};
      GetDlgItemTextW(dialog, kFavoriteNameEdit, name, kFavoriteNameUnits + 1);
      // A blank name would be a favourite no file could carry.
      const std::u16string_view text(name);
      // A name that is empty or only spaces is rejected before anything is stored.
      if (text.find_first_not_of(u' ') == std::u16string_view::npos) return;
      SetName(record, text);
      SaveCurrentAsFavorite(record, dialog);
      break;
    }
    case kDeleteFavoriteButton: {
      if (code != BN_CLICKED) return;
      const LRESULT selected = SendDlgItemMessageW(dialog, kFavoriteList, LB_GETCURSEL, 0, 0);
      if (selected < 0) return;
      // Index is set before DeleteFavorite, which removes the list entry at that position only
      // after the printer value it names is gone.
      record.Index = static_cast<int>(selected);
      const std::u16string name = ListText(dialog, record.Index);
      if (name.empty()) return;
      SetName(record, name);
      DeleteFavorite(dialog, record);
      break;
    }
    case kImportFavoritesButton:
      if (code != BN_CLICKED) return;
      ImportFavorites(record, dialog);
      break;
    case kExportFavoritesButton:
      if (code == BN_CLICKED) ExportFavorites(record, dialog);
      return;
    case kCloseFavoritesButton:
      if (code == BN_CLICKED) EndDialog(dialog, 1);
      return;
    default:
      return;
  }
  // Only list selection, save, delete and import reach this point, being the commands that can
  // change the list or its selection; the others return early.
  FavoritesEnableRules(dialog, record);
}

INT_PTR CALLBACK FavoritesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The record comes from FavoritesDialog through lParam and stays attached to the dialog. The
    // write handle is opened once here, and the name edit is limited to the record's name buffer
    // before the list and buttons are filled.
    auto& record = *AdoptDialogRecord<FavoritesDialogRecord>(dialog, lParam);
    record.Writer = OpenPrinterForWrite(record.Printer);
    LimitEditText(dialog, kFavoriteNameEdit, kFavoriteNameUnits);
    FillFavoriteList(dialog, record);
    FavoritesEnableRules(dialog, record);
    return TRUE;
  }
  // Messages sent before WM_INITDIALOG find no record and fall to default handling.
  FavoritesDialogRecord* record = DialogRecord<FavoritesDialogRecord>(dialog);
  if (!record) return FALSE;
  switch (message) {
    case WM_COMMAND:
      FavoritesCommand(dialog, *record, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
    case WM_DESTROY:
      // The write handle is closed with the sheet's handle passed alongside it, then cleared so
      // nothing later uses it.
      CloseWriteHandle(record->Writer, record->Printer);
      record->Writer = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR FavoritesDialog(HWND page, DocSheetContext& context) {
  // The record lives on this frame for the whole modal loop, so the pointer passed in lParam stays
  // valid until DialogBoxParamW returns. Zero initialisation leaves Name empty, Filtering off and
  // Writer null until WM_INITDIALOG; Index -1 means no entry is chosen.
  FavoritesDialogRecord record{};
  record.ModelName = context.Caps.ModelName;
  record.SaveSettingFileEnable = context.Caps.Info.SaveSettingFileEnable;
  record.Printer = context.State.Printer;
  record.Context = &context;
  record.ColorPart = HasColorPart(context.Caps);
  record.Module = context.State.ResourceDll;
  record.Index = -1;
  return DialogBoxParamW(record.Module, MAKEINTRESOURCEW(kFavoritesTemplate), page, FavoritesDlgProc,
                         reinterpret_cast<LPARAM>(&record));
}
