// printjob's paper options against the printer's model and forms.
#include "printjob/paper_options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "plat/spooler.h"
#include "plat/strings.h"
#include "settings/caps_store.h"
#include "settings/custom_forms.h"
#include "settings/model_caps.h"

namespace printjob {

namespace {

// Only plain decimal text from 1 to 32767 is taken. A minus sign needs its own check because
// from_chars accepts one; "12a" fails because parsing stops before the end, and "0" fails the
// lower bound.
std::optional<int> Number(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text[0] == '+' || text[0] == '-' || ec != std::errc() || end != text.data() + text.size() ||
      v < 1 || v > 32767)
    return std::nullopt;
  return v;
}

// The spooler's forms of a printer; nullopt when they cannot be listed.
std::optional<std::vector<SpoolerForm>> FormsOf(std::u16string_view printer) {
  // A string_view need not end in a null, so the name is copied before OpenPrinterW gets it.
  std::u16string name(printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return std::nullopt;
  auto forms = ListSpoolerForms(h);
  // The handle is closed whether or not the forms could be listed.
  ClosePrinter(h);
  return forms;
}

// Edits between two names, case folded.
std::size_t Distance(std::u16string_view a, std::u16string_view b) {
  // Edit distance kept in one rolling row: after step i, row[j] is the distance between a's first
  // i letters and b's first j. `diagonal` keeps the previous row's row[j-1].
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // Folding case makes "a4" and "A4" 0 edits apart, and "A4" and "a5" 1.
      const bool same = plat::FoldCase(a[i - 1]) == plat::FoldCase(b[j - 1]);
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The names fewest edits apart, when that is this many or fewer, are offered as meant.
constexpr std::size_t kNearEdits = 2;

}  // namespace

std::optional<PaperAsked> ParsePaperOption(std::string_view text) {
  // Only a lower-case 'x' splits the two sides. "10x20x30" fails because its right side "20x30" is
  // not a number.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) {
    const auto id = Number(text);
    // Without an 'x' the text is a paper id, and 256 is refused as an id.
    if (!id || *id == 256) return std::nullopt;
    return PaperAsked{*id, {}};
  }
  const auto w = Number(text.substr(0, x));
  const auto l = Number(text.substr(x + 1));
  if (!w || !l) return std::nullopt;
  return PaperAsked{0, {*w, *l}};
}

std::optional<FreeSizeRange> ReadFreeSizeRange(std::u16string_view printer) {
  const auto value = plat::spooler::GetData(printer, kValueInfo);
  // Only a value exactly the size of CapsInfo is copied out, byte for byte.
  if (!value || value->bytes.size() != sizeof(CapsInfo)) return std::nullopt;
  CapsInfo info;
  std::memcpy(&info, value->bytes.data(), sizeof info);
  // Micrometres to whole millimetres to 0.1 mm.
  auto tenths = [](std::int32_t microns) { return microns / 1000 * 10; };
  return FreeSizeRange{{tenths(info.MinPaperWidth), tenths(info.MinPaperLength)},
                       {tenths(info.MaxPaperWidth), tenths(info.MaxPaperLength)}};
}

PaperTenths KeepToRange(PaperTenths size, const FreeSizeRange& range) {
  // A damaged range (minimum above maximum) keeps the maximum.
  auto keep = [](int v, int lo, int hi) { return std::min(std::max(v, lo), hi); };
  return {keep(size.width, range.minimum.width, range.maximum.width),
          keep(size.length, range.minimum.length, range.maximum.length)};
}

std::optional<PaperTenths> FormSizeByNumber(std::u16string_view printer, int id) {
  const auto forms = FormsOf(printer);
  // The 1-based id indexes the listed forms, so 0 or a number past the count gives nullopt.
  if (!forms || id < 1 || static_cast<std::size_t>(id) > forms->size()) return std::nullopt;
  const SIZEL& size = (*forms)[static_cast<std::size_t>(id) - 1].Size;
  // Dividing by 100 turns the form's size into tenths: 210000 gives 2100.
  return PaperTenths{size.cx / 100, size.cy / 100};
}

std::string CheckFormName(std::u16string_view printer, std::string_view name) {
  const auto forms = FormsOf(printer);
  if (!forms) return "--form " + std::string(name) + ": the printer's forms cannot be listed";
  const std::u16string wanted = plat::u16(name);
  std::vector<std::string> near, all;
  // `nearest` starts one past the limit, so only forms at most two edits away enter `near`.
  std::size_t nearest = kNearEdits + 1;
  for (const SpoolerForm& form : *forms) {
    // An exact match is case-sensitive. A name that differs only in case is reported at distance 0
    // instead.
    if (form.Name == wanted) return {};
    all.push_back(plat::utf8(form.Name));
    const std::size_t d = Distance(form.Name, wanted);
    // A closer form drops the earlier candidates and ties are all kept: distances 3, 2, 1, 1 leave
    // the two forms at 1.
    if (d < nearest) near.clear(), nearest = d;
    if (d == nearest) near.push_back(all.back());
  }
  std::string why = "--form " + std::string(name) + ": the printer has no form of that name";
  if (all.empty()) return why + " (it has no forms)";
  const std::vector<std::string>& offered = near.empty() ? all : near;
  why += near.empty() ? "; its forms: " : "; the nearest: ";
  for (std::size_t i = 0; i < offered.size(); ++i) why += (i ? ", " : "") + offered[i];
  return why;
}

}  // namespace printjob
