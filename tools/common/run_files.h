// The files of a tool's run, known before any work: the inputs it reads and
// the libraries it has loaded, the outputs it writes and the files it writes
// into a folder under names of its own, and the folders it makes for them.
// A run that would write over what it reads, or over another of its
// outputs, is refused before it starts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Outputs a tool writes into a folder under names of its own: every name
// `names` takes, those it writes and those a clean-up of the folder removes.
struct FolderOutputs {
  std::filesystem::path folder;
  std::function<bool(std::string_view name)> names;
  std::string what;  // how a user knows them: "a page of --shadow-png DIR"
};

// A folder whose files a run keeps as they are: nothing it writes may lie
// anywhere inside it.
struct KeptFolder {
  std::filesystem::path folder;
  std::string what;  // how a user knows it: "the machine root's state R/.machine"
};

// Numbered outputs' names: PREFIX, n with at least `digits` digits, SUFFIX
// ("page007.png"); NumberInName is n of such a name written just so, nothing
// for any other name.
std::string NumberedName(std::string_view prefix, std::size_t n, int digits, std::string_view suffix);
std::optional<std::size_t> NumberInName(std::string_view name, std::string_view prefix, int digits,
                                        std::string_view suffix);

// The files a run reads and the outputs it writes, checked before any work.
// The files the program has loaded (itself and its libraries) are inputs too.
// Every path is compared by where it leads once the run has made its folders
// (WhereItLeads): existing regular files as files, through links and hard
// links; new ones by the folder and name they end at. An output that would
// replace an input or another output is refused: "cannot write OUT: it is
// the input IN", "cannot write OUT: it is LIB, which the tool has loaded",
// "cannot write OUT: it is also the output OTHER" or "cannot write OUT: it
// is also WHAT" (one of a folder's outputs); an input among a folder's
// outputs as "cannot write FOLDER/NAME: it is the input IN"; an output or a
// folder of outputs inside a kept folder as "cannot write OUT: it is inside
// WHAT". An output that is the file standard output goes to (/dev/stdout, a
// descriptor or a path of it) takes standard output for itself:
// ReportStream() is standard error from here on. An output named as one of
// the program's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), and
// standard output itself, are written into the file the descriptor was
// opened on: when that is a file read or lies in a kept folder, the run is
// refused as "cannot write /dev/fd/N: it is the input IN" or "cannot write
// standard output: it is inside WHAT". Every tool calls this before it
// writes a word to standard output. Empty paths are skipped. "" when the run
// can go on.
std::string CheckRunFiles(const std::vector<std::filesystem::path>& inputs,
                          const std::vector<std::filesystem::path>& outputs,
                          const std::vector<FolderOutputs>& folders = {}, const std::vector<KeptFolder>& kept = {});

// Where a tool prints its report (a job's summary, the calls it made, the
// sheet's answers): standard output, or standard error once an output took
// standard output (CheckRunFiles), so that the output holds nothing else.
std::FILE* ReportStream();

// Makes folder for a run's outputs, with the folders above it that are not
// there. Those it made go again, if they are empty, when the tool fails
// (RemoveEmptyMadeFolders, which RunToolMain calls); a folder that was there
// is never removed. 0, or the errno of the failure (ENOTDIR when something
// else has its name).
int MakeOutputFolder(const std::filesystem::path& folder);
void RemoveEmptyMadeFolders();

}  // namespace tools
