#include "printjob/job_output.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace printjob {

std::string CopySpoolFile(const std::string& spoolFile, const std::filesystem::path& out) {
  return tools::WriteOutput(out, [&](std::FILE* to) {
    if (spoolFile.empty()) return true;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> from(std::fopen(spoolFile.c_str(), "rb"), &std::fclose);
    if (!from) return false;
    std::vector<char> chunk(std::size_t(1) << 16);
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), from.get())) > 0;)
      if (std::fwrite(chunk.data(), 1, n, to) != n) return false;
    return !std::ferror(from.get());
  });
}

}  // namespace printjob
