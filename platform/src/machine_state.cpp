#include "machine_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "plat/base.h"
#include "plat/machine.h"

namespace plat::state {
namespace {
namespace fs = std::filesystem;

// Every writer closes the file with it; a file without it was cut short.
constexpr std::string_view kClosingLine = "end\n";

// The process's holds: one lock file descriptor for the outermost.
struct Holds {
  std::recursive_mutex mutex;
  int depth = 0;
  int fd = -1;
};
Holds& TheHolds() {
  static Holds* holds = new Holds;  // lives as long as the process
  return *holds;
}

struct Kept {
  std::mutex mutex;
  std::string failure;
};
Kept& TheKept() {
  static Kept* kept = new Kept;
  return *kept;
}

bool Fail(DWORD error, const std::string& why) {
  KeepFailure(why);
  SetLastError(error);
  return false;
}

bool FailErrno(DWORD error, const std::string& what, const std::string& path, int e) {
  return Fail(error, what + " " + path + ": " + std::strerror(e));
}

// Reads the whole file at `path`; `exists` false when there is none.
bool ReadWhole(const std::string& path, std::string& text, bool& exists) {
  text.clear();
  exists = false;
  // A FIFO in the file's place is refused as no regular file, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    return FailErrno(ERROR_FILE_CORRUPT, "cannot read", path, errno);
  }
  exists = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return FailErrno(ERROR_FILE_CORRUPT, "cannot read", path, e);
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return FailErrno(ERROR_FILE_CORRUPT, "cannot read", path, e);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The text without its closing line; false when the file lacks it.
bool Whole(const std::string& path, std::string& text) {
  const bool closed = text == kClosingLine || (text.ends_with(kClosingLine) && text.size() > kClosingLine.size() &&
                                                text[text.size() - kClosingLine.size() - 1] == '\n');
  if (!closed) return Fail(ERROR_FILE_CORRUPT, "cannot read " + path + ": it is cut short or damaged");
  text.resize(text.size() - kClosingLine.size());
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `text` and the closing line in place of the file at `path`.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temp = path + ".new." + std::to_string(::getpid());
  ::unlink(temp.c_str());  // left by a process of this id that ended mid-write
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return FailErrno(ERROR_WRITE_FAULT, "cannot write", path, errno);
  bool ok = WriteAll(fd, text) && WriteAll(fd, kClosingLine);
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (ok) return true;
  ::unlink(temp.c_str());
  return FailErrno(ERROR_WRITE_FAULT, "cannot write", path, e ? e : EIO);
}
}  // namespace

Hold::Hold() : Hold(Folder()) {}

Hold::Hold(const std::string& folder) {
  Holds& h = TheHolds();
  h.mutex.lock();
  if (h.depth++ > 0) {
    held_ = h.fd >= 0;
    return;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = folder + "/.lock";
  h.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (h.fd < 0) {
    FailErrno(ERROR_LOCK_VIOLATION, "cannot lock the machine's state", path, errno);
    return;
  }
  while (::flock(h.fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    FailErrno(ERROR_LOCK_VIOLATION, "cannot lock the machine's state", path, errno);
    ::close(h.fd);
    h.fd = -1;
    return;
  }
  held_ = true;
}

Hold::~Hold() {
  Holds& h = TheHolds();
  if (--h.depth == 0 && h.fd >= 0) {
    ::close(h.fd);
    h.fd = -1;
  }
  h.mutex.unlock();
}

std::string Folder() { return plat::machine::Root() + "/.machine/state"; }

bool ReadIn(const std::string& folder, const std::string& name, std::string& text) {
  text.clear();
  // A root that never had a state has nothing to read, and gets no state folder for it.
  std::error_code ec;
  if (!fs::exists(folder, ec) && !ec) return true;
  Hold hold(folder);
  if (!hold.Held()) return false;
  const std::string path = folder + "/" + name;
  bool exists = false;
  if (!ReadWhole(path, text, exists)) return false;
  return !exists || Whole(path, text);
}

bool Read(const std::string& name, std::string& text) { return ReadIn(Folder(), name, text); }

bool Update(const std::string& name, const std::function<bool(std::string& text)>& change) {
  const std::string folder = Folder();
  Hold hold(folder);
  std::string before;
  if (!ReadIn(folder, name, before)) return false;
  std::string text = before;
  if (!change(text)) return Malformed(name, folder);
  if (text == before) return true;
  const std::string path = folder + "/" + name;
  // Nothing to keep reads as a file the root never had.
  if (text.empty()) {
    if (::unlink(path.c_str()) == 0) return true;
    const int e = errno;
    return FailErrno(ERROR_WRITE_FAULT, "cannot write", path, e);
  }
  return WriteWhole(path, text);
}

bool Malformed(const std::string& name, const std::string& folder) {
  return Fail(ERROR_FILE_CORRUPT, "cannot read " + folder + "/" + name + ": a line of it is malformed");
}

std::string TakeFailure() {
  Kept& k = TheKept();
  std::lock_guard lock(k.mutex);
  return std::exchange(k.failure, std::string());
}

void KeepFailure(const std::string& why) {
  Kept& k = TheKept();
  std::lock_guard lock(k.mutex);
  if (k.failure.empty()) k.failure = why;
}

}  // namespace plat::state
