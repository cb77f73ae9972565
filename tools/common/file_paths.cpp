#include "common/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tools {

namespace fs = std::filesystem;

namespace {

// The descriptor a name of the program's own streams stands for:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N (also
// /proc/thread-self and /proc/PID with the program's id).
std::optional<int> DescriptorNamed(const fs::path& path) {
  std::error_code ec;
  const std::string name = fs::absolute(path, ec).lexically_normal().string();
  static constexpr std::pair<const char*, int> kStreams[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [stream, fd] : kStreams)
    if (name == stream) return fd;
  std::string_view rest = name;
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  bool prefixed = false;
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                   std::string_view("/proc/thread-self/fd/"), std::string_view(self)}) {
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    prefixed = true;
    break;
  }
  int fd = -1;
  const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), fd);
  if (!prefixed || rest.empty() || parsed != std::errc() || end != rest.data() + rest.size() || fd < 0) return std::nullopt;
  return fd;
}

}  // namespace

bool FollowLinks(fs::path path, fs::path& final) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno != ENOENT) return false;
    if (!S_ISLNK(st.st_mode)) {
      final = path;
      return true;
    }
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  errno = ELOOP;
  return false;
}

std::optional<int> OwnDescriptor(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (const auto fd = DescriptorNamed(path)) return fd;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return std::nullopt;
}

std::optional<fs::path> WhereItLeads(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::current_path(ec);
  if (ec) return std::nullopt;
  // The parts still to walk; a link's target takes the link's place.
  std::deque<fs::path> parts(path.begin(), path.end());
  for (int hops = 0; !parts.empty();) {
    const fs::path part = std::move(parts.front());
    parts.pop_front();
    if (part == "/") {
      at = "/";
    } else if (part == "..") {
      at = at.parent_path();  // at holds no link, so this is the real folder above
    } else if (!part.empty() && part != ".") {
      fs::path next = at / part;
      struct stat st {};
      if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (++hops > 40) return std::nullopt;
        const fs::path to = fs::read_symlink(next, ec);
        if (ec) return std::nullopt;
        parts.insert(parts.begin(), to.begin(), to.end());
        if (to.is_absolute()) at = "/";
      } else {
        // What is not there is a folder or file the run makes: a plain name.
        at = std::move(next);
      }
    }
  }
  return at;
}

}  // namespace tools
