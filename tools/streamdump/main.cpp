// streamdump: prints a command stream one line per command and record, stops
// at the first malformed byte (exit 1), and with --planes DIR writes every
// drum page rebuilt from its lines as DIR/pageNNN.png (DIR is made when
// missing; each PNG is whole or absent). An empty file is no stream (exit 1). The file is read in pieces and
// each page is written and dropped once it ends, so a long job needs no more
// memory than its largest page.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/input_file.h"
#include "common/output_file.h"
#include "streamdump/stream_decoder.h"

namespace {
void PrintUsage(std::FILE* to) { std::fprintf(to, "usage: streamdump [--planes DIR] JOBFILE\n"); }

int Usage() {
  PrintUsage(stderr);
  return 2;
}

int Dump(const std::string& input, const std::string& planesDir) {
  tools::InputFile in;
  if (!in.Open(input)) {
    std::fprintf(stderr, "streamdump: %s\n", in.Error().c_str());
    return 2;
  }
  if (!in.Size()) {
    std::fprintf(stderr, "streamdump: %s\n", in.Refuse("not a regular file").c_str());
    return 2;
  }
  if (*in.Size() == 0) {
    std::fprintf(stderr, "streamdump: %s is empty: no command stream\n", input.c_str());
    return 1;
  }
  bool readFailed = false;
  std::string chunk;
  const streamdump::StreamRead read = [&](std::uint8_t* into, std::size_t want) -> std::ptrdiff_t {
    chunk.clear();
    if (!in.ReadUpTo(want, chunk)) {
      readFailed = true;
      return -1;
    }
    std::memcpy(into, chunk.data(), chunk.size());
    return static_cast<std::ptrdiff_t>(chunk.size());
  };
  std::string pageFailure;
  if (!planesDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(planesDir, ec);
    if (ec) {
      std::fprintf(stderr, "streamdump: cannot make %s: %s\n", planesDir.c_str(), ec.message().c_str());
      return 2;
    }
  }
  streamdump::DecodeListener listener;
  // A listing standard output does not take ends the decoding there.
  std::string listingFailure;
  listener.onText = [&](const std::string& line) {
    if (!listingFailure.empty()) return;
    std::printf("%s\n", line.c_str());
    listingFailure = tools::StandardOutputError();
  };
  listener.onPage = [&](const streamdump::Decoded& job, const streamdump::DrumPage& page, std::size_t index) {
    if (!listingFailure.empty()) return false;
    if (planesDir.empty()) return true;
    char name[32];
    std::snprintf(name, sizeof name, "/page%03zu.png", index + 1);
    const streamdump::Plane plane = streamdump::RebuildPlane(job, page);
    if (plane.width == 0) {
      pageFailure = "drum page " + std::to_string(index + 1) + " is too large to rebuild";
      return false;
    }
    pageFailure = tools::WriteOutput(planesDir + name, [&](std::FILE* to) { return streamdump::WritePlanePng(plane, to); });
    return pageFailure.empty();
  };
  const streamdump::Decoded job = streamdump::DecodeStream(read, listener);
  // RunToolMain says it.
  if (!listingFailure.empty()) return 1;
  if (!pageFailure.empty()) {
    std::fprintf(stderr, "streamdump: %s\n", pageFailure.c_str());
    return 2;
  }
  if (readFailed) {
    std::fprintf(stderr, "streamdump: %s (at offset %zu)\n", in.Error().c_str(), job.errorOffset);
    return 1;
  }
  if (!job.ok) {
    std::fprintf(stderr, "streamdump: malformed byte at offset %zu (0x%zX): %s\n", job.errorOffset, job.errorOffset,
                 job.error.c_str());
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (tools::AsksForHelp(argc, argv)) {
    PrintUsage(stdout);
    return 0;
  }
  std::string planesDir;
  std::string input;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--planes") {
      if (++k >= argc) return Usage();
      planesDir = argv[k];
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty()) return Usage();
  return tools::RunToolMain("streamdump", 1, [&] { return Dump(input, planesDir); });
}
