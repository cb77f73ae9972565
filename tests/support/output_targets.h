// Outputs pointed at what users point them at: a FIFO with a reader, a
// symlink, a character device, a directory, a full device, and names beside
// the target a writer must not touch. A tool's test gives how to run the tool
// into a target and what its output must look like; CheckOutputTargets runs
// it into each kind of target in a folder of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/run_command.h"

namespace testsupport {

// Reads a FIFO from before its writer opens it until the writer closes it,
// or, when no writer ever came, until Finish.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo) {
    fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    if (fd_ >= 0 && stop_[0] >= 0) thread_ = std::thread([this] { Read(); });
  }
  ~FifoReader() { Finish(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  // What the writer wrote; call after the writer ended.
  const std::string& Finish() {
    if (thread_.joinable()) {
      const char byte = 0;
      if (::write(stop_[1], &byte, 1) < 0) {
      }
      thread_.join();
    }
    for (int* fd : {&fd_, &stop_[0], &stop_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return bytes_;
  }

 private:
  // A FIFO opened before any writer reports no hang-up until a writer came
  // and went, so poll waits for the writer.
  void Read() {
    char chunk[65536];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
          bytes_.append(chunk, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) return;  // the writer closed it
      }
      if (fds[1].revents & POLLIN) {
        for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;) bytes_.append(chunk, static_cast<std::size_t>(n));
        return;
      }
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::string bytes_;
};

// A character device node at path, as (major, minor) of the machine's
// devices: (1, 3) the null device, (1, 7) the full one. "" or why it cannot be
// made here (only root may make one, and a container may forbid it).
inline std::string MakeCharDevice(const std::filesystem::path& path, unsigned major, unsigned minor) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0) return {};
  return "cannot make a character device (" + std::string(std::strerror(errno)) + ")";
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file and folder under folder, by path: a file's bytes, where a link
// points, or that it is a folder.
inline std::map<std::filesystem::path, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) files[entry.path()] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) files[entry.path()] = ReadWhole(entry.path());
    else if (entry.is_directory()) files[entry.path()] = "a folder";
  }
  return files;
}

// The paths whose contents differ between two takes of Contents, one a line.
inline std::string Changed(const std::map<std::filesystem::path, std::string>& before,
                           const std::map<std::filesystem::path, std::string>& after) {
  std::string changed;
  for (const auto& [path, bytes] : before)
    if (!after.contains(path) || after.at(path) != bytes) changed += path.string() + "\n";
  for (const auto& [path, bytes] : after)
    if (!before.contains(path)) changed += path.string() + " (new)\n";
  return changed;
}

struct ToolRun {
  int exitCode = -1;
  std::string out;  // stdout and stderr
};

// Runs a shell command (one of our programs as OurProgram starts it), its
// standard error joined to its standard output.
inline ToolRun RunTool(const std::string& command) {
  ToolRun r;
  r.exitCode = RunCommand(command + " 2>&1", &r.out);
  return r;
}

// The names in folder.
inline std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// Runs the tool into each kind of target under dir/<kind>/name (run: the
// tool's run into a target path; check: what the output bytes must be) and
// checks that the target takes the output in place, that a directory and a
// full device are refused with the reason, and that nothing else is left in
// the target's folder (but alongside, the names the tool writes beside its
// target). Call it last: where no device can be made it skips the test.
inline void CheckOutputTargets(const std::filesystem::path& dir, const std::string& name,
                               const std::function<ToolRun(const std::filesystem::path&)>& run,
                               const std::function<void(const std::string&)>& check,
                               const std::set<std::string>& alongside = {}) {
  namespace fs = std::filesystem;
  auto folder = [&](const char* kind) {
    const fs::path f = dir / kind;
    fs::create_directories(f);
    return f;
  };
  // What was there, and what the tool writes beside its target when it runs.
  auto leftOnly = [&](const fs::path& f, std::set<std::string> names, bool ran = true) {
    if (ran) names.insert(alongside.begin(), alongside.end());
    EXPECT_EQ(Listing(f), names) << "the target's folder holds only what was there";
  };
  {
    SCOPED_TRACE("a FIFO with a reader");
    const fs::path f = folder("fifo"), target = f / name;
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0) << std::strerror(errno);
    FifoReader reader(target);
    ASSERT_TRUE(reader.ok());
    const ToolRun r = run(target);
    const std::string bytes = reader.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target))) << "the FIFO is replaced";
    check(bytes);
    leftOnly(f, {name});
  }
  {
    SCOPED_TRACE("a symlink to a file and one to no file yet");
    const fs::path f = folder("symlink"), target = f / name, real = f / "real";
    std::ofstream(real) << "before";
    fs::create_symlink("real", target);
    ToolRun r = run(target);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(target)) << "the link is replaced";
    check(ReadWhole(real));
    fs::remove(real);
    r = run(target);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(target));
    check(ReadWhole(real));
    leftOnly(f, {name, "real"});
  }
  {
    SCOPED_TRACE("a directory");
    const fs::path f = folder("directory"), target = f / name;
    fs::create_directory(target);
    const ToolRun r = run(target);
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("cannot write " + target.string() + ": Is a directory"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    leftOnly(f, {name}, false);
  }
  {
    SCOPED_TRACE("a file and a symlink at the old temporary name");
    const fs::path f = folder("taken"), target = f / name, part = f / (name + ".part"), victim = f / "victim";
    std::ofstream(part) << "a user's file";
    std::ofstream(victim) << "another file";
    ToolRun r = run(target);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    check(ReadWhole(target));
    EXPECT_EQ(ReadWhole(part), "a user's file");
    fs::remove(part);
    fs::create_symlink("victim", part);
    r = run(target);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    check(ReadWhole(target));
    EXPECT_TRUE(fs::is_symlink(part));
    EXPECT_EQ(ReadWhole(victim), "another file");
    leftOnly(f, {name, name + ".part", "victim"});
  }
  // Only /dev/null and /dev/full themselves where the writer could not
  // replace them anyway; else the test's own nodes, or a skip saying why.
  std::string cannot;
  for (const auto& [kind, minor] : {std::pair<const char*, unsigned>{"null", 3}, {"full", 7}}) {
    SCOPED_TRACE(std::string("the ") + kind + " device");
    const fs::path f = folder(kind);
    fs::path device = f / name;
    if (std::string why = MakeCharDevice(device, 1, minor); !why.empty()) {
      if (::access("/dev", W_OK) == 0) {
        cannot = why;
        continue;
      }
      device = fs::path("/dev") / kind;
    }
    const ToolRun r = run(device);
    if (minor == 3) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
    } else {
      EXPECT_NE(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("cannot write " + device.string() + ": No space left on device"), std::string::npos)
          << r.out;
    }
    EXPECT_TRUE(fs::is_character_file(device)) << "the device is replaced";
    if (device.parent_path() == f) leftOnly(f, {name}, minor == 3);
  }
  if (!cannot.empty()) GTEST_SKIP() << "no device to write into: " << cannot << ", and /dev is writable";
}

}  // namespace testsupport
