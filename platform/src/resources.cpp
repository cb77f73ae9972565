/*
 * Emulates the Windows module-loading and resource-lookup calls on a POSIX host. A module name is
 * resolved to a host file through explicit mappings, absolute paths, drive paths and search
 * folders. The file is then either dlopen'ed when it is ELF or parsed as a text resource module
 * when it starts with the RESOURCES word. Loaded modules live in one process-wide registry guarded
 * by a mutex and keyed by handle, with a reference count and a set of alias names that
 * GetModuleHandleW searches. String, dialog and image lookups read parsed tables, either from a
 * loaded resource module or from a text block appended to the program's own executable, and locks
 * are dropped around dlopen and dlclose.
 */
#include "plat/resources.h"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "plat/codepage.h"
#include "plat/machine.h"
#include "plat/strings.h"
#include "resource_data.h"

namespace {

// Whether a module is a dlopen'ed shared library or a parsed text resource module; only Resource
// modules answer string, dialog and image lookups.
enum class Kind { Shared, Resource };

// One registry entry per distinct canonical host file; several module names can reach it, and all
// of them are recorded in aliases.
struct Module {
  Kind kind = Kind::Shared;
  // Realpath form, compared by FindByPath so that two names reaching the same file share one
  // entry.
  std::string hostPath;  // canonical
  // dlopen handle for Shared modules; it stays null for Resource modules, and FreeLibrary and
  // Reset call dlclose only when it is non-null.
  void* dl = nullptr;
  plat::internal::ResourceData data;
  // Number of LoadLibrary calls not yet matched by FreeLibrary; the entry is erased when it drops
  // to zero.
  int refs = 0;
  // Filled from each requested file name and from the host file's own name through SoAlias.
  std::set<std::u16string> aliases;  // folded file names it answers to
};

// Fixed handles for the running program and for the three system libraries served without a host
// file; they never enter the registry, so FreeLibrary, RefCount and GetProcAddress test for them
// first.
const HMODULE kProgram = reinterpret_cast<HMODULE>(ULONG_PTR{0x00400000});
const HMODULE kKernel32 = reinterpret_cast<HMODULE>(ULONG_PTR{0x7FF00000});
const HMODULE kWinspool = reinterpret_cast<HMODULE>(ULONG_PTR{0x7FE00000});
const HMODULE kNewdev = reinterpret_cast<HMODULE>(ULONG_PTR{0x7FD00000});

// All registry state; the members are read and written only while mutex is held.
struct Modules {
  std::mutex mutex;
  std::map<HMODULE, std::unique_ptr<Module>> loaded;
  std::map<std::u16string, std::string> mappings;  // folded module name -> host file
  // Host folders tried in order by ResolveFile when a name has no mapping and no usable absolute
  // or drive path.
  std::vector<std::string> searchFolders;
  // Each new module takes the current value and advances it by 0x10000, so the first handles are
  // 0x10000000, 0x10010000, 0x10020000; Reset leaves it alone, so handles are not handed out
  // twice.
  ULONG_PTR nextHandle = 0x10000000;
  // Set on the first ProgramData call so the executable's trailer is read at most once, even when
  // it holds no resources.
  bool programRead = false;
  plat::internal::ResourceData programData;  // the program's own, embedded in its file
};

Modules& Mods() {
  static Modules* m = new Modules;  // lives as long as the process; libraries may free late
  return *m;
}

// Case-folded copy used as the key form for mappings and aliases, so those lookups ignore case.
std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = plat::FoldCase(c);
  return out;
}

// Text after the last backslash or slash, the whole name when there is none, and an empty view
// when the name ends with a separator, e.g. "C:\dir\" gives "".
std::u16string_view FileNamePart(std::u16string_view name) {
  size_t slash = name.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? name : name.substr(slash + 1);
}

// Requires s to be strictly longer than tail, so a bare ".dll" does not count; callers that cut
// the tail off always keep a non-empty stem.
bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() > tail.size() && plat::EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

// Accepts the name with or without the .dll extension, after dropping any folder part.
bool IsKernel32(std::u16string_view name) {
  auto f = FileNamePart(name);
  return plat::EqualsNoCase(f, u"kernel32.dll") || plat::EqualsNoCase(f, u"kernel32");
}

bool IsWinspool(std::u16string_view name) { return plat::EqualsNoCase(FileNamePart(name), u"winspool.drv"); }
// The device installer's library came with Windows Vista.
bool IsNewdev(std::u16string_view name) {
  return plat::EqualsNoCase(FileNamePart(name), u"newdev.dll") && plat::machine::GetOsProfile().major >= 6;
}

// Matches a letter, a colon and a separator, e.g. "c:/x", but not "C:x" or a name starting with
// two backslashes.
bool IsDrivePath(std::u16string_view name) {
  return name.size() >= 3 && ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')) &&
         name[1] == u':' && (name[2] == u'\\' || name[2] == u'/');
}

