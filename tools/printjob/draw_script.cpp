// Parsing and drawing of printjob's drawing scripts.
#include "printjob/draw_script.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

#include "common/words.h"
#include "plat/gdi.h"
#include "plat/strings.h"
#include "planes/rop_names.h"

namespace printjob {

namespace {

// Coordinates stay well inside 28.4 fixed point.
constexpr LONG kCoordinateLimit = 1 << 26;
// A parallelogram's fourth corner, B + C - A, also stays inside it.
constexpr LONG kCornerLimit = 1 << 24;
// Largest width or height, in dots, of a stretchrop target rectangle; ParseLine measures both
// sides against it.
constexpr LONG kSideLimit = 65535;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) out.push_back(part);
  if (!text.empty() && text.back() == sep) out.emplace_back();
  return out;
}

// Base-10 parse that must use the whole string and land in the inclusive range lo..hi. An empty
// string, a leading blank or '+', trailing characters, or a value too big for long all return
// false and leave out unchanged.
bool Integer(const std::string& s, long lo, long hi, LONG& out) {
  long v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || v < lo || v > hi) return false;
  out = static_cast<LONG>(v);
  return true;
}

// Accepts three forms: pattern:FILE, hatch:S:RRGGBB, or plain RRGGBB. The raw word is stored
// first, even when parsing fails, so it can be reported later by CommandPlace.
bool Colour(const std::string& s, DrawColour& c, std::string& why) {
  c.word = s;
  // rfind from position 0 only matches at the start, so this is a prefix test.
  if (s.rfind("pattern:", 0) == 0) {
    auto picture = std::make_shared<NetpbmPicture>();
    // Eight is the length of "pattern:" itself, so a bare prefix with no file name is rejected
    // here.
    if (s.size() == 8) {
      why = "pattern colour is pattern:FILE";
      return false;
    }
    c.patternFile = s.substr(8);
    if (!ReadNetpbm(c.patternFile, *picture, why)) return false;
    c.pattern = std::move(picture);
    return true;
  }
  std::string hex = s;
  if (s.rfind("hatch:", 0) == 0) {
    // "hatch:2:00FF00" splits into "hatch", "2" and "00FF00". A missing or extra colon changes the
    // count from 3 and is rejected.
    const auto parts = Split(s, ':');
    LONG style = 0;
    if (parts.size() != 3 || !Integer(parts[1], 0, 5, style)) {
      why = "hatch colour is hatch:S:RRGGBB with S 0..5";
      return false;
    }
    c.hatch = true;
    c.style = static_cast<ULONG>(style);
    hex = parts[2];
  }
  unsigned v = 0;
  auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  // Needs exactly six hex digits. A "0x" prefix or a sign stops from_chars early, so p falls short
  // of the end and the word fails.
  if (hex.size() != 6 || ec != std::errc() || p != hex.data() + hex.size()) {
    why = "colour '" + s + "' is not RRGGBB";
    return false;
  }
  // Swaps the red and blue bytes so red sits in the low byte. "FF8000" gives v = 0xFF8000 and rgb
  // = 0x0080FF.
  c.rgb = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
  return true;
}

