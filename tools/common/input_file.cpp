/*
 * Opens an input by path, or "-" as standard input when the tool allows it, refusing folders and
 * noting a regular file's size. ReadInputFile reads up to its limit in 64 KiB chunks, then reads
 * one more byte: any byte there means the input is too long, and bytes is cleared. Only a
 * descriptor opened here is closed; standard input never is.
 */
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tools {

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

bool InputFile::Fail(int error) { return Fail(std::string(std::strerror(error))); }

bool InputFile::Fail(const std::string& reason) {
  reason_ = reason;
  return false;
}

bool InputFile::Open(const std::filesystem::path& path, bool stdinDash) {
  // Open resets every field first, so one reader can be opened again.
  if (owned_) ::close(fd_);
  path_ = path;
  owned_ = false;
  fd_ = -1;
  size_.reset();
  if (stdinDash && path == "-") {
    path_ = "standard input";
    fd_ = STDIN_FILENO;
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // If fstat fails, st stays zeroed, S_ISDIR is false, and fstat's errno is reported.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Fail(error);
  }
  fd_ = fd;
  owned_ = true;
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

int InputFile::TakeDescriptor() {
  // Standard input is never owned, so it gives -1 here.
  const int fd = owned_ ? fd_ : -1;
  owned_ = false;
  fd_ = -1;
  return fd;
}

bool InputFile::ReadUpTo(std::size_t n, std::string& into) {
  if (fd_ < 0) return false;
  // Grown as bytes arrive (geometrically, by append), not to what the caller allows.
  char chunk[1 << 16];
  while (n > 0) {
    const ssize_t got = ::read(fd_, chunk, std::min(n, sizeof chunk));
    // A read interrupted by a signal is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(errno);
    if (got == 0) break;
    into.append(chunk, static_cast<std::size_t>(got));
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string ReadInputFile(const std::filesystem::path& path, std::string& bytes, std::size_t limit, bool stdinDash) {
  InputFile in;
  bytes.clear();
  if (!in.Open(path, stdinDash)) return in.Error();
  const auto tooLong = [&] { return in.Refuse("it holds more than " + std::to_string(limit) + " bytes"); };
  // A file's announced size is refused, or taken room for, before any read.
  if (const auto size = in.Size()) {
    if (*size > limit) return tooLong();
    bytes.reserve(static_cast<std::size_t>(*size));
  }
  if (!in.ReadUpTo(limit, bytes)) return in.Error();
  std::string more;
  // With limit 10, a 10-byte input passes because this read gets nothing, and an 11-byte one
  // fails. This also catches a device, or a file that grew after fstat.
  if (!in.ReadUpTo(1, more)) return in.Error();
  if (more.empty()) return {};
  bytes.clear();
  return tooLong();
}

}  // namespace tools
