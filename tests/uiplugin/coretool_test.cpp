// coretool against the UI plug-in: parts written, carried and merged, the
// capability query and the usage answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/byte_order.h"
#include "support/output_targets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Resolves the coretool binary that every Run call starts.
std::string Tool() { return testsupport::OurProgram("coretool"); }

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, so the size
// and equality checks below fail instead of reading past the end.
std::vector<unsigned char> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary folder, and Path names files inside it. Run adds 2>&1 so that
// out holds stdout and stderr together, and it returns the tool's exit code for the test to check.
class CoretoolTest : public ::testing::Test {
 protected:
  int Run(const std::string& args, std::string* out = nullptr) {
    return testsupport::RunCommand(Tool() + " " + args + " 2>&1", out);
  }
  fs::path Path(const char* name) const { return dir_.path() / name; }
  testsupport::TempFolder dir_{"coretool"};
};

// With --trace the output shows the OEMDM_SIZE and OEMDM_DEFAULT calls. The part written is 3248
// bytes, and its first little-endian word repeats that size.
TEST_F(CoretoolTest, DefaultPartWithSettings) {
  std::string out;
  const fs::path part = Path("default.part");
  ASSERT_EQ(Run("--trace default --out " + part.string() + " --set Copies=7", &out), 0) << out;
  EXPECT_NE(out.find("OEMDM_SIZE 0x00000000"), std::string::npos) << out;
  EXPECT_NE(out.find("OEMDM_DEFAULT 0x00000000"), std::string::npos) << out;
  EXPECT_NE(out.find("COemNevoUI::hrOEMDevMode OEMDM_DEFAULT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("COemNevoUI::OEMDM_DEFAULT Register be setted\n"), std::string::npos) << out;
  const auto bytes = ReadBytes(part);
  ASSERT_EQ(bytes.size(), 3248u);
  EXPECT_EQ(GetLe32(bytes.data()), 3248u);
  // The word at offset 4 is the signature. The next test changes its first byte to make a part
  // foreign.
  EXPECT_EQ(GetLe32(bytes.data() + 4), 0x4E45564Fu);
  EXPECT_EQ(GetLe32(bytes.data() + 8), 1u);
}

TEST_F(CoretoolTest, MergeRepairsTheHeaderAndConvertReplacesAForeignPart) {
  const fs::path part = Path("a.part");
  ASSERT_EQ(Run("default --out " + part.string()), 0);
  auto damaged = ReadBytes(part);
  // Byte 8 is the low byte of the little-endian version word, so the version becomes 9 while the
  // signature stays valid. Merge is expected to give back exactly the good part's bytes.
  damaged[8] = 9;  // version
  {
    std::ofstream f(Path("damaged.part"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  const std::string damagedPath = Path("damaged.part").string();
  std::string out;
  ASSERT_EQ(Run("merge " + damagedPath + " " + part.string() + " --out " + Path("m.part").string(), &out), 0) << out;
  EXPECT_EQ(ReadBytes(Path("m.part")), ReadBytes(part));

  // The damaged buffer still has version 9, and now its signature is changed as well. Convert must
  // then drop it and give exactly the default part.
  damaged[4] = 'X';  // signature
  {
    std::ofstream f(Path("damaged.part"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  ASSERT_EQ(Run("convert " + damagedPath + " " + part.string() + " --out " + Path("c.part").string(), &out), 0) << out;
  EXPECT_EQ(ReadBytes(Path("c.part")), ReadBytes(part)) << "the defaults replace a foreign part";
}

TEST_F(CoretoolTest, CapabilitiesAndUsage) {
  std::string out;
  ASSERT_EQ(Run("caps 2", &out), 0) << out;
  EXPECT_NE(out.find("DeviceCapabilities 0x0004DC01"), std::string::npos) << out;
  EXPECT_NE(out.find("result 9"), std::string::npos) << out;
  const fs::path part = Path("p.part");
  ASSERT_EQ(Run("default --out " + part.string()), 0);
  // The tool prints results in decimal, so 0x3093 is looked for as "12435".
  ASSERT_EQ(Run("caps 11 --part " + part.string(), &out), 0) << out;
  EXPECT_NE(out.find("result " + std::to_string(0x3093)), std::string::npos) << out;

  ASSERT_EQ(Run("ids", &out), 0);
  EXPECT_NE(out.find("CLSID_OEMUI {4E45564F-0000-4000-8000-000000000002}"), std::string::npos) << out;
  EXPECT_NE(out.find("IID_IPrintOemUI2 {504C4154-0000-4000-8000-000000000003}"), std::string::npos) << out;

  // An index the driver does not know is answered with -1: an error, said.
  EXPECT_EQ(Run("caps 999", &out), 3) << out;
  // The failure exits with 3 and names the index in the message.
  EXPECT_NE(out.find("coretool: capability 999 is not one the driver answers"), std::string::npos) << out;

  // Bad usage and input that cannot be read are 2, a printer that cannot be
  // set up (a plug-in that is no library) 3.
  struct Case {
    std::string args;
    int rc;
  } cases[] = {{"", 2}, {"default", 2}, {"convert a", 2}, {"caps x", 2}, {"--bogus ids", 2},
               {"default --out x --set NoSuchField=1", 2}, {"convert /nonexistent /nonexistent --out x", 2},
               {"--ui /nonexistent.so caps 2", 2}, {"--ui '" + part.string() + "' caps 2", 3}};
  for (const Case& c : cases) EXPECT_EQ(Run(c.args), c.rc) << c.args;
}

// --out goes into what the user named, the ticket as the parts; nothing
// else is left beside it, and a full device says so.
TEST_F(CoretoolTest, OutputsGoIntoEachKindOfTarget) {
  const fs::path part = Path("p.part");
  ASSERT_EQ(Run("default --out " + part.string()), 0);
  // Both commands end in --out, so each run only has to append the quoted target path.
  const std::string parts[] = {"default --out ", "from-ticket " + Path("t.xml").string() + " --part " + part.string() + " --out "};
  // The ticket must exist before the from-ticket command in parts can run, so it is made once
  // here.
  ASSERT_EQ(Run("to-ticket --part " + part.string() + " --out " + Path("t.xml").string()), 0);
  for (const std::string& command : parts) {
    SCOPED_TRACE(command);
    // Each command checks in its own subfolder, named by its index in parts (0 or 1), so the two
    // runs never share targets.
    testsupport::CheckOutputTargets(
        dir_.path() / std::to_string(&command - parts), "out.part",
        [&](const fs::path& target) {
          testsupport::ToolRun r;
          r.exitCode = Run(command + "'" + target.string() + "'", &r.out);
          return r;
        },
        [](const std::string& bytes) { EXPECT_EQ(bytes.size(), 3248u); });
    // Once a check has skipped the test, the remaining commands are not run.
    if (IsSkipped()) return;
  }
  // The ticket output goes through the same targets, checked by its PrintTicket text rather than
  // by a size.
  testsupport::CheckOutputTargets(
      dir_.path() / "ticket", "out.xml",
      [&](const fs::path& target) {
        testsupport::ToolRun r;
        r.exitCode = Run("to-ticket --part " + part.string() + " --out '" + target.string() + "'", &r.out);
        return r;
      },
      [](const std::string& bytes) { EXPECT_NE(bytes.find("PrintTicket"), std::string::npos) << bytes; });
}

// A ticket that does not parse never reaches the provider: coretool says
// that it is not well-formed XML, with the parser's line and reason.
TEST_F(CoretoolTest, AMalformedTicketIsNamedWithTheParsersLineAndReason) {
  const fs::path part = Path("p.part");
  ASSERT_EQ(Run("default --out " + part.string()), 0);
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"truncated", "<?xml version=\"1.0\"?>\n<psf:PrintTicket xmlns:psf=\"urn:x\">\n<psf:Feature", "line 3: "},
      {"a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "a document type declaration is not accepted"},
      {"empty", "", "line 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner scope closes the file before coretool reads it.
      std::ofstream f(Path("t.xml"), std::ios::binary);
      f << c.text;
    }
    std::string out;
    EXPECT_EQ(Run("from-ticket " + Path("t.xml").string() + " --part " + part.string() + " --out " +
                      Path("c.part").string(),
                  &out),
              3);
    EXPECT_NE(out.find("coretool: the ticket " + Path("t.xml").string() + " is not well-formed XML: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // The provider's name must not appear in the trace, and no part file may be created.
    EXPECT_EQ(out.find("ConvertPrintTicketToDevMode"), std::string::npos) << "the provider was never called\n" << out;
    EXPECT_FALSE(fs::exists(Path("c.part")));
  }
  std::string out;
  EXPECT_EQ(Run("to-ticket --part " + part.string() + " --base " + Path("t.xml").string() + " --out " +
                    Path("u.xml").string(),
                &out),
            3);
  EXPECT_NE(out.find("is not well-formed XML: line 1: "), std::string::npos) << out;
}

}  // namespace