// Parses W[:style[:cap[:join]]]. A width of 0 makes a cosmetic pen (see Attributes), and preset
// styles then use fixed lengths. A positive width scales the preset lengths by the width. Cap and
// join keep their existing values when they are not given.
bool Pen(const std::string& s, DrawPen& pen, std::string& why) {
  const auto parts = Split(s, ':');
  if (parts.empty() || parts.size() > 4 || !Integer(parts[0], 0, 10000, pen.width)) {
    why = "pen '" + s + "' is W[:style[:cap[:join]]] with W 0..10000";
    return false;
  }
  const LONG unit = pen.width > 0 ? pen.width : 1;
  if (parts.size() > 1) {
    const std::string& st = parts[1];
    if (st == "solid") {
      pen.style.clear();
    } else if (st == "dash") {
      // A width-4 dash gives lengths {12, 4}; a width-0 dash gives {6, 2}.
      pen.style = pen.width > 0 ? std::vector<LONG>{3 * unit, unit} : std::vector<LONG>{6, 2};
    } else if (st == "dot") {
      pen.style = pen.width > 0 ? std::vector<LONG>{unit, unit} : std::vector<LONG>{1, 1};
    } else if (st == "dashdot") {
      pen.style = pen.width > 0 ? std::vector<LONG>{3 * unit, unit, unit, unit} : std::vector<LONG>{6, 2, 1, 2};
    } else {
      // Any other style word is read as a comma list of lengths, each 0..100000, appended to
      // pen.style.
      for (const std::string& v : Split(st, ',')) {
        LONG n = 0;
        if (!Integer(v, 0, 100000, n)) {
          why = "pen style '" + st + "' is solid, dash, dot, dashdot or lengths A,B,...";
          return false;
        }
        pen.style.push_back(n);
      }
      // The count is checked only after every length has parsed, so 17 valid lengths fail here and
      // not in the loop.
      if (pen.style.size() > 16) {
        why = "a pen style has at most 16 lengths";
        return false;
      }
      // The sum is at most 16 × 100000, which fits in LONG. A pattern made only of zero lengths is
      // rejected.
      LONG total = 0;
      for (LONG v : pen.style) total += v;
      if (total == 0) {
        why = "pen style lengths are all 0";
        return false;
      }
    }
  }
  if (parts.size() > 2) {
    const std::string& cap = parts[2];
    if (cap == "round") pen.cap = ENDCAP_ROUND;
    else if (cap == "square") pen.cap = ENDCAP_SQUARE;
    else if (cap == "flat") pen.cap = ENDCAP_BUTT;
    else {
      why = "pen cap '" + cap + "' is round, square or flat";
      return false;
    }
  }
  if (parts.size() > 3) {
    const std::string& join = parts[3];
    if (join == "round") pen.join = JOIN_ROUND;
    else if (join == "bevel") pen.join = JOIN_BEVEL;
    else if (join == "miter") pen.join = JOIN_MITER;
    else {
      why = "pen join '" + join + "' is round, bevel or miter";
      return false;
    }
  }
  return true;
}

// Appends to out without clearing it, so callers can collect numbers across calls. A `from` at or
// past the end adds nothing and succeeds. The ±2^26 range keeps n × 16 within 2^30 when points
// become 28.4 POINTFIX values.
bool Numbers(const std::vector<std::string>& words, std::size_t from, std::vector<LONG>& out, std::string& why) {
  for (std::size_t i = from; i < words.size(); ++i) {
    LONG v = 0;
    if (!Integer(words[i], -kCoordinateLimit, kCoordinateLimit, v)) {
      why = "'" + words[i] + "' is not a coordinate";
      return false;
    }
    out.push_back(v);
  }
  return true;
}

// The mix is a binary raster operation code, range-checked to 1..16 and stored as a number.
bool Mix(const std::string& s, ULONG& mix, std::string& why) {
  LONG v = 0;
  if (!Integer(s, 1, 16, v)) {
    why = "mix '" + s + "' is a ROP2 1..16";
    return false;
  }
  mix = static_cast<ULONG>(v);
  return true;
}

// Accepts one or two hex digits, with an optional 0x or 0X prefix: "0xCC" gives 204 and "F" gives
// 15. A bare "0x" keeps its prefix because its size is not above 2, and it fails when from_chars
// stops at the 'x'.
bool Rop3(const std::string& s, ULONG& rop3, std::string& why) {
  std::string_view hex = s;
  if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  unsigned v = 0;
  auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  if (hex.empty() || hex.size() > 2 || ec != std::errc() || p != hex.data() + hex.size()) {
    why = "ROP3 '" + s + "' is two hex digits 00..FF";
    return false;
  }
  rop3 = v;
  return true;
}

// The file name is recorded before reading; c.picture is set only when ReadNetpbm succeeds, and
// ReadNetpbm fills why otherwise.
bool Picture(const std::string& file, DrawCommand& c, std::string& why) {
  c.pictureFile = file;
  auto picture = std::make_shared<NetpbmPicture>();
  if (!ReadNetpbm(file, *picture, why)) return false;
  c.picture = std::move(picture);
  return true;
}