// True only for an existing regular file; a directory or an empty path gives false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Resolves links and relative parts with realpath; when realpath fails the path is returned
// unchanged, so comparisons then use the literal text.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The host file a module name means (see resources.h), or "" when none exists.
std::string ResolveFile(Modules& m, std::u16string_view name) {
  // Order: a mapping for the full name, a mapping for its file-name part, an absolute host path, a
  // drive path, then the search folders; the first hit wins.
  if (auto it = m.mappings.find(Folded(name)); it != m.mappings.end()) return it->second;
  const std::u16string_view file = FileNamePart(name);
  if (auto it = m.mappings.find(Folded(file)); it != m.mappings.end()) return it->second;
  // A leading slash marks a host path; it is used only if it names a regular file, and otherwise
  // no folders are searched at all.
  if (!name.empty() && name[0] == u'/') return IsFile(plat::utf8(name)) ? plat::utf8(name) : std::string();
  // A drive path whose host translation is missing falls through to the folder search by file
  // name.
  if (IsDrivePath(name)) {
    std::string host = plat::machine::HostPath(name);
    if (IsFile(host)) return host;
  }
  // A name ending in a separator has no file part to search for.
  if (file.empty()) return {};
  std::string narrow = plat::utf8(file);
  for (const auto& folder : m.searchFolders) {
    std::string candidate = folder + "/" + narrow;
    if (IsFile(candidate)) return candidate;
    // Example: "zip.dll" with folder "/opt/lib" tries "/opt/lib/zip.dll" then "/opt/lib/zip.so"
    // before moving on to the next folder.
    if (EndsWithNoCase(file, u".dll")) {
      candidate = folder + "/" + narrow.substr(0, narrow.size() - 4) + ".so";
      if (IsFile(candidate)) return candidate;
    }
  }
  return {};
}

// "name.so" also answers to "name.dll".
std::u16string SoAlias(std::u16string_view fileName) {
  // Example: "Zip.so" gives "zip.dll"; any other name is only folded, so "Zip.dll" gives
  // "zip.dll".
  if (EndsWithNoCase(fileName, u".so")) return Folded(std::u16string(fileName.substr(0, fileName.size() - 3)) + u".dll");
  return Folded(fileName);
}

// Linear scan comparing canonical paths; on a hit it writes that entry's handle to *handle. The
// caller holds the lock.
Module* FindByPath(Modules& m, const std::string& canonical, HMODULE* handle) {
  for (auto& [h, mod] : m.loaded) {
    if (mod->hostPath == canonical) {
      *handle = h;
      return mod.get();
    }
  }
  return nullptr;
}

// ---- resource module files ----

constexpr std::string_view kMagic = "RESOURCES";

// Appends the UTF-16 form of one UTF-8 text; false on invalid UTF-8.
bool DecodeUtf8(std::string_view in, std::u16string& out) {
  // Rejects overlong forms, surrogate code points and values above 0x10FFFF: lead bytes 0xC0, 0xC1
  // and above 0xF4 are refused at once, and the range test after the loop catches the remaining 3-
  // and 4-byte cases. On a fault, out may already hold the characters decoded before it.
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t cp = 0;
    size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      // A sequence cut short by the end of the text is invalid.
      if (i + k >= in.size()) return false;
      const auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    // Code points above 0xFFFF become a surrogate pair; e.g. U+1F600 minus 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

// Value 0..15 of one hex digit in either case, or -1 for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of a string entry with its escapes resolved; "" error when fine.
std::string UnescapeText(std::string_view raw, std::u16string& out) {
  // Bytes are buffered and decoded as UTF-8 only at each escape and at the end, so an escape may
  // sit between multibyte sequences but never inside one.
  std::string plain;  // UTF-8 runs between escapes
  auto flush = [&]() -> bool {
    bool ok = DecodeUtf8(plain, out);
    plain.clear();
    return ok;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      plain.push_back(raw[i]);
      continue;
    }
    // Text before the backslash is decoded first so the output keeps the input's order.
    if (!flush()) return "invalid UTF-8";
    if (++i >= raw.size()) return "'\\' at the end of the line";
    switch (raw[i]) {
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case '\\': out.push_back(u'\\'); break;
      case 'u': {
        if (i + 4 >= raw.size()) return "\\u needs four hex digits";
        unsigned v = 0;
        for (int k = 1; k <= 4; ++k) {
          int d = HexDigit(raw[i + k]);
          if (d < 0) return "\\u needs four hex digits";
          v = v * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<char16_t>(v));
        i += 4;
        break;
      }
      // Any other character after a backslash is an error that names the character.
      default: return std::string("unknown escape \\") + raw[i];
    }
  }
  if (!flush()) return "invalid UTF-8";
  return {};
}

