// Every tool's input files, read through one reader: a folder is refused, a
// read error is said with the system's reason, and nothing is read past what
// the caller bounds it to, so a device that never ends (/dev/zero) ends the
// read instead of the program. Errors read "cannot read FILE: reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tools {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading; "-" is standard input where the tool takes it
  // (stdinDash). False with Error() for a folder or what cannot be opened.
  bool Open(const std::filesystem::path& path, bool stdinDash = false);
  // Appends up to n bytes to into, fewer only at the end of the input. False
  // with Error() on a read error.
  bool ReadUpTo(std::size_t n, std::string& into);
  // Hands the open file's descriptor to the caller, who closes it; it stands
  // where the reads left it. -1 for standard input, which stays open, and
  // when nothing is open. The reader holds no file after.
  int TakeDescriptor();
  // The size of a regular file; nothing for another kind (a FIFO, a device).
  std::optional<std::uint64_t> Size() const { return size_; }
  // "cannot read FILE: reason".
  std::string Error() const { return "cannot read " + path_.string() + ": " + reason_; }
  // Refuses what was read for reason (the caller's: too long, not a picture):
  // Error() then.
  std::string Refuse(const std::string& reason) {
    Fail(reason);
    return Error();
  }

 private:
  bool Fail(int error);
  bool Fail(const std::string& reason);

  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = false;  // standard input stays open
  std::optional<std::uint64_t> size_;
  std::string reason_;
};

// The whole of path in bytes: "" or "cannot read FILE: reason"; an input of
// more than limit bytes is refused as such.
std::string ReadInputFile(const std::filesystem::path& path, std::string& bytes, std::size_t limit,
                          bool stdinDash = false);

}  // namespace tools