// text PX COLOUR X Y TEXT: the text is the rest of the raw line after one
// blank, comment sign included.
bool TextLine(const std::string& line, DrawCommand& c, std::string& why) {
  // Collects at most five blank- or tab-separated words (the verb, PX, COLOUR, X and Y). `at` is
  // left on the blank just after Y.
  std::vector<std::string> w;
  std::size_t at = 0;
  while (w.size() < 5) {
    const std::size_t from = line.find_first_not_of(" \t", at);
    if (from == std::string::npos) break;
    at = line.find_first_of(" \t", from);
    w.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
  }
  // The check fails if there are fewer than five words, if Y ends the line, or if nothing follows
  // the one blank after Y. Only that single blank is skipped, so "5  hi" keeps " hi" with its
  // leading space.
  if (w.size() < 5 || at == std::string::npos || at + 1 >= line.size()) {
    why = "text takes PX COLOUR X Y TEXT";
    return false;
  }
  c.kind = DrawCommand::Kind::kText;
  if (!Integer(w[1], 1, 4096, c.em)) {
    why = "text size '" + w[1] + "' is 1..4096 dots";
    return false;
  }
  if (!Colour(w[2], c.colour, why) || !Numbers(w, 3, c.numbers, why)) return false;
  std::string text = line.substr(at + 1);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  c.text = plat::u16(text);
  if (c.text.empty()) {
    why = "text takes PX COLOUR X Y TEXT";
    return false;
  }
  return true;
}

