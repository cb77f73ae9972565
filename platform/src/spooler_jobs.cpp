// Jobs: what WritePrinter writes, kept in spool files as a spooler keeps it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "host_errors.h"
#include "machine_state.h"
#include "plat/machine.h"
#include "spooler_internal.h"

using namespace plat::spool;

namespace {

// The machine's spool folder (WINDOWS\System32\spool\PRINTERS), made when missing; "" when
// the Windows folder is on no drive of the machine.
std::string SpoolFolder() {
  WCHAR windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::u16string folder(windows, n);
  folder += u"\\System32\\spool\\PRINTERS";
  const std::string host = plat::machine::HostPath(folder);
  if (host.empty()) return "";
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  return ec ? "" : host;
}

// The machine's job counter: every process of the root takes its job ids
// from it under the state lock, so that no two jobs share an id or a spool file.
constexpr const char* kJobsState = "jobs";
constexpr std::string_view kLastJobKey = "last-job\t";

// The machine's next job id; 0, with the last error set and the failure
// kept, when its counter cannot be read or kept.
DWORD TakeJobId() {
  DWORD id = 0;
  const bool kept = plat::state::Update(kJobsState, [&](std::string& text) {
    DWORD last = 0;
    if (!text.empty()) {
      // One line, "last-job\tN\n", as written below.
      if (!text.starts_with(kLastJobKey) || !text.ends_with('\n')) return false;
      const char* end = text.data() + text.size() - 1;
      const auto [at, ec] = std::from_chars(text.data() + kLastJobKey.size(), end, last);
      if (ec != std::errc() || at != end || at == text.data() + kLastJobKey.size()) return false;
    }
    id = last + 1 == 0 ? 1 : last + 1;  // 0 is no job
    text = std::string(kLastJobKey) + std::to_string(id) + "\n";
    return true;
  });
  return kept ? id : 0;
}

// The job's file stays open for its writes, which come a few KiB a call:
// a larger buffer makes one write of several calls.
constexpr std::size_t kSpoolBuffer = std::size_t(1) << 16;

void KeepOpen(Printer& p, std::FILE* f) {
  if (!p.spoolBuffer) p.spoolBuffer = std::make_unique<char[]>(kSpoolBuffer);
  std::setvbuf(f, p.spoolBuffer.get(), _IOFBF, kSpoolBuffer);
  p.spoolOut.reset(f);
}

// Whether the handle's writes go on in the spool file open for appending.
bool WritingItsFile(const OpenHandle& h) {
  const Printer& p = *h.printer;
  return p.spoolOut && !p.spool.empty() && p.spool.back().job == h.job;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Lock(int fd, int how) {
  while (::flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Creates the spool file at path, held: locked before another process can
// take it for a leftover. One that took it meanwhile removed it, and it is
// made again. ERROR_SUCCESS, or why it cannot be made.
DWORD CreateHeld(const std::string& path, SpoolFile& made) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return plat::host::ErrnoToError(errno);
    struct stat held {}, named {};
    if (!Lock(fd, LOCK_EX) || ::fstat(fd, &held) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return plat::host::ErrnoToError(error);
    }
    if (::stat(path.c_str(), &named) == 0 && SameFile(held, named)) {
      made.host = path;
      made.fd = fd;
      made.device = static_cast<std::uint64_t>(held.st_dev);
      made.inode = static_cast<std::uint64_t>(held.st_ino);
      return ERROR_SUCCESS;
    }
    ::close(fd);
  }
  return ERROR_SHARING_VIOLATION;
}

// A new spool file of the job in the machine's spool folder, leftovers of
// other jobs taken back first.
DWORD MakeSpoolFile(DWORD job, SpoolFile& made) {
  static std::atomic<unsigned> outsideJobs{0};
  const std::string folder = SpoolFolder();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  plat::spooler::RemoveLeftSpoolFiles();
  char name[64];
  if (job != 0) {
    std::snprintf(name, sizeof name, "/%05u.SPL", static_cast<unsigned>(job));
  } else {
    std::snprintf(name, sizeof name, "/NOJOB-%d-%u.SPL", static_cast<int>(::getpid()), ++outsideJobs);
  }
  // Created new: a job never writes into another's file.
  made.job = job;
  return CreateHeld(folder + name, made);
}

// Opens the printer's last spool file for appending where its writes ended,
// through the descriptor it holds (never another file put under its name).
DWORD OpenForAppending(Printer& p) {
  const SpoolFile& f = p.spool.back();
  const int fd = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return plat::host::ErrnoToError(errno);
  std::FILE* out = nullptr;
  if (::lseek(fd, static_cast<off_t>(f.bytes), SEEK_SET) >= 0) out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    const int error = errno;
    ::close(fd);
    return plat::host::ErrnoToError(error);
  }
  KeepOpen(p, out);
  return ERROR_SUCCESS;
}

// Appends to the spool file of the job (a new file when the job changes).
// ERROR_SUCCESS or why the bytes could not be kept.
DWORD AppendSpool(Printer& p, DWORD job, const BYTE* bytes, DWORD size) {
  if (p.spool.empty() || p.spool.back().job != job || !p.spoolOut) {
    CloseSpool(p);
    // A job that wrote before (another handle's job ran between) goes on in its own file.
    auto known = std::find_if(p.spool.begin(), p.spool.end(), [&](const SpoolFile& f) { return job != 0 && f.job == job; });
    if (known != p.spool.end()) std::rotate(known, known + 1, p.spool.end());
    if (p.spool.empty() || p.spool.back().job != job) {
      SpoolFile made;
      if (DWORD e = MakeSpoolFile(job, made)) return e;
      p.spool.push_back(std::move(made));
    }
    if (DWORD e = OpenForAppending(p)) return e;
  }
  if (size > 0 && std::fwrite(bytes, 1, size, p.spoolOut.get()) != size) {
    const DWORD error = plat::host::ErrnoToError(errno);
    CloseSpool(p);
    return error;
  }
  SpoolFile& f = p.spool.back();
  f.bytes += size;
  f.hash = SpoolHash(f.hash, bytes, size);
  p.outputBytes += size;
  return ERROR_SUCCESS;
}

}  // namespace

