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

namespace {

// The summary of the stream, read to its end; nothing, with JobStreamFault in
// why, when it is not the job's whole.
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

// Copies the stream, read again from its start, into out; a file is
// replaced only when the stream read whole again. "" or why.
std::string CopyJobStream(plat::spooler::JobStream& stream, const std::filesystem::path& out) {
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

}  // namespace

std::optional<StreamSummary> WriteJobStream(plat::spooler::JobStream& stream, const std::filesystem::path& out,
                                            std::string& why) {
  // Checked before out is opened: a device or a FIFO cannot take back what it got.
  std::optional<StreamSummary> summary = SummarizeJobStream(stream, why);
  if (!summary) return std::nullopt;
  if (!summary->wellFormed) {
    why = "the stream does not decode as commands: " + out.string() + " is not written";
    return std::nullopt;
  }
  why = CopyJobStream(stream, out);
  if (!why.empty()) return std::nullopt;
  return summary;
}

}  // namespace printjob
