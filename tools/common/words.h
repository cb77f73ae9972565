// The words of a script line, for the tools' scripts (sheetrun's steps,
// printjob's drawing scripts), and the numbers in a command line's words.
#pragma once

#include <charconv>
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

// text as a whole number of the given base within [low, high], else false
// (nothing around it: no blank, no prefix, no sign but a signed type's '-').
template <typename Number>
bool ParseNumber(std::string_view text, Number low, Number high, Number& out, int base = 10) {
  Number v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace tools