namespace plat::spool {

std::uint64_t SpoolHash(std::uint64_t hash, const BYTE* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

SpoolFile::~SpoolFile() {
  if (!host.empty()) ::unlink(host.c_str());
  if (fd >= 0) ::close(fd);
}

void SpoolFile::Swap(SpoolFile& other) noexcept {
  std::swap(job, other.job);
  host.swap(other.host);
  std::swap(fd, other.fd);
  std::swap(device, other.device);
  std::swap(inode, other.inode);
  std::swap(bytes, other.bytes);
  std::swap(hash, other.hash);
}

DWORD CloseSpool(Printer& p) {
  std::FILE* f = p.spoolOut.release();
  if (f == nullptr) return ERROR_SUCCESS;
  errno = 0;
  if (std::fclose(f) == 0) return ERROR_SUCCESS;
  return errno != 0 ? plat::host::ErrnoToError(errno) : ERROR_WRITE_FAULT;
}

void ResetJobIds() {
  plat::state::Update(kJobsState, [](std::string& text) {
    text.clear();
    return true;
  });
}

void DropSpool(Printer& p) {
  CloseSpool(p);
  p.spool.clear();  // each goes with its file
  p.outputBytes = 0;
}

}  // namespace plat::spool

extern "C" {

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  HandleCall call(printer, PRINTER_ACCESS_USE);
  if (call.Failed()) return 0;
  OpenHandle* h = &call.handle();
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!docInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (h->job) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  const DWORD job = TakeJobId();
  if (job == 0) return 0;
  h->job = call.spooler().lastJob = job;
  return h->job;
}

BOOL EndDocPrinter(HANDLE printer) {
  HandleCall call(printer, PRINTER_ACCESS_USE);
  if (call.Failed()) return FALSE;
  OpenHandle* h = &call.handle();
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  Printer& p = *h->printer;
  DWORD error = ERROR_SUCCESS;
  if (!p.spool.empty() && p.spool.back().job == h->job) error = CloseSpool(p);
  h->job = 0;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);  // the job's last bytes did not reach its file
    return FALSE;
  }
  return TRUE;
}

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  if (!written || (!data && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  // A job writing on in its open spool file changes nothing of the model, so
  // its writes skip taking up other processes' changes (a printer deleted
  // meanwhile keeps the job, as a spooler keeps a deleted printer's jobs);
  // the job's first write and writes outside it take them up.
  Spooler& s = Spl();
  SplLock lock(s, false);
  OpenHandle* h = nullptr;
  DWORD error = Use(s, printer, PRINTER_ACCESS_USE, h);
  if (error != ERROR_SUCCESS || !WritingItsFile(*h)) {
    lock.TakeUp();
    error = lock.error() != ERROR_SUCCESS ? lock.error() : Use(s, printer, PRINTER_ACCESS_USE, h);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  Printer& p = *h->printer;
  if (p.cancelled) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  DWORD take = size;
  if (p.hasFault) {
    const auto& f = p.fault;
    ++p.callsSinceFault;
    if (f.failOnCall && p.callsSinceFault == f.failOnCall) {
      SetLastError(f.error);
      return FALSE;
    }
    if (p.outputBytes >= f.failAfterBytes) {
      SetLastError(f.error);
      return FALSE;
    }
    take = static_cast<DWORD>(std::min<std::uint64_t>(take, f.failAfterBytes - p.outputBytes));
    if (f.maxPerCall) take = std::min(take, f.maxPerCall);
  }
  if (DWORD e = AppendSpool(p, h->job, static_cast<const BYTE*>(data), take)) {
    SetLastError(e);
    return FALSE;
  }
  *written = take;
  return TRUE;
}

}  // extern "C"

namespace plat::spooler {

std::vector<BYTE> Output(std::u16string_view printer) {
  NamedPrinterCall call(printer);
  Printer* p = call.printer();
  std::vector<BYTE> out;
  if (!p) return out;
  if (p->spoolOut) std::fflush(p->spoolOut.get());
  out.reserve(p->outputBytes);
  for (const SpoolFile& f : p->spool) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(f.host.c_str(), "rb"));
    if (!in) continue;
    BYTE chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

std::string JobSpoolFile(DWORD job) {
  auto& s = Spl();
  std::lock_guard lock(s.mutex);
  if (job == 0) return "";
  for (auto& [key, p] : s.printers) {
    for (const SpoolFile& f : p->spool) {
      if (f.job != job) continue;
      if (p->spoolOut && &f == &p->spool.back()) std::fflush(p->spoolOut.get());
      return f.host;
    }
  }
  return "";
}

JobStream::~JobStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool JobStream::Fail(Fault fault, int error) {
  if (fault_ == Fault::kNone) {
    fault_ = fault;
    error_ = error;
  }
  return false;
}

bool JobStream::Open(DWORD job) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  job_ = job;
  path_.clear();
  device_ = inode_ = bytes_ = hash_ = found_ = 0;
  fault_ = Fault::kNone;
  error_ = 0;
  {
    auto& s = Spl();
    std::lock_guard lock(s.mutex);
    for (auto& [key, p] : s.printers) {
      for (const SpoolFile& f : p->spool) {
        if (job == 0 || f.job != job) continue;
        // What waits in the open file's buffer is written through first;
        // a write that fails shows as a file cut short.
        if (p->spoolOut && &f == &p->spool.back()) std::fflush(p->spoolOut.get());
        fd_ = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return Fail(Fault::kUnreadable, errno);
        path_ = f.host;
        device_ = f.device;
        inode_ = f.inode;
        bytes_ = f.bytes;
        hash_ = f.hash;
        break;
      }
      if (fd_ >= 0) break;
    }
  }
  if (fd_ < 0) return Fail(Fault::kNoSpoolFile);
  Rewind();
  return StillItsFile();
}

std::ptrdiff_t JobStream::Read(BYTE* into, std::size_t size) {
  if (fd_ < 0 || fault_ != Fault::kNone) return -1;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_ - at_));
  ssize_t n = 0;
  while (size > 0 && (n = ::pread(fd_, into, size, static_cast<off_t>(at_))) < 0)
    if (errno != EINTR) {
      Fail(Fault::kUnreadable, errno);
      return -1;
    }
  if (size == 0) return 0;
  at_ += static_cast<std::uint64_t>(n);
  readHash_ = SpoolHash(readHash_, into, static_cast<std::size_t>(n));
  return n;
}