// Names a template's style field may use; numbers (decimal or 0x hex) are taken as they are.
struct StyleName {
  std::string_view name;
  DWORD value;
};
// Names are compared exactly, with case, and each adds its bit value; the search stops at the
// first matching name.
constexpr StyleName kStyleNames[] = {
    {"WS_POPUP", 0x80000000},     {"WS_CHILD", 0x40000000},          {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000},  {"WS_CAPTION", 0x00C00000},        {"WS_BORDER", 0x00800000},
    {"WS_VSCROLL", 0x00200000},   {"WS_HSCROLL", 0x00100000},        {"WS_SYSMENU", 0x00080000},
    {"WS_GROUP", 0x00020000},     {"WS_TABSTOP", 0x00010000},        {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80},      {"DS_CONTROL", 0x400},             {"BS_PUSHBUTTON", 0x0},
    {"BS_DEFPUSHBUTTON", 0x1},    {"BS_CHECKBOX", 0x2},              {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4},      {"BS_3STATE", 0x5},                {"BS_AUTO3STATE", 0x6},
    {"BS_GROUPBOX", 0x7},         {"BS_AUTORADIOBUTTON", 0x9},       {"BS_OWNERDRAW", 0xB},
    {"BS_ICON", 0x40},            {"BS_BITMAP", 0x80},               {"BS_NOTIFY", 0x4000},
    {"ES_LEFT", 0x0},             {"ES_CENTER", 0x1},                {"ES_RIGHT", 0x2},
    {"ES_MULTILINE", 0x4},        {"ES_PASSWORD", 0x20},             {"ES_AUTOHSCROLL", 0x80},
    {"ES_READONLY", 0x800},       {"ES_NUMBER", 0x2000},             {"SS_LEFT", 0x0},
    {"SS_CENTER", 0x1},           {"SS_RIGHT", 0x2},                 {"SS_ICON", 0x3},
    {"SS_OWNERDRAW", 0xD},        {"SS_BITMAP", 0xE},                {"SS_ETCHEDHORZ", 0x10},
    {"SS_NOTIFY", 0x100},         {"SS_CENTERIMAGE", 0x200},         {"SS_REALSIZEIMAGE", 0x800},
    {"SS_SUNKEN", 0x1000},        {"CBS_SIMPLE", 0x1},               {"CBS_DROPDOWN", 0x2},
    {"CBS_DROPDOWNLIST", 0x3},    {"CBS_OWNERDRAWFIXED", 0x10},      {"CBS_OWNERDRAWVARIABLE", 0x20},
    {"CBS_AUTOHSCROLL", 0x40},    {"CBS_SORT", 0x100},               {"CBS_HASSTRINGS", 0x200},
    {"LBS_NOTIFY", 0x1},          {"LBS_SORT", 0x2},                 {"LBS_MULTIPLESEL", 0x8},
    {"LBS_HASSTRINGS", 0x40},     {"LBS_EXTENDEDSEL", 0x800},        {"UDS_WRAP", 0x1},
    {"UDS_SETBUDDYINT", 0x2},     {"UDS_ALIGNRIGHT", 0x4},           {"UDS_ALIGNLEFT", 0x8},
    {"UDS_AUTOBUDDY", 0x10},      {"UDS_ARROWKEYS", 0x20},           {"UDS_HORZ", 0x40},
    {"UDS_NOTHOUSANDS", 0x80},    {"TBS_AUTOTICKS", 0x1},            {"TBS_VERT", 0x2},
    {"TBS_BOTH", 0x8},            {"TBS_NOTICKS", 0x10},
    {"LVS_REPORT", 0x1},          {"LVS_SINGLESEL", 0x4},            {"LVS_SHOWSELALWAYS", 0x8},
};

// The window classes a template may name (matched without case).
constexpr std::u16string_view kControlClasses[] = {u"Button",          u"Edit",           u"Static",
                                                   u"ComboBox",        u"ListBox",        u"msctls_updown32",
                                                   u"msctls_trackbar32", u"SysIPAddress32",
                                                   u"SysListView32",   u"msctls_progress32"};

// Always returns at least one part; consecutive or trailing tabs give empty parts, e.g. "a\t\tb\t"
// gives "a", "", "b", "".
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// A signed decimal number that fits in int32.
bool ParseInt(std::string_view text, long long lo, long long hi, long long& out) {
  // Takes an optional leading minus and then one to ten digits, with no plus sign or spaces, and
  // also requires the result to lie within lo..hi. Ten digits keep the value below 10^10, so the
  // long long cannot overflow; e.g. "4294967295" passes with hi 0xFFFFFFFF and "-1" passes with lo
  // -1.
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  return out >= lo && out <= hi;
}

// Parts split at '|' are trimmed of spaces and ORed together; each is a 0x hex value, a decimal
// number up to 0xFFFFFFFF, or a name from kStyleNames. An empty text gives 0, but an empty part
// such as in "A||B" fails; e.g. "WS_CHILD | 0x1" gives 0x40000001.
bool ParseStyle(std::string_view text, DWORD& out) {
  out = 0;
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    std::string_view part = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    bool found = false;
    // The size limit allows at most eight hex digits after 0x, so v fits in a DWORD; a bare "0x"
    // falls through and fails as an unknown name.
    if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X') && part.size() <= 10) {
      DWORD v = 0;
      found = true;
      for (char c : part.substr(2)) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<DWORD>(d);
      }
      out |= v;
    } else if (long long n = 0; ParseInt(part, 0, 0xFFFFFFFFLL, n)) {
      found = true;
      out |= static_cast<DWORD>(n);
    } else {
      for (const StyleName& s : kStyleNames) {
        if (s.name == part) {
          out |= s.value;
          found = true;
          break;
        }
      }
    }
    if (!found) return false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

