// The floor under a shadow page's first whitening, for page-bench to time as
// a process beside printjob: a memset to white of BYTES of memory fresh from
// the system, as it comes or with large pages asked for (the block on 2 MiB
// boundaries, so every page of it can be one).
//
//   bench_fresh_memset BYTES [--large-pages]
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool large = argc == 3 && std::string(argv[2]) == "--large-pages";
  char* end = nullptr;
  const unsigned long long bytes = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !large) || bytes == 0 || *end != '\0') {
    std::fprintf(stderr, "usage: bench_fresh_memset BYTES [--large-pages]\n");
    return 2;
  }
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t mapped = static_cast<std::size_t>(bytes) + kLargePage;
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    std::perror("bench_fresh_memset: mmap");
    return 1;
  }
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  auto* page = reinterpret_cast<unsigned char*>(start);
  if (large) madvise(page, static_cast<std::size_t>(bytes), MADV_HUGEPAGE);
  std::memset(page, 0xFF, static_cast<std::size_t>(bytes));
  // Read back so the fill cannot be left out.
  const int last = page[bytes - 1];
  munmap(block, mapped);
  return last == 0xFF ? 0 : 1;
}