// w is never empty, because the caller skips blank lines. c starts out fresh, so numbers, pen
// style and vertices begin empty.
bool ParseLine(const std::vector<std::string>& w, DrawCommand& c, std::string& why) {
  using Kind = DrawCommand::Kind;
  const std::string& verb = w[0];
  // Counts the words from `from` on and requires at least `least` of them, in a multiple of
  // `multiple`, before appending them as coordinates. For example, paint with 8 numbers gives two
  // rectangles.
  auto count = [&](std::size_t from, std::size_t multiple, std::size_t least, const char* what) {
    const std::size_t n = w.size() > from ? w.size() - from : 0;
    if (n < least || n % multiple != 0) {
      why = std::string(what);
      return false;
    }
    return Numbers(w, from, c.numbers, why);
  };
  if (verb == "clip") {
    c.kind = Kind::kClip;
    // "clip none" leaves numbers empty, so DrawScriptPage passes an empty rectangle list to
    // SetClip.
    if (w.size() == 2 && w[1] == "none") return true;
    return count(1, 4, 4, "clip takes none or rectangles L T R B");
  }
  if (verb == "paint") {
    c.kind = Kind::kPaint;
    return w.size() >= 3 && Colour(w[1], c.colour, why) && Mix(w[2], c.mix, why) &&
           count(3, 4, 4, "paint takes COLOUR MIX and rectangles L T R B");
  }
  if (verb == "line") {
    c.kind = Kind::kLine;
    // Seven words: the verb, COLOUR, MIX and the four numbers X1 Y1 X2 Y2.
    if (w.size() != 7) {
      why = "line takes COLOUR MIX X1 Y1 X2 Y2";
      return false;
    }
    return Colour(w[1], c.colour, why) && Mix(w[2], c.mix, why) && Numbers(w, 3, c.numbers, why);
  }
  if (verb == "stroke" || verb == "bezier") {
    c.kind = verb == "stroke" ? Kind::kStroke : Kind::kBezier;
    if (w.size() < 3) {
      why = verb + " takes PEN COLOUR and points";
      return false;
    }
    if (!Pen(w[1], c.pen, why) || !Colour(w[2], c.colour, why)) return false;
    if (c.kind == Kind::kBezier) {
      // Eleven words: the verb, PEN, COLOUR and eight numbers for the start point, two control
      // points and the end point.
      if (w.size() != 11) {
        why = "bezier takes PEN COLOUR and 4 points";
        return false;
      }
      return Numbers(w, 3, c.numbers, why);
    }
    return count(3, 2, 4, "stroke takes PEN COLOUR and at least 2 points X Y");
  }
  if (verb == "fill") {
    c.kind = Kind::kFill;
    if (w.size() < 3 || !Colour(w[1], c.colour, why)) {
      // Colour sets its own reason on failure. The generic message is used only when the line was
      // too short for Colour to be called.
      if (why.empty()) why = "fill takes COLOUR alternate|winding and points";
      return false;
    }
    if (w[2] != "alternate" && w[2] != "winding") {
      why = "fill mode '" + w[2] + "' is alternate or winding";
      return false;
    }
    c.winding = w[2] == "winding";
    // At least six numbers in pairs, that is, three points.
    return count(3, 2, 6, "fill takes at least 3 points X Y");
  }
  if (verb == "patblt") {
    c.kind = Kind::kPatBlt;
    if (w.size() != 7) {
      why = "patblt takes COLOUR ROP3 L T R B";
      return false;
    }
    return Colour(w[1], c.colour, why) && Rop3(w[2], c.rop3, why) && Numbers(w, 3, c.numbers, why);
  }
  if (verb == "blit") {
    c.kind = Kind::kBlit;
    // The optional sixth word is a colour whose brush goes to the ROP3 alongside the picture.
    if (w.size() != 5 && w.size() != 6) {
      why = "blit takes FILE ROP3 X Y [COLOUR]";
      return false;
    }
    c.hasColour = w.size() == 6;
    // Numbers reads from a temporary two-element vector, so only X and Y are parsed here.
    if (!Rop3(w[2], c.rop3, why) || !Numbers({w[3], w[4]}, 0, c.numbers, why)) return false;
    if (c.hasColour && !Colour(w[5], c.colour, why)) return false;
    // The picture is read last, so word-count and number errors are reported without opening the
    // file.
    return Picture(w[1], c, why);
  }
  if (verb == "stretch") {
    c.kind = Kind::kStretch;
    if (w.size() != 6 && w.size() != 7) {
      why = "stretch takes FILE L T R B [N]";
      return false;
    }
    if (w.size() == 7 && !Integer(w[6], 1, 65535, c.strips)) {
      why = "stretch strips '" + w[6] + "' is 1..65535";
      return false;
    }
    if (!Numbers({w[2], w[3], w[4], w[5]}, 0, c.numbers, why) || !Picture(w[1], c, why)) return false;
    // Caps the strip count at the picture's height so each strip has at least one source row. A
    // 3-row picture with N = 10 is drawn in 3 strips.
    c.strips = std::min(c.strips, c.picture->height);
    return true;
  }
  if (verb == "alpha" || verb == "transparent") {
    const bool alpha = verb == "alpha";
    c.kind = alpha ? Kind::kAlpha : Kind::kTransparent;
    if (w.size() != 5) {
      why = alpha ? "alpha takes FILE SCA X Y" : "transparent takes FILE RRGGBB X Y";
      return false;
    }
    DrawColour key;
    LONG sca = 0;
    // SCA is the constant source alpha given to AlphaBlend, 0..255.
    if (alpha && !Integer(w[2], 0, 255, sca)) {
      why = "alpha '" + w[2] + "' is 0..255";
      return false;
    }
    // The key must be a plain colour. Colour accepts the hatch and pattern forms, so those are
    // rejected afterwards with their own message.
    if (!alpha && (!Colour(w[2], key, why) || key.hatch || key.pattern)) {
      if (key.hatch || key.pattern) why = "transparent colour '" + w[2] + "' is not RRGGBB";
      return false;
    }
    if (!Numbers({w[3], w[4]}, 0, c.numbers, why) || !Picture(w[1], c, why)) return false;
    // This is set for transparent commands too, where sca stays 0.
    c.alpha = static_cast<BYTE>(sca);
    if (alpha) return true;
    // The key in the picture's format: RGB bytes or the palette's index.
    const ULONG rgb = key.rgb;
    if (c.picture->palette.empty()) {
      // Undoes the swap in Colour, giving 0xRRGGBB as typed: "FF8000" comes back as 0xFF8000.
      c.key = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
      return true;
    }
    // The first palette entry equal to key.rgb supplies the index, so a colour listed twice
    // resolves to the lower index.
    for (std::size_t i = 0; i < c.picture->palette.size(); ++i)
      if (c.picture->palette[i] == rgb) {
        c.key = static_cast<ULONG>(i);
        return true;
      }
    why = "transparent colour '" + w[2] + "' is not among the picture's colours";
    return false;
  }
  if (verb == "stretchrop") {
    c.kind = Kind::kStretchRop;
    if (w.size() != 7 && w.size() != 8) {
      why = "stretchrop takes FILE ROP3 L T R B [COLOUR]";
      return false;
    }
    c.hasColour = w.size() == 8;
    // numbers holds L T R B at indices 0..3. Each coordinate is within 2^26, so a side is at most
    // 2^27 and std::abs cannot overflow. A target 0 0 70000 10 is rejected.
    if (!Rop3(w[2], c.rop3, why) || !Numbers({w[3], w[4], w[5], w[6]}, 0, c.numbers, why)) return false;
    // A stretch through a temporary holds the whole target.
    if (std::abs(c.numbers[2] - c.numbers[0]) > kSideLimit || std::abs(c.numbers[3] - c.numbers[1]) > kSideLimit) {
      why = "stretchrop's rectangle is at most " + std::to_string(kSideLimit) + " dots a side";
      return false;
    }
    if (c.hasColour && !Colour(w[7], c.colour, why)) return false;
    return Picture(w[1], c, why);
  }
  if (verb == "plgblt") {
    c.kind = Kind::kPlgBlt;
    // Eight words: FILE and three corners given as X Y pairs.
    if (w.size() != 8) {
      why = "plgblt takes FILE X0 Y0 X1 Y1 X2 Y2";
      return false;
    }
    for (std::size_t i = 2; i < 8; ++i) {
      LONG v = 0;
      // Each corner coordinate is later multiplied by 16 into 28.4 fixed point.
      if (!Integer(w[i], -kCornerLimit, kCornerLimit, v)) {
        why = "'" + w[i] + "' is not a corner coordinate (within " + std::to_string(kCornerLimit) + ")";
        return false;
      }
      c.numbers.push_back(v);
    }
    return Picture(w[1], c, why);
  }
  if (verb == "gradient") {
    c.kind = Kind::kGradient;
    // A missing mode word becomes an empty string and fails the mode test.
    const std::string mode = w.size() > 1 ? w[1] : std::string();
    if (mode != "h" && mode != "v" && mode != "t") {
      why = "gradient takes h|v|t and vertices X Y RRGGBB";
      return false;
    }
    c.gradientMode = mode == "h" ? GRADIENT_FILL_RECT_H : mode == "v" ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_TRIANGLE;
    const std::size_t per = mode == "t" ? 3 : 2;
    // At least two words are present here, because the mode word was found.
    const std::size_t n = w.size() - 2;
    // Each vertex takes three words, so the count must cover whole shapes. A rectangle needs 2
    // vertices (6 words) and a triangle needs 3 (9 words).
    if (n == 0 || n % (3 * per) != 0) {
      why = mode == "t" ? "gradient t takes triangles of 3 vertices X Y RRGGBB"
                        : "gradient " + mode + " takes rectangles of 2 vertices X Y RRGGBB";
      return false;
    }
    for (std::size_t i = 2; i < w.size(); i += 3) {
      std::vector<LONG> xy;
      DrawColour colour;
      if (!Numbers({w[i], w[i + 1]}, 0, xy, why) || !Colour(w[i + 2], colour, why)) return false;
      if (colour.hatch || colour.pattern) {
        why = "gradient colour '" + w[i + 2] + "' is not RRGGBB";
        return false;
      }
      // 8.8 channels: the byte in both halves, so that FF is full.
      auto channel = [&](int shift) { return static_cast<COLOR16>(((colour.rgb >> shift) & 0xFF) * 0x101); };
      // The low byte of rgb is red, so channel(0) fills Red. A byte of 0x80 becomes 0x8080.
      c.vertices.push_back(TRIVERTEX{xy[0], xy[1], channel(0), channel(8), channel(16), 0});
    }
    return true;
  }
  why = "unknown command '" + verb + "'";
  return false;
}

