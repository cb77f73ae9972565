// The check of a shared library before the system loader maps it. The loader
// maps the file's segments and reads its headers and dynamic tables in
// place: a part that lies past the end of a file cut short faults the
// program (SIGBUS), and a table or offset that points anywhere faults it
// too. Every part the loader reads is found here inside the file first.
#include "plat/resources.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The ELF types of the program's own class (Elf32_ or Elf64_): a library of
// the other class does not load into it.
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rel = ElfW(Rel);
using Rela = ElfW(Rela);
using Addr = ElfW(Addr);
constexpr unsigned char kClass = sizeof(Addr) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr std::uint64_t RelocSymbol(std::uint64_t info) {
  return sizeof(Addr) == 8 ? ELF64_R_SYM(info) : ELF32_R_SYM(info);
}
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// [offset, offset + length) inside [0, size), without overflow.
bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// A loaded segment: its addresses and the file bytes behind the first filesz.
struct Segment {
  std::uint64_t vaddr, memsz, offset, filesz;
};

// The library's file and the image its segments make.
class Image {
 public:
  Image(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const { return size_; }

  // n bytes of the file at offset; false when they are not all there.
  bool ReadFile(std::uint64_t offset, std::uint64_t n, void* into) const {
    if (!Within(offset, n, size_)) return false;
    auto* to = static_cast<char*>(into);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, to, static_cast<std::size_t>(n), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got;
      offset += static_cast<std::uint64_t>(got);
      n -= static_cast<std::uint64_t>(got);
    }
    return true;
  }
  template <typename T>
  bool ReadFile(std::uint64_t offset, std::vector<T>& into) const {
    return ReadFile(offset, into.size() * sizeof(T), into.data());
  }

  void Add(const Segment& s) { segments_.push_back(s); }
  bool HasSegments() const { return !segments_.empty(); }

  // The segment whose addresses [vaddr, vaddr + n) hold, in its file part
  // (fileBacked) or anywhere in memory; null when none.
  const Segment* Holding(std::uint64_t vaddr, std::uint64_t n, bool fileBacked) const {
    for (const Segment& s : segments_)
      if (vaddr >= s.vaddr && Within(vaddr - s.vaddr, n, fileBacked ? s.filesz : s.memsz)) return &s;
    return nullptr;
  }
  bool InMemory(std::uint64_t vaddr, std::uint64_t n) const { return Holding(vaddr, n, false) != nullptr; }

