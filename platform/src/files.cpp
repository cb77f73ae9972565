/*
 * Provides the platform's file API on top of the host's POSIX calls, with each Windows path
 * resolved to a host path first. A file handle owns a host descriptor and, when it asks for data
 * access, a second descriptor on a per-identity lock file whose OFD byte locks enforce share modes
 * across handles and processes. Attributes live in an extended attribute, or in a process-wide
 * table when the file system refuses one. FindFirstFileW takes a sorted snapshot of a folder that
 * FindNextFileW then walks. WriteFile first consumes any injected write fault whose path fragment
 * matches the handle's path.
 */
#include "plat/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "plat/machine.h"
#include "plat/strings.h"
#include "host_errors.h"

namespace {
// Share modes are held as OFD byte locks on a lock file per file identity
// (device and inode) in ROOT/.locks, so they hold between handles of this
// process and between processes alike. Byte 0 serialises the check-and-take;
// bytes 1-3 are held shared by opens with read, write, delete access; bytes
// 4-6 by opens that deny read, write, delete.
constexpr off_t kMutexByte = 0;
// Bit k of the access mask (kRead, kWrite, kDelete) maps to byte kAccessByte + k and to byte
// kDenyByte + k.
constexpr off_t kAccessByte = 1;
constexpr off_t kDenyByte = 4;
enum : DWORD { kRead = 1, kWrite = 2, kDelete = 4 };

// Owned by the handle registry and freed by CloseFileObject; lockFd stays -1 when the open took
// part in no share check.
struct FileObject {
  int fd = -1;
  int lockFd = -1;
  std::string lockPath;
  std::u16string windowsPath;
  DWORD access = 0;  // kRead | kWrite | kDelete
  bool folder = false;
};


bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// "/a/b" gives "/a"; a path with no slash gives ".".
std::string Parent(const std::string& host) {
  const auto slash = host.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

bool IsFolder(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows paths of files that may not be found: a missing folder on the way
// is ERROR_PATH_NOT_FOUND, a missing last component ERROR_FILE_NOT_FOUND.
DWORD MissingError(const std::string& host) { return IsFolder(Parent(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

// A null or empty path is ERROR_PATH_NOT_FOUND.
bool Resolve(LPCWSTR path, std::string& host) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  return plat::machine::HostPath(plat::view(path), host);
}

// ---- attributes: an extended attribute of the file, or, where the file
// system has none, a table of this process keyed by file identity ----
constexpr const char* kAttrName = "user.plat.attributes";
// Only these four are stored. DIRECTORY comes from stat, and NORMAL stands for an empty set.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::mutex g_attrLock;
// The fallback store, held only in this process's memory and keyed by device and inode.
std::map<std::pair<dev_t, ino_t>, DWORD> g_attrTable;

// Read through fd when it is open, else by the host path.
bool ReadStoredAttributes(const std::string& host, const struct stat& st, DWORD& attrs, int fd = -1) {
  unsigned char raw[4];
  const ssize_t n =
      fd >= 0 ? ::fgetxattr(fd, kAttrName, raw, sizeof raw) : ::getxattr(host.c_str(), kAttrName, raw, sizeof raw);
  if (n == 4) {
    attrs = raw[0] | (raw[1] << 8) | (static_cast<DWORD>(raw[2]) << 16) | (static_cast<DWORD>(raw[3]) << 24);
    return true;
  }
  std::lock_guard g(g_attrLock);
  auto it = g_attrTable.find({st.st_dev, st.st_ino});
  if (it == g_attrTable.end()) return false;
  attrs = it->second;
  return true;
}

void StoreAttributes(const std::string& host, DWORD attrs) {
  // The value is masked to the kept attributes; a missing file stores nothing. Storing zero
  // differs from storing nothing: Attributes then reports NORMAL rather than ARCHIVE.
  attrs &= kKeptAttributes;
  const unsigned char raw[4] = {static_cast<unsigned char>(attrs), static_cast<unsigned char>(attrs >> 8),
                                static_cast<unsigned char>(attrs >> 16), static_cast<unsigned char>(attrs >> 24)};
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return;
  // Once the extended attribute is set, any table entry for the same identity is dropped, so only
  // one store holds a value.
  if (::setxattr(host.c_str(), kAttrName, raw, sizeof raw, 0) == 0) {
    std::lock_guard g(g_attrLock);
    g_attrTable.erase({st.st_dev, st.st_ino});
    return;
  }
  std::lock_guard g(g_attrLock);
  g_attrTable[{st.st_dev, st.st_ino}] = attrs;
}

// Called after a removal, because the host may give the inode to a later file.
void ForgetAttributes(const struct stat& st) {
  std::lock_guard g(g_attrLock);
  g_attrTable.erase({st.st_dev, st.st_ino});
}

// Attributes as GetFileAttributesW reports them. Files nobody set anything
// on are ARCHIVE, as files written on the platform are.
DWORD Attributes(const std::string& host, const struct stat& st, int fd = -1) {
  DWORD attrs = 0;
  if (!ReadStoredAttributes(host, st, attrs, fd)) attrs = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

// ---- share-mode locks ----
bool OfdLock(int fd, short type, off_t byte, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when some other open file description holds a lock on the byte.
bool OthersHold(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

std::string LockFolder() { return plat::machine::Root() + "/.locks"; }

// For example, device 2049 and inode 131 give ROOT/.locks/2049-131.
std::string LockPathFor(const struct stat& st) {
  return LockFolder() + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// True when path names the file open on fd.
bool IsNamed(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// Opens the lock file of a file identity with byte 0 held exclusively. The
// lock file may be removed by a closer between open and lock; then it is
// opened again.
int OpenLockedLockFile(const std::string& lockPath) {
  ::mkdir(LockFolder().c_str(), 0777);
  // A name replaced between the open and the lock is opened again; after 100 tries the call gives
  // up with -1.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (!OfdLock(fd, F_WRLCK, kMutexByte, true)) {
      ::close(fd);
      return -1;
    }
    if (IsNamed(fd, lockPath)) return fd;
    ::close(fd);
  }
  return -1;
}

void ReleaseMutex(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMutexByte;
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Removes the lock file when no open holds anything in it any more. The
// caller holds byte 0 through fd. A closer may hold a file that another
// closer has already removed; the name then belongs to a newer lock file,
// held by opens this one cannot see, and stays.
void DropLockFileIfUnused(int fd, const std::string& lockPath) {
  // Checks bytes 1 through 6 (kDenyByte + 3 is exclusive). Callers hold none of these bytes
  // themselves at this point, so any hold found belongs to another open.
  for (off_t b = kAccessByte; b < kDenyByte + 3; ++b)
    if (OthersHold(fd, b)) return;
  if (IsNamed(fd, lockPath)) ::unlink(lockPath.c_str());
}

// Checks the wanted access and share mode against every other open of the
// file and records them. Returns the lock descriptor (kept by the handle),
// -1 with the last error set on a conflict or failure.
int TakeShare(const struct stat& st, DWORD access, DWORD share, std::string& lockPath) {
  lockPath = LockPathFor(st);
  const int fd = OpenLockedLockFile(lockPath);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  bool conflict = false;
  // Stops at the first conflict.
  for (int k = 0; k < 3 && !conflict; ++k) {
    const DWORD bit = 1u << k;
    if ((access & bit) && OthersHold(fd, kDenyByte + k)) conflict = true;
    if (!(share & bit) && OthersHold(fd, kAccessByte + k)) conflict = true;
  }
  if (!conflict) {
    for (int k = 0; k < 3; ++k) {
      const DWORD bit = 1u << k;
      // Shared locks do not conflict with one another, so these non-blocking takes are not
      // checked.
      if (access & bit) OfdLock(fd, F_RDLCK, kAccessByte + k, false);
      if (!(share & bit)) OfdLock(fd, F_RDLCK, kDenyByte + k, false);
    }
  } else {
    // A refused open that created the lock file removes it again when nobody else holds anything
    // in it.
    DropLockFileIfUnused(fd, lockPath);
  }
  // On success fd stays open, because closing an OFD drops its locks and with them the recorded
  // access and share mode.
  ReleaseMutex(fd);
  if (conflict) {
    ::close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return -1;
  }
  return fd;
}

void ReleaseShare(int lockFd, const std::string& lockPath) {
  if (lockFd < 0) return;
  // Give up this open's bytes first, then remove the file if it is unused.
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kAccessByte;
  // Bytes 1 through 6: every access and deny byte this open may hold.
  fl.l_len = 6;
  ::fcntl(lockFd, F_OFD_SETLK, &fl);
  // Byte 0 is held while the lock file is checked and unlinked, so no opener checks in between. If
  // it cannot be taken, the lock file stays.
  if (OfdLock(lockFd, F_WRLCK, kMutexByte, true)) {
    DropLockFileIfUnused(lockFd, lockPath);
    ReleaseMutex(lockFd);
  }
  ::close(lockFd);
}

// Share bytes are given up before the data descriptor closes; both steps skip a -1.
void CloseFileObject(void* object) {
  auto* f = static_cast<FileObject*>(object);
  ReleaseShare(f->lockFd, f->lockPath);
  if (f->fd >= 0) ::close(f->fd);
  delete f;
}

FileObject* FileOf(HANDLE h) {
  auto* f = static_cast<FileObject*>(plat::HandleObject(h, plat::HandleKind::File));
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Only GENERIC_READ, GENERIC_WRITE, GENERIC_ALL and DELETE give bits. An open with other access,
// or none, gets 0 and takes part in no share check.
DWORD AccessBits(DWORD access) {
  DWORD bits = 0;
  if (access & (GENERIC_READ | GENERIC_ALL)) bits |= kRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) bits |= kWrite;
  if (access & (DELETE | GENERIC_ALL)) bits |= kDelete;
  return bits;
}

// ---- write faults ----
std::mutex g_faultLock;
// Faults are matched in queue order, and each lasts for count writes.
std::deque<plat::files::WriteFault> g_faults;

// An empty part matches every path.
bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (plat::EqualsNoCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// The fault that applies to this write, consumed; false when none does.
bool TakeFault(std::u16string_view path, plat::files::WriteFault& fault) {
  std::lock_guard g(g_faultLock);
  for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
    if (!ContainsNoCase(path, it->pathContains)) continue;
    fault = *it;
    if (--it->count == 0) g_faults.erase(it);
    return true;
  }
  return false;
}

// Repeats partial writes. A write that returns 0 is reported as ENOSPC, so the caller maps errno
// as usual.
bool WriteAll(int fd, const BYTE* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- folder enumeration ----
struct FindObject {
  // A snapshot taken at FindFirstFileW; next is the index of the entry FindNextFileW returns.
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

void CloseFindObject(void* object) { delete static_cast<FindObject*>(object); }

// On a mismatch the scan returns to the last '*' and lets it take one more character. "a*c"
// against "abbc" matches after two such steps. Letters are compared case-folded, and '?' takes
// exactly one character.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || plat::FoldCase(pattern[p]) == plat::FoldCase(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  // With the name used up, trailing '*' are skipped, and so is a '.' followed by '*'. "name.*"
  // thus matches "name", but a pattern ending in "." does not match a name with nothing left.
  while (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'.')) {
    // "*.*" and "name.*" also match names without a dot, as on the platform.
    if (pattern[p] == u'.' && !(p + 1 < pattern.size() && pattern[p + 1] == u'*')) break;
    ++p;
  }
  return p == pattern.size();
}

// Adds the seconds between 1601 and 1970 and counts in 100-nanosecond units.
FILETIME ToFileTime(const struct timespec& ts) {
  const std::uint64_t t =
      (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// The times, length and attributes a listing and an open file report alike.
template <typename Info>
void FillFileInfo(Info& d, const struct stat& st, DWORD attributes) {
  d.dwFileAttributes = attributes;
  d.ftCreationTime = ToFileTime(st.st_ctim);
  d.ftLastAccessTime = ToFileTime(st.st_atim);
  d.ftLastWriteTime = ToFileTime(st.st_mtim);
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(size);
}

// Names longer than MAX_PATH - 1 characters are cut; the zeroed structure keeps cFileName
// terminated and the alternate name empty.
WIN32_FIND_DATAW FindEntry(std::u16string_view name, const std::string& host, const struct stat& st) {
  WIN32_FIND_DATAW d{};
  FillFileInfo(d, st, Attributes(host, st));
  const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(d.cFileName, name.data(), n * sizeof(WCHAR));
  return d;
}
}  // namespace

extern "C" {
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD bits = AccessBits(access);
  // Truncation without write access is refused before the path is even resolved.
  if (disposition == TRUNCATE_EXISTING && !(bits & kWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host;
  if (!Resolve(path, host)) return INVALID_HANDLE_VALUE;
  // Folders open only with FILE_FLAG_BACKUP_SEMANTICS.
  const bool wantFolder = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;

  int fd = -1;
  bool existed = false;
  struct stat st {};
  // The loop repeats up to five times when the file disappears between stat and open, or appears
  // between stat and an exclusive create.
  for (int attempt = 0; fd < 0; ++attempt) {
    if (::stat(host.c_str(), &st) == 0) {
      existed = true;
      if (S_ISDIR(st.st_mode)) {
        // A folder opens only for reading, with OPEN_EXISTING or OPEN_ALWAYS; CREATE_NEW on a
        // folder reports ERROR_FILE_EXISTS.
        if (!wantFolder || (bits & kWrite) || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
          SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_NEW) {
          SetLastError(ERROR_FILE_EXISTS);
          return INVALID_HANDLE_VALUE;
        }
        fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } else {
        if (disposition == CREATE_NEW) {
          SetLastError(ERROR_FILE_EXISTS);
          return INVALID_HANDLE_VALUE;
        }
        const DWORD attrs = Attributes(host, st);
        const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        // Read-only files refuse write or delete access and any truncation.
        if ((attrs & FILE_ATTRIBUTE_READONLY) && ((bits & (kWrite | kDelete)) || truncates)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        // Replacing a hidden or system file must say so, as on the platform.
        const DWORD guarded = attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        // A hidden or system file may be replaced only if the caller asks for those attributes
        // again. A hidden file with CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL is denied; with
        // FILE_ATTRIBUTE_HIDDEN it is replaced.
        if (disposition == CREATE_ALWAYS && (guarded & ~flagsAndAttributes)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        // Truncation needs a writable descriptor even when the caller asked only to read.
        fd = ::open(host.c_str(), ((bits & kWrite) || truncates ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      }
      if (fd < 0 && errno == ENOENT && attempt < 5) continue;  // removed meanwhile
      if (fd < 0) {
        SetLastError(plat::host::ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
    } else {
      existed = false;
      if (errno != ENOENT) {
        SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::host::ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        SetLastError(MissingError(host));
        return INVALID_HANDLE_VALUE;
      }
      // O_EXCL makes a file created by someone else in the meantime show up as EEXIST.
      fd = ::open(host.c_str(), ((bits & kWrite) ? O_RDWR : O_RDONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // CREATE_NEW is not retried; it reports ERROR_FILE_EXISTS.
      if (fd < 0 && errno == EEXIST && disposition != CREATE_NEW && attempt < 5) continue;  // created meanwhile
      if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : plat::host::ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
      }
      // A new file gets the asked-for kept attributes plus ARCHIVE.
      StoreAttributes(host, (flagsAndAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
    }
  }
  // The lock identity comes from the descriptor actually opened, not from the earlier stat of the
  // path.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }

  auto* f = new FileObject;
  f->fd = fd;
  f->windowsPath = plat::view(path);
  f->access = bits;
  f->folder = S_ISDIR(st.st_mode);
  // Opens that ask for no data access take part in no share check.
  if (bits) {
    // Only the three share flags take part.
    f->lockFd = TakeShare(st, bits, shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), f->lockPath);
    if (f->lockFd < 0) {
      // Saved because CloseFileObject may change the last error.
      const DWORD error = GetLastError();
      CloseFileObject(f);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Truncation comes after the share check, so an open refused for sharing leaves the data as it
  // was.
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    if (::ftruncate(fd, 0) != 0) {
      const DWORD error = plat::host::ErrnoToError(errno);
      CloseFileObject(f);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS replaces the attributes; TRUNCATE_EXISTING keeps them.
    if (disposition == CREATE_ALWAYS) StoreAttributes(host, (flagsAndAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  }
  HANDLE h = plat::RegisterHandle(plat::HandleKind::File, f, CloseFileObject);
  // An existing file opened with CREATE_ALWAYS or OPEN_ALWAYS succeeds with ERROR_ALREADY_EXISTS.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
  return h;
}

// Reads until size bytes arrive or the end of the file; a short count with TRUE means end of file.
// Overlapped reads are refused, and done is required.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  FileObject* f = FileOf(file);
  if (!f) return FALSE;
  if (overlapped || !done || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER);
  if (f->folder) return Fail(ERROR_INVALID_FUNCTION);
  if (!(f->access & kRead)) return Fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  auto* p = static_cast<BYTE*>(buffer);
  while (total < size) {
    const ssize_t n = ::read(f->fd, p + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return Fail(ERROR_READ_FAULT);
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  *done = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  FileObject* f = FileOf(file);
  if (!f) return FALSE;
  if (overlapped || !done || (!buffer && size)) return Fail(ERROR_INVALID_PARAMETER);
  if (f->folder || !(f->access & kWrite)) return Fail(ERROR_ACCESS_DENIED);
  DWORD toWrite = size;
  plat::files::WriteFault fault;
  // A fault with negative shortBytes fails the whole write with its error and writes nothing.
  // Otherwise the write is cut: size 100 with shortBytes 40 writes 40 bytes, sets *done to 40, and
  // returns TRUE.
  if (TakeFault(f->windowsPath, fault)) {
    if (fault.shortBytes < 0) return Fail(fault.error);
    toWrite = std::min<DWORD>(size, static_cast<DWORD>(fault.shortBytes));
  }
  std::size_t written = 0;
  const bool ok = WriteAll(f->fd, static_cast<const BYTE*>(buffer), toWrite, written);
  *done = static_cast<DWORD>(written);
  if (!ok) return Fail(plat::host::ErrnoToError(errno));
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  FileObject* f = FileOf(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With high given, high and distance form one signed 64-bit move: *high -1 and distance
  // 0xFFFFFFF0 give -16. Without it, distance alone is sign-extended.
  std::int64_t move = high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                                                       static_cast<std::uint32_t>(distance))
                           : distance;
  std::int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = ::lseek(f->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st {};
    base = ::fstat(f->fd, &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t target = base + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd, target, SEEK_SET) < 0) {
    SetLastError(plat::host::ErrnoToError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // high receives the upper 32 bits of the new position.
  if (high) *high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  // A position whose low part equals INVALID_SET_FILE_POINTER is told apart from a failure by
  // ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  FileObject* f = FileOf(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(plat::host::ErrnoToError(errno));
    return INVALID_FILE_SIZE;
  }
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  // As with SetFilePointer, ERROR_SUCCESS tells a size whose low part is INVALID_FILE_SIZE from a
  // failure.
  if (high) *high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

// Truncates the file, or extends it, to the current position.
BOOL SetEndOfFile(HANDLE file) {
  FileObject* f = FileOf(file);
  if (!f) return FALSE;
  if (f->folder || !(f->access & kWrite)) return Fail(ERROR_ACCESS_DENIED);
  const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(f->fd, at) != 0) return Fail(plat::host::ErrnoToError(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileObject* f = FileOf(file);
  if (!f) return FALSE;
  if (f->folder || !(f->access & kWrite)) return Fail(ERROR_ACCESS_DENIED);
  if (::fdatasync(f->fd) != 0) return Fail(plat::host::ErrnoToError(errno));
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  FileObject* f = FileOf(file);
  if (!f) return FALSE;
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return Fail(plat::host::ErrnoToError(errno));
  BY_HANDLE_FILE_INFORMATION d{};
  // An empty host path with the descriptor makes the attributes come through fgetxattr on the open
  // file.
  FillFileInfo(d, st, Attributes(std::string(), st, f->fd));
  // The host's device and inode name the file; the device folded to 32 bits.
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  // The two halves are XORed: a device above 32 bits keeps some of its high bits in the serial
  // number.
  d.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  d.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  d.nFileIndexLow = static_cast<DWORD>(index);
  d.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  *info = d;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  std::string host;
  if (!Resolve(path, host)) return FALSE;
  if (::mkdir(host.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(plat::host::ErrnoToError(errno));
  }
  return TRUE;
}

// The template must exist before the new folder is made. Its attributes are copied, and
// StoreAttributes keeps only the four kept ones.
BOOL CreateDirectoryExW(LPCWSTR templateFolder, LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  std::string templ;
  if (!Resolve(templateFolder, templ)) return FALSE;
  struct stat st {};
  if (::stat(templ.c_str(), &st) != 0) return Fail(MissingError(templ));
  const DWORD attrs = Attributes(templ, st);
  if (!CreateDirectoryW(path, security)) return FALSE;
  StoreAttributes(plat::machine::HostPath(plat::view(path)), attrs);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string host;
  if (!Resolve(path, host)) return FALSE;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return Fail(MissingError(host));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // A folder that is not empty fails here with rmdir's errno mapped.
  if (::rmdir(host.c_str()) != 0) return Fail(plat::host::ErrnoToError(errno));
  ForgetAttributes(st);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host;
  if (!Resolve(path, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingError(host) : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : plat::host::ErrnoToError(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return Attributes(host, st);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::string host;
  if (!Resolve(path, host)) return FALSE;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(host) : plat::host::ErrnoToError(errno));
  // Attributes outside the kept four are dropped, so FILE_ATTRIBUTE_NORMAL stores 0.
  StoreAttributes(host, attributes & kKeptAttributes);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string host;
  if (!Resolve(path, host)) return FALSE;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(host) : plat::host::ErrnoToError(errno));
  // Folders and read-only files are refused before any lock is taken.
  if (S_ISDIR(st.st_mode) || (Attributes(host, st) & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
  // Deleting is an open for delete access that shares everything.
  std::string lockPath = LockPathFor(st);
  const int lockFd = OpenLockedLockFile(lockPath);
  if (lockFd < 0) return Fail(ERROR_ACCESS_DENIED);
  // Only opens that did not share delete block the deletion. Opens that did share it keep their
  // descriptors on the unlinked file.
  const bool denied = OthersHold(lockFd, kDenyByte + 2);
  bool ok = false;
  DWORD error = ERROR_SHARING_VIOLATION;
  if (!denied) {
    ok = ::unlink(host.c_str()) == 0;
    if (!ok) error = plat::host::ErrnoToError(errno);
    else ForgetAttributes(st);
  }
  // Byte 0 is still held, so the lock-file check stays serialised with openers.
  DropLockFileIfUnused(lockFd, lockPath);
  ReleaseMutex(lockFd);
  ::close(lockFd);
  if (!ok) return Fail(error);
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string_view whole(pattern);
  // The pattern splits at its last slash or backslash into folder and mask; a pattern without one
  // is ERROR_PATH_NOT_FOUND.
  const auto cut = whole.find_last_of(u"\\/");
  if (cut == std::u16string_view::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string folder(whole.substr(0, cut + 1));
  const std::u16string_view mask = whole.substr(cut + 1);
  std::string host;
  if (!plat::machine::HostPath(folder, host)) return INVALID_HANDLE_VALUE;
  DIR* dir = ::opendir(host.c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A folder of at most three characters, such as "C:\", is treated as a drive root, where "." and
  // ".." are left out.
  const bool driveRoot = folder.size() <= 3;
  auto* find = new FindObject;
  std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (driveRoot && (name == "." || name == "..")) continue;
    const std::u16string wide = plat::u16(name);
    // An empty mask matches every name.
    if (!WildcardMatch(wide, mask.empty() ? u"*" : mask)) continue;
    struct stat st {};
    const std::string full = host + "/" + name;
    // Entries that stat cannot reach, such as a link to nothing, are left out.
    if (::stat(full.c_str(), &st) != 0) continue;
    found.emplace_back(wide, FindEntry(wide, full, st));
  }
  ::closedir(dir);
  // Entries are returned in lstrcmpiW order, not the host's directory order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return lstrcmpiW(a.first.c_str(), b.first.c_str()) < 0;
  });
  for (auto& [name, entry] : found) find->entries.push_back(entry);
  // With no match, the snapshot is freed and the call fails with ERROR_FILE_NOT_FOUND.
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  return plat::RegisterHandle(plat::HandleKind::Find, find, CloseFindObject);
}

// Walks the snapshot only, so files added or removed after FindFirstFileW do not show.
BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto* find = static_cast<FindObject*>(plat::HandleObject(handle, plat::HandleKind::Find));
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // Refuses a handle of any other kind, so a file handle cannot be closed through FindClose.
  if (!plat::HandleObject(handle, plat::HandleKind::Find)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(handle);
}
}

namespace plat::files {
void InjectWriteFault(const WriteFault& fault) {
  // A fault with count 0 is ignored; others join the end of the queue.
  if (fault.count == 0) return;
  std::lock_guard g(g_faultLock);
  g_faults.push_back(fault);
}

void ClearWriteFaults() {
  std::lock_guard g(g_faultLock);
  g_faults.clear();
}

// The number of writes still to be faulted, summed over every queued fault.
DWORD PendingWriteFaults() {
  std::lock_guard g(g_faultLock);
  DWORD n = 0;
  for (const auto& f : g_faults) n += f.count;
  return n;
}

// Returns the path as given to CreateFileW. A handle that is not a file gives an empty string.
std::u16string HandlePath(HANDLE file) {
  auto* f = static_cast<FileObject*>(plat::HandleObject(file, plat::HandleKind::File));
  return f ? f->windowsPath : std::u16string();
}
}  // namespace plat::files