// A picture as an engine bitmap over its rows mapped copy on write, so that
// nothing the driver does can reach the parsed script.
struct PictureSurface {
  PictureRows rows;
  HBITMAP bitmap = nullptr;
  SURFOBJ* so = nullptr;
  explicit PictureSurface(const NetpbmPicture& p) : rows(p) {
    // The bitmap is created only when the rows are available. BMF_TOPDOWN makes row 0 the top of
    // the picture.
    if (rows.bits()) bitmap = EngCreateBitmap(SIZEL{p.width, p.height}, p.stride, p.format, BMF_TOPDOWN, rows.bits());
    // A null `so` marks the surface as unusable; every caller checks it before drawing.
    if (bitmap) so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  }
  ~PictureSurface() {
    if (so) EngUnlockSurface(so);
    if (bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  }
  // Copying is disabled because two owners would each unlock and delete the same surface.
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;
};

// The engine's brush of a colour: solid, hatch, or an application's pattern
// brush over its picture's bitmap, which lives as long as the brush.
struct BrushHolder {
  // This field is declared before bo, and the destructor body runs before members are destroyed,
  // so the brush is deleted while its pattern bitmap still exists.
  std::unique_ptr<PictureSurface> pattern;
  BRUSHOBJ* bo = nullptr;
  explicit BrushHolder(const DrawColour& c) {
    if (c.pattern) {
      pattern = std::make_unique<PictureSurface>(*c.pattern);
      // With no locked surface, bo stays null and callers treat the brush as failed.
      if (pattern->so) bo = plat::engine::CreatePatternBrush(reinterpret_cast<HSURF>(pattern->bitmap), c.pattern->palette);
      return;
    }
    // The hatch background is white (0xFFFFFF); a solid brush uses rgb alone.
    bo = c.hatch ? plat::engine::CreateHatchBrush(c.style, c.rgb, 0xFFFFFF) : plat::engine::CreateSolidBrush(c.rgb);
  }
  ~BrushHolder() {
    if (bo) plat::engine::DeleteBrush(bo);
  }
  BrushHolder(const BrushHolder&) = delete;
  BrushHolder& operator=(const BrushHolder&) = delete;
};

// The picture and text commands.
bool DrawPictureOrText(plat::gdi::Page& page, const DrawCommand& c) {
  const std::vector<LONG>& n = c.numbers;
  if (c.kind == DrawCommand::Kind::kText) {
    // The font is deleted after TextOut whatever its result, and the brush is released at the end
    // of the scope.
    FONTOBJ* font = plat::engine::CreateFont(plat::engine::DefaultFontFile(), static_cast<ULONG>(c.em));
    if (!font) return false;
    BrushHolder brush(c.colour);
    const bool ok = brush.bo && page.TextOut(font, c.text, n[0], n[1], brush.bo);
    plat::engine::DeleteFont(font);
    return ok;
  }
  if (!c.picture) return false;
  PictureSurface picture(*c.picture);
  if (!picture.so) return false;
  if (c.kind == DrawCommand::Kind::kStretch) {
    // Strips of h / N source rows, the last taking the rest, each to its
    // share of the target's rows.
    const LONG h = c.picture->height, each = h / c.strips;
    // span is held in 64 bits so span × y cannot overflow. With a height of 10, N = 3 and a target
    // from 0 to 100, the strips cover rows 0–3, 3–6 and 6–10 and are drawn to 0–30, 30–60 and
    // 60–100.
    const std::int64_t span = std::int64_t{n[3]} - n[1];
    bool ok = true;
    for (LONG i = 0; i < c.strips; ++i) {
      const LONG y0 = i * each, y1 = i + 1 == c.strips ? h : (i + 1) * each;
      const auto top = static_cast<LONG>(n[1] + span * y0 / h), bottom = static_cast<LONG>(n[1] + span * y1 / h);
      // Putting `&& ok` last means every strip is still drawn after an earlier one fails.
      ok = page.StretchBlt(picture.so, c.picture->palette, RECTL{n[0], top, n[2], bottom},
                           RECTL{0, y0, c.picture->width, y1}) &&
           ok;
    }
    return ok;
  }
  const RECTL whole{0, 0, c.picture->width, c.picture->height};
  // Alpha and transparent commands draw the picture unscaled, with its top-left corner at X Y.
  const RECTL at{n[0], n[1], n[0] + c.picture->width, n[1] + c.picture->height};
  switch (c.kind) {
    case DrawCommand::Kind::kAlpha:
      return page.AlphaBlend(picture.so, c.picture->palette, at, whole, BLENDFUNCTION{AC_SRC_OVER, 0, c.alpha, 0});
    case DrawCommand::Kind::kTransparent:
      return page.TransparentBlt(picture.so, c.picture->palette, at, whole, c.key);
    case DrawCommand::Kind::kPlgBlt: {
      // The three corners are converted from dots to 28.4 fixed point by multiplying by 16.
      const POINTFIX corners[3] = {{n[0] * 16, n[1] * 16}, {n[2] * 16, n[3] * 16}, {n[4] * 16, n[5] * 16}};
      return page.PlgBlt(picture.so, c.picture->palette, corners);
    }
    default:
      break;
  }
  // Only blit and stretchrop reach this point: stretchrop scales the whole picture into L T R B,
  // and blit places it unscaled at X Y.
  const bool rop = c.kind == DrawCommand::Kind::kStretchRop;
  auto draw = [&](BRUSHOBJ* bo) {
    return rop ? page.StretchBltROP(picture.so, c.picture->palette, RECTL{n[0], n[1], n[2], n[3]}, whole, bo,
                                    Rop4Of(c.rop3))
               : page.BitBlt(picture.so, c.picture->palette, n[0], n[1], c.rop3, bo);
  };
  // A command without a colour passes no brush to the raster operation.
  if (!c.hasColour) return draw(nullptr);
  BrushHolder brush(c.colour);
  return brush.bo && draw(brush.bo);
}

// la.pstyle points into `style`, so the caller's vector must outlive every use of the returned
// attributes.
LINEATTRS Attributes(const DrawPen& pen, std::vector<FLOAT_LONG>& style) {
  LINEATTRS la{};
  style.clear();
  for (LONG v : pen.style) {
    FLOAT_LONG f;
    // Geometric pens take their lengths as floats; cosmetic pens, of width 0, take them as
    // integers.
    if (pen.width > 0)
      f.e = static_cast<FLOATL>(v);
    else
      f.l = v;
    style.push_back(f);
  }
  la.fl = (pen.width > 0 ? LA_GEOMETRIC : 0) | (style.empty() ? 0 : LA_STYLED);
  la.iJoin = pen.join;
  la.iEndCap = pen.cap;
  if (pen.width > 0)
    la.elWidth.e = static_cast<FLOATL>(pen.width);
  else
    la.elWidth.l = 1;
  // The miter limit is fixed at 10 whatever join is chosen.
  la.eMiterLimit = 10;
  la.cstyle = static_cast<ULONG>(style.size());
  la.pstyle = style.empty() ? nullptr : style.data();
  return la;
}

}  // namespace

