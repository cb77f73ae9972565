// The document pages as a user sees them (sheetrun --png draws them so): no
// control lies over another or across a group's frame, and the texts of
// labels, buttons, boxes and combo items are whole in their controls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_sheet.h"

namespace {

using plat::ui::Screen;
using sample::SampleSheet;

// One CONTROL line of a page's template in the drivers' resource library.
struct TemplateControl {
  int id = 0;
  std::string kind;
  RECT units{};  // dialog units
  std::string styles;
};

// Reads the text of the resource file section by section. A line starting with '[' switches
// sections, and only CONTROL lines inside "[DIALOG n]" count. The tab fields are id, kind, x, y,
// width, height and optional styles, so "CONTROL\t100\tStatic\t10\t20\t30\t8" gives units {10, 20,
// 40, 28}.
std::vector<TemplateControl> TemplateOf(int dialog) {
  std::ifstream in(RESOURCES_DIR_STR "/NEVORES.DLL");
  const std::string head = "[DIALOG " + std::to_string(dialog) + "]";
  std::vector<TemplateControl> controls;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') {
      inside = line == head;
      continue;
    }
    if (!inside || line.rfind("CONTROL\t", 0) != 0) continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // Lines with fewer than the seven fields that hold a rectangle are skipped.
    if (f.size() < 7) continue;
    TemplateControl c;
    c.id = std::stoi(f[1]);
    c.kind = f[2];
    const int x = std::stoi(f[3]), y = std::stoi(f[4]);
    c.units = RECT{x, y, x + std::stoi(f[5]), y + std::stoi(f[6])};
    c.styles = f.size() > 7 ? f[7] : "";
    controls.push_back(c);
  }
  return controls;
}

// A substring test, so "CHECKBOX" also matches any longer style name that contains it.
bool Has(const std::string& styles, const char* style) { return styles.find(style) != std::string::npos; }

// DT_CALCRECT only measures, with the memory DC's default font, and returns the single-line text
// width in pixels.
LONG TextWidth(const std::u16string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  RECT r{0, 0, 10000, 100};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  DeleteDC(dc);
  return r.right - r.left;
}

