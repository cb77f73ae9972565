#include "common/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "common/file_paths.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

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
// and inode) and the rest of the path below it, so that a folder a run will
// make is told apart from others as well.
struct Place {
  FileKey there;
  std::string rest;  // "" for what is there itself
  bool operator==(const Place&) const = default;
};

// The place of a path as WhereItLeads gives it (absolute, no link left in
// what is there).
std::optional<Place> PlaceAt(fs::path leads) {
  std::string rest;
  for (;;) {
    struct stat st {};
    if (::stat(leads.c_str(), &st) == 0) return Place{{st.st_dev, st.st_ino}, rest};
    if (errno != ENOENT || leads == leads.parent_path()) return std::nullopt;
    rest = rest.empty() ? leads.filename().string() : (leads.filename() / rest).string();
    leads = leads.parent_path();
  }
}

// A name in a folder: where a write puts its file, or the name a file read
// is reached by.
struct Entry {
  Place folder;
  std::string name;
  bool operator==(const Entry&) const = default;
};

// A file of the run, as the checks compare it.
struct RunFile {
  std::string what;               // how a message names it: "the input IN"
  std::optional<fs::path> leads;  // where its path leads
  std::optional<FileKey> file;    // the regular file there
  std::optional<Entry> entry;
  bool Is(const RunFile& other) const {
    return (file && file == other.file) || (entry && entry == other.entry);
  }
};

RunFile FileOf(const fs::path& path, std::string what) {
  RunFile f{std::move(what), WhereItLeads(path), ExistingFileKey(path), std::nullopt};
  if (f.leads && f.leads->has_filename())
    if (auto folder = PlaceAt(f.leads->parent_path())) f.entry = Entry{*folder, f.leads->filename().string()};
  return f;
}

// A named output as the checks see it; nothing for what is written in place
// (a device, a FIFO) or refused (a folder).
std::optional<RunFile> OutputOf(const fs::path& output) {
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
  return FileOf(output, "also the output " + output.string());
}

// The regular file the program's descriptor fd writes into, where the
// system's name of the descriptor leads; nothing for a device, a FIFO, a
// socket or a descriptor that is not open.
std::optional<RunFile> StreamFileOf(int fd) {
  RunFile f = FileOf("/proc/self/fd/" + std::to_string(fd), {});
  if (!f.file) return std::nullopt;
  return f;
}

// The files mapped into the program: the program itself, its libraries and
// those it loaded since.
std::vector<fs::path> LoadedFiles() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // "ADDRESS PERMS OFFSET DEVICE INODE PATH": the path is all that holds a slash.
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && !line.ends_with(" (deleted)")) files.insert(line.substr(slash));
  }
  return {files.begin(), files.end()};
}

// The file of `folder`'s outputs that `file` would be, as FOLDER/NAME;
// nothing when it is none of them. leads and place are the folder's.
std::optional<fs::path> AmongFolderOutputs(const RunFile& file, const FolderOutputs& folder,
                                           const std::optional<fs::path>& leads, const std::optional<Place>& place) {
  if (file.entry && place && file.entry->folder == *place && folder.names(file.entry->name))
    return folder.folder / file.entry->name;
  // Another name of the file (a hard link) among them.
  std::error_code ec;
  for (fs::directory_iterator it(leads ? *leads : folder.folder, ec), end; file.file && !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (folder.names(name) && ExistingFileKey(it->path()) == file.file) return folder.folder / name;
  }
  return std::nullopt;
}

// The kept folder a place lies in (or is); nothing when none.
const KeptFolder* InsideKept(const std::optional<fs::path>& leads, const std::vector<KeptFolder>& kept,
                             const std::vector<std::optional<fs::path>>& keptLeads) {
  for (std::size_t k = 0; leads && k < kept.size(); ++k) {
    if (!keptLeads[k]) continue;
    const fs::path& folder = *keptLeads[k];
    if (std::mismatch(folder.begin(), folder.end(), leads->begin(), leads->end()).first == folder.end())
      return &kept[k];
  }
  return nullptr;
}

