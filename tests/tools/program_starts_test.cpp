// Every test starts our programs through the one helper that knows the
// emulator (support/run_command.h): a test that names the build's program
// folder, execs a program itself or picks its own death-test style would run
// natively on an x86 tree that only runs under qemu-i386, and fail there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(ProgramStarts, EveryTestStartsOurProgramsThroughTheOneHelper) {
  struct Rule {
    const char* what;
    std::vector<std::string> words;  // any of them
    const char* unless;              // a file that holds this is exempt
  };
  const Rule rules[] = {
      {"names the program folder (use OurProgram or OurBinDir)", {"BIN_DIR_STR"}, nullptr},
      {"execs a program not made by OurProgramArgv",
       {"execl(", "execlp(", "execle(", "execv(", "execvp(", "execvpe(", "posix_spawn"},
       "OurProgramArgv("},
      {"sets a death-test style of its own (use DeathTestStyle)", {"death_test_style, \""}, nullptr},
  };
  const fs::path tests = fs::path(PROJECT_SOURCE_DIR_STR) / "tests";
  const fs::path helper = tests / "support" / "run_command.h";
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(tests)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || path == helper || path.filename() == "program_starts_test.cpp") continue;
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const Rule& rule : rules) {
      if (rule.unless && text.find(rule.unless) != std::string::npos) continue;
      for (const std::string& word : rule.words) {
        if (text.find(word) == std::string::npos) continue;
        found.push_back(path.lexically_relative(tests).string() + " " + rule.what);
        break;
      }
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