// An absolute relative path is kept as is; an empty folder leaves the relative path unchanged.
std::string JoinHost(const std::string& folder, std::string_view relative) {
  if (!relative.empty() && relative[0] == '/') return std::string(relative);
  return folder.empty() ? std::string(relative) : folder + "/" + std::string(relative);
}

// Parses a resource module file; folder is the host folder of the file, to
// which image paths are relative. Returns "" or "line N: fault".
// Base64 text (with '=' padding) to bytes; false for any other character or length.
bool DecodeBase64(std::string_view text, std::vector<BYTE>& out) {
  // Padding is only considered in the final group: one '=' yields two bytes, two yield one, and
  // '=' anywhere else fails as an unknown character. An empty text succeeds with no bytes.
  if (text.size() % 4 != 0) return false;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  out.clear();
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded positions count as zero bits so the 24-bit group stays aligned.
      const int v = k >= 4 - static_cast<std::size_t>(pad) ? 0 : value(text[i + k]);
      if (v < 0) return false;
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    // The output bytes are the top, middle and low 8 bits of the 24-bit group.
    out.push_back(static_cast<BYTE>(n >> 16));
    if (pad < 2) out.push_back(static_cast<BYTE>(n >> 8));
    if (pad < 1) out.push_back(static_cast<BYTE>(n));
  }
  return true;
}

std::string ParseResourceText(std::string_view text, const std::string& folder, plat::internal::ResourceData& data) {
  using plat::internal::ImageFile;
  // A UTF-8 byte order mark is dropped before the header check.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum class Section { None, Strings, Dialog, Bitmaps, Icons, Cursors, Unknown } section = Section::None;
  plat::internal::DialogTemplate* dialog = nullptr;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNo;
    // CRLF endings are accepted by dropping one trailing CR.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fault = [&](const std::string& what) { return "line " + std::to_string(lineNo) + ": " + what; };
    if (lineNo == 1) {
      if (line != "RESOURCES 1") return fault("the first line must be \"RESOURCES 1\"");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.size() < 3 || line.back() != ']') return fault("a section name is written [NAME]");
      const std::string_view name = line.substr(1, line.size() - 2);
      // Dialog lines attach only to the dialog named by the latest header, so each new header
      // clears the pointer first.
      dialog = nullptr;
      if (name == "STRINGTABLE") {
        section = Section::Strings;
      } else if (name == "BITMAP") {
        section = Section::Bitmaps;
      } else if (name == "ICON") {
        section = Section::Icons;
      } else if (name == "CURSOR") {
        section = Section::Cursors;
      } else if (name.substr(0, 7) == "DIALOG ") {
        long long id = 0;
        if (!ParseInt(name.substr(7), 0, 65535, id)) return fault("a dialog section is written [DIALOG id]");
        // try_emplace both creates the dialog and detects a second section with the same id.
        auto [it, fresh] = data.dialogs.try_emplace(static_cast<UINT>(id));
        if (!fresh) return fault("dialog " + std::to_string(id) + " given twice");
        dialog = &it->second;
        section = Section::Dialog;
      } else {
        section = Section::Unknown;
      }
      continue;
    }
    // Lines of unknown sections are skipped without any field checks.
    if (section == Section::Unknown) continue;
    if (section == Section::None) return fault("an entry before the first section");
    const std::vector<std::string_view> f = SplitTabs(line);
    // Every entry needs an id or key and at least one more field.
    if (f.size() < 2) return fault("no TAB between the id and the text");
    if (section == Section::Dialog) {
      std::u16string textOut;
      // A second CAPTION line appends to the first, since UnescapeText appends to its output; SIZE
      // and STYLE replace earlier values.
      if (f[0] == "CAPTION" && f.size() == 2) {
        if (std::string e = UnescapeText(f[1], dialog->caption); !e.empty()) return fault(e);
      } else if (f[0] == "SIZE" && f.size() == 3) {
        long long w = 0, h = 0;
        if (!ParseInt(f[1], 1, 4096, w) || !ParseInt(f[2], 1, 4096, h)) return fault("SIZE takes a width and a height");
        dialog->width = static_cast<int>(w);
        dialog->height = static_cast<int>(h);
      } else if (f[0] == "FONT" && f.size() == 3) {
        long long points = 0;
        if (!ParseInt(f[1], 1, 72, points)) return fault("FONT takes a size in points and a name");
        dialog->fontPoints = static_cast<int>(points);
        if (std::string e = UnescapeText(f[2], dialog->fontName); !e.empty()) return fault(e);
      } else if (f[0] == "STYLE" && f.size() == 2) {
        if (!ParseStyle(f[1], dialog->style)) return fault("unknown style");
      } else if (f[0] == "CONTROL" && (f.size() == 9 || f.size() == 8)) {
        plat::internal::ControlTemplate c;
        long long id = 0, x = 0, y = 0, w = 0, h = 0;
        if (!ParseInt(f[1], -1, 65535, id)) return fault("a control id is a number -1..65535");
        std::u16string cls;
        if (std::string e = UnescapeText(f[2], cls); !e.empty()) return fault(e);
        bool known = false;
        // The class is matched without case and stored in the table's spelling, e.g. "button"
        // becomes "Button".
        for (std::u16string_view k : kControlClasses) {
          if (plat::EqualsNoCase(cls, k)) {
            c.className = std::u16string(k);
            known = true;
          }
        }
        if (!known) return fault("unknown control class");
        if (!ParseInt(f[3], 0, 4096, x) || !ParseInt(f[4], 0, 4096, y) || !ParseInt(f[5], 0, 4096, w) ||
            !ParseInt(f[6], 0, 4096, h)) {
          return fault("a control's rectangle is x, y, width, height in dialog units");
        }
        if (!ParseStyle(f[7], c.style)) return fault("unknown style");
        if (f.size() == 9) {
          if (std::string e = UnescapeText(f[8], c.text); !e.empty()) return fault(e);
        }
        c.id = static_cast<int>(id);
        // units keeps width and height in the right and bottom fields, not edge coordinates.
        c.units = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(w), static_cast<LONG>(h)};
        // Id -1 may repeat; any other id must be unique within the dialog.
        for (const auto& other : dialog->controls) {
          if (c.id != -1 && other.id == c.id) return fault("control " + std::to_string(c.id) + " given twice");
        }
        dialog->controls.push_back(std::move(c));
      } else {
        return fault("a dialog line is CAPTION, SIZE, FONT, STYLE or CONTROL with its fields");
      }
      continue;
    }
    long long id = 0;
    // Outside dialogs the first field is a numeric id 0..65535.
    if (!ParseInt(f[0], 0, 65535, id)) return fault("the id must be a number 0..65535");
    if (section == Section::Strings) {
      std::u16string textOut;
      // The string is everything after the first TAB, so further TABs stay part of the text rather
      // than counting as fields.
      if (std::string e = UnescapeText(line.substr(line.find('\t') + 1), textOut); !e.empty()) return fault(e);
      if (!data.strings.emplace(static_cast<UINT>(id), std::move(textOut)).second) {
        return fault("id " + std::to_string(id) + " given twice");
      }
      continue;
    }
    ImageFile file;
    // Cursors need exactly four fields with a hot spot of 0..255 on each axis; bitmaps and icons
    // need exactly two.
    if (section == Section::Cursors) {
      long long hx = 0, hy = 0;
      if (f.size() != 4 || !ParseInt(f[2], 0, 255, hx) || !ParseInt(f[3], 0, 255, hy)) {
        return fault("a cursor line is id, file, hot spot x and y");
      }
      file.hotSpot = POINT{static_cast<LONG>(hx), static_cast<LONG>(hy)};
    } else if (f.size() != 2) {
      return fault("an image line is id and file");
    }
    if (f[1].empty()) return fault("an image line names a file");
    // "data:" followed by base64 embeds the image bytes and leaves hostPath empty; otherwise the
    // field is a host path relative to folder unless absolute.
    if (f[1].substr(0, 5) == "data:") {
      if (!DecodeBase64(f[1].substr(5), file.bytes) || file.bytes.empty()) return fault("an image's data is not base64");
    } else {
      file.hostPath = JoinHost(folder, f[1]);
      file.moduleFolder = folder;
    }
    // Here the section is Bitmaps, Icons or Cursors, so the last branch selects the cursor table.
    auto& table = section == Section::Bitmaps ? data.bitmaps : section == Section::Icons ? data.icons : data.cursors;
    if (!table.emplace(static_cast<UINT>(id), std::move(file)).second) {
      return fault("id " + std::to_string(id) + " given twice");
    }
  }
  // An empty text has no header line and gets the same fault as a wrong header.
  if (lineNo == 0) return "line 1: the first line must be \"RESOURCES 1\"";
  return {};
}