  // Reads what the image holds at [vaddr, vaddr + n) from the file.
  bool Read(std::uint64_t vaddr, std::uint64_t n, void* into) const {
    const Segment* s = Holding(vaddr, n, true);
    return s && ReadFile(s->offset + (vaddr - s->vaddr), n, into);
  }
  template <typename T>
  bool Read(std::uint64_t vaddr, std::uint64_t count, std::vector<T>& into) const {
    if (count > size_ / sizeof(T)) return false;  // more than the file holds
    into.resize(static_cast<std::size_t>(count));
    return Read(vaddr, count * sizeof(T), into.data());
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::vector<Segment> segments_;
};

// The dynamic section's values the loader follows.
struct Dynamic {
  std::uint64_t value[DT_NUM] = {};
  bool has[DT_NUM] = {};
  std::uint64_t gnuHash = 0, versym = 0, verdef = 0, verdefNum = 0, verneed = 0, verneedNum = 0;
  bool hasGnuHash = false, hasVersym = false, hasVerdef = false, hasVerneed = false;
  std::vector<std::uint64_t> names;  // DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH: string offsets
  std::vector<char> strings;  // the string table, once read
};

std::string TakeDynamic(const Image& image, const Phdr& dynamic, Dynamic& d) {
  std::vector<Dyn> entries(static_cast<std::size_t>(dynamic.p_filesz / sizeof(Dyn)));
  if (!image.ReadFile(dynamic.p_offset, entries)) return "the dynamic section is past the end of the file";
  bool ended = false;
  for (const Dyn& e : entries) {
    const auto tag = static_cast<std::uint64_t>(e.d_tag);
    const std::uint64_t v = e.d_un.d_val;
    if (tag == DT_NULL) {
      ended = true;
      break;
    }
    if (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) d.names.push_back(v);
    if (tag < DT_NUM) {
      d.value[tag] = v;
      d.has[tag] = true;
    }
    if (tag == DT_GNU_HASH) d.gnuHash = v, d.hasGnuHash = true;
    if (tag == DT_VERSYM) d.versym = v, d.hasVersym = true;
    if (tag == DT_VERDEF) d.verdef = v, d.hasVerdef = true;
    if (tag == DT_VERDEFNUM) d.verdefNum = v;
    if (tag == DT_VERNEED) d.verneed = v, d.hasVerneed = true;
    if (tag == DT_VERNEEDNUM) d.verneedNum = v;
  }
  if (!ended) return "the dynamic section has no end";
  return {};
}

// The number of dynamic symbols, as the hash tables give it; false when a
// table is not in the image.
bool SymbolCount(const Image& image, const Dynamic& d, std::uint64_t& count) {
  if (d.has[DT_HASH]) {
    std::vector<Elf32_Word> head;
    if (!image.Read(d.value[DT_HASH], 2, head)) return false;
    std::vector<Elf32_Word> table;
    if (!image.Read(d.value[DT_HASH] + 8, std::uint64_t(head[0]) + head[1], table)) return false;
    for (Elf32_Word next : table)
      if (next >= head[1]) return false;  // a bucket or chain past the symbols
    count = head[1];
    return true;
  }
  if (!d.hasGnuHash) {
    count = 0;
    return true;
  }
  std::vector<Elf32_Word> head;
  if (!image.Read(d.gnuHash, 4, head)) return false;
  const std::uint64_t buckets = head[0], first = head[1], bloomWords = head[2];
  const std::uint64_t bucketsAt = d.gnuHash + 16 + bloomWords * sizeof(Addr);
  std::vector<Elf32_Word> bucket;
  if (bloomWords > image.Size() || !image.InMemory(d.gnuHash + 16, bloomWords * sizeof(Addr)) ||
      !image.Read(bucketsAt, buckets, bucket))
    return false;
  std::uint64_t last = 0;
  for (Elf32_Word b : bucket) {
    if (b != 0 && b < first) return false;
    last = std::max<std::uint64_t>(last, b);
  }
  count = first;
  if (last == 0) return true;
  // The chain of the last bucket runs to the last symbol: its end bit set.
  const std::uint64_t chainAt = bucketsAt + buckets * 4;
  for (std::uint64_t index = last;; ++index) {
    Elf32_Word hash = 0;
    if (!image.Read(chainAt + (index - first) * 4, 4, &hash)) return false;
    if (hash & 1) {
      count = index + 1;
      return true;
    }
  }
}

// A string of the string table: its offset inside it and ended there.
bool StringIn(const Dynamic& d, std::uint64_t offset) {
  if (offset >= d.strings.size()) return false;
  return std::memchr(d.strings.data() + offset, 0, d.strings.size() - offset) != nullptr;
}

// The relocations of one table: each writes inside the image; symbols
// grows to take the symbols they name.
template <typename R>
bool RelocationsIn(const Image& image, std::uint64_t at, std::uint64_t bytes, std::uint64_t& symbols) {
  std::vector<R> table;
  if (!image.Read(at, bytes / sizeof(R), table)) return false;
  for (const R& r : table) {
    if (!image.InMemory(r.r_offset, sizeof(Addr))) return false;
    symbols = std::max<std::uint64_t>(symbols, RelocSymbol(r.r_info) + 1);
  }
  return true;
}

#ifdef DT_RELR
// The packed relative relocations: an address, then bitmaps of the words
// after it; every word they change is inside the image.
bool RelativeRelocationsIn(const Image& image, std::uint64_t at, std::uint64_t bytes) {
  std::vector<Addr> table;
  if (!image.Read(at, bytes / sizeof(Addr), table)) return false;
  std::uint64_t next = 0;  // the word after the last address
  constexpr int kBits = static_cast<int>(sizeof(Addr) * 8) - 1;
  for (const Addr entry : table) {
    if ((entry & 1) == 0) {
      if (!image.InMemory(entry, sizeof(Addr))) return false;
      next = entry + sizeof(Addr);
      continue;
    }
    for (int bit = 0; bit < kBits; ++bit)
      if (((entry >> (bit + 1)) & 1) && !image.InMemory(next + std::uint64_t(bit) * sizeof(Addr), sizeof(Addr)))
        return false;
    next += std::uint64_t(kBits) * sizeof(Addr);
  }
  return true;
}
#endif

// The version records (definitions or needs): a chain of records each
// with a chain of entries, linked by offsets, names in the string table.
template <typename Record, typename Entry>
bool VersionsIn(const Image& image, const Dynamic& d, std::uint64_t at, std::uint64_t count) {
  for (std::uint64_t n = 0; n < count; ++n) {
    Record r{};
    if (!image.Read(at, sizeof r, &r)) return false;
    std::uint64_t entryAt = at;
    std::uint64_t next = 0;
    std::uint16_t entries = 0;
    if constexpr (std::is_same_v<Record, Elf32_Verneed>) {
      if (!StringIn(d, r.vn_file)) return false;
      entryAt += r.vn_aux;
      next = r.vn_next;
      entries = r.vn_cnt;
    } else {
      entryAt += r.vd_aux;
      next = r.vd_next;
      entries = r.vd_cnt;
    }
    for (std::uint16_t k = 0; k < entries; ++k) {
      Entry e{};
      if (!image.Read(entryAt, sizeof e, &e)) return false;
      if constexpr (std::is_same_v<Entry, Elf32_Vernaux>) {
        if (!StringIn(d, e.vna_name)) return false;
        entryAt += e.vna_next;
      } else {
        if (!StringIn(d, e.vda_name)) return false;
        entryAt += e.vda_next;
      }
    }
    if (next == 0) return n + 1 == count;
    at += next;
  }
  return true;
}

// The tables the dynamic section names, inside the image.
std::string CheckTables(const Image& image, Dynamic& d) {
  if (!d.has[DT_STRTAB] || !d.has[DT_SYMTAB]) return "the dynamic section names no symbols";
  if (!image.Read(d.value[DT_STRTAB], d.value[DT_STRSZ], d.strings)) return "the string table is not in the library";
  for (std::uint64_t name : d.names)
    if (!StringIn(d, name)) return "a name of the dynamic section is not in the string table";
  if (d.has[DT_SYMENT] && d.value[DT_SYMENT] != sizeof(Sym)) return "the symbols are not of the library's size";
  // The symbols a lookup through the hash table or a relocation reaches.
  std::uint64_t symbols = 0;
  if (!SymbolCount(image, d, symbols)) return "the symbol hash table is not in the library";
  if (d.has[DT_RELA] && !RelocationsIn<Rela>(image, d.value[DT_RELA], d.value[DT_RELASZ], symbols))
    return "a relocation is not in the library";
  if (d.has[DT_REL] && !RelocationsIn<Rel>(image, d.value[DT_REL], d.value[DT_RELSZ], symbols))
    return "a relocation is not in the library";
  if (d.has[DT_JMPREL]) {
    const bool ok = d.value[DT_PLTREL] == DT_RELA
                        ? RelocationsIn<Rela>(image, d.value[DT_JMPREL], d.value[DT_PLTRELSZ], symbols)
                        : RelocationsIn<Rel>(image, d.value[DT_JMPREL], d.value[DT_PLTRELSZ], symbols);
    if (!ok) return "a relocation is not in the library";
  }
#ifdef DT_RELR
  if (d.has[DT_RELR] && !RelativeRelocationsIn(image, d.value[DT_RELR], d.value[DT_RELRSZ]))
    return "a relocation is not in the library";
#endif
  std::vector<Sym> table;
  if (!image.Read(d.value[DT_SYMTAB], symbols, table)) return "the symbol table is not in the library";
  for (const Sym& s : table)
    if (s.st_name >= d.strings.size()) return "a symbol's name is not in the string table";
  if (d.hasVersym && !image.InMemory(d.versym, symbols * 2)) return "the symbol versions are not in the library";
  if (d.hasVerdef && !VersionsIn<Elf32_Verdef, Elf32_Verdaux>(image, d, d.verdef, d.verdefNum))
    return "the version definitions are not in the library";
  if (d.hasVerneed && !VersionsIn<Elf32_Verneed, Elf32_Vernaux>(image, d, d.verneed, d.verneedNum))
    return "the version needs are not in the library";
  // What runs when the library loads and unloads.
  for (const auto& [array, size] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                                   std::pair{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}})
    if (d.has[array] && !image.InMemory(d.value[array], d.value[size])) return "a table of functions is not in the library";
  for (const int entry : {DT_INIT, DT_FINI})
    if (d.has[entry] && !image.InMemory(d.value[entry], 1)) return "a function it runs is not in the library";
  return {};
}

