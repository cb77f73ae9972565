// scripts/run-whole, which runs each test program whole and shuffled: a
// failure that does not come back is read from its log alone, so the log
// must hold what the failed test said.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A stand-in test program that prints what a test program prints when one of
// its tests fails and another passes.
constexpr const char* kFailingProgram = R"(#!/bin/sh
cat <<'END'
[==========] Running 2 tests from 1 test suite.
[ RUN      ] Jobs.SameStream
tests/jobs.cpp:10: Failure
Expected equality of these values:
  plugin
    Which is: "TIME0016 2026/12/12 21:42"
  classic
    Which is: "TIME0016 2026/12/12 21:43"
Google Test trace:
tests/jobs.cpp:8: pages 3
[  FAILED  ] Jobs.SameStream (12 ms)
[ RUN      ] Jobs.Other
the passing test's own line
[       OK ] Jobs.Other (0 ms)
[==========] 2 tests from 1 test suite ran. (12 ms total)
[  PASSED  ] 1 test.
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Jobs.SameStream

 1 FAILED TEST
END
exit 1
)";

TEST(RunWhole, AFailedProgramShowsEachFailedTestWhole) {
  testsupport::TempFolder dir("run-whole");
  const fs::path program = dir.path() / "jobs_tests";
  std::ofstream(program) << kFailingProgram;
  fs::permissions(program, fs::perms::owner_all);
  std::string out;
  const int status = testsupport::RunCommand("echo " + testsupport::ShellQuoted(program.string()) +
                                                 " | TEST_SEED=7 RUNNER= bash " PROJECT_SOURCE_DIR_STR
                                                 "/scripts/run-whole " +
                                                 testsupport::ShellQuoted(dir.path().string()) + " test 2>&1",
                                             &out);
  EXPECT_EQ(status, 1) << out;
  for (const char* said : {"jobs_tests failed with seed 7", "[ RUN      ] Jobs.SameStream", "Which is: \"TIME0016 2026/12/12 21:42\"",
                           "Which is: \"TIME0016 2026/12/12 21:43\"", "tests/jobs.cpp:8: pages 3",
                           "[  FAILED  ] Jobs.SameStream (12 ms)"})
    EXPECT_NE(out.find(said), std::string::npos) << said << " in\n" << out;
  EXPECT_EQ(out.find("the passing test's own line"), std::string::npos) << out;
}

}  // namespace