// Everything before the last '/'; empty for a bare name and also for a path directly under the
// root, e.g. "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Resource files above 64 MiB are refused by ReadWholeFile.
constexpr std::streamoff kMaxResourceFile = 64 << 20;

// Fails when the file cannot be opened, its size is unknown or over the limit, or the read falls
// short; an empty file succeeds with empty out.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  if (size < 0 || size > kMaxResourceFile) return false;
  f.seekg(0);
  out.resize(static_cast<size_t>(size));
  return static_cast<bool>(f.read(out.data(), size)) || size == 0;
}

enum class FileKind { Missing, Elf, Resource, Other };

// Looks only at the first 12 bytes: the ELF magic, or the RESOURCES word after an optional UTF-8
// BOM; anything shorter or different is Other.
FileKind Sniff(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return FileKind::Missing;
  char head[12] = {};
  f.read(head, sizeof head);
  std::string_view h(head, static_cast<size_t>(f.gcount()));
  if (h.substr(0, 4) == "\x7F" "ELF") return FileKind::Elf;
  if (h.substr(0, 3) == "\xEF\xBB\xBF") h.remove_prefix(3);
  if (h.substr(0, kMagic.size()) == kMagic) return FileKind::Resource;
  return FileKind::Other;
}


// A program's own resources follow its file: the resource text, then
// "PLATRES1" and the text's length as 10 decimal digits.
void ReadProgramResources(plat::internal::ResourceData& data) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  // The trailer is 18 bytes, 8 for the tag and 10 for the length; e.g. a 1234-byte text is
  // followed by PLATRES10000001234. Any mismatch or parse fault leaves data untouched.
  constexpr std::streamoff kTrailer = 18;
  if (!in.seekg(-kTrailer, std::ios::end)) return;
  const std::streamoff end = in.tellg();
  char trailer[kTrailer + 1] = {};
  if (!in.read(trailer, kTrailer) || std::string_view(trailer, 8) != "PLATRES1") return;
  char* stop = nullptr;
  const unsigned long length = std::strtoul(trailer + 8, &stop, 10);
  // strtoul must consume all ten digits, and the text must fit before the trailer's start.
  if (stop != trailer + kTrailer || length == 0 || static_cast<std::streamoff>(length) > end) return;
  std::string text(length, '\0');
  if (!in.seekg(end - static_cast<std::streamoff>(length)) || !in.read(text.data(), static_cast<std::streamsize>(length)))
    return;
  // Files the resources name (bitmaps, icons) are beside the program.
  char exe[PATH_MAX];
  // readlink does not terminate the buffer, so its count gives the length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  const std::string self(exe, static_cast<std::size_t>(n));
  plat::internal::ResourceData parsed;
  // The folder is the part before the last '/'; data is replaced only when the whole text parses.
  if (ParseResourceText(text, self.substr(0, self.find_last_of('/')), parsed).empty()) data = std::move(parsed);
}

