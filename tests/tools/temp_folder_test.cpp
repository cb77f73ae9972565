// The tools' temporary machine roots: each a folder of a new name made for the
// run alone, in the temporary folder the environment names, only the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// TMPDIR set to a folder of the test's for as long as this lives.
class TemporaryFolderSet {
 public:
  explicit TemporaryFolderSet(const fs::path& folder) {
    if (const char* was = std::getenv("TMPDIR")) previous_ = was;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderSet() {
    if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  TemporaryFolderSet(const TemporaryFolderSet&) = delete;
  TemporaryFolderSet& operator=(const TemporaryFolderSet&) = delete;

 private:
  std::optional<std::string> previous_;
};

mode_t Permissions(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempFolder, IsNewAndTheUsersAloneAndGoesWithWhatItHolds) {
  testsupport::TempFolder dir("temp-folder");
  const TemporaryFolderSet tmp(dir.path());
  fs::path first, kept;
  {
    tools::TempFolder a, b;
    ASSERT_EQ(a.Make("printjob"), "");
    ASSERT_EQ(b.Make("printjob"), "");
    first = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    for (const fs::path& made : {a.Path(), b.Path()}) {
      EXPECT_EQ(made.parent_path(), dir.path());
      EXPECT_EQ(made.filename().string().rfind("printjob-", 0), 0u) << made;
      EXPECT_TRUE(fs::is_empty(made));
      EXPECT_EQ(Permissions(made), 0700u) << made;
    }
    fs::create_directories(a.Path() / "C" / "DRIVERS");
    std::ofstream(a.Path() / "C" / "DRIVERS" / "file") << "bytes";
    kept = b.Path();
    EXPECT_TRUE(b.Keep());
    EXPECT_TRUE(b.Path().empty());
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_directory(kept));
}

TEST(TempFolder, ThatCannotBeMadeSaysWhereAndWhy) {
  testsupport::TempFolder dir("temp-folder");
  const TemporaryFolderSet tmp(dir / "missing");
  tools::TempFolder folder;
  const std::string why = folder.Make("printjob");
  EXPECT_NE(why.find("cannot make a temporary folder"), std::string::npos) << why;
  EXPECT_TRUE(folder.Path().empty());
}

// A file job keeps its temporary root for the job file: a folder printjob
// made for itself, never one that was there, that only the user can enter.
TEST(TempFolder, APrintJobsKeptRootIsItsOwn) {
  testsupport::TempFolder dir("temp-root");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("TMPDIR=" + testsupport::ShellQuoted(dir.str()) + " " +
                                        testsupport::OurProgram("printjob") + " --preview --out " +
                                        testsupport::ShellQuoted((dir / "job.prn").string()) + " 2>&1",
                                    &out),
            0)
      << out;
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(dir.path())) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u) << out;
  EXPECT_NE(out.find("the machine root " + made[0].string() + " is kept"), std::string::npos) << out;
  EXPECT_EQ(made[0].filename().string().rfind("printjob-", 0), 0u) << made[0];
  EXPECT_EQ(Permissions(made[0]), 0700u) << made[0];
}

}  // namespace
