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

// Runs scripts/run-whole on one stand-in program with the given text;
// its exit status, with what it said in *out.
int RunWholeOn(const testsupport::TempFolder& dir, const std::string& programText, std::string* out,
               const std::string& environment = "") {
  const fs::path program = dir.path() / "jobs_tests";
  std::ofstream(program) << programText;
  fs::permissions(program, fs::perms::owner_all);
  return testsupport::RunCommand("echo " + testsupport::ShellQuoted(program.string()) + " | TEST_SEED=7 RUNNER= " +
                                     environment + " bash " PROJECT_SOURCE_DIR_STR "/scripts/run-whole " +
                                     testsupport::ShellQuoted(dir.path().string()) + " test 2>&1",
                                 out);
}

TEST(RunWhole, AFailedProgramShowsEachFailedTestWhole) {
  testsupport::TempFolder dir("run-whole");
  std::string out;
  const int status = RunWholeOn(dir, kFailingProgram, &out);
  EXPECT_EQ(status, 1) << out;
  for (const char* said : {"jobs_tests failed with seed 7", "[ RUN      ] Jobs.SameStream", "Which is: \"TIME0016 2026/12/12 21:42\"",
                           "Which is: \"TIME0016 2026/12/12 21:43\"", "tests/jobs.cpp:8: pages 3",
                           "[  FAILED  ] Jobs.SameStream (12 ms)"})
    EXPECT_NE(out.find(said), std::string::npos) << said << " in\n" << out;
  EXPECT_EQ(out.find("the passing test's own line"), std::string::npos) << out;
}

// A program that passed nothing, or ended by a signal, fails the run, and
// the run's own line says why.
TEST(RunWhole, AProgramThatRanNoTestOrDiedIsAFailureSaidInWords) {
  struct Case {
    const char* what;
    const char* program;
    const char* said;
  };
  const Case cases[] = {
      {"a filter matching nothing",
       "#!/bin/sh\necho '[==========] 0 tests from 0 test suites ran. (0 ms total)'\necho '[  PASSED  ] 0 tests.'\n",
       "jobs_tests failed with seed 7 (it ran no test)"},
      {"no summary at all", "#!/bin/sh\necho 'nothing'\n", "jobs_tests failed with seed 7 (it ran no test)"},
      {"a crash", "#!/bin/sh\necho '[ RUN      ] Jobs.Crash'\nkill -SEGV $$\n",
       "jobs_tests failed with seed 7 (died of signal 11 (SIGSEGV))"},
      {"an abort", "#!/bin/sh\necho '[ RUN      ] Jobs.Abort'\nkill -ABRT $$\n",
       "jobs_tests failed with seed 7 (died of signal 6 (SIGABRT))"},
      {"an exit status", "#!/bin/sh\necho '[  PASSED  ] 3 tests.'\nexit 3\n", "jobs_tests failed with seed 7 (exit status 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder dir("run-whole");
    std::string out;
    EXPECT_EQ(RunWholeOn(dir, c.program, &out), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

// What run-whole leaves out of a long account it says it left out.
TEST(RunWhole, ALongAccountSaysWhereItWasCut) {
  testsupport::TempFolder dir("run-whole");
  const std::string program = "#!/bin/sh\necho '[ RUN      ] Jobs.Long'\nprintf '%05000d\\n' 7\n"
                              "seq 1 600\necho '[  FAILED  ] Jobs.Long (1 ms)'\nexit 1\n";
  std::string out;
  EXPECT_EQ(RunWholeOn(dir, program, &out), 1) << out.substr(0, 2000);
  EXPECT_NE(out.find("[line cut at 4000 of 5000 characters]"), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find("[cut here: 203 more lines of failed tests in the log]"), std::string::npos)
      << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

// A start time the programs could not read is refused before any runs:
// they would otherwise run on the host's clock.
TEST(RunWhole, AStartTimeThatCannotBeReadIsRefused) {
  for (const char* time : {"garbage", "2026-02-30 10:00:00", "2026-12-31T23:59:59", "2026-12-31 23:59:59.9",
                           "2026-12-31 23:59"}) {
    SCOPED_TRACE(time);
    testsupport::TempFolder dir("run-whole");
    std::string out;
    EXPECT_EQ(RunWholeOn(dir, "#!/bin/sh\ntouch ran\necho '[  PASSED  ] 1 test.'\n", &out,
                         "PLAT_LOCAL_TIME=" + testsupport::ShellQuoted(time)),
              2)
        << out;
    EXPECT_NE(out.find("PLAT_LOCAL_TIME '" + std::string(time) + "' is not a time"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
  }
}

}  // namespace
