// Where a path a user named leads: the file a write puts its bytes in, the
// program's own stream it stands for, and the place it will name once a run
// has made the folders it makes. The writer of outputs and the checks of a
// run's files share them.
#pragma once

#include <filesystem>
#include <optional>

namespace tools {

// The file a path names, through every symlink (a dangling link's target
// too). False with errno.
bool FollowLinks(std::filesystem::path path, std::filesystem::path& final);

// The program's own descriptor that path names: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N (also /proc/thread-self and
// /proc/PID with the program's id), through any symlinks before that name.
std::optional<int> OwnDescriptor(std::filesystem::path path);

// Where path leads once the folders a run makes are there: an absolute path
// with every link followed, one that leads to a place not made yet too, and
// each "." and ".." taken in the folder it stands in (a folder to be made
// as well). Nothing for a loop of links or a current folder that is gone.
std::optional<std::filesystem::path> WhereItLeads(const std::filesystem::path& path);

}  // namespace tools