// The program's embedded resources, read once; false when it has none. The
// caller holds the modules' lock.
bool ProgramData(Modules& m) {
  if (!m.programRead) {
    // The flag is set before reading, so a missing or faulty trailer is not tried again.
    m.programRead = true;
    ReadProgramResources(m.programData);
  }
  const auto& d = m.programData;
  return !d.strings.empty() || !d.dialogs.empty() || !d.bitmaps.empty() || !d.icons.empty();
}
}  // namespace

extern "C" {

// Resolution and the duplicate check run under the lock; sniffing, parsing and dlopen run without
// it, and the lock is taken again to insert. Each failure sets a last error and returns null, and
// the unfinished entry is freed with it.
HMODULE LoadLibraryW(LPCWSTR fileName) {
  const std::u16string_view name = plat::view(fileName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // System names return fixed handles without touching the registry or counting references.
  if (IsKernel32(name)) return kKernel32;
  if (IsWinspool(name)) return kWinspool;
  if (IsNewdev(name)) return kNewdev;
  auto& m = Mods();
  std::string host;
  {
    std::lock_guard lock(m.mutex);
    host = ResolveFile(m, name);
    if (host.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // The canonical path lets different names of one file share one entry and one reference count.
    host = Canonical(host);
    HMODULE h = nullptr;
    if (Module* mod = FindByPath(m, host, &h)) {
      ++mod->refs;
      // A repeat load records the new name as an alias so GetModuleHandleW also finds the module
      // by it.
      mod->aliases.insert(Folded(FileNamePart(name)));
      return h;
    }
  }
  auto mod = std::make_unique<Module>();
  mod->hostPath = host;
  mod->refs = 1;
  mod->aliases.insert(Folded(FileNamePart(name)));
  // The host file's own name is an alias too, with a .so ending shown as .dll.
  mod->aliases.insert(SoAlias(FileNamePart(plat::u16(host))));
  // Missing covers a file that cannot be opened at this point, even though ResolveFile saw it.
  switch (Sniff(host)) {
    case FileKind::Missing:
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    case FileKind::Other:
      SetLastError(ERROR_BAD_FORMAT);
      return nullptr;
    case FileKind::Resource: {
      std::string text;
      if (!ReadWholeFile(host, text) || !ParseResourceText(text, FolderOf(host), mod->data).empty()) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
      }
      mod->kind = Kind::Resource;
      break;
    }
    case FileKind::Elf:
      // A non-empty result from CheckLibraryFile rejects the library before dlopen is tried.
      if (!plat::resources::CheckLibraryFile(host).empty()) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
      }
      // Outside the lock: the library's constructors may load modules themselves.
      mod->dl = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!mod->dl) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
      }
      mod->kind = Kind::Shared;
      break;
  }
  void* extra = nullptr;
  HMODULE result = nullptr;
  {
    std::lock_guard lock(m.mutex);
    HMODULE h = nullptr;
    if (Module* other = FindByPath(m, host, &h)) {  // another thread loaded it meanwhile
      ++other->refs;
      other->aliases.insert(mod->aliases.begin(), mod->aliases.end());
      // The second dlopen handle is closed after the lock is released, leaving the existing
      // entry's handle in use.
      extra = mod->dl;
      result = h;
    } else {
      // A fresh handle is taken only for a path not yet in the registry.
      result = reinterpret_cast<HMODULE>(m.nextHandle);
      m.nextHandle += 0x10000;
      m.loaded[result] = std::move(mod);
    }
  }
  if (extra) ::dlclose(extra);
  return result;
}

// The file handle and flags are ignored; this behaves exactly like LoadLibraryW.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD) { return LoadLibraryW(fileName); }

HMODULE LoadLibraryA(LPCSTR fileName) {
  // A null name fails with ERROR_INVALID_PARAMETER before any conversion from the ANSI code page.
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string wide = plat::ToWide(CP_ACP, fileName);
  return LoadLibraryW(wide.c_str());
}

