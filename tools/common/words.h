// The words of a script line, for the tools' scripts (sheetrun's steps,
// printjob's drawing scripts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Splits line at blanks (spaces and tabs) into out. A word that begins with
// a double quote runs to the closing one, blanks included, and a backslash in
// it takes the next character as it is (\" a quote, \\ a backslash).
// comment, when not 0, ends the line where it stands outside quotes. False
// when a quote is not closed.
bool SplitWords(std::string_view line, std::vector<std::string>& out, char comment = 0);

}  // namespace tools
