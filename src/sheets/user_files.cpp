/*
 * Reads and writes the user paper and setting files. SelectUserFile runs the common open or save
 * dialog. An import reads the whole file, checks its header against the model and decodes the
 * records into the caller's table, trying the older paper format when the current one is not
 * accepted. An export encodes the header and records in memory and hands them to WriteWholeFile,
 * which replaces the target through a temporary file. Failures return 0 and keep the last error
 * for ShowExportFailure.
 */
#include "sheets/user_files.h"

#include <algorithm>
#include <iterator>

#include "plat/codepage.h"
#include "plat/commdlg.h"
#include "plat/files.h"
#include "plat/resources.h"
#include "plat/strings.h"
#include "settings/show_message.h"

namespace {

// Appended to the target path to name the temporary file written beside it.
constexpr char16_t kTempSuffix[] = u".~new";

int ImportResult(std::size_t count, bool damaged) {
  // An empty result counts as nothing read, even when no damage was seen.
  if (count == 0) return 0;
  return damaged ? -1 : 1;
}

}  // namespace

int SelectUserFile(HMODULE module, HWND owner, bool open, bool settingFile, WCHAR* path) {
  const std::u16string_view pattern = settingFile ? u"*.uds" : u"*.udp";
  WCHAR name[256] = {};
  LoadStringW(module, settingFile ? kSettingFileFilter : kPaperFileFilter, name, 256);
  WCHAR title[256] = {};
  LoadStringW(module, open ? kOpenFileTitle : kSaveFileTitle, title, 256);
  // name NUL pattern NUL NUL
  std::u16string filter(plat::view(name));
  // The filter pairs a display name with a pattern, separated by NUL units and ended by an extra
  // NUL; std::u16string keeps the embedded NULs, so c_str passes the whole list.
  filter += u'\0';
  filter += pattern;
  filter += u'\0';
  filter += u'\0';
  std::fill_n(path, kUserFilePathUnits, WCHAR{0});
  // The path buffer is cleared and prefilled with the pattern, so the dialog starts with it as the
  // file name.
  std::copy(pattern.begin(), pattern.end(), path);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = module;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = kUserFilePathUnits;
  ofn.lpstrTitle = title;
  // The default extension is added when the user types a name without one.
  ofn.lpstrDefExt = settingFile ? u"uds" : u"udp";
  // OFN_READONLY only presets the read-only check box in the open dialog, and a save asks before
  // overwriting an existing file.
  ofn.Flags = open ? OFN_EXPLORER | OFN_LONGNAMES | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_READONLY
                   : OFN_EXPLORER | OFN_LONGNAMES | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  const BOOL chosen = open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  // A cancel and a dialog error both give 0.
  return chosen ? 1 : 0;
}

int ReadWholeFile(std::vector<std::uint8_t>& out, const WCHAR* path) {
  out.clear();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // Empty files, files of 4 GiB or more and files of unknown size are all rejected.
  bool ok = size != INVALID_FILE_SIZE && size != 0 && high == 0;
  if (ok) {
    out.resize(size);
    DWORD done = 0;
    // A short read fails too.
    ok = ReadFile(file, out.data(), size, &done, nullptr) && done == size;
  }
  CloseHandle(file);
  // On any failure the caller gets an empty buffer.
  if (!ok) out.clear();
  return ok ? 1 : 0;
}

int WriteWholeFile(std::span<const std::uint8_t> bytes, const WCHAR* path) {
  // Sizes above 32 bits are refused, so the DWORD cast below cannot truncate.
  if (!path || bytes.size() > 0xFFFFFFFFu) return 0;
  const std::u16string temp = std::u16string(plat::view(path)) + kTempSuffix;
  // CREATE_ALWAYS truncates any temporary left behind by an earlier failed write.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  const auto size = static_cast<DWORD>(bytes.size());
  bool ok = WriteFile(file, bytes.data(), size, &done, nullptr) && done == size;
  // Flushing before the rename puts the data on disk before it replaces the target, and a failed
  // flush fails the whole write.
  ok = FlushFileBuffers(file) && ok;
  CloseHandle(file);
  // The move runs only after a complete write, so any failure leaves the existing target
  // untouched.
  ok = ok && MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    // The caller tells the user why the file was not written, not what
    // removing the temporary left.
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    SetLastError(error);
  }
  return ok ? 1 : 0;
}

bool DecodeAnsiName(std::string_view bytes, std::u16string& out) {
  out.clear();
  // Empty input is a valid empty name, which the conversion call itself would reject.
  if (bytes.empty()) return true;
  // The first call only measures. MB_ERR_INVALID_CHARS makes bytes that are invalid in the ANSI
  // code page fail instead of being replaced.
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                             n) == n;
}

int ImportPaperFile(const WCHAR* path, const WCHAR* modelName, UserPaperTable& table) {
  // Reset so that a failed import returns an empty table.
  table = UserPaperTable{};
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(file, path)) return 0;
  bool damaged = false;
  // A header offset of 0 means the header was not accepted for this model and kind.
  const std::size_t at = ReadUserFileHeader(file, modelName, UserFileKind::Paper);
  if (at != 0 && ReadUdpRecords(std::span(file).subspan(at), table, &damaged)) {
    return ImportResult(table.Count, damaged);
  }
  // The damage flag from the failed new-format attempt is cleared before the old-format reader
  // tries the whole file with ANSI names.
  damaged = false;
  if (ReadOldUdpRecords(file, table, &damaged, DecodeAnsiName)) return ImportResult(table.Count, damaged);
  return 0;
}

int ImportSettingFile(const WCHAR* path, const WCHAR* modelName, FavoriteTable& table) {
  // Only the count is reset, and setting files have no old-format fallback.
  table.Count = 0;
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(file, path)) return 0;
  const std::size_t at = ReadUserFileHeader(file, modelName, UserFileKind::Setting);
  bool damaged = false;
  if (at == 0 || !ReadUdsRecords(std::span(file).subspan(at), table, &damaged)) return 0;
  return ImportResult(table.Count, damaged);
}

int ExportPaperFile(const WCHAR* path, const WCHAR* modelName, const UserPaperTable& table) {
  std::vector<std::uint8_t> file;
  if (!WriteUserFileHeader(file, modelName, UserFileKind::Paper) || !WriteUdpRecords(file, table)) {
    // A build failure sets ERROR_INVALID_DATA so the caller's GetLastError has a reason to report.
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return WriteWholeFile(file, path);
}

int ExportSettingFile(const WCHAR* path, const WCHAR* modelName, const FavoriteTable& table) {
  std::vector<std::uint8_t> file;
  if (!WriteUserFileHeader(file, modelName, UserFileKind::Setting) || !WriteUdsRecords(file, table)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return WriteWholeFile(file, path);
}

void ShowExportFailure(HMODULE module, HWND owner, UINT captionId, UINT textId, const WCHAR* path, DWORD error) {
  WCHAR reason[256] = {};
  // FORMAT_MESSAGE_MAX_WIDTH_MASK keeps the system text on one line, and a failed lookup falls
  // back to the numeric code.
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, error, 0, reason, static_cast<DWORD>(std::size(reason)), nullptr) == 0)
    wsprintfW(reason, u"error %u", error);
  ShowMessage(module, owner, captionId, textId, MB_ICONEXCLAMATION, 2, path, reason);
}
