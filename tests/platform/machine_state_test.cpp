// The machine root's state files: one lock for the process's threads and the
// root's processes, and files read whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/src/machine_state.h"
#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/net.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "support/output_targets.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

fs::path StateFolder(const testsupport::MachineRoot& root) { return root.path() / ".machine" / "state"; }

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every file and folder of the state but the lock file, which any read may make.
std::map<fs::path, std::string> StateContents(const fs::path& folder) {
  auto contents = testsupport::Contents(folder);
  if (fs::is_regular_file(folder / ".lock")) contents.erase(folder / ".lock");
  return contents;
}

// Whether another process can take the root's lock file now (without waiting).
bool AnotherProcessCanLock(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open((folder / ".lock").c_str(), O_RDWR);
    _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Counter(const std::string& text) { return text.empty() ? 0 : std::stoi(text); }

TEST(StateLock, NestedHoldsKeepTheRootsLockUntilTheOutermostEnds) {
  testsupport::MachineRoot root("state-lock");
  const fs::path folder = StateFolder(root);
  {
    plat::state::Hold outer;
    ASSERT_TRUE(outer.Held());
    {
      plat::state::Hold inner;  // the same thread again: no wait
      EXPECT_TRUE(inner.Held());
      // An update inside a hold takes the lock once more and writes.
      EXPECT_TRUE(plat::state::Update("counter", [](std::string& t) {
        t = "1\n";
        return true;
      }));
    }
    EXPECT_FALSE(AnotherProcessCanLock(folder)) << "an inner hold let go of the root's lock";
  }
  EXPECT_TRUE(AnotherProcessCanLock(folder));
  std::string text;
  ASSERT_TRUE(plat::state::Read("counter", text));
  EXPECT_EQ(text, "1\n");
}

// Each thread reads the counter and writes it one up under one hold: a hold
// that let another thread in between would lose counts.
TEST(StateLock, ThreadsOfAProcessTakeTurnsFromReadToWrite) {
  testsupport::MachineRoot root("state-threads");
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) {
        plat::state::Hold hold;
        std::string text;
        ASSERT_TRUE(plat::state::Read("counter", text));
        const int next = Counter(text) + 1;
        ASSERT_TRUE(plat::state::Update("counter", [&](std::string& t) {
          t = std::to_string(next) + "\n";
          return true;
        }));
      }
    });
  for (auto& t : threads) t.join();
  std::string text;
  ASSERT_TRUE(plat::state::Read("counter", text));
  EXPECT_EQ(Counter(text), kThreads * kEach);
}

// Plugs take the state lock, then the spooler's; spooler calls take the
// spooler's, then the state lock, never the other way: threads doing both at
// once all end, and every change is kept.
TEST(StateLock, PlugsAndSpoolerCallsOnThreadsAtOnceAllEndAndAreKept) {
  testsupport::MachineRoot root("state-order");
  ASSERT_TRUE(plat::machine::SaveProfile());
  plat::spooler::Reset();
  constexpr int kThreads = 4, kEach = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const std::u16string n = plat::u16(std::to_string(100 + t * 10 + i));
        EXPECT_TRUE(plat::devices::Plug(u"USBPRINT\\ORDER" + n, u"USB" + n));
        EXPECT_TRUE(plat::spooler::AddPort(u"LPT" + n + u":"));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(plat::devices::UsbPrinters().size(), static_cast<std::size_t>(kThreads * kEach));
  const auto ports = plat::spooler::Ports();
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [](const std::u16string& p) { return p.starts_with(u"USB"); }),
            kThreads * kEach);
  EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [](const std::u16string& p) { return p.ends_with(u":"); }),
            kThreads * kEach);
  plat::spooler::Reset();
}

