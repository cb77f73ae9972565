/*
 * Tests the emulated module loader: text resource files and shared libraries opened by
 * LoadLibraryW, string lookup with LoadStringW, reference counting, name resolution, export lookup
 * and the refusal of malformed or damaged files. A resource file is text starting with a RESOURCES
 * header and a [STRINGTABLE] section of id, TAB, text lines, checked by CheckResourceFile, while
 * libraries are checked by CheckLibraryFile before being mapped. Each test starts from
 * plat::resources::Reset and must free every handle it loaded, since TearDown fails it if a module
 * remains.
 */
#include "plat/resources.h"

#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "plat/machine.h"
#include "plat/print_host.h"
#include "plat/strings.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kStrings = std::string(TEST_DATA_DIR_STR) + "/platform/strings.res.txt";
const std::string kPlatformLib = std::string(LIB_DIR_STR) + "/libplatform.so";

// Converts UTF-8 to the UTF-16 strings the wide calls take.
std::u16string W(const std::string& s) { return plat::u16(s); }

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::resources::Reset();
  }
  void TearDown() override {
    // Checked before Reset, which would otherwise hide a handle the test forgot to free.
    EXPECT_EQ(plat::resources::LoadedModuleCount(), 0u) << "a module was left loaded";
    plat::resources::Reset();
  }
  // Writes content byte for byte into the test's folder and returns its path; the same name again
  // replaces the earlier file.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  testsupport::TempFolder folder_{"resources"};
  // Declared after folder_ so it is initialized from an existing folder.
  const fs::path dir_ = folder_.path();
};

TEST_F(Resources, LoadStringCopiesTruncatesAndTerminates) {
  HMODULE res = LoadLibraryW(W(kStrings).c_str());
  // On failure the checker's message says why the file was refused.
  ASSERT_NE(res, nullptr) << plat::resources::CheckResourceFile(kStrings);
  struct Case {
    UINT id;
    int chars;
    std::u16string text;
  };
  // LoadStringW copies at most chars-1 units, adds a NUL and returns the units copied: "Free size"
  // is 9, so 10 fits it whole, 9 gives 8 units and 1 returns 0. For id 2000 with 10 units, Caf, é,
  // space, two CJK units and a space make 8, plus the pair's high half, 9.
  const Case cases[] = {
      {800, 8, u"5"},
      {835, 260, u"Free size"},
      {835, 10, u"Free size"},  // exactly room for the terminator
      {835, 9, u"Free siz"},
      {835, 2, u"F"},
      {835, 1, u""},
      {3634, 260, u"Create the job folders on drive %c:?\nAll files stay."},
      {3635, 260, u"Tab\there, backslash \\ and \u00e9 escaped"},
      {2000, 260, u"Caf\u00e9 \u65e5\u672c \U0001F600"},
      {2000, 10, u"Caf\u00e9 \u65e5\u672c \xD83D"},  // cut by units, as the platform does
      {65535, 260, u"last id"},
      {0, 260, u"id zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " / " << c.chars);
    WCHAR buffer[300];
    // The # fill shows where writing stopped; buffer[c.chars] must still hold # afterwards.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(res, c.id, buffer, c.chars), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(buffer[c.chars], u'#') << "nothing written past the buffer";
  }
  EXPECT_TRUE(FreeLibrary(res));
}

TEST_F(Resources, LoadStringWithoutBufferGivesAReadOnlyPointer) {
  HMODULE res = LoadLibraryW(W(kStrings).c_str());
  ASSERT_NE(res, nullptr);
  const WCHAR* text = nullptr;
  // A zero size makes the buffer argument receive a pointer into the module's own copy of the
  // string, with length 9, read here by that length rather than up to a NUL.
  EXPECT_EQ(LoadStringW(res, 835, reinterpret_cast<LPWSTR>(&text), 0), 9);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 9), u"Free size");
  EXPECT_TRUE(FreeLibrary(res));
}

