// printjob runs started together on one machine root, as on a shared
// machine: each job prints its own stream, whatever the others do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "streamdump/stream_decoder.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Together {
  const char* name;
  std::string args;        // for every job
  std::vector<int> pages;  // one job each
};

void PrintTo(const Together& c, std::ostream* os) { *os << c.name; }

class JobsTogether : public ::testing::TestWithParam<Together> {};

TEST_P(JobsTogether, EachPrintsItsOwnStream) {
  const Together& c = GetParam();
  testsupport::TempFolder dir("together");
  struct Run {
    int exitCode = -1;
    std::string out;
  };
  std::vector<Run> runs(c.pages.size());
  std::vector<std::thread> started;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string command = testsupport::OurProgram("printjob") + " --root '" +
                                (dir / "root").string() + "' --out '" + (dir / ("job" + std::to_string(i))).string() +
                                "' --pages " + std::to_string(c.pages[i]) + " " + c.args + " 2>&1";
    started.emplace_back([&runs, i, command] { runs[i].exitCode = testsupport::RunCommand(command, &runs[i].out); });
  }
  for (std::thread& t : started) t.join();

  // A page of the test page makes the same drum pages in every job.
  std::size_t drumPagesPerPage = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i) + " of " + std::to_string(c.pages[i]) + " pages");
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].out;
    EXPECT_NE(runs[i].out.find(std::to_string(c.pages[i]) + " pages, "), std::string::npos) << runs[i].out;
    std::ifstream in(dir / ("job" + std::to_string(i)), std::ios::binary);
    const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const streamdump::Decoded job = streamdump::DecodeStream(stream);
    EXPECT_TRUE(job.ok) << job.error << " at byte " << job.errorOffset;
    EXPECT_TRUE(job.jobEnded);
    if (drumPagesPerPage == 0) drumPagesPerPage = job.pages.size() / static_cast<std::size_t>(c.pages[i]);
    EXPECT_GE(drumPagesPerPage, 1u);
    EXPECT_EQ(job.pages.size(), drumPagesPerPage * static_cast<std::size_t>(c.pages[i]));
  }
  // The jobs' own printer and files go with the last of them.
  EXPECT_FALSE(fs::exists(dir / "root" / "C" / "DRIVERS" / "NEVO2600.RDF"));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobsTogether,
    ::testing::Values(Together{"OfDifferentLengths", "", {1, 2, 3, 4, 5, 6}},
                      Together{"OfDifferentLengthsThroughThePlugin", "--plugin", {1, 2, 3, 4, 5, 6}},
                      Together{"EightSetUps", "", {1, 1, 1, 1, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<Together>& info) { return std::string(info.param.name); });

}  // namespace
