#include "printjob/job_output.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace printjob {

std::string JobStreamFault(const plat::spooler::JobStream& stream) {
  using Fault = plat::spooler::JobStream::Fault;
  const std::string file = "the job's spool file " + stream.path();
  switch (stream.fault()) {
    case Fault::kNone:
      return {};
    case Fault::kNoSpoolFile:
      return "the spooler keeps no spool file of job " + std::to_string(stream.job());
    case Fault::kGone:
      return file + " is gone";
    case Fault::kReplaced:
      return file + " was replaced by another file";
    case Fault::kCutShort:
      return file + " was cut short: " + std::to_string(stream.found()) + " of the " + std::to_string(stream.size()) +
             " bytes written";
    case Fault::kChanged:
      return file + " does not hold the bytes written";
    case Fault::kUnreadable:
      break;
  }
  return "cannot read the spool file " + stream.path() + ": " + std::strerror(stream.error());
}

std::optional<StreamSummary> SummarizeJobStream(plat::spooler::JobStream& stream, std::string& why) {
  stream.Rewind();
  StreamSummary summary = Summarize([&](std::uint8_t* into, std::size_t size) { return stream.Read(into, size); });
  // The decoder may stop at a fault before the end: the rest is read for the check.
  BYTE rest[4096];
  while (stream.Read(rest, sizeof rest) > 0) {
  }
  if (stream.Whole()) return summary;
  why = JobStreamFault(stream);
  return std::nullopt;
}

std::string CopyJobStream(plat::spooler::JobStream& stream, const std::filesystem::path& out) {
  // Looked at before the output is opened: a stream that is not whole
  // leaves the output untouched.
  if (stream.fault() != plat::spooler::JobStream::Fault::kNone) return JobStreamFault(stream);
  stream.Rewind();
  bool whole = true;
  std::string why = tools::WriteOutput(out, [&](std::FILE* to) {
    std::vector<BYTE> chunk(std::size_t(1) << 16);
    for (std::ptrdiff_t n; (n = stream.Read(chunk.data(), chunk.size())) > 0;)
      if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(n), to) != static_cast<std::size_t>(n)) return false;
    whole = stream.Whole();
    return whole;
  });
  return whole ? why : JobStreamFault(stream);
}

}  // namespace printjob
