// printjob's spool files as other processes of a machine root meet them: a
// spool file disturbed while its job runs fails the job, and --out stays as
// it was; a job the spooler refuses fails the same way; a job whose printer
// is deleted under it leaves no spool file, and the files of jobs whose
// process is gone go with the next job and a restart of the machine, never
// the file of a job still running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "tools/job_run.h"

namespace fs = std::filesystem;

namespace {

// A job that runs a while and spools little: a thousand pages of one line.
constexpr char kLongJob[] = "--pages 1000";
constexpr char kPage[] = "line 000000 13 10 10 100 100\n";
// The spooler's writes reach its file in pieces of its buffer: past the
// first piece the job is well under way and far from its end.
constexpr std::uintmax_t kUnderWay = std::uintmax_t(1) << 16;

std::vector<fs::path> SpoolFilesUnder(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (plat::EqualsNoCase(plat::u16(it->path().extension().string()), u".SPL")) found.push_back(it->path());
  return found;
}

void MachineInit(const fs::path& root) {
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " init " +
                                        testsupport::ShellQuoted(root.string()) + " 2>&1",
                                    &out),
            0)
      << out;
}

// printjob drawing dir/page.txt on every page into out, on dir/root, run in
// the background; what it prints goes to dir/background.txt.
class BackgroundJob {
 public:
  BackgroundJob(const fs::path& dir, const fs::path& out, const std::string& args)
      : dir_(dir), log_(dir / "background.txt"), pidFile_(dir / "background.pid") {
    std::ofstream(dir / "page.txt") << kPage;
    const std::string command = tooltest::PrintJobCommand(dir, out, args + " --draw " +
                                                                        testsupport::ShellQuoted((dir / "page.txt").string())) +
                                " >" + testsupport::ShellQuoted(log_.string()) + " 2>&1 & echo $! >" +
                                testsupport::ShellQuoted(pidFile_.string()) + "; wait $!";
    thread_ = std::thread([this, command] {
      exitCode_ = testsupport::RunCommand(command);
      ended_ = true;
    });
  }
  ~BackgroundJob() {
    if (!ended_) Signal(SIGKILL);
    if (thread_.joinable()) thread_.join();
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // The job's spool file once it holds kUnderWay bytes; empty when the job
  // ended before.
  fs::path SpoolFileUnderWay() {
    while (!ended_) {
      for (const fs::path& file : SpoolFilesUnder(dir_ / "root")) {
        std::error_code ec;
        if (fs::file_size(file, ec) >= kUnderWay && !ec) return file;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }
  bool Running() const { return !ended_; }
  void Signal(int signal) {
    pid_t pid = 0;
    while (!ended_ && pid == 0) {
      std::ifstream(pidFile_) >> pid;
      if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid > 0 && !ended_) ::kill(pid, signal);
  }
  // Its exit status once it ended, and what it printed.
  int Wait() {
    thread_.join();
    return exitCode_;
  }
  std::string Printed() const { return testsupport::ReadWhole(log_); }

 private:
  fs::path dir_;
  fs::path log_;
  fs::path pidFile_;
  std::atomic<bool> ended_{false};
  int exitCode_ = -1;
  std::thread thread_;
};

// An earlier job's stream at dir/job.prn, a whole one of that many pages; its bytes.
std::string EarlierJob(const fs::path& dir, int pages = 1) {
  const tooltest::JobRun earlier = tooltest::RunPrintJob(dir, "--pages " + std::to_string(pages));
  EXPECT_EQ(earlier.exitCode, 0) << earlier.out;
  return std::string(earlier.job.begin(), earlier.job.end());
}

struct Disturbance {
  const char* name;
  // What is done to the running job's spool file; other holds another whole job.
  std::function<void(const fs::path& spool, const fs::path& other)> act;
  const char* says;      // in the job's error, after "printjob: the job's spool file SPOOL "
  bool fifo = false;     // --out is a FIFO with a reader
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

class DisturbedSpoolFile : public ::testing::TestWithParam<Disturbance> {};

TEST_P(DisturbedSpoolFile, FailsTheJobAndLeavesTheOutputAsItWas) {
  const Disturbance& c = GetParam();
  testsupport::TempFolder dir("spool-disturbed");
  EarlierJob(dir.path(), 2);
  fs::rename(dir / "job.prn", dir / "other.prn");
  const std::string before = EarlierJob(dir.path());
  ASSERT_NE(before, testsupport::ReadWhole(dir / "other.prn"));
  fs::path out = dir / "job.prn";
  if (c.fifo) {
    out = dir / "job.fifo";
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  }
  testsupport::FifoReader reader(c.fifo ? out : dir / "no.fifo");

  BackgroundJob job(dir.path(), out, kLongJob);
  const fs::path spool = job.SpoolFileUnderWay();
  ASSERT_FALSE(spool.empty()) << "the job ended before its spool file grew: " << job.Printed();
  c.act(spool, dir / "other.prn");
  EXPECT_EQ(job.Wait(), 1) << job.Printed();
  EXPECT_NE(job.Printed().find("printjob: the job's spool file " + spool.string() + " " + c.says), std::string::npos)
      << job.Printed();
  if (c.fifo) {
    EXPECT_EQ(reader.Finish().size(), 0u) << "a FIFO took a stream that was not the job's";
  } else {
    EXPECT_TRUE(testsupport::ReadWhole(out) == before) << "--out was replaced";
  }
  EXPECT_EQ(SpoolFilesUnder(dir / "root"), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(
    Printjob, DisturbedSpoolFile,
    ::testing::Values(
        Disturbance{"ReplacedByAnotherJob",
                    [](const fs::path& spool, const fs::path& other) { fs::rename(other, spool); },
                    "was replaced by another file"},
        Disturbance{"ReplacedWhileTheOutputIsAFifo",
                    [](const fs::path& spool, const fs::path& other) { fs::rename(other, spool); },
                    "was replaced by another file", true},
        Disturbance{"CutToNothing", [](const fs::path& spool, const fs::path&) { fs::resize_file(spool, 0); },
                    "does not hold the bytes written"},
        Disturbance{"CutShort",
                    [](const fs::path& spool, const fs::path&) { fs::resize_file(spool, fs::file_size(spool) / 2); },
                    "does not hold the bytes written"},
        Disturbance{"Removed", [](const fs::path& spool, const fs::path&) { fs::remove(spool); }, "is gone"}),
    [](const ::testing::TestParamInfo<Disturbance>& info) { return std::string(info.param.name); });

// The job counter the spooler takes job ids from cannot be kept (a folder in
// its place): the spooler refuses the job, which fails without touching --out.
TEST(SpoolFiles, AJobTheSpoolerRefusesFailsAndLeavesTheOutput) {
  testsupport::TempFolder dir("spool-refused");
  MachineInit(dir / "root");
  const std::string before = EarlierJob(dir.path());
  const fs::path jobs = dir / "root" / ".machine" / "state" / "jobs";
  fs::remove(jobs);
  fs::create_directory(jobs);
  const tooltest::JobRun refused = tooltest::RunPrintJob(dir.path(), "--pages 2");
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_EQ(refused.out.find(" bytes to "), std::string::npos) << refused.out;
  EXPECT_TRUE(std::string(refused.job.begin(), refused.job.end()) == before) << "--out was replaced";
  EXPECT_EQ(SpoolFilesUnder(dir / "root"), std::vector<fs::path>{});
}

// Deletes the printer as another process of the machine root does.
void DeletePrinterOf(const fs::path& root, std::u16string_view printer) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    plat::machine::SetRoot(fs::absolute(root).string());
    _exit(plat::spooler::RemovePrinter(printer) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the printer was not deleted";
}

// The printer deleted while its job prints: the job fails on its handle and
// leaves no spool file, nor --out.
TEST(SpoolFiles, AJobWhosePrinterIsDeletedUnderItLeavesNoSpoolFile) {
  testsupport::TempFolder dir("spool-deleted");
  MachineInit(dir / "root");
  const std::string before = EarlierJob(dir.path());
  // Long enough that the deleting process, slow on a loaded machine, is done
  // well before the job could end.
  BackgroundJob job(dir.path(), dir / "job.prn", "--pages 5000");
  ASSERT_FALSE(job.SpoolFileUnderWay().empty()) << job.Printed();
  DeletePrinterOf(dir / "root", u"NEVO Printer");
  EXPECT_EQ(job.Wait(), 1) << job.Printed();
  EXPECT_NE(job.Printed().find("(error 6: "), std::string::npos) << job.Printed();
  EXPECT_TRUE(testsupport::ReadWhole(dir / "job.prn") == before) << "--out was replaced";
  EXPECT_EQ(SpoolFilesUnder(dir / "root"), std::vector<fs::path>{});
}

// Spool files no running job holds (left by jobs whose process is gone) go
// with `machine reboot` and with the next job; the file of a job that runs
// meanwhile stays, and that job prints on.
TEST(SpoolFiles, LeftSpoolFilesGoWithARestartAndTheNextJobButARunningJobsStays) {
  testsupport::TempFolder dir("spool-left");
  MachineInit(dir / "root");
  BackgroundJob running(dir.path(), dir / "running.prn", "--pages 9999");
  const fs::path own = running.SpoolFileUnderWay();
  ASSERT_FALSE(own.empty()) << running.Printed();
  auto leave = [&](const char* name) {
    std::ofstream(own.parent_path() / name) << "left by a job whose process is gone";
    return own.parent_path() / name;
  };

  const fs::path left = leave("00999.SPL");
  std::string out;
  EXPECT_EQ(testsupport::RunCommand(testsupport::OurProgram("machine") + " reboot " +
                                        testsupport::ShellQuoted((dir / "root").string()) + " 2>&1",
                                    &out),
            0)
      << out;
  EXPECT_FALSE(fs::exists(left)) << "kept past a restart";
  EXPECT_TRUE(fs::exists(own)) << "a running job's spool file was taken";

  const fs::path leftAgain = leave("NOJOB-1-1.SPL");
  const tooltest::JobRun next = tooltest::RunPrintJob(dir.path(), "--pages 1");
  EXPECT_EQ(next.exitCode, 0) << next.out;
  EXPECT_FALSE(fs::exists(leftAgain)) << "kept past the next job";
  EXPECT_TRUE(fs::exists(own)) << "a running job's spool file was taken";

  ASSERT_TRUE(running.Running()) << "the long job ended: it did not run through the others";
  running.Signal(SIGINT);
  EXPECT_NE(running.Wait(), 0);
  EXPECT_EQ(SpoolFilesUnder(dir / "root"), std::vector<fs::path>{});
}

}  // namespace
