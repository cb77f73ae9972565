// Every tool's output files, written into what the user named: a new or
// regular file is written to a temporary made exclusively beside it and
// renamed over it only when every byte is written, so a failure leaves the
// old file or nothing; a device or a FIFO is written in place; a symlink is
// followed (its target takes the output, the link stays); a directory is
// refused. Errors carry the system's reason.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tools {

class OutputFile {
 public:
  OutputFile() = default;
  // An output not committed: its temporary goes, the target stays as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens target for writing. False with Error() on failure (nothing made then).
  bool Open(const std::filesystem::path& target);
  // The buffered stream the output is written to; null before Open.
  std::FILE* Stream() const { return stream_; }
  bool Write(std::string_view bytes);
  // Flushes the output and, for a file, syncs it and renames it into place.
  // False with Error() on failure (the temporary removed then).
  bool Commit();
  // Gives up the output after a failed write (error: its errno, 0 when
  // none); the temporary goes. Error() then.
  std::string Abandon(int error);
  // "cannot write TARGET: reason".
  std::string Error() const { return "cannot write " + target_.string() + ": " + reason_; }

 private:
  bool Fail(int error);
  // Takes fd as the output's stream; closes it on failure.
  bool Adopt(int fd);
  void Discard();

  std::filesystem::path target_;  // as the user named it
  std::filesystem::path final_;   // the file it names, links followed
  std::filesystem::path temp_;    // empty when written in place
  std::FILE* stream_ = nullptr;
  bool replacing_ = false;  // an existing file is replaced: synced first
  int registration_ = 0;
  std::string reason_;
};

// Writes what write(stream) writes to target as one output. "" or
// "cannot write TARGET: reason"; write returning false is a failure too.
template <typename Write>
std::string WriteOutput(const std::filesystem::path& target, Write&& write) {
  OutputFile out;
  if (!out.Open(target)) return out.Error();
  errno = 0;
  if (!write(out.Stream())) return out.Abandon(errno);
  if (!out.Commit()) return out.Error();
  return {};
}

inline std::string WriteOutputBytes(const std::filesystem::path& target, std::string_view bytes) {
  return WriteOutput(target, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

// From here on, SIGINT, SIGTERM or SIGHUP removes what is held for removal
// (the temporaries of open outputs, the folders held by RemoveOnInterrupt)
// and then ends the program by that signal. Called once, early in main.
void CleanUpOnInterrupt();

// A tool's main around main(): interrupts cleaned up as above, and an
// allocation that fails said as "TOOL: out of memory" and answered with
// failedExit, never an abort.
int RunToolMain(const char* tool, int failedExit, const std::function<int()>& main);

// A file or folder (with everything in it) removed if the program is
// interrupted while this is held.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const std::filesystem::path& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  int registration_;
};

// A folder for one run of the program, made in the system's temporary folder
// under a new name ("PREFIX-XXXXXX", mkdtemp: never a folder that was there,
// and only the user's). It is removed with everything in it when this goes,
// unless kept, and if the program is interrupted from the moment it exists.
class TempFolder {
 public:
  TempFolder() = default;
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Makes the folder. "" or "cannot make a temporary folder in DIR: reason".
  std::string Make(std::string_view prefix);
  // Empty until made, and once kept.
  const std::filesystem::path& Path() const { return path_; }
  // Leaves the folder in place; true when there was one.
  bool Keep();

 private:
  std::filesystem::path path_;
  int registration_ = 0;
};

// True when the command line asks for the tool's usage: its first argument is
// --help or -h. The tool then prints its usage on standard output and exits 0.
bool AsksForHelp(int argc, char** argv);

// text with its control bytes shown as \xNN, for echoing a user's line.
std::string Printable(std::string_view text);

}  // namespace tools