std::string CheckOpenLibrary(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  Image image(fd, static_cast<std::uint64_t>(st.st_size));
  Ehdr header{};
  if (!image.ReadFile(0, sizeof header, &header)) return "the file is cut short in its header";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData)
    return "a library of another class than the program's";
  if (header.e_type != ET_DYN) return "not a shared library";
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return "the program headers are not of the library's form";
  std::vector<Phdr> segments(header.e_phnum);
  if (!image.ReadFile(header.e_phoff, segments)) return "the program headers are past the end of the file";
  if (header.e_shoff != 0) {
    if (header.e_shnum != 0 && header.e_shentsize != sizeof(Shdr)) return "the section headers are not of the library's form";
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : 1;
    if (!Within(header.e_shoff, count * sizeof(Shdr), image.Size())) return "the section headers are past the end of the file";
  }
  for (const Phdr& p : segments) {
    if (p.p_type != PT_LOAD) continue;
    if (p.p_filesz > p.p_memsz || !Within(p.p_offset, p.p_filesz, image.Size()))
      return "a loaded segment is past the end of the file";
    image.Add({p.p_vaddr, p.p_memsz, p.p_offset, p.p_filesz});
  }
  if (!image.HasSegments()) return "no loaded segment";
  const Phdr* dynamic = nullptr;
  for (const Phdr& p : segments) {
    const bool read = p.p_type == PT_DYNAMIC || p.p_type == PT_PHDR || p.p_type == PT_TLS || p.p_type == PT_NOTE ||
                      p.p_type == PT_GNU_PROPERTY || p.p_type == PT_GNU_RELRO || p.p_type == PT_GNU_EH_FRAME;
    // A thread-local segment's zeroed part takes no place in the image.
    if (read && !image.InMemory(p.p_vaddr, p.p_type == PT_TLS ? p.p_filesz : p.p_memsz))
      return "a segment the loader reads is not in the library";
    if (p.p_type != PT_DYNAMIC) continue;
    // Read from the file where the image holds it.
    const Segment* holding = image.Holding(p.p_vaddr, p.p_filesz, true);
    if (dynamic || !holding || holding->offset + (p.p_vaddr - holding->vaddr) != p.p_offset)
      return "the dynamic section is not where the library's image holds it";
    dynamic = &p;
  }
  if (!dynamic) return "no dynamic section";
  Dynamic d;
  if (std::string why = TakeDynamic(image, *dynamic, d); !why.empty()) return why;
  return CheckTables(image, d);
}

}  // namespace

namespace plat::resources {

std::string CheckLibraryFile(const std::string& hostPath) {
  // A FIFO in the library's place is refused as no regular file, not waited on.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  std::string why = CheckOpenLibrary(fd);
  ::close(fd);
  return why;
}

}  // namespace plat::resources
