// Argument parsing shared by imagetool's commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/words.h"

// A value or a command line that cannot be taken: "imagetool: WHY", then the
// usage as --help prints it; returns the status of bad usage (2).
int Usage(const std::string& why);

// A command whose output would replace one of its inputs (the first
// `inputs` files; the rest are its outputs) or another output, or whose
// standard output is one of them, is refused before any work: 2 then (said),
// else 0.
int CheckFiles(const std::vector<std::string>& files, std::size_t inputs = 1);

// A whole decimal number within [low, high], else nothing.
inline bool ParseInt(std::string_view text, long low, long high, long& out) {
  return tools::ParseNumber(text, low, high, out);
}

// As ParseInt; on refusal `why` says what the option takes.
inline bool ParseIntFor(std::string_view name, std::string_view text, long low, long high, long& out,
                        std::string& why) {
  if (ParseInt(text, low, high, out)) return true;
  why = std::string(name) + " takes " + std::to_string(low) + ".." + std::to_string(high) + ", not " +
        std::string(text);
  return false;
}