// Stops at the first bad line and returns an error with its line number. Commands parsed before
// that stay in out. Blank lines still count, so the numbers match the file.
bool ParseDrawScript(std::istream& in, std::vector<DrawCommand>& out, std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > 100000) {
      error = "line " + std::to_string(number) + ": too long";
      return false;
    }
    // The first word is read from a copy of the stream, leaving `line` untouched. A text line must
    // keep its raw tail, including any '#' that word splitting would treat as a comment.
    if (std::istringstream first(line); (first >> std::ws).peek() != EOF) {
      std::string verb;
      first >> verb;
      if (verb == "text") {
        DrawCommand c;
        c.line = number;
        std::string why;
        if (!TextLine(line, c, why)) {
          error = "line " + std::to_string(number) + ": " + why;
          return false;
        }
        out.push_back(std::move(c));
        continue;
      }
    }
    // The '\r' of a CRLF line is dropped before splitting so it cannot join the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w;
    if (!tools::SplitWords(line, w, '#')) {
      error = "line " + std::to_string(number) + ": a quoted word is not closed";
      return false;
    }
    // A line that is blank or holds only a comment produces no command.
    if (w.empty()) continue;
    DrawCommand c;
    c.line = number;
    std::string why;
    if (!ParseLine(w, c, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    out.push_back(std::move(c));
  }
  // bad() reports a failed read. Ordinary end of input leaves it clear, and parsing succeeds.
  if (in.bad()) {
    error = "cannot be read after line " + std::to_string(number);
    return false;
  }
  return true;
}

