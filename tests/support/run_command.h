// Runs a shell command and keeps what it prints, for tests and benches that
// drive a tool or a host command. Callers that want stderr too append " 2>&1".
// Our own programs (printjob, imagetool ...) are started only through
// OurProgram or OurProgramArgv, which honour the emulator an x86 tree runs
// under where the kernel runs no 32-bit programs; OurBinDir is for copying or
// reading them. tests/tools/program_starts_test.cpp holds every test to that.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The command's exit status (-1 when it could not start or did not end
// normally); its standard output in *out when given.
inline int RunCommand(const std::string& command, std::string* out = nullptr) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (out) out->clear();
    return -1;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = pclose(pipe);
  if (out) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The emulator the tests run under (TEST_EMULATOR, e.g. "qemu-i386" in an x86
// tree on a kernel without 32-bit programs), split into words; empty when
// programs run natively.
inline std::vector<std::string> TestEmulator() {
  std::vector<std::string> words;
  const char* emulator = std::getenv("TEST_EMULATOR");
  std::istringstream in(emulator ? emulator : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The folder the build puts its programs in.
inline std::filesystem::path OurBinDir() { return BIN_DIR_STR; }

// A word for the shell, in single quotes.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One of our programs as the start of a shell command: a program of the build
// by name ("printjob"), or any path holding a slash (an installed copy),
// quoted, behind the emulator when there is one.
inline std::string OurProgram(const std::string& program) {
  const std::string path = program.find('/') == std::string::npos ? (OurBinDir() / program).string() : program;
  std::string command;
  for (const std::string& word : TestEmulator()) command += word + " ";
  return command + ShellQuoted(path);
}

// The same as an argument vector for exec: the emulator's words, then the path.
inline std::vector<std::string> OurProgramArgv(const std::string& program) {
  std::vector<std::string> argv = TestEmulator();
  argv.push_back(program.find('/') == std::string::npos ? (OurBinDir() / program).string() : program);
  return argv;
}

// The death-test style for a test program: "threadsafe" starts the program
// again, which an emulated program cannot do by itself; "fast" only forks.
inline const char* DeathTestStyle() { return TestEmulator().empty() ? "threadsafe" : "fast"; }

}  // namespace testsupport
