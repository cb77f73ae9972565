// printjob's printer set-up on a machine root other jobs use at the same
// time: a file it places replaces the old one whole or not at all.
#include "printjob/printer_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A job that opened a driver file reads it whole while another job's set-up
// replaces it; a set-up finding the same bytes in place leaves them be.
TEST(PrinterSetup, InstalledFileIsReplacedWholeNeverRewrittenInPlace) {
  testsupport::MachineRoot machine("setup-place");
  fs::create_directories(machine.path() / "C" / "DRIVERS");
  const fs::path source = machine.path() / "NEVO.RDF";
  const fs::path target = machine.path() / "C" / "DRIVERS" / "NEVO.RDF";
  std::ofstream(source, std::ios::binary) << "[RDF format version]\nVersion=1\n";
  ASSERT_EQ(printjob::InstallFile(source), std::u16string(u"C:\\DRIVERS\\NEVO.RDF"));
  const ino_t placed = Inode(target);
  ASSERT_TRUE(printjob::InstallFile(source));
  EXPECT_EQ(Inode(target), placed) << "the same bytes are left in place";

  std::ifstream reading(target, std::ios::binary);  // a job of the root, half-way
  std::ofstream(source, std::ios::binary | std::ios::trunc) << "[RDF format version]\nVersion=2\n[NEVO]\n";
  ASSERT_TRUE(printjob::InstallFile(source));
  EXPECT_EQ(ReadAll(reading), "[RDF format version]\nVersion=1\n");
  std::ifstream now(target, std::ios::binary);
  EXPECT_EQ(ReadAll(now), "[RDF format version]\nVersion=2\n[NEVO]\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary is left beside it";
}

}  // namespace
