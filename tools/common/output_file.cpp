#include "common/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <map>
#include <new>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "common/file_paths.h"
#include "common/run_files.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// What goes if the program is interrupted. The interrupt removes under the
// lock and never lets go of it, so a temporary renamed into place under the
// lock is either whole in place or removed.
struct Leftovers {
  std::mutex mutex;
  std::map<int, fs::path> paths;
  int last = 0;
};

Leftovers& Held() {
  static Leftovers* leftovers = new Leftovers;  // outlives every static that holds a path
  return *leftovers;
}

int Hold(const fs::path& path) {
  Leftovers& l = Held();
  std::lock_guard lock(l.mutex);
  l.paths.emplace(++l.last, path);
  return l.last;
}

void LetGo(int registration) {
  Leftovers& l = Held();
  std::lock_guard lock(l.mutex);
  l.paths.erase(registration);
}

int interruptPipe[2] = {-1, -1};

void OnInterrupt(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (::write(interruptPipe[1], &byte, 1) < 0) {
    // Nothing to do from a handler: the watcher never hears of it.
  }
  errno = saved;
}

// A folder is renamed away first, so that nothing the program goes on
// making under its name lands in what is being removed.
void RemoveLeftover(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) {
    fs::remove(path, ec);
    return;
  }
  fs::path gone = path;
  gone += ".removing-" + std::to_string(::getpid());
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, gone.c_str(), RENAME_NOREPLACE) != 0) gone = path;
  fs::remove_all(gone, ec);
}

void WatchInterrupts() {
  unsigned char sig = 0;
  while (::read(interruptPipe[0], &sig, 1) < 0 && errno == EINTR) {
  }
  Leftovers& l = Held();
  l.mutex.lock();  // held to the end: no temporary is renamed into place after this
  for (const auto& [registration, path] : l.paths) RemoveLeftover(path);
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  ::_exit(128 + sig);
}

// The temporary beside path: "<name>.<random>.part".
fs::path TempName(const fs::path& path, std::mt19937_64& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = path.filename().string() + ".";
  for (int k = 0; k < 8; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
  name += ".part";
  return path.parent_path() / name;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(int error) {
  error_ = error;
  reason_ = error != 0 ? std::strerror(error) : "the output could not be made";
  Discard();
  return false;
}

void OutputFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (registration_) LetGo(registration_);
  registration_ = 0;
}

std::string OutputFile::Abandon(int error) {
  Fail(error);
  return Error();
}

bool OutputFile::Open(const fs::path& target) {
  Discard();
  target_ = target;
  replacing_ = false;
  final_ = target;
  if (const auto own = OwnDescriptor(target)) {
    // The program's own stream, whatever is behind it (a file opened to
    // append keeps its bytes): its descriptor is written, never replaced.
    const int flags = ::fcntl(*own, F_GETFL);
    if (flags < 0) return Fail(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF);
    std::signal(SIGPIPE, SIG_IGN);
    // What the program printed before comes first.
    std::fflush(stdout);
    const int fd = ::fcntl(*own, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Fail(errno);
    return Adopt(fd);
  }
  struct stat st {};
  mode_t mode = 0666;  // a new file: as the umask leaves it
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO (through any link: /dev/stdout too) takes the
      // output as it comes; a reader that goes away is a write error, not
      // the end of the program.
      std::signal(SIGPIPE, SIG_IGN);
      const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Fail(errno);
      return Adopt(fd);
    }
    replacing_ = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Fail(errno);
  }
  // The file is replaced where its links lead, so that they stay links.
  if (!FollowLinks(target, final_)) return Fail(errno);
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    int error = 0;
    {
      // Named, made and held under the lock (the name's generator is shared),
      // so an interrupt finds it held or not there.
      Leftovers& l = Held();
      std::lock_guard lock(l.mutex);
      const fs::path temp = TempName(final_, random);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing_ ? 0600 : mode);
      if (fd >= 0) {
        l.paths.emplace(++l.last, temp);
        registration_ = l.last;
        temp_ = temp;
        break;
      }
      error = errno;
    }
    if (error != EEXIST) return Fail(error);
  }
  if (fd < 0) return Fail(EEXIST);
  // The replacement keeps the replaced file's permissions.
  if (replacing_ && ::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  return Adopt(fd);
}

bool OutputFile::Adopt(int fd) {
  stream_ = ::fdopen(fd, "wb");
  if (stream_) return true;
  const int error = errno;
  ::close(fd);
  return Fail(error);
}

bool OutputFile::Write(std::string_view bytes) {
  if (!stream_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size()) return true;
  return Fail(errno);
}

bool OutputFile::Finish() {
  if (!stream_) return false;
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) return Fail(errno);
  // A replaced file's bytes are on the drive before its name moves to them.
  if (replacing_ && ::fsync(::fileno(stream_)) != 0) return Fail(errno);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) return Fail(errno);
  return true;
}

