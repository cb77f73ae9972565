// Every tool's output files, written into what the user named: a new or
// regular file is written to a temporary made exclusively beside it and
// renamed over it only when every byte is written, so a failure leaves the
// old file or nothing; a device or a FIFO is written in place; the tool's own
// stream (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written in place on
// that descriptor, appending where it was opened to append; a symlink is
// followed (its target takes the output, the link stays); a directory is
// refused. Errors carry the system's reason.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The errno of the failure Error() says; 0 when it had none.
  int ErrorNumber() const { return error_; }

  // Commits the outputs as one: each is written whole first, then all are
  // put in place, and when one cannot be, those put before it get their old
  // files back (a new one goes), so the targets hold all or none of the
  // outputs; only those written in place keep what they took. "" or the
  // failing output's Error().
  friend std::string CommitTogether(std::vector<OutputFile>& outputs);

 private:
  bool Fail(int error);
  // Takes fd as the output's stream; closes it on failure.
  bool Adopt(int fd);
  void Discard();
  // Flushes, syncs and closes the output; the temporary stays held.
  bool Finish();
  // Renames the temporary into place; called under the leftovers' lock.
  bool PlaceLocked();
  // Removes the temporary and lets go of it; called under that lock.
  void ForgetTempLocked();

  std::filesystem::path target_;  // as the user named it
  std::filesystem::path final_;   // the file it names, links followed
  std::filesystem::path temp_;    // empty when written in place
  std::FILE* stream_ = nullptr;
  bool replacing_ = false;  // an existing file is replaced: synced first
  int registration_ = 0;
  std::string reason_;
  int error_ = 0;
};

std::string CommitTogether(std::vector<OutputFile>& outputs);

// Writes what write(stream) writes to target as one output. "" or
// "cannot write TARGET: reason"; write returning false is a failure too.
// *error, when given, takes the failure's errno (0 when none).
template <typename Write>
std::string WriteOutput(const std::filesystem::path& target, Write&& write, int* error = nullptr) {
  OutputFile out;
  std::string why;
  errno = 0;
  if (!out.Open(target))
    why = out.Error();
  else if (errno = 0; !write(out.Stream()))
    why = out.Abandon(errno);
  else if (!out.Commit())
    why = out.Error();
  if (error) *error = why.empty() ? 0 : out.ErrorNumber();
  return why;
}

inline std::string WriteOutputBytes(const std::filesystem::path& target, std::string_view bytes) {
  return WriteOutput(target, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

// From here on, SIGINT, SIGTERM or SIGHUP removes what is held for removal
// (the temporaries of open outputs, the folders held by RemoveOnInterrupt)
// and then ends the program by that signal. Called once, early in main.
void CleanUpOnInterrupt();

// A tool's main around main(): interrupts cleaned up as above, an
// allocation that fails said as "TOOL: out of memory" and answered with
// failedExit, never an abort, a write past the file-size limit a failed
// write ("File too large") instead of the end of the program, and standard
// output flushed and checked at the end: a write to it that failed is said
// as "TOOL: cannot write standard output: reason" and fails the tool
// (failedExit, unless main failed already).
int RunToolMain(const char* tool, int failedExit, const std::function<int()>& main);

// "" while every write to standard output went through, else "cannot write
// standard output: reason". A tool that writes much there asks after its
// writes, to stop at the first failure; RunToolMain asks at the end.
std::string StandardOutputError();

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