void JobStream::Rewind() {
  at_ = 0;
  readHash_ = kSpoolHashStart;
}

bool JobStream::StillItsFile() {
  struct stat named {}, held {};
  if (::stat(path_.c_str(), &named) != 0) return Fail(errno == ENOENT ? Fault::kGone : Fault::kUnreadable, errno);
  if (static_cast<std::uint64_t>(named.st_dev) != device_ || static_cast<std::uint64_t>(named.st_ino) != inode_)
    return Fail(Fault::kReplaced);
  if (::fstat(fd_, &held) != 0) return Fail(Fault::kUnreadable, errno);
  const auto length = static_cast<std::uint64_t>(held.st_size);
  if (length < bytes_) {
    found_ = length;
    return Fail(Fault::kCutShort);
  }
  if (length > bytes_) return Fail(Fault::kChanged);
  return fault_ == Fault::kNone;
}

bool JobStream::Whole() {
  if (fd_ < 0 || !StillItsFile()) return Fail(Fault::kNoSpoolFile);
  if (at_ != bytes_) {
    found_ = at_;
    return Fail(Fault::kCutShort);
  }
  if (readHash_ != hash_) return Fail(Fault::kChanged);
  return true;
}

void RemoveLeftSpoolFiles() {
  const std::string folder = SpoolFolder();
  if (folder.empty()) return;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (!path.ends_with(".SPL")) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // One a spooler holds is locked; the name checked again under the lock
    // is still the file, so nothing made meanwhile goes.
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

void ClearOutput(std::u16string_view printer) {
  NamedPrinterCall call(printer);
  if (Printer* p = call.printer()) DropSpool(*p);
}

void SetWriteFault(std::u16string_view printer, const WriteFault& fault) {
  NamedPrinterCall call(printer);
  if (Printer* p = call.printer()) {
    p->hasFault = true;
    p->fault = fault;
    p->callsSinceFault = 0;
  }
}

void ClearWriteFault(std::u16string_view printer) {
  NamedPrinterCall call(printer);
  if (Printer* p = call.printer()) p->hasFault = false;
}

void SetJobCancelled(std::u16string_view printer, bool cancelled) {
  NamedPrinterCall call(printer);
  if (Printer* p = call.printer()) p->cancelled = cancelled;
}

bool IsJobCancelled(HANDLE printer) {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return false;
  auto it = s.handles.find(printer);
  return it != s.handles.end() && it->second.printer->cancelled;
}

DWORD LastJobId() {
  auto& s = Spl();
  SplLock lock(s);
  if (lock.Failed()) return 0;
  return s.lastJob;
}

}  // namespace plat::spooler
