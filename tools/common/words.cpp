/*
 * Splits a script line into words in one pass with an index: blanks are skipped, a quoted word
 * gathers characters and backslash escapes up to its closing quote, and a bare word stops at a
 * blank or the comment character.
 */
#include "common/words.h"

namespace tools {

bool SplitWords(std::string_view line, std::vector<std::string>& out, char comment) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || (comment != 0 && line[i] == comment)) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          word += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          word += line[i++];
        }
      }
      // Words found before the unclosed quote are already in out when false is returned.
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && !(comment != 0 && line[i] == comment))
        word += line[i++];
    }
    out.push_back(std::move(word));
  }
  return true;
}

}  // namespace tools
