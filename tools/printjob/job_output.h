// The job's stream as the spooler kept it: copied to the output file and read
// back through a mapping, so that no copy of a long job is held in memory.
#pragma once

#include <string>

#include "common/output_file.h"

namespace printjob {

// Copies the spool file (none: the spooler received nothing) into out, the
// file, device or FIFO the user named (tools::OutputFile). "" or
// "cannot write OUT: reason", or "cannot read the spool file SPOOL: reason"
// (out is not touched then).
std::string CopySpoolFile(const std::string& spoolFile, const std::filesystem::path& out);

}  // namespace printjob
