// printjob's paper: --paper as a paper id or a free size in 0.1 mm, kept to
// the model's free sizes as the sheets keep them, the size a paper id stands
// for, and --form checked against the spooler's forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printjob {

// A paper size in 0.1 mm, portrait.
struct PaperTenths {
  int width = 0;
  int length = 0;
  bool operator==(const PaperTenths&) const = default;
};

struct PaperAsked {
  int id = 0;         // a paper id (a spooler form's number); 0 for a free size
  PaperTenths size;   // the free size
};

// "ID" (1..32767 but 256) or "WIDTHxLENGTH" (each 1..32767); nullopt otherwise.
std::optional<PaperAsked> ParsePaperOption(std::string_view text);

// The free sizes a model prints: its MinPaperSize..MaxPaperSize in whole
// millimetres, as the sheets offer them.
struct FreeSizeRange {
  PaperTenths minimum;
  PaperTenths maximum;
};
// From the printer's "Info"; nullopt when it has none of the right size.
std::optional<FreeSizeRange> ReadFreeSizeRange(std::u16string_view printer);
// Each side clamped to its range.
PaperTenths KeepToRange(PaperTenths size, const FreeSizeRange& range);

// The size of the spooler's form numbered id (its 1-based position);
// nullopt when there is no such form.
std::optional<PaperTenths> FormSizeByNumber(std::u16string_view printer, int id);

// "" when one of the printer's forms is named name; otherwise why not, naming
// the forms whose names are nearest (apart by case or at most two letters)
// or, when none is that near, every form the spooler lists.
std::string CheckFormName(std::u16string_view printer, std::string_view name);

}  // namespace printjob