void OutputFile::ForgetTempLocked() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  Held().paths.erase(registration_);
  registration_ = 0;
}

bool OutputFile::PlaceLocked() {
  if (temp_.empty()) return true;
  if (::rename(temp_.c_str(), final_.c_str()) == 0) {
    temp_.clear();
    ForgetTempLocked();
    return true;
  }
  const int error = errno;
  ForgetTempLocked();
  return Fail(error);
}

bool OutputFile::Commit() {
  if (!Finish()) return false;
  std::lock_guard lock(Held().mutex);
  return PlaceLocked();
}

std::string CommitTogether(std::vector<OutputFile>& outputs) {
  for (OutputFile& out : outputs)
    if (!out.Finish()) return out.Error();
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  // Under the lock throughout: an interrupt finds all in place or none.
  std::lock_guard lock(Held().mutex);
  struct Placed {
    fs::path target;  // empty: written in place
    fs::path old;     // a link to the replaced file; empty: the target was new
  };
  std::vector<Placed> placed;
  std::string why;
  for (OutputFile& out : outputs) {
    Placed p;
    if (!out.temp_.empty()) {
      p.target = out.final_;
      // The replaced file stays reachable under a name of its own until all
      // are placed; one output alone has nothing to undo.
      const bool keepOld = out.replacing_ && outputs.size() > 1;
      for (int attempt = 0; keepOld && p.old.empty() && attempt < 100; ++attempt) {
        const fs::path old = TempName(out.final_, random);
        if (::link(out.final_.c_str(), old.c_str()) == 0) p.old = old;
        else if (errno != EEXIST) break;
      }
      if (keepOld && p.old.empty()) {
        const int error = errno;
        out.ForgetTempLocked();
        out.Fail(error);
        why = out.Error();
        break;
      }
    }
    if (!out.PlaceLocked()) {
      if (!p.old.empty()) ::unlink(p.old.c_str());
      why = out.Error();
      break;
    }
    placed.push_back(p);
  }
  // Undone last first, so that two outputs of one file end with its old bytes.
  for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
    bool oldKept = false;
    if (!why.empty() && !p->target.empty()) {
      if (p->old.empty()) ::unlink(p->target.c_str());
      // An old file that cannot go back stays under its own name, not lost.
      else oldKept = ::rename(p->old.c_str(), p->target.c_str()) != 0;
    }
    if (!p->old.empty() && !oldKept) ::unlink(p->old.c_str());
  }
  return why;
}

void CleanUpOnInterrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(interruptPipe, O_CLOEXEC) != 0) return;
    try {
      std::thread(WatchInterrupts).detach();
    } catch (const std::system_error&) {
      return;  // no thread to be had: an interrupt ends the program as it always did
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  });
}

RemoveOnInterrupt::RemoveOnInterrupt(const fs::path& path) : registration_(path.empty() ? 0 : Hold(path)) {}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (registration_) LetGo(registration_);
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  LetGo(registration_);
}

std::string TempFolder::Make(std::string_view prefix) {
  std::error_code ec;
  const fs::path in = fs::temp_directory_path(ec);
  if (ec) return "cannot make a temporary folder: " + ec.message();
  std::string pattern = (in / prefix).string() + "-XXXXXX";
  // Made and held under the lock, so an interrupt finds it held or not there.
  Leftovers& l = Held();
  std::lock_guard lock(l.mutex);
  if (::mkdtemp(pattern.data()) == nullptr)
    return "cannot make a temporary folder in " + in.string() + ": " + std::strerror(errno);
  path_ = pattern;
  l.paths.emplace(++l.last, path_);
  registration_ = l.last;
  return {};
}

bool TempFolder::Keep() {
  if (path_.empty()) return false;
  LetGo(registration_);
  path_.clear();
  return true;
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

bool AsksForHelp(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  return first == "--help" || first == "-h";
}

namespace {
int standardOutputError = 0;  // the first failure seen
}  // namespace

std::string StandardOutputError() {
  if (standardOutputError == 0 && std::ferror(stdout)) standardOutputError = errno != 0 ? errno : EIO;
  if (standardOutputError == 0) return {};
  return std::string("cannot write standard output: ") + std::strerror(standardOutputError);
}

int RunToolMain(const char* tool, int failedExit, const std::function<int()>& main) {
  // A write past the file-size limit then fails with EFBIG and is said, and
  // what the tool made is removed as after any failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  CleanUpOnInterrupt();
  int rc = failedExit;
  try {
    rc = main();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", tool);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 && standardOutputError == 0 && errno != 0) standardOutputError = errno;
  // A failure before this flush whose reason is gone reads as an I/O error.
  errno = 0;
  const std::string failed = StandardOutputError();
  if (!failed.empty()) {
    std::fprintf(stderr, "%s: %s\n", tool, failed.c_str());
    if (rc == 0) rc = failedExit;
  }
  if (rc != 0) RemoveEmptyMadeFolders();
  return rc;
}

}  // namespace tools
