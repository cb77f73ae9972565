// printjob with a custom image position: placed on the output paper chosen,
// and off, with a word, when none is, in both generations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "streamdump/stream_decoder.h"
#include "support/temp_folder.h"
#include "tools/job_run.h"

namespace {

constexpr const char* kWarning =
    "printjob: warning: ImagePosition=1 is not taken: no output paper is chosen (OutputPaperIndex), so the page "
    "prints in its usual place\n";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The sheet is the output paper's (Tabloid, the sample model's first) only
// when one is chosen; without one the Letter page prints on its own sheet,
// every line of it.
TEST(CustomPosition, NeedsAnOutputPaperAndSaysSoWithoutOne) {
  testsupport::TempFolder folder{"customposition"};
  struct Case {
    const char* args;
    const char* sheet;
    bool warned;
  } cases[] = {
      {"--set ImagePosition=1", "&40;216;280&z", true},
      {"--plugin --set ImagePosition=1", "&40;216;280&z", true},
      {"--set ImagePosition=1 --set OutputPaperIndex=1", "&40;280;432&z", false},
      {"--plugin --set ImagePosition=1 --set OutputPaperIndex=1", "&40;280;432&z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const tooltest::DrawnJob drawn = tooltest::DrawJob(folder.path(), c.args, "paint 000000 13 100 100 300 300\n");
    const std::string stream(drawn.run.job.begin(), drawn.run.job.end());
    EXPECT_NE(stream.find(c.sheet), std::string::npos) << drawn.run.out;
    ASSERT_EQ(drawn.pages.size(), 1u);
    EXPECT_GT(drawn.pages[0].height, 3000u);
    int ink = 0;
    for (std::uint8_t byte : drawn.pages[0].bits) ink += __builtin_popcount(byte);
    EXPECT_EQ(ink, 200 * 200);
    EXPECT_EQ(Count(drawn.run.out, kWarning), c.warned ? 1 : 0) << drawn.run.out;
    EXPECT_EQ(Count(drawn.run.out, "warning"), c.warned ? 1 : 0) << drawn.run.out;
  }
}

}  // namespace
