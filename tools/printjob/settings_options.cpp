// DocSettings fields by name for printjob's --set.
#include "printjob/settings_options.h"

#include <charconv>
#include <cstddef>
#include <utility>

#include "plat/strings.h"
#include "settings/doc_settings.h"

namespace printjob {

namespace {

// Integer and text fields by name, from the layout of DocSettings.
struct Field {
  std::string_view name;
  std::size_t offset;
  // For a text field this counts UTF-16 units of two bytes each, terminator included; for an
  // integer field it counts bytes.
  std::size_t size;  // bytes of an integer; units of a text
  bool isSigned;
  bool isText;
};

// The field of a name, including the array forms.
bool FindField(std::string_view name, Field& out) {
  // Table fields are tried first; entries of kind Other never match, so they can be neither set
  // nor read by name.
  for (const SettingField& f : DocSettingsFields())
    if (f.name == name && f.kind != SettingKind::Other) {
      out = Field{f.name, f.offset, f.size, f.isSigned, f.kind == SettingKind::Text};
      return true;
    }
  // Matches the prefix, then a decimal index up to the first ']' that must be below count; rest
  // gets what follows the bracket. For example, "ProgramPrintBlock[2].Sets" with count 6 gives
  // index 2 and rest ".Sets".
  auto indexOf = [&](std::string_view prefix, std::size_t count, std::size_t& index, std::string_view& rest) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    std::string_view tail = name.substr(prefix.size());
    std::size_t close = tail.find(']');
    if (close == std::string_view::npos) return false;
    auto [p, ec] = std::from_chars(tail.data(), tail.data() + close, index);
    // An empty index, a sign, or any other character before ']' leaves p short of the bracket and
    // fails.
    if (ec != std::errc() || p != tail.data() + close || index >= count) return false;
    rest = tail.substr(close + 1);
    return true;
  };
  std::size_t i = 0;
  std::string_view rest;
  if (indexOf("ImagePositionOffsets[", 8, i, rest) && rest.empty()) {
    // Eight 4-byte signed entries, so index 3 lies 12 bytes past the array's start.
    out = Field{name, offsetof(DocSettings, ImagePositionOffsets) + 4 * i, 4, true, false};
    return true;
  }
  if (indexOf("ProgramPrintBlock[", 6, i, rest) && (rest == ".Copies" || rest == ".Sets")) {
    // Each block is 8 bytes, Copies then Sets, so ProgramPrintBlock[2].Sets is the array's offset
    // plus 16 plus 4.
    out = Field{name, offsetof(DocSettings, ProgramPrintBlock) + 8 * i + (rest == ".Sets" ? 4 : 0), 4, true, false};
    return true;
  }
  return false;
}

// The values an integer field holds: its width and sign.
std::pair<std::int64_t, std::int64_t> Bounds(const Field& f) {
  // A 2-byte signed field gives -32768..32767; an unsigned one gives 0..65535.
  const int bits = static_cast<int>(8 * f.size);
  if (f.isSigned) return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
  return {0, (std::int64_t{1} << bits) - 1};
}

std::string RangeOf(const Field& f) {
  // The size counts the terminator, so a 128-unit field takes 127 characters.
  if (f.isText) return "text of at most " + std::to_string(f.size - 1) + " characters";
  const auto [lo, hi] = Bounds(f);
  return std::to_string(lo) + ".." + std::to_string(hi);
}

}  // namespace

// Lists table fields in layout order, then one summary line per array; its range is taken from
// element 0, since every element has the same width.
std::vector<std::string> DocSettingNames() {
  std::vector<std::string> lines;
  for (const SettingField& f : DocSettingsFields()) {
    if (f.kind == SettingKind::Other) continue;
    Field field{};
    if (FindField(f.name, field)) lines.push_back(std::string(f.name) + " " + RangeOf(field));
  }
  Field offsets{}, block{};
  FindField("ImagePositionOffsets[0]", offsets);
  FindField("ProgramPrintBlock[0].Copies", block);
  lines.push_back("ImagePositionOffsets[0..7] " + RangeOf(offsets));
  lines.push_back("ProgramPrintBlock[0..5].Copies, ProgramPrintBlock[0..5].Sets " + RangeOf(block));
  return lines;
}