// Set once an output is the file standard output goes to.
bool reportToStandardError = false;

// Why a stream of the program (what names it: "/dev/fd/3", "standard
// output") cannot be written: it is one of the files read or lies in a kept
// folder. "" when it can.
std::string StreamRefused(int fd, const std::string& named, const std::vector<RunFile>& read,
                          const std::vector<KeptFolder>& kept, const std::vector<std::optional<fs::path>>& keptLeads) {
  const auto stream = StreamFileOf(fd);
  if (!stream) return {};
  if (const KeptFolder* k = InsideKept(stream->leads, kept, keptLeads))
    return "cannot write " + named + ": it is inside " + k->what;
  for (const RunFile& in : read)
    if (stream->file == in.file) return "cannot write " + named + ": it is " + in.what;
  return {};
}

}  // namespace

std::string CheckRunFiles(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs,
                          const std::vector<FolderOutputs>& folders, const std::vector<KeptFolder>& kept) {
  struct stat standardOutput {};
  const bool hasStandardOutput = ::fstat(STDOUT_FILENO, &standardOutput) == 0;
  std::vector<RunFile> read;
  for (const fs::path& in : inputs)
    if (!in.empty()) read.push_back(FileOf(in, "the input " + in.string()));
  for (const fs::path& loaded : LoadedFiles()) read.push_back(FileOf(loaded, loaded.string() + ", which the tool has loaded"));
  std::vector<std::optional<fs::path>> keptLeads;
  for (const KeptFolder& k : kept) keptLeads.push_back(WhereItLeads(k.folder));
  std::vector<std::optional<fs::path>> folderLeads;
  std::vector<std::optional<Place>> places;
  for (const FolderOutputs& folder : folders) {
    folderLeads.push_back(WhereItLeads(folder.folder));
    if (const KeptFolder* k = InsideKept(folderLeads.back(), kept, keptLeads))
      return "cannot write into " + folder.folder.string() + ": it is inside " + k->what;
    places.push_back(folderLeads.back() ? PlaceAt(*folderLeads.back()) : std::nullopt);
    for (const RunFile& in : read)
      if (const auto out = AmongFolderOutputs(in, folder, folderLeads.back(), places.back()))
        return "cannot write " + out->string() + ": it is " + in.what;
  }
  std::vector<RunFile> written;
  for (const fs::path& out : outputs) {
    if (out.empty()) continue;
    struct stat st {};
    if (hasStandardOutput && ::stat(out.c_str(), &st) == 0 && st.st_dev == standardOutput.st_dev &&
        st.st_ino == standardOutput.st_ino)
      reportToStandardError = true;
    if (const auto fd = OwnDescriptor(out)) {
      if (std::string why = StreamRefused(*fd, out.string(), read, kept, keptLeads); !why.empty()) return why;
      continue;
    }
    const auto file = OutputOf(out);
    if (!file) continue;
    if (const KeptFolder* k = InsideKept(file->leads, kept, keptLeads))
      return "cannot write " + out.string() + ": it is inside " + k->what;
    for (const RunFile& in : read)
      if (file->Is(in)) return "cannot write " + out.string() + ": it is " + in.what;
    for (const RunFile& other : written)
      if (file->Is(other)) return "cannot write " + out.string() + ": it is " + other.what;
    for (std::size_t k = 0; k < folders.size(); ++k)
      if (AmongFolderOutputs(*file, folders[k], folderLeads[k], places[k]))
        return "cannot write " + out.string() + ": it is also " + folders[k].what;
    written.push_back(*file);
  }
  // The report, or an output that took standard output, goes into whatever
  // file standard output was opened on.
  return StreamRefused(STDOUT_FILENO, "standard output", read, kept, keptLeads);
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

}  // namespace

// A tool that failed leaves none of them behind that it did not fill.
void RemoveEmptyMadeFolders() {
  for (auto it = MadeFolders().rbegin(); it != MadeFolders().rend(); ++it) ::rmdir(it->c_str());
  MadeFolders().clear();
}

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

}  // namespace tools
