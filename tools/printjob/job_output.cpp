#include "printjob/job_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace printjob {

std::string CopySpoolFile(const std::string& spoolFile, const std::filesystem::path& out) {
  // The spool file is opened before the output, so that a spool file that
  // cannot be read is said as such and leaves the output untouched.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> from(nullptr, &std::fclose);
  int readError = 0;
  if (!spoolFile.empty()) {
    from.reset(std::fopen(spoolFile.c_str(), "rb"));
    if (!from) readError = errno;
  }
  std::string why;
  if (readError == 0)
    why = tools::WriteOutput(out, [&](std::FILE* to) {
      if (!from) return true;
      std::vector<char> chunk(std::size_t(1) << 16);
      for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), from.get())) > 0;)
        if (std::fwrite(chunk.data(), 1, n, to) != n) return false;
      if (!std::ferror(from.get())) return true;
      readError = errno != 0 ? errno : EIO;
      return false;
    });
  if (readError != 0) return "cannot read the spool file " + spoolFile + ": " + std::strerror(readError);
  return why;
}

}  // namespace printjob
