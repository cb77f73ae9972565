// streamdump: prints a command stream one line per command and record, stops
// at the first malformed byte (exit 1), and with --planes DIR writes every
// drum page rebuilt from its lines as DIR/pageNNN.png (DIR is made when
// missing; each PNG is whole or absent; once the job decoded whole, the
// pages an earlier, longer job left past its last are removed). An empty
// file is no stream (exit 1). The file is read in pieces and each page is
// written and dropped once it ends, so a long job needs no more memory than
// its largest page.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/input_file.h"
#include "common/output_file.h"
#include "common/run_files.h"
#include "streamdump/stream_decoder.h"

namespace {
void PrintUsage(std::FILE* to) { std::fprintf(to, "usage: streamdump [--planes DIR] JOBFILE\n"); }

// A command line that cannot be taken: why, then the usage.
int Usage(const std::string& why) {
  std::fprintf(stderr, "streamdump: %s\n", why.c_str());
  PrintUsage(stderr);
  return 2;
}

namespace fs = std::filesystem;

// The name of drum page n (from 1) in the planes folder, and the page a
// name of those stands for (0 for any other name).
std::string PageName(std::size_t n) { return tools::NumberedName("page", n, 3, ".png"); }
std::size_t PageNumberOf(std::string_view name) { return tools::NumberInName(name, "page", 3, ".png").value_or(0); }

// Removes the pages past the first `kept` that an earlier job left in dir:
// regular files of PageName's names, nothing else. "" or what could not go.
std::string RemoveEarlierPages(const fs::path& dir, std::size_t kept) {
  std::vector<fs::path> earlier;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (PageNumberOf(it->path().filename().string()) > kept && it->symlink_status(kind).type() == fs::file_type::regular)
      earlier.push_back(it->path());
  }
  if (ec) return "cannot read the folder " + dir.string() + ": " + ec.message();
  for (const fs::path& page : earlier)
    if (!fs::remove(page, ec) && ec) return "cannot remove " + page.string() + " of an earlier job: " + ec.message();
  return {};
}

int Dump(const std::string& input, const std::string& planesDir) {
  // The input is none of the pages written or removed, whatever names it,
  // nor the file the listing goes to.
  std::vector<tools::FolderOutputs> folders;
  if (!planesDir.empty())
    folders.push_back({planesDir, [](std::string_view name) { return PageNumberOf(name) != 0; },
                       "a page of --planes " + planesDir});
  if (const std::string why = tools::CheckRunFiles({input}, {}, folders); !why.empty()) {
    std::fprintf(stderr, "streamdump: %s\n", why.c_str());
    return 2;
  }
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
    if (const int error = tools::MakeOutputFolder(planesDir)) {
      std::fprintf(stderr, "streamdump: cannot make %s: %s\n", planesDir.c_str(), std::strerror(error));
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
  std::size_t pagesWritten = 0;
  listener.onPage = [&](const streamdump::Decoded& job, const streamdump::DrumPage& page, std::size_t index) {
    if (!listingFailure.empty()) return false;
    if (planesDir.empty()) return true;
    const streamdump::Plane plane = streamdump::RebuildPlane(job, page);
    if (plane.width == 0) {
      pageFailure = "drum page " + std::to_string(index + 1) + " is too large to rebuild";
      return false;
    }
    pageFailure = tools::WriteOutput(fs::path(planesDir) / PageName(index + 1),
                                     [&](std::FILE* to) { return streamdump::WritePlanePng(plane, to); });
    if (pageFailure.empty()) pagesWritten = index + 1;
    return pageFailure.empty();
  };
  const streamdump::Decoded job = streamdump::DecodeStream(read, listener);
  // A job decoded whole leaves its pages alone in the folder.
  if (!planesDir.empty() && job.ok && pageFailure.empty() && listingFailure.empty() && !readFailed)
    pageFailure = RemoveEarlierPages(planesDir, pagesWritten);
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
      if (++k >= argc) return Usage("--planes needs a value");
      planesDir = argv[k];
    } else if (arg.starts_with("-")) {
      return Usage("unknown option " + arg);
    } else if (arg.empty()) {
      return Usage("an empty JOBFILE name");
    } else if (!input.empty()) {
      return Usage("one JOBFILE at a time, not also " + arg);
    } else {
      input = arg;
    }
  }
  if (input.empty()) return Usage("no JOBFILE");
  return tools::RunToolMain("streamdump", 1, [&] { return Dump(input, planesDir); });
}
