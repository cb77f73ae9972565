// The job's stream as the spooler kept it: read through the spooler from the
// spool file it made for the job (plat::spooler::JobStream), summarised, and
// copied to the output file only once found whole and well formed. No copy of
// a long job is held in memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/output_file.h"
#include "plat/spooler.h"
#include "printjob/stream_summary.h"

namespace printjob {

// Why the stream is not the job's whole: "the job's spool file FILE was
// replaced by another file", "... is gone", "... was cut short: N of the M
// bytes written", "... does not hold the bytes written",
// "cannot read the spool file FILE: reason", "the spooler keeps no spool
// file of job N".
std::string JobStreamFault(const plat::spooler::JobStream& stream);

// The summary of the stream, read to its end, and the stream copied into
// out, read again from its start, once found whole and well formed: out is
// the file, device or FIFO the user named (tools::OutputFile), replaced or
// written only then. Nothing, with why, when the stream is not the job's
// whole (JobStreamFault), does not decode ("the stream does not decode as
// commands: OUT is not written") or cannot be written ("cannot write OUT:
// reason"); a file out is not touched then.
std::optional<StreamSummary> WriteJobStream(plat::spooler::JobStream& stream, const std::filesystem::path& out,
                                            std::string& why);

}  // namespace printjob