// Lists picture and pattern files in script order, keeping duplicates. One command can add two
// names.
std::vector<std::string> ScriptFiles(const std::vector<DrawCommand>& script) {
  std::vector<std::string> files;
  for (const DrawCommand& c : script)
    for (const std::string* file : {&c.pictureFile, &c.colour.patternFile})
      if (!file->empty()) files.push_back(*file);
  return files;
}

std::string CommandPlace(const DrawCommand& c) {
  std::string place = "line " + std::to_string(c.line);
  if (!c.colour.word.empty()) place += ", brush " + c.colour.word;
  return place;
}

// Draws every command in order onto the surface. A null surface yields a failure with no command.
PageDrawn DrawScriptPage(SURFOBJ* surface, const std::vector<DrawCommand>& script, bool paintAsBlt) {
  if (!surface) return {false, nullptr};
  plat::gdi::Page page(surface);
  page.SetPaintAsBlt(paintAsBlt);
  PageDrawn drawn;
  // The first failure is the one said; the page is drawn on.
  auto took = [&drawn](const DrawCommand& c, bool ok) {
    if (!ok && drawn.ok) drawn = {false, &c};
  };
  for (const DrawCommand& c : script) {
    const std::vector<LONG>& n = c.numbers;
    if (c.kind == DrawCommand::Kind::kClip) {
      std::vector<RECTL> rects;
      // Each four numbers form one L T R B rectangle.
      for (std::size_t i = 0; i + 3 < n.size(); i += 4) rects.push_back(RECTL{n[i], n[i + 1], n[i + 2], n[i + 3]});
      page.SetClip(std::move(rects));
      continue;
    }
    if (c.kind == DrawCommand::Kind::kGradient) {
      const std::size_t per = c.gradientMode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
      // Vertex indices 0..n-1 are taken in order, so each run of `per` consecutive vertices forms
      // one rectangle or triangle. The size is rounded down to a multiple of per.
      std::vector<ULONG> mesh(c.vertices.size() / per * per);
      for (std::size_t i = 0; i < mesh.size(); ++i) mesh[i] = static_cast<ULONG>(i);
      took(c, page.GradientFill(c.vertices, std::move(mesh), c.gradientMode));
      continue;
    }
    // Text and picture commands are drawn without a brush here; DrawPictureOrText makes its own
    // brush when needed.
    if (c.kind != DrawCommand::Kind::kPaint && c.kind != DrawCommand::Kind::kLine &&
        c.kind != DrawCommand::Kind::kStroke && c.kind != DrawCommand::Kind::kBezier &&
        c.kind != DrawCommand::Kind::kFill && c.kind != DrawCommand::Kind::kPatBlt) {
      took(c, DrawPictureOrText(page, c));
      continue;
    }
    BrushHolder brush(c.colour);
    // A brush that cannot be made ends the page at once, unlike drawing failures, which only get
    // recorded.
    if (!brush.bo) return {false, &c};
    std::vector<FLOAT_LONG> style;
    plat::engine::SubPath path;
    // Points are built for every brush command and converted to 28.4 fixed point. They are used
    // only by stroke, bezier and fill.
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) path.points.push_back(POINTFIX{n[i] * 16, n[i + 1] * 16});
    switch (c.kind) {
      case DrawCommand::Kind::kPaint: {
        std::vector<RECTL> rects;
        for (std::size_t i = 0; i + 3 < n.size(); i += 4) rects.push_back(RECTL{n[i], n[i + 1], n[i + 2], n[i + 3]});
        took(c, page.PaintRegion(rects, brush.bo, c.mix));
        break;
      }
      case DrawCommand::Kind::kLine:
        took(c, page.LineTo(n[0], n[1], n[2], n[3], brush.bo, c.mix));
        break;
      case DrawCommand::Kind::kStroke:
      case DrawCommand::Kind::kBezier:
        path.beziers = c.kind == DrawCommand::Kind::kBezier;
        // Strokes and fills always use copy-pen, since these commands take no mix. `style` stays
        // alive here, beyond the Attributes call, for the whole StrokePath call.
        took(c, page.StrokePath({path}, Attributes(c.pen, style), brush.bo, R2_COPYPEN));
        break;
      case DrawCommand::Kind::kFill:
        path.closed = true;
        took(c, page.FillPath({path}, brush.bo, R2_COPYPEN, c.winding));
        break;
      case DrawCommand::Kind::kPatBlt:
        took(c, page.PatBlt(RECTL{n[0], n[1], n[2], n[3]}, brush.bo, c.rop3));
        break;
      // These kinds were all handled earlier in the loop; they are listed so the switch names
      // every kind.
      case DrawCommand::Kind::kClip:
      case DrawCommand::Kind::kBlit:
      case DrawCommand::Kind::kStretch:
      case DrawCommand::Kind::kText:
      case DrawCommand::Kind::kAlpha:
      case DrawCommand::Kind::kTransparent:
      case DrawCommand::Kind::kStretchRop:
      case DrawCommand::Kind::kPlgBlt:
      case DrawCommand::Kind::kGradient:
        break;
    }
  }
  return drawn;
}

}  // namespace printjob
