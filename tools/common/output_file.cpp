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

// The file a path names, through every symlink (a dangling link's target
// too). False with errno.
bool FollowLinks(fs::path path, fs::path& final) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno != ENOENT) return false;
    if (!S_ISLNK(st.st_mode)) {
      final = path;
      return true;
    }
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  errno = ELOOP;
  return false;
}

// The descriptor a name of the program's own streams stands for:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N (also
// /proc/thread-self and /proc/PID with the program's id).
std::optional<int> DescriptorNamed(const fs::path& path) {
  std::error_code ec;
  const std::string name = fs::absolute(path, ec).lexically_normal().string();
  static constexpr std::pair<const char*, int> kStreams[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [stream, fd] : kStreams)
    if (name == stream) return fd;
  std::string_view rest = name;
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  bool prefixed = false;
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                   std::string_view("/proc/thread-self/fd/"), std::string_view(self)}) {
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    prefixed = true;
    break;
  }
  int fd = -1;
  const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), fd);
  if (!prefixed || rest.empty() || parsed != std::errc() || end != rest.data() + rest.size() || fd < 0) return std::nullopt;
  return fd;
}

// The program's own descriptor that path names, through any symlinks
// before that name (a link to /dev/stdout too).
std::optional<int> OwnDescriptor(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (const auto fd = DescriptorNamed(path)) return fd;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return std::nullopt;
}

// A file as the checks of a run's files compare it: by its device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> ExistingFileKey(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

// Where a path leads: the deepest of its folders that is there (by device
// and inode, through links) and the rest of the path below it, so that a
// folder a run will make is told apart from others as well.
struct Place {
  FileKey there;
  std::string rest;  // "" for what is there itself
  bool operator==(const Place&) const = default;
};

std::optional<Place> PlaceOf(fs::path path) {
  fs::path rest;
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat st {};
    if (::stat(path.empty() ? "." : path.c_str(), &st) == 0) return Place{{st.st_dev, st.st_ino}, rest.string()};
    if (errno != ENOENT || path.empty()) return std::nullopt;
    // "DIR/" and "DIR/." name DIR.
    if (const fs::path name = path.filename(); !name.empty() && name != ".") rest = rest.empty() ? name : name / rest;
    path = path.parent_path();
  }
  return std::nullopt;
}

// A name in a folder, the links of its last part followed: where a write
// puts its file, or the name a file read is reached by.
struct Entry {
  Place folder;
  std::string name;
  bool operator==(const Entry&) const = default;
};

std::optional<Entry> EntryOf(const fs::path& path) {
  fs::path final;
  if (!FollowLinks(path, final) || final.filename().empty()) return std::nullopt;
  auto folder = PlaceOf(final.parent_path());
  if (!folder) return std::nullopt;
  return Entry{*folder, final.filename().string()};
}

// A file of the run, as the checks compare it.
struct RunFile {
  const fs::path* named;
  std::optional<FileKey> file;  // the regular file there
  std::optional<Entry> entry;
  bool Is(const RunFile& other) const {
    return (file && file == other.file) || (entry && entry == other.entry);
  }
};

// An output as the checks see it; nothing for what is written in place (a
// device, a FIFO, the program's own stream) or refused (a folder).
std::optional<RunFile> OutputOf(const fs::path& output) {
  if (OwnDescriptor(output)) return std::nullopt;
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
  return RunFile{&output, ExistingFileKey(output), EntryOf(output)};
}

// The file of `folder`'s outputs that `file` would be, as FOLDER/NAME;
// nothing when it is none of them.
std::optional<fs::path> AmongFolderOutputs(const RunFile& file, const FolderOutputs& folder,
                                           const std::optional<Place>& place) {
  if (file.entry && place && file.entry->folder == *place && folder.names(file.entry->name))
    return folder.folder / file.entry->name;
  // Another name of the file (a hard link) among them.
  std::error_code ec;
  for (fs::directory_iterator it(folder.folder, ec), end; file.file && !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (folder.names(name) && ExistingFileKey(it->path()) == file.file) return folder.folder / name;
  }
  return std::nullopt;
}

// Set once an output is the file standard output goes to.
bool reportToStandardError = false;

}  // namespace

std::string CheckRunFiles(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs,
                          const std::vector<FolderOutputs>& folders) {
  struct stat standardOutput {};
  const bool hasStandardOutput = ::fstat(STDOUT_FILENO, &standardOutput) == 0;
  std::vector<RunFile> read, written;
  for (const fs::path& in : inputs)
    if (!in.empty()) read.push_back(RunFile{&in, ExistingFileKey(in), EntryOf(in)});
  std::vector<std::optional<Place>> places;
  for (const FolderOutputs& folder : folders) {
    places.push_back(PlaceOf(folder.folder));
    for (const RunFile& in : read)
      if (const auto out = AmongFolderOutputs(in, folder, places.back()))
        return "cannot write " + out->string() + ": it is the input " + in.named->string();
  }
  for (const fs::path& out : outputs) {
    if (out.empty()) continue;
    struct stat st {};
    if (hasStandardOutput && ::stat(out.c_str(), &st) == 0 && st.st_dev == standardOutput.st_dev &&
        st.st_ino == standardOutput.st_ino)
      reportToStandardError = true;
    const auto file = OutputOf(out);
    if (!file) continue;
    for (const RunFile& in : read)
      if (file->Is(in)) return "cannot write " + out.string() + ": it is the input " + in.named->string();
    for (const RunFile& other : written)
      if (file->Is(other)) return "cannot write " + out.string() + ": it is also the output " + other.named->string();
    for (std::size_t k = 0; k < folders.size(); ++k)
      if (AmongFolderOutputs(*file, folders[k], places[k]))
        return "cannot write " + out.string() + ": it is also " + folders[k].what;
    written.push_back(*file);
  }
  return {};
}

std::string NumberedName(std::string_view prefix, std::size_t n, int digits, std::string_view suffix) {
  std::string number = std::to_string(n);
  if (number.size() < static_cast<std::size_t>(digits)) number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
  return std::string(prefix) + number + std::string(suffix);
}

std::optional<std::size_t> NumberInName(std::string_view name, std::string_view prefix, int digits,
                                        std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::size_t n = 0;
  const auto [end, parsed] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (parsed != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (NumberedName(prefix, n, digits, suffix) != name) return std::nullopt;
  return n;
}

namespace {

// The folders MakeOutputFolder made, in the order made.
std::vector<fs::path>& MadeFolders() {
  static std::vector<fs::path> made;
  return made;
}

// A tool that failed leaves none of them behind that it did not fill.
void RemoveEmptyMadeFolders() {
  for (auto it = MadeFolders().rbegin(); it != MadeFolders().rend(); ++it) ::rmdir(it->c_str());
  MadeFolders().clear();
}

}  // namespace

int MakeOutputFolder(const fs::path& folder) {
  std::vector<fs::path> missing;  // from the folder up
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 || errno != ENOENT) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) MadeFolders().push_back(*it);
    else if (errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::FILE* ReportStream() { return reportToStandardError ? stderr : stdout; }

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