std::string SetDocSetting(std::span<std::uint8_t> settings, std::string_view name, std::string_view value) {
  // Every offset assumes a whole DocSettings block, so any other length is refused before a byte
  // is written.
  if (settings.size() != sizeof(DocSettings)) return "settings block of the wrong size";
  Field f{};
  if (!FindField(name, f)) return "unknown setting " + std::string(name);
  if (f.isText) {
    std::u16string text = plat::u16(value);
    // The length is counted in UTF-16 units after conversion, so a character outside the basic
    // plane uses two.
    if (text.size() + 1 > f.size)
      return std::string(name) + " holds at most " + std::to_string(f.size - 1) + " characters";
    // The whole field is written, zero-filled after the text, so no tail of an older, longer value
    // remains.
    for (std::size_t u = 0; u < f.size; ++u) {
      char16_t c = u < text.size() ? text[u] : 0;
      settings[f.offset + 2 * u] = static_cast<std::uint8_t>(c & 0xFF);
      settings[f.offset + 2 * u + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    return {};
  }
  std::int64_t v = 0;
  std::string_view digits = value;
  // The sign is taken off first so that a hex prefix after it is still seen: "-0x10" leaves digits
  // "10" in base 16, and v becomes -16.
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  // Needing more than two characters means a bare "0x" stays decimal; "0" is parsed, p stops at
  // 'x', and it is refused as not a number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // Refuses empty digits (from "" or "-") and any trailing character.
  if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
    return "not a number: " + std::string(value);
  if (negative) v = -v;
  const auto [lo, hi] = Bounds(f);
  // The range is checked before any byte is touched: 300 into a 1-byte unsigned field returns
  // "takes 0..255".
  if (v < lo || v > hi) return std::string(name) + " takes " + RangeOf(f);
  auto u = static_cast<std::uint64_t>(v);
  // Written low byte first; a negative value's low two's-complement bytes are exactly the field's
  // bits.
  for (std::size_t b = 0; b < f.size; ++b) settings[f.offset + b] = static_cast<std::uint8_t>((u >> (8 * b)) & 0xFF);
  return {};
}

std::optional<std::string> ShownDocSetting(std::span<const std::uint8_t> settings, std::string_view name) {
  Field f{};
  if (settings.size() != sizeof(DocSettings) || !FindField(name, f)) return std::nullopt;
  if (!f.isText) {
    std::int64_t value = 0;
    // Integers are read through GetDocSetting, which sign-extends them.
    GetDocSetting(settings, name, value);
    return std::to_string(value);
  }
  std::u16string text;
  for (std::size_t u = 0; u < f.size; ++u) {
    // Units are read low byte first, stopping at the first zero or at the field's end.
    const auto c = static_cast<char16_t>(settings[f.offset + 2 * u] | settings[f.offset + 2 * u + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  // Appended, not concatenated: GCC 12 at -O3 warns falsely on a literal plus a temporary.
  std::string shown(1, '"');
  shown += plat::utf8(text);
  shown += '"';
  return shown;
}

bool GetDocSetting(std::span<const std::uint8_t> settings, std::string_view name, std::int64_t& value) {
  Field f{};
  if (settings.size() != sizeof(DocSettings) || !FindField(name, f) || f.isText) return false;
  std::uint64_t u = 0;
  for (std::size_t b = 0; b < f.size; ++b) u |= std::uint64_t{settings[f.offset + b]} << (8 * b);
  // Sign extension: a 2-byte signed field holding 0xFFFE has its top bit set, so the upper 48 bits
  // are filled and value becomes -2.
  if (f.isSigned && f.size < 8 && (u >> (8 * f.size - 1)) & 1) u |= ~std::uint64_t{0} << (8 * f.size);
  value = static_cast<std::int64_t>(u);
  return true;
}

}  // namespace printjob