TEST(StateFiles, AreWrittenWithAClosingLineAndReadWithoutIt) {
  testsupport::MachineRoot root("state-closing");
  std::string text = "left";
  ASSERT_TRUE(plat::state::Read("never", text));
  EXPECT_EQ(text, "") << "a file the root never had reads as nothing";
  ASSERT_TRUE(plat::state::Update("names", [](std::string& t) {
    t = "a\nb\n";
    return true;
  }));
  EXPECT_EQ(testsupport::ReadWhole(StateFolder(root) / "names"), "a\nb\nend\n");
  ASSERT_TRUE(plat::state::Read("names", text));
  EXPECT_EQ(text, "a\nb\n");
  // Nothing left to keep: no file, as before it had any.
  ASSERT_TRUE(plat::state::Update("names", [](std::string& t) {
    t.clear();
    return true;
  }));
  EXPECT_FALSE(fs::exists(StateFolder(root) / "names"));
  EXPECT_EQ(plat::machine::TakeStateFailure(), "");
}

// A file that cannot be read whole fails both the read and the update, names
// itself, and is left byte for byte; no temporary is left.
TEST(StateFiles, OneThatCannotBeReadWholeFailsAndIsLeftAsItWas) {
  testsupport::MachineRoot root("state-damaged");
  const fs::path folder = StateFolder(root), file = folder / "names";
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string says;
  } cases[] = {
      {"cut short", [&] { Put(file, "a\nb\nen"); }, "cannot read " + file.string() + ": it is cut short"},
      {"emptied", [&] { Put(file, ""); }, "cannot read " + file.string() + ": it is cut short"},
      {"the closing word inside a line", [&] { Put(file, "a\nbend\n"); }, "cannot read " + file.string()},
      {"garbage", [&] { Put(file, std::string("\x7f\x45\x4c\x46\0\x01garbage", 13)); }, "cannot read " + file.string()},
      {"a folder in its place", [&] { fs::create_directories(file / "x"); },
       "cannot read " + file.string() + ": Is a directory"},
      {"a FIFO in its place", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "cannot read " + file.string() + ": Invalid argument"},
      {"the lock a folder", [&] { fs::create_directories(folder / ".lock" / "x"); },
       "cannot lock the machine's state " + (folder / ".lock").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.damage();
    const auto before = StateContents(folder);
    std::string text;
    SetLastError(0);
    EXPECT_FALSE(plat::state::Read("names", text));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(plat::machine::TakeStateFailure().find(c.says), 0u);
    bool changed = false;
    EXPECT_FALSE(plat::state::Update("names", [&](std::string& t) {
      t = "written\n";
      changed = true;
      return true;
    }));
    EXPECT_FALSE(changed) << "the change saw a damaged file";
    EXPECT_EQ(plat::machine::TakeStateFailure().find(c.says), 0u);
    EXPECT_EQ(StateContents(folder), before);
  }
  fs::remove_all(folder);
}

// A write that fails (here past the file-size limit) leaves the file as it
// was and no temporary.
TEST(StateFiles, AWriteThatFailsLeavesTheFileAndNoTemporary) {
  testsupport::MachineRoot root("state-write");
  const fs::path folder = StateFolder(root);
  ASSERT_TRUE(plat::state::Update("names", [](std::string& t) {
    t = "a\n";
    return true;
  }));
  const auto before = StateContents(folder);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{64, limit.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SetLastError(0);
  const bool written = plat::state::Update("names", [](std::string& t) {
    t = std::string(200, 'x') + "\n";
    return true;
  });
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(plat::machine::TakeStateFailure(), "cannot write " + (folder / "names").string() + ": File too large");
  EXPECT_EQ(StateContents(folder), before);
}

// A reader that refuses the text leaves the file as it was.
TEST(StateFiles, AMalformedTextIsNotWrittenOver) {
  testsupport::MachineRoot root("state-malformed");
  const fs::path folder = StateFolder(root);
  Put(folder / "net", "subnet\t127.0.0.0/29\nagent\t127.0.0.2\tport\nend\n");
  const auto before = StateContents(folder);
  EXPECT_TRUE(plat::net::MachineAgents().empty());
  EXPECT_EQ(plat::machine::TakeStateFailure(),
            "cannot read " + (folder / "net").string() + ": a line of it is malformed");
  EXPECT_FALSE(plat::net::AddMachineAgent("127.0.0.3", 161));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_NE(plat::machine::TakeStateFailure(), "");
  EXPECT_EQ(StateContents(folder), before);
}

}  // namespace
