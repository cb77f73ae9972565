/*
 * Turns a Windows error code into a short line for the tools' users: "error N" followed by words
 * from a fixed table of common file, device and spooler causes, by the system's own message
 * reshaped into a lowercase clause when the table has none, or by nothing when neither gives text.
 * The table is scanned in order, and several codes share the same words.
 */
#include "common/error_words.h"

#include <string_view>

#include "plat/strings.h"

namespace tools {
namespace {

struct ErrorWords {
  DWORD code;
  std::string_view words;
};

// What a failure means to whoever runs the tool; the causes the drivers and the spooler meet.
constexpr ErrorWords kErrorWords[] = {
    {ERROR_SUCCESS, "no reason was given"},
    {ERROR_FILE_NOT_FOUND, "a file is missing"},
    {ERROR_PATH_NOT_FOUND, "a folder is missing"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {ERROR_ACCESS_DENIED, "access is denied"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_OUTOFMEMORY, "not enough memory"},
    {ERROR_WRITE_FAULT, "a file or device could not be written"},
    {ERROR_GEN_FAILURE, "the device does not work"},
    {ERROR_HANDLE_DISK_FULL, "the drive is full"},
    {ERROR_DISK_FULL, "the drive is full"},
    {ERROR_FILE_TOO_LARGE, "the file is too large"},
    {ERROR_PRINT_CANCELLED, "the job was cancelled"},
    {ERROR_CANCELLED, "the job was cancelled"},
    {ERROR_FILE_EXISTS, "the file exists already"},
    {ERROR_ALREADY_EXISTS, "the file exists already"},
    {ERROR_INVALID_PARAMETER, "a parameter the driver refused"},
    {ERROR_MOD_NOT_FOUND, "a library is missing"},
    {ERROR_PROC_NOT_FOUND, "a library lacks an entry"},
};

// The system's message as a clause: "There is ... disk." -> "there is ... disk".
std::string SystemWords(DWORD code) {
  // FormatMessageW returns the number of characters it wrote, 0 on failure, so a code the system
  // cannot describe gives empty words; the max-width flag drops the message's ordinary line
  // breaks, and ignore-inserts leaves any placeholders as text.
  WCHAR text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, code, 0, text, 512, nullptr);
  std::string words = plat::utf8(std::u16string_view(text, n));
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\r' || words.back() == '\n'))
    words.pop_back();
  // Only an ASCII capital is lowered; any other first character is left as it is.
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

}  // namespace

// A table hit never consults the system: code 0 gives "error 0: no reason was given".
std::string ErrorInWords(DWORD code) {
  std::string text = "error " + std::to_string(code);
  for (const ErrorWords& e : kErrorWords)
    if (e.code == code) return text + ": " + std::string(e.words);
  const std::string words = SystemWords(code);
  return words.empty() ? text : text + ": " + words;
}

}  // namespace tools