TEST_F(Resources, MissingStringsAndModulesGiveZero) {
  HMODULE res = LoadLibraryW(W(kStrings).c_str());
  ASSERT_NE(res, nullptr);
  WCHAR buffer[16] = {u'#'};
  struct Case {
    HMODULE module;
    UINT id;
    DWORD error;
  };
  // Absent ids and ids past 65535 give RESOURCE_NAME_NOT_FOUND; kernel32 exists but holds no
  // strings, so RESOURCE_DATA_NOT_FOUND; a value that is no module handle gives INVALID_HANDLE.
  const Case cases[] = {
      {res, 801, ERROR_RESOURCE_NAME_NOT_FOUND},
      {res, 2001, ERROR_RESOURCE_NAME_NOT_FOUND},  // an empty string is no string
      {res, 70000, ERROR_RESOURCE_NAME_NOT_FOUND},
      {GetModuleHandleW(u"kernel32.dll"), 800, ERROR_RESOURCE_DATA_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x1234), 800, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Reset to # each round so the empty-string check proves this call wrote the NUL.
    buffer[0] = u'#';
    SetLastError(0);
    EXPECT_EQ(LoadStringW(c.module, c.id, buffer, 16), 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(buffer[0], 0) << "the buffer holds an empty string";
  }
  EXPECT_TRUE(FreeLibrary(res));
}

TEST_F(Resources, InvalidResourceFilesAreRefusedWithTheirLine) {
  struct Case {
    const char* content;
    const char* fault;
  };
  const Case cases[] = {
      {"", "line 1"},
      {"RESOURCES 2\n[STRINGTABLE]\n1\tx\n", "line 1"},
      {"RESOURCES 1\n1\tbefore any section\n", "line 2"},
      {"RESOURCES 1\n[STRINGTABLE]\n1 no tab\n", "line 3: no TAB"},
      {"RESOURCES 1\n[STRINGTABLE]\n65536\ttoo big\n", "line 3: the id"},
      {"RESOURCES 1\n[STRINGTABLE]\n-1\tsigned\n", "line 3: the id"},
      {"RESOURCES 1\n[STRINGTABLE]\n\tno id\n", "line 3: the id"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\ta\n\n1\tb\n", "line 5: id 1 given twice"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\tbad \\q escape\n", "line 3: unknown escape"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\tends in \\\n", "line 3"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\t\\u00e\n", "line 3: \\u needs"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\tbad \xC3\x28 utf-8\n", "line 3: invalid UTF-8"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\toverlong \xC0\xAF\n", "line 3: invalid UTF-8"},
      {"RESOURCES 1\n[STRINGTABLE]\n1\tcut \xE6\x97\n", "line 3: invalid UTF-8"},
      {"RESOURCES 1\n[STRINGTABLE\n", "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = Write("bad.res.txt", c.content);
    std::string fault = plat::resources::CheckResourceFile(path);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    // Only content beginning with the header goes through LoadLibraryW, which must then refuse it
    // as ERROR_BAD_FORMAT rather than load part of it.
    if (std::string(c.content).rfind("RESOURCES", 0) == 0) {
      SetLastError(0);
      EXPECT_EQ(LoadLibraryW(W(path).c_str()), nullptr);
      EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    }
  }
  // The shared test data must pass the check with an empty message, or the other tests would rest
  // on a refused file.
  EXPECT_EQ(plat::resources::CheckResourceFile(kStrings), "");
}

TEST_F(Resources, LoadLibraryCountsReferences) {
  HMODULE a = LoadLibraryW(W(kStrings).c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(plat::resources::RefCount(a), 1);
  // The same file under another spelling of its path is the same module.
  const std::string other = std::string(TEST_DATA_DIR_STR) + "/platform/../platform/strings.res.txt";
  // Loading as a data file finds the same module and raises its count to 2.
  HMODULE b = LoadLibraryExW(W(other).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  EXPECT_EQ(b, a);
  EXPECT_EQ(plat::resources::RefCount(a), 2);
  // GetModuleHandleW matches the file name without case and leaves the count unchanged.
  EXPECT_EQ(GetModuleHandleW(u"STRINGS.RES.TXT"), a) << "no reference added";
  EXPECT_EQ(plat::resources::RefCount(a), 2);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(plat::resources::RefCount(a), 1);
  WCHAR buffer[8];
  EXPECT_EQ(LoadStringW(a, 800, buffer, 8), 1) << "still loaded";
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(plat::resources::RefCount(a), 0);
  EXPECT_EQ(plat::resources::LoadedModuleCount(), 0u);
  // Once the count reaches 0 the handle is gone: freeing again fails with ERROR_INVALID_HANDLE and
  // strings no longer load through it.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(LoadStringW(a, 800, buffer, 8), 0);
  EXPECT_EQ(GetModuleHandleW(u"strings.res.txt"), nullptr);
}

TEST_F(Resources, NamesResolveThroughMappingsDrivesAndSearchFolders) {
  // A Windows drive path is looked up in the machine model.
  const testsupport::MachineRoot machine("resources-root");
  const std::string root = machine.str();
  fs::create_directories(root + "/C/Drivers");
  fs::copy_file(kStrings, root + "/C/Drivers/NEVORES.DLL");
  // The drive path is matched without case against the host copy C/Drivers/NEVORES.DLL, and the
  // module is then found by its base name.
  HMODULE drive = LoadLibraryW(u"c:\\drivers\\nevores.dll");
  ASSERT_NE(drive, nullptr);
  WCHAR buffer[16];
  EXPECT_EQ(LoadStringW(drive, 1040, buffer, 16), 8);
  EXPECT_EQ(GetModuleHandleW(u"NEVORES.DLL"), drive);

  // A mapped name; the mapping wins over the drive.
  const std::string mapped = Write("mapped.res.txt", "RESOURCES 1\n[STRINGTABLE]\n1040\tmapped\n");
  // The mapping applies to the file name whatever folder the Windows path names, and yields a
  // module separate from the one loaded from drive C.
  plat::resources::MapModule(u"OtherRes.dll", mapped);
  HMODULE byName = LoadLibraryW(u"C:\\Anywhere\\otherres.dll");
  ASSERT_NE(byName, nullptr);
  EXPECT_NE(byName, drive);
  EXPECT_EQ(LoadStringW(byName, 1040, buffer, 16), 6);

  // A bare ".dll" name finds the ".so" of the same stem in a search folder.
  SetLastError(0);
  // With no search folders set, a bare name resolves nowhere.
  EXPECT_EQ(LoadLibraryW(u"libplatform.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Folders are searched in order; the test folder has no libplatform.so, so the library folder
  // supplies it, and loading by full path returns the same handle with count 2.
  plat::resources::SetSearchFolders({dir_.string(), LIB_DIR_STR});
  HMODULE lib = LoadLibraryW(u"libplatform.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(LoadLibraryW(W(kPlatformLib).c_str()), lib);
  EXPECT_EQ(plat::resources::RefCount(lib), 2);

  // lib appears twice because it was loaded twice.
  for (HMODULE m : {drive, byName, lib, lib}) EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Resources, UnknownAndForeignFilesAreRefused) {
  struct Case {
    std::u16string name;
    DWORD error;
  };
  const std::string text = Write("notes.txt", "just some text\n");
  // A missing file is MOD_NOT_FOUND whether named by path or bare with no search folders; a file
  // that is neither a resource file nor a library is BAD_FORMAT; an empty name is
  // INVALID_PARAMETER.
  const Case cases[] = {
      {W((dir_ / "missing.dll").string()), ERROR_MOD_NOT_FOUND},
      {u"nothere.dll", ERROR_MOD_NOT_FOUND},
      {W(text), ERROR_BAD_FORMAT},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Resources, GetProcAddressFindsExportsOfASharedLibrary) {
  HMODULE lib = LoadLibraryW(W(kPlatformLib).c_str());
  ASSERT_NE(lib, nullptr);
  // The export found is the very function the test calls, so lookup goes by symbol name in the
  // loaded library.
  EXPECT_EQ(GetProcAddress(lib, "SetLastError"), reinterpret_cast<FARPROC>(&SetLastError));
  EXPECT_EQ(GetProcAddress(lib, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A pointer value below 65536 is how Windows passes an ordinal; such lookups return null.
  EXPECT_EQ(GetProcAddress(lib, reinterpret_cast<LPCSTR>(7)), nullptr) << "ordinals are not supported";
  HMODULE res = LoadLibraryW(W(kStrings).c_str());
  EXPECT_EQ(GetProcAddress(res, "SetLastError"), nullptr) << "resource modules export nothing";
  EXPECT_TRUE(FreeLibrary(res));
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(Resources, Kernel32ExportsFollowTheOsProfile) {
  // kernel32 is there without loading it, and LoadLibraryW on it returns that same handle.
  HMODULE k = GetModuleHandleW(u"KERNEL32.DLL");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), k);
  EXPECT_EQ(GetProcAddress(k, "GetNativeSystemInfo"), reinterpret_cast<FARPROC>(&GetNativeSystemInfo));
  // The fixture resets only resource state, so this guard's destructor puts the OS profile back
  // even when an assertion ends the test early.
  struct ProfileGuard {
    plat::machine::OsProfile saved = plat::machine::GetOsProfile();
    ~ProfileGuard() { plat::machine::SetOsProfile(saved); }
  } guard;
  auto profile = guard.saved;
  profile.hasNativeSystemInfo = false;
  plat::machine::SetOsProfile(profile);
  EXPECT_EQ(GetProcAddress(k, "GetNativeSystemInfo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(k, "GetSystemInfo"), nullptr);
  // Freeing reports success yet the module stays reachable by name.
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), k) << "the system module never goes away";
}

// A library's bytes with its headers at hand, to damage a copy.
struct LibraryBytes {
  // The whole file; headers are read from its start, so it must hold at least a full ELF header.
  std::string bytes;
  const ElfW(Ehdr)& Header() const { return *reinterpret_cast<const ElfW(Ehdr)*>(bytes.data()); }
  ElfW(Phdr) Segment(std::size_t k) const {
    ElfW(Phdr) p;
    // Program header k is copied out rather than cast, since its offset in the string need not be
    // aligned.
    std::memcpy(&p, bytes.data() + Header().e_phoff + k * sizeof p, sizeof p);
    return p;
  }
  // The first segment of the type.
  ElfW(Phdr) First(ElfW(Word) type) const {
    for (std::size_t k = 0; k < Header().e_phnum; ++k)
      if (Segment(k).p_type == type) return Segment(k);
    // No segment of that type gives an all-zero header.
    return {};
  }
  // The same without section headers, as a stripped library comes.
  LibraryBytes Stripped() const {
    // Keeps the bytes before the section header table and zeroes the fields that point to it, so a
    // library whose section headers come last turns into a stripped one.
    LibraryBytes s{bytes.substr(0, Header().e_shoff)};
    auto& header = *reinterpret_cast<ElfW(Ehdr)*>(s.bytes.data());
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    return s;
  }
};

LibraryBytes ReadLibrary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return {all.str()};
}

// count bytes of noise, the same every run.
std::string Noise(std::size_t count) {
  // A fixed seed makes the garbage the same in every run, so a failure repeats.
  std::mt19937_64 random(67);
  // Eight spare bytes let the last word be copied whole: for count 5, one word fills bytes 0 to 7
  // of 13, then the string is cut to 5.
  std::string noise(count + 8, '\0');
  for (std::size_t at = 0; at < count; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(noise.data() + at, &word, 8);
  }
  noise.resize(count);
  return noise;
}

// A library that is there but damaged (cut short anywhere, garbage after a
// valid header, a dynamic section that points outside) is refused with
// ERROR_BAD_FORMAT before the system loader maps it: the loader would fault
// on it. The program lives on to say so.
TEST_F(Resources, ADamagedLibraryIsRefusedAsBadFormatNotMapped) {
  const LibraryBytes whole = ReadLibrary(kPlatformLib);
  // The library must exceed 64 KiB so each fixed cut below lands inside it.
  ASSERT_GT(whole.bytes.size(), 65536u);
  const LibraryBytes stripped = whole.Stripped();
  // The last loadable segment in program header order, used to cut the stripped copy inside its
  // final segment.
  const ElfW(Phdr) lastLoad = [&] {
    ElfW(Phdr) last{};
    for (std::size_t k = 0; k < whole.Header().e_phnum; ++k)
      if (whole.Segment(k).p_type == PT_LOAD) last = whole.Segment(k);
    return last;
  }();
  const ElfW(Phdr) dynamic = whole.First(PT_DYNAMIC);
  ASSERT_NE(dynamic.p_filesz, 0u);
  // End of the program header table, after which garbage replaces the rest in one case.
  const std::size_t headers = whole.Header().e_phoff + whole.Header().e_phnum * sizeof(ElfW(Phdr));
  // The string table's size made larger than the file.
  std::string farStrings = whole.bytes;
  // Every DT_STRSZ entry is set to twice the file's size, so the string table claims to run past
  // the end of the file.
  for (std::size_t at = dynamic.p_offset; at + sizeof(ElfW(Dyn)) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) entry;
    std::memcpy(&entry, farStrings.data() + at, sizeof entry);
    if (entry.d_tag != DT_STRSZ) continue;
    entry.d_un.d_val = farStrings.size() * 2;
    std::memcpy(farStrings.data() + at, &entry, sizeof entry);
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut to 65 bytes", whole.bytes.substr(0, 65)},
      {"cut to 1000 bytes", whole.bytes.substr(0, 1000)},
      {"cut to 4096 bytes", whole.bytes.substr(0, 4096)},
      {"cut in the middle of its segments", whole.bytes.substr(0, whole.bytes.size() / 2)},
      {"cut by its last byte", whole.bytes.substr(0, whole.bytes.size() - 1)},
      {"stripped and cut in its last segment",
       stripped.bytes.substr(0, lastLoad.p_offset + lastLoad.p_filesz / 2)},
      {"stripped and cut by the last byte of its segments",
       stripped.bytes.substr(0, lastLoad.p_offset + lastLoad.p_filesz - 1)},
      {"its header, then garbage", whole.bytes.substr(0, sizeof(ElfW(Ehdr))) + Noise(1 << 20)},
      {"its headers, then garbage",
       whole.bytes.substr(0, headers) + Noise(whole.bytes.size() - headers)},
      {"garbage for its dynamic section", whole.bytes.substr(0, dynamic.p_offset) + Noise(dynamic.p_filesz) +
                                              whole.bytes.substr(dynamic.p_offset + dynamic.p_filesz)},
      {"a string table past its end", farStrings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("damaged.so", c.bytes);
    // Each damaged copy is refused by the checker, by LoadLibraryW and by the print host's driver
    // loader, the last two with ERROR_BAD_FORMAT.
    EXPECT_NE(plat::resources::CheckLibraryFile(path), "");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(W(path).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
    DWORD error = 0;
    EXPECT_EQ(plat::print_host::Driver::Load(W(path), &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
  }
  // A FIFO in a library's place is no library, and is not waited on.
  const fs::path fifo = dir_ / "fifo.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The check must return this message rather than block, as opening a FIFO for reading with no
  // writer would.
  EXPECT_EQ(plat::resources::CheckLibraryFile(fifo.string()), "not a regular file");
  // Whole, the library passes, stripped as well.
  EXPECT_EQ(plat::resources::CheckLibraryFile(Write("stripped.so", stripped.bytes)), "");
  // Every shared library in the library folder must pass, so the checks do not refuse real
  // libraries.
  for (const auto& entry : fs::directory_iterator(LIB_DIR_STR)) {
    if (entry.path().extension() != ".so") continue;
    EXPECT_EQ(plat::resources::CheckLibraryFile(entry.path()), "") << entry.path();
  }
}

}  // namespace