std::u16string TextOf(HWND w) {
  // The extra character gives GetWindowTextW room for its terminator, and the string is then cut
  // to the number of characters copied.
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::u16string ComboItem(HWND combo, LRESULT i) {
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
  // CB_ERR is negative, so a bad index, like an empty item, gives an empty string.
  if (length <= 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The edges are strict, so rectangles that only touch, where a.right == b.left, do not count as
// meeting.
bool Meet(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// The edges are inclusive, so a control flush with its frame is still within it.
bool Within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

struct Placed {
  int id;
  RECT r;
  bool group;
};

// Checks the page's visible controls where they are on the page.
void CheckPage(HWND page, int dialog) {
  POINT origin{0, 0};
  ClientToScreen(page, &origin);
  std::vector<Placed> placed;
  for (const TemplateControl& c : TemplateOf(dialog)) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    // Controls with id -1 have no window to look up, so their place comes from the template's
    // dialog units.
    HWND w = c.id == -1 ? nullptr : GetDlgItem(page, c.id);
    // Hidden controls are neither measured nor placed.
    if (w && !IsWindowVisible(w)) continue;
    RECT r = c.units;
    if (w) {
      GetWindowRect(w, &r);
      r = RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    } else {
      MapDialogRect(page, &r);
    }
    const bool group = c.kind == "Button" && Has(c.styles, "BS_GROUPBOX");
    // Width is taken before a combo's height is cut to its closed field.
    const LONG width = r.right - r.left;
    if (c.kind == "ComboBox" && w) {
      // The closed combo is its selection field, an item high; the text
      // runs from 3 dots in to the 16-dot arrow.
      r.bottom = r.top + static_cast<LONG>(SendMessageW(w, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
      // Owner-drawn combos draw their own items, so their text is not measured.
      if (!Has(c.styles, "CBS_OWNERDRAW")) {
        const LRESULT count = SendMessageW(w, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
          EXPECT_LE(TextWidth(ComboItem(w, i)), width - 19) << plat::utf8(ComboItem(w, i)) << " is cut";
      }
    } else if (w && c.kind == "Button") {
      const bool box = Has(c.styles, "CHECKBOX") || Has(c.styles, "RADIOBUTTON");
      // Group frames leave 12 pixels, check and radio boxes 16 for the box, and other buttons
      // their full width.
      const LONG room = group ? width - 12 : box ? width - 16 : width;
      EXPECT_LE(TextWidth(TextOf(w)), room) << plat::utf8(TextOf(w)) << " is cut";
    } else if (w && c.kind == "Static" && !Has(c.styles, "SS_") && r.bottom - r.top < 26) {
      EXPECT_LE(TextWidth(TextOf(w)), width) << plat::utf8(TextOf(w)) << " is cut";
    }
    placed.push_back({c.id, r, group});
  }
  // Each pair is checked once. Two group frames may overlap, for example when they are nested. A
  // control meeting a frame must lie wholly inside it, and any other meeting pair is a failure.
  for (std::size_t a = 0; a < placed.size(); ++a) {
    for (std::size_t b = a + 1; b < placed.size(); ++b) {
      const Placed& p = placed[a];
      const Placed& q = placed[b];
      if (!Meet(p.r, q.r) || (p.group && q.group)) continue;
      if (p.group || q.group) {
        const Placed& g = p.group ? p : q;
        const Placed& o = p.group ? q : p;
        EXPECT_TRUE(Within(o.r, g.r)) << "control " << o.id << " lies across the frame of group " << g.id;
      } else {
        ADD_FAILURE() << "controls " << p.id << " and " << q.id << " overlap";
      }
    }
  }
}

// The preview picture beside "Show preview" holds no icon on the basic and
// layout pages: nothing is drawn there (no stray box).
void CheckPreviewPictureIsBlank(HWND page) {
  // Pages without a visible picture control are skipped.
  HWND picture = GetDlgItem(page, 3159);
  if (!picture || !IsWindowVisible(picture)) return;
  const plat::ui::Picture p = plat::ui::RenderWindow(page);
  RECT r{};
  GetWindowRect(picture, &r);
  POINT origin{0, 0};
  ClientToScreen(page, &origin);
  int drawn = 0;
  for (LONG y = r.top - origin.y; y < r.bottom - origin.y; ++y)
    for (LONG x = r.left - origin.x; x < r.right - origin.x; ++x)
      drawn += x >= 0 && y >= 0 && x < p.width && y < p.height && p.At(x, y) != 0xF0F0F0u ? 1 : 0;
  EXPECT_EQ(drawn, 0) << "dots drawn where the preview picture is";
}

class PagesAsDrawn : public SampleSheet {
 protected:
  // Walks every page template in turn, skipping those this model's sheet lacks, then cancels, so
  // the sheet must return IDCANCEL without any input DEVMODE.
  void CheckEveryPage() {
    RunDocument(
        [&](Screen& s) {
          for (int dialog : {2008, 2001, 2002, 2003, 2004, 2005, 2006}) {
            SCOPED_TRACE("page " + std::to_string(dialog));
            if (!ToPage(s, dialog)) continue;
            CheckPage(s.Page(), dialog);
            // Only these two pages are checked for a blank preview picture.
            if (dialog == 2008 || dialog == 2001) CheckPreviewPictureIsBlank(s.Page());
          }
          EXPECT_TRUE(s.Cancel());
        },
        {}, IDCANCEL);
  }
};

TEST_F(PagesAsDrawn, OneDrumModel) {
  Open("NEVO1100.RDF");
  CheckEveryPage();
}

// The colour page shows on a two-drum model without its KanPare section.
TEST_F(PagesAsDrawn, TwoDrumModelWithTheColourPage) {
  // The overridden keys replace the model file's lines, or are added to its section when absent.
  Open("NEVO2600.RDF", {{"KanPareUseFlag", "0"}, {"DrillEnable", "1"}});
  CheckEveryPage();
}

}  // namespace