// Null or the program handle gives the executable's path, other handles the entry's host path,
// converted to Windows form; for the program, ProcessImagePath is the fallback. The copy is cut to
// size-1 characters and always terminated, setting ERROR_INSUFFICIENT_BUFFER when cut; e.g. a
// 20-character path with size 10 copies 9 and returns 9.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  const bool program = !module || module == kProgram;
  std::string host;
  if (program) {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) host.assign(exe, static_cast<std::size_t>(n));
  } else {
    auto& m = Mods();
    std::lock_guard lock(m.mutex);
    if (auto it = m.loaded.find(module); it != m.loaded.end()) host = it->second->hostPath;
  }
  std::u16string path = host.empty() ? std::u16string() : plat::machine::WindowsPath(host);
  if (path.empty() && program) path = plat::ProcessImagePath();
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const DWORD n = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
  std::memcpy(buffer, path.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  if (n < path.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return n;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // The wide form is fetched into a fixed buffer of MAX_PATH*4 characters, converted to the ANSI
  // code page, and truncated the same way.
  WCHAR wide[MAX_PATH * 4];
  // Cleared first because the wide call sets an error only on failure or truncation, so a full
  // copy then reports success.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH * 4);
  if (n == 0) return 0;
  const std::string narrow = plat::ToNarrow(CP_ACP, std::u16string_view(wide, n));
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const DWORD copied = static_cast<DWORD>(std::min<std::size_t>(narrow.size(), size - 1));
  std::memcpy(buffer, narrow.data(), copied);
  buffer[copied] = 0;
  if (copied < narrow.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return copied;
}

// Fixed handles always succeed without counting; the last release erases the entry under the lock
// and dlcloses afterwards.
BOOL FreeLibrary(HMODULE module) {
  if (module == kKernel32 || module == kWinspool || module == kNewdev || module == kProgram) return TRUE;
  auto& m = Mods();
  std::unique_ptr<Module> gone;
  {
    std::lock_guard lock(m.mutex);
    auto it = m.loaded.find(module);
    if (it == m.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Remaining references keep the entry; e.g. two loads and one free leave refs at 1.
    if (--it->second->refs > 0) return TRUE;
    gone = std::move(it->second);
    m.loaded.erase(it);
  }
  // Outside the lock: the library's destructors may free modules themselves.
  if (gone->dl) ::dlclose(gone->dl);
  return TRUE;
}

// Adds no reference. It first uses the same resolution and canonical match as LoadLibraryW, then
// falls back to aliases: the folded file name and, when it has no dot, the name with .dll added,
// e.g. "ZIP" matches alias "zip.dll". newdev has no fixed-handle check here, so it is sought among
// loaded modules like any other name.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return kProgram;
  const std::u16string_view name = plat::view(moduleName);
  if (IsKernel32(name)) return kKernel32;
  if (IsWinspool(name)) return kWinspool;
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  std::string host = ResolveFile(m, name);
  HMODULE h = nullptr;
  if (!host.empty() && FindByPath(m, Canonical(host), &h)) return h;
  const std::u16string file = Folded(FileNamePart(name));
  const std::u16string withDll = file.find(u'.') == std::u16string::npos ? Folded(std::u16string(file) + u".dll") : file;
  for (auto& [handle, mod] : m.loaded)
    if (mod->aliases.count(file) || mod->aliases.count(withDll)) return handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Values below 0x10000 are ordinals in the Windows convention; they fail here just like an
  // unknown name.
  if (!procName || reinterpret_cast<ULONG_PTR>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // System handles forward the lookup by library name to SystemProcAddress.
  if (module == kKernel32 || module == kWinspool || module == kNewdev) {
    FARPROC f = plat::machine::SystemProcAddress(
        module == kKernel32 ? "kernel32.dll" : module == kNewdev ? "newdev.dll" : "winspool.drv", procName);
    if (!f) SetLastError(ERROR_PROC_NOT_FOUND);
    return f;
  }
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  auto it = m.loaded.find(module);
  // The program handle passes this check but has no dl handle, so it ends with
  // ERROR_PROC_NOT_FOUND, as do Resource modules.
  if (it == m.loaded.end() && module != kProgram) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* sym = nullptr;
  if (it != m.loaded.end() && it->second->dl) sym = ::dlsym(it->second->dl, procName);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

// Serves STRINGTABLE entries from a Resource module, or from the program's embedded text when the
// program handle is passed and such text exists. Unknown handles give ERROR_INVALID_HANDLE, while
// the program, the kernel32 handle and shared libraries give ERROR_RESOURCE_DATA_NOT_FOUND.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int chars) {
  if (!buffer || chars < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  const bool program = instance == kProgram && ProgramData(m);
  auto it = m.loaded.find(instance);
  if (!program && (it == m.loaded.end() || it->second->kind != Kind::Resource)) {
    if (chars > 0) buffer[0] = 0;
    SetLastError(it == m.loaded.end() && instance != kProgram && instance != kKernel32 ? ERROR_INVALID_HANDLE
                                                                                       : ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  const auto& strings = program ? m.programData.strings : it->second->data.strings;
  auto s = strings.find(id);
  // An empty stored string is reported as missing.
  if (s == strings.end() || s->second.empty()) {
    if (chars > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string& text = s->second;
  // With chars 0 the buffer receives a pointer to the registry's own stored text instead of a
  // copy, and the full length is returned.
  if (chars == 0) {
    const WCHAR* p = text.data();
    std::memcpy(buffer, &p, sizeof p);
    return static_cast<int>(text.size());
  }
  // Otherwise the text is cut to chars-1 units and terminated; e.g. a 12-unit string with chars 5
  // copies 4 and returns 4, and chars 1 copies nothing.
  const size_t n = std::min(text.size(), static_cast<size_t>(chars) - 1);
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"

namespace plat::internal {

// Uses the same program-or-Resource rule as LoadStringW and copies the template out under the
// lock, so the caller's copy does not refer into the registry.
bool FindDialogTemplate(HMODULE module, UINT id, DialogTemplate& out) {
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  auto it = m.loaded.find(module);
  const bool program = module == kProgram && ProgramData(m);
  if (!program && (it == m.loaded.end() || it->second->kind != Kind::Resource)) return false;
  const auto& dialogs = program ? m.programData.dialogs : it->second->data.dialogs;
  auto d = dialogs.find(id);
  if (d == dialogs.end()) return false;
  out = d->second;
  return true;
}

// Same selection as FindDialogTemplate; kind picks the bitmap or icon table, and any other kind
// gives the cursor table.
bool FindImageFile(HMODULE module, ImageKind kind, UINT id, ImageFile& out) {
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  auto it = m.loaded.find(module);
  const bool program = module == kProgram && ProgramData(m);
  if (!program && (it == m.loaded.end() || it->second->kind != Kind::Resource)) return false;
  const ResourceData& data = program ? m.programData : it->second->data;
  const auto& table = kind == ImageKind::Bitmap ? data.bitmaps : kind == ImageKind::Icon ? data.icons : data.cursors;
  auto f = table.find(id);
  if (f == table.end()) return false;
  out = f->second;
  return true;
}

}  // namespace plat::internal

namespace plat::resources {

// Replaces the whole list; later ResolveFile calls search it in the given order.
void SetSearchFolders(std::vector<std::string> hostFolders) {
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  m.searchFolders = std::move(hostFolders);
}

// Names are folded so mappings ignore case; an empty host path removes the mapping, and a mapped
// path is not checked for existence here.
void MapModule(std::u16string_view moduleName, std::string hostPath) {
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  if (hostPath.empty())
    m.mappings.erase(Folded(moduleName));
  else
    m.mappings[Folded(moduleName)] = std::move(hostPath);
}

// Fixed handles report 1; unknown handles report 0.
int RefCount(HMODULE module) {
  if (module == kKernel32 || module == kWinspool || module == kNewdev || module == kProgram) return 1;
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  auto it = m.loaded.find(module);
  return it == m.loaded.end() ? 0 : it->second->refs;
}

std::size_t LoadedModuleCount() {
  auto& m = Mods();
  std::lock_guard lock(m.mutex);
  return m.loaded.size();
}

// Parses like a loaded resource module and also requires each file-based image to exist as a
// regular file; returns the first fault, or empty when there is none.
std::string CheckResourceFile(const std::string& hostPath) {
  std::string text;
  if (!ReadWholeFile(hostPath, text)) return "cannot read " + hostPath;
  plat::internal::ResourceData data;
  if (std::string fault = ParseResourceText(text, FolderOf(hostPath), data); !fault.empty()) return fault;
  for (const auto* table : {&data.bitmaps, &data.icons, &data.cursors}) {
    for (const auto& [id, file] : *table) {
      if (file.bytes.empty() && !IsFile(file.hostPath))
        return "image " + std::to_string(id) + ": missing file " + file.hostPath;
    }
  }
  return {};
}

// Drops all modules, mappings and search folders, calling dlclose outside the lock; the program's
// embedded data, programRead and nextHandle are kept.
void Reset() {
  auto& m = Mods();
  std::map<HMODULE, std::unique_ptr<Module>> gone;
  {
    std::lock_guard lock(m.mutex);
    gone.swap(m.loaded);
    m.mappings.clear();
    m.searchFolders.clear();
  }
  for (auto& [h, mod] : gone)
    if (mod->dl) ::dlclose(mod->dl);
}

}  // namespace plat::resources

namespace plat {
namespace {
// Windows-form path reported as the process image when no host path is available; it starts at a
// default and SetProcessImagePath replaces it.
struct ImagePath {
  std::mutex lock;
  std::u16string path = u"C:\\Program Files\\app.exe";
};
ImagePath& TheImagePath() {
  static ImagePath* p = new ImagePath;  // lives as long as the process
  return *p;
}
}  // namespace

// Returns a copy taken under the lock, so a concurrent SetProcessImagePath cannot change it
// afterwards.
std::u16string ProcessImagePath() {
  std::lock_guard lock(TheImagePath().lock);
  return TheImagePath().path;
}

void SetProcessImagePath(std::u16string path) {
  std::lock_guard lock(TheImagePath().lock);
  TheImagePath().path = std::move(path);
}

}  // namespace plat
