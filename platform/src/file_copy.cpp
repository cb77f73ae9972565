// CopyFileW, MoveFileExW and the queue of operations that wait for a restart.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "machine_state.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/strings.h"

namespace {
// Name of the machine-state entry that holds the queue of operations waiting for a restart.
constexpr const char* kPendingFile = "pending-file-operations";

// Sets the last error and returns false, which the BOOL functions return as FALSE.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Only a path starting with a drive letter and a colon is checked; its root, such as "D:\", goes
// to GetDriveTypeW.
bool OnCdrom(std::u16string_view path) {
  if (path.size() < 2 || path[1] != u':') return false;
  const WCHAR root[] = {path[0], u':', u'\\', 0};
  return GetDriveTypeW(root) == DRIVE_CDROM;
}

// One operation a line: from TAB to (to empty for a deletion), UTF-8.
// False for a line no writer writes.
bool ParseQueue(const std::string& text, std::vector<plat::files::PendingOperation>& ops) {
  // Empty text gives an empty queue. Every line must end in '\n' and hold exactly one TAB after a
  // non-empty from. "a\tb\n" moves a to b, and "a\t\n" deletes a.
  ops.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find('\t', tab + 1) != std::string::npos) return false;
    ops.push_back({plat::u16(line.substr(0, tab)), plat::u16(line.substr(tab + 1))});
  }
  return true;
}

// Appends 64 KiB at a time until ReadFile reports zero bytes; any read failure stops it with
// false.
bool ReadAll(HANDLE f, std::vector<BYTE>& data) {
  BYTE chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, chunk, sizeof chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    data.insert(data.end(), chunk, chunk + got);
  }
}
}  // namespace

extern "C" {

// The whole source is read into memory, then written to the target in one WriteFile call.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  if (!existing || !target) return Fail(ERROR_INVALID_PARAMETER);
  DWORD attrs = GetFileAttributesW(existing);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FALSE;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_ACCESS_DENIED);
  // A copy from a CD-ROM comes out read-only.
  if (OnCdrom(plat::view(existing))) attrs |= FILE_ATTRIBUTE_READONLY;
  HANDLE in = CreateFileW(existing, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  std::vector<BYTE> data;
  const bool read = ReadAll(in, data);
  // Taken before CloseHandle, which could change the last error.
  const DWORD readError = GetLastError();
  CloseHandle(in);
  if (!read) return Fail(readError);
  HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  const BOOL ok = data.empty() || (WriteFile(out, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                                   written == data.size());
  // A failed write that left no last error is reported as ERROR_WRITE_FAULT.
  const DWORD writeError = ok ? 0 : (GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
  CloseHandle(out);
  if (!ok) {
    // A partly written target is removed.
    DeleteFileW(target);
    return Fail(writeError);
  }
  const std::string from = plat::machine::HostPath(plat::view(existing));
  const std::string to = plat::machine::HostPath(plat::view(target));
  struct stat st {};
  // The host permission bits are copied with owner write added, so read-only lives only in the
  // stored attributes.
  if (::stat(from.c_str(), &st) == 0) ::chmod(to.c_str(), (st.st_mode & 0777) | S_IWUSR);
  // & binds tighter than ?:, so attributes that are zero or only NORMAL become NORMAL alone.
  SetFileAttributesW(target, attrs & ~FILE_ATTRIBUTE_NORMAL ? attrs : FILE_ATTRIBUTE_NORMAL);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (!existing) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    const std::u16string to = target ? std::u16string(plat::view(target)) : std::u16string();
    // TAB and newline would break the one-line-per-operation format of the queue.
    if (plat::utf8(existing).find_first_of("\t\n") != std::string::npos ||
        plat::utf8(to).find_first_of("\t\n") != std::string::npos)
      return Fail(ERROR_INVALID_NAME);
    std::vector<plat::files::PendingOperation> ops;
    // The last error says why the queue could not be kept.
    const bool stored = plat::state::Update(kPendingFile, [&](std::string& text) {
      // A malformed queue is left as it is and nothing is appended.
      if (!ParseQueue(text, ops)) return false;
      // A null target is queued with an empty to, which RunPendingOperations treats as a deletion.
      text += plat::utf8(existing) + "\t" + plat::utf8(to) + "\n";
      return true;
    });
    return stored ? TRUE : FALSE;
  }
  // Without a delayed move, a null target deletes at once.
  if (!target) return DeleteFileW(existing);
  std::string from, to;
  if (!plat::machine::HostPath(plat::view(existing), from) || !plat::machine::HostPath(plat::view(target), to))
    return FALSE;
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (::stat(to.c_str(), &st) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (GetFileAttributesW(target) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  }
  // rename does not move between host file systems; any failure is reported as access denied.
  if (std::rename(from.c_str(), to.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}
}

namespace plat::files {
// A missing queue gives no operations; a malformed one is reported through Malformed and also
// gives none.
std::vector<PendingOperation> PendingOperations() {
  std::vector<PendingOperation> ops;
  std::string text;
  if (plat::state::Read(kPendingFile, text) && !ParseQueue(text, ops)) {
    plat::state::Malformed(kPendingFile);
    ops.clear();
  }
  return ops;
}

void RunPendingOperations() {
  std::vector<PendingOperation> ops;
  // A queue that cannot be read stays for the user to see; none of it runs.
  if (!plat::state::Update(kPendingFile, [&](std::string& text) {
        if (!ParseQueue(text, ops)) return false;
        text.clear();
        return true;
      }))
    ops.clear();
  for (const auto& op : ops) {
    if (op.to.empty()) {
      const DWORD attrs = GetFileAttributesW(op.from.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveDirectoryW(op.from.c_str());  // only an empty folder goes
        continue;
      }
      // The read-only attribute is cleared first, because DeleteFileW refuses read-only files.
      SetFileAttributesW(op.from.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(op.from.c_str());
    } else {
      // Failures are ignored, and the remaining operations still run.
      MoveFileExW(op.from.c_str(), op.to.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
}
}  // namespace plat::files
