/*
 * Turns a script of one step per line into Steps and plays them on screens. ParseScript checks
 * each line's verb, word count, control id and answer word, and stops at the first bad line with
 * an error that names it. Runner's call operator then plays the steps in order through Run on the
 * screen it is given. It stops when the steps run out, when the screen closes or when a step
 * fails. A failure is printed with its script line and cancels every later step. Snapshots go to
 * onSnap at each snap step, and at most once more when the script ends.
 */
#include "sheetrun/script.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "common/output_file.h"
#include "common/words.h"
#include "plat/commdlg.h"
#include "plat/dialog.h"
#include "plat/strings.h"

namespace sheetrun {

namespace {

// Allows one leading '+' because from_chars takes only '-'. The whole text must parse and the
// value must fit 32 bits: "+12" gives 12, while "12x", "" and "3000000000" fail.
bool Int(const std::string& text, long long& out) {
  std::string_view t = text;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() && out >= INT32_MIN && out <= INT32_MAX;
}

// A verb and the exact number of words after it; ParseScript looks each verb up here, so a verb
// missing from kShapes is an unknown step.
struct Shape {
  const char* verb;
  std::size_t args;  // exact count; type takes the rest of the line
};
// expect may also take a third word for text, sel or data; ParseScript's count check allows that
// one exception.
constexpr Shape kShapes[] = {{"tab", 1},    {"click", 1},  {"check", 2}, {"choose", 2}, {"type", 1},
                             {"leave", 0},  {"enter", 0},  {"spin", 2},  {"slide", 2},  {"select", 2},
                             {"ip", 2},     {"clickpic", 1}, {"answer", 1}, {"ok", 0},  {"apply", 0},
                             {"cancel", 0}, {"close", 0},  {"expect", 2}, {"file", 1},  {"snap", 0}};

}  // namespace

// Steps are appended as each line passes, so on a false return steps holds the lines before the
// bad one. Blank lines and '#' lines are skipped but still counted in the line numbers that errors
// report.
bool ParseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    // A trailing CR is dropped so that scripts with CRLF line ends parse the same.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string_view line = raw;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    Step step;
    step.line = lineNo;
    // The verb runs to the first space or tab; with neither, the whole line is the verb and rest
    // is empty.
    const std::size_t blank = line.find_first_of(" \t");
    step.verb = std::string(line.substr(0, blank));
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    auto fault = [&](const std::string& what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes) {
      if (step.verb == s.verb) shape = &s;
    }
    if (!shape) return fault("unknown step \"" + step.verb + "\"");
    // type keeps its text whole instead of splitting it: type 1001 "a b" gives args {"1001"} and
    // rest a b. Quotes are stripped only when they enclose the whole text.
    if (step.verb == "type") {
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      const std::size_t idEnd = rest.find(' ');
      step.args.emplace_back(rest.substr(0, idEnd));
      std::string_view typed = idEnd == std::string_view::npos ? std::string_view() : rest.substr(idEnd + 1);
      if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"') typed = typed.substr(1, typed.size() - 2);
      step.rest = std::string(typed);
    } else if (!tools::SplitWords(rest, step.args)) {
      return fault("a quoted text is not closed");
    }
    // type always has exactly one argument at this point, so its count check always passes.
    if (step.args.size() != shape->args && !(step.verb == "expect" && step.args.size() == 3)) {
      return fault("\"" + step.verb + "\" takes " + std::to_string(shape->args) + " argument(s)");
    }
    long long id = 0;
    // The first word is a control id for every verb with arguments except answer and file. It is
    // checked here, so Run can ignore Int's result.
    if (shape->args > 0 && step.verb != "answer" && step.verb != "file" && !Int(step.args[0], id)) return fault("a control id is a number");
    // An answer word must map to a nonzero id, because Run clicks that id on a message box.
    if (step.verb == "answer" && plat::ui::AnswerFromWord(step.args[0]) == 0)
      return fault("unknown answer \"" + step.args[0] + "\"");
    steps.push_back(std::move(step));
  }
  return true;
}

// Hands onSnap the screens being run, outermost first; nothing happens without a handler.
void Runner::Snap() const {
  if (onSnap) onSnap(open_);
}

// Each call pushes its screen onto open_ and pops it on every return, so open_ lists the screens
// whose calls are still running. next_ is kept across calls, so a later call resumes at the first
// unplayed step.
void Runner::operator()(plat::ui::Screen& screen) {
  open_.push_back(&screen);
  while (next_ < steps_.size() && screen.IsOpen()) {
    const Step& step = steps_[next_++];
    const bool closing = step.verb == "ok" || step.verb == "cancel" || step.verb == "close";
    // When the last step closes the window, the snapshot is taken before that step runs, while the
    // window still shows its final state.
    if (closing && next_ == steps_.size() && !endSnapped_) {
      endSnapped_ = true;
      Snap();
    }
    if (!Run(screen, step)) {
      next_ = steps_.size();  // the rest would act on the wrong window
      open_.pop_back();
      return;
    }
  }
  // The loop also ends when the screen closes with steps left. Only a run of all steps that leaves
  // the screen open snaps here, and endSnapped_ limits this Runner to one end snapshot.
  if (next_ == steps_.size() && screen.IsOpen() && !endSnapped_) {
    endSnapped_ = true;
    Snap();
  }
  open_.pop_back();
}

// Sets failed_ and reports on stderr, then returns false so a step can end with return Fail(...).
bool Runner::Fail(const Step& step, const std::string& why) {
  failed_ = true;
  std::fprintf(stderr, "sheetrun: line %d (%s): %s\n", step.line, step.verb.c_str(), tools::Printable(why).c_str());
  return false;
}

bool Runner::Run(plat::ui::Screen& s, const Step& step) {
  const std::string& v = step.verb;
  long long id = 0;
  // Steps without arguments, and answer and file, leave control at 0.
  if (!step.args.empty() && v != "answer" && v != "file") Int(step.args[0], id);
  const int control = static_cast<int>(id);
  // Turns a screen call's false into a failure that carries the screen's own LastError.
  auto acted = [&](bool ok) { return ok ? true : Fail(step, s.LastError()); };
  long long n = 0;
  if (v == "tab") {
    // A page's template id names its tab; otherwise the number is the tab's index.
    int index = control;
    // A tab whose template matches wins, and among several the last one does. With templates {101,
    // 102}, tab 102 and tab 1 both pick index 1.
    for (int t = 0; t < s.TabCount(); ++t) {
      if (s.TabTemplate(t) == control) index = t;
    }
    return acted(s.Tab(index));
  }
  if (v == "file") {
    // Queued for the file dialog the next step opens.
    if (step.args[0] == "cancel") plat::ui::QueueFileAnswer(std::nullopt);
    else plat::ui::QueueFileAnswer(plat::u16(step.args[0]));
    return true;
  }
  if (v == "click") return acted(s.Click(control));
  if (v == "clickpic") return acted(s.ClickOn(control));
  if (v == "leave") return acted(s.Leave());
  if (v == "enter") return acted(s.Enter());
  if (v == "ok") return acted(s.Ok());
  if (v == "apply") return acted(s.Apply());
  if (v == "cancel") return acted(s.Cancel());
  if (v == "close") return acted(s.Close());
  if (v == "snap") {
    Snap();
    return true;
  }
  if (v == "type") return acted(s.Type(control, plat::u16(step.rest)));
  if (v == "ip") return acted(s.SetAddress(control, plat::u16(step.args[1])));
  if (v == "check") {
    if (step.args[1] != "on" && step.args[1] != "off") return Fail(step, "check takes on or off");
    return acted(s.Check(control, step.args[1] == "on"));
  }
  if (v == "spin" || v == "slide") {
    if (!Int(step.args[1], n)) return Fail(step, "a number is needed");
    return acted(v == "spin" ? s.Spin(control, static_cast<int>(n)) : s.Slide(control, static_cast<int>(n)));
  }
  // data=N picks by item data, a bare number picks by index, and anything else picks by text, so a
  // numeric text cannot be chosen as text.
  if (v == "choose") {
    const std::string& what = step.args[1];
    if (what.rfind("data=", 0) == 0) {
      if (!Int(what.substr(5), n)) return Fail(step, "data= takes a number");
      return acted(s.ChooseData(control, static_cast<LPARAM>(n)));
    }
    if (Int(what, n)) return acted(s.Choose(control, static_cast<int>(n)));
    return acted(s.ChooseText(control, plat::u16(what)));
  }
  if (v == "select") {
    std::vector<int> indices;
    std::string_view list = step.args[1];
    // Comma-separated indices: 0,2,5 gives {0, 2, 5}. An empty piece, as in 0,,2, fails, but a
    // trailing comma simply ends the list.
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      if (!Int(std::string(list.substr(0, comma)), n)) return Fail(step, "select takes N,N,...");
      indices.push_back(static_cast<int>(n));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return acted(s.Select(control, indices));
  }
  if (v == "answer") {
    if (s.kind() != plat::ui::Screen::Kind::MessageBox) return Fail(step, "no message box is open");
    return acted(s.Click(plat::ui::AnswerFromWord(step.args[0])));
  }
  if (v == "expect") {
    const std::string& what = step.args[1];
    if (!s.Item(control)) return Fail(step, "no control " + step.args[0]);
    bool ok = false;
    std::string seen;
    if (what == "enabled" || what == "disabled") {
      ok = s.Enabled(control) == (what == "enabled");
      seen = s.Enabled(control) ? "enabled" : "disabled";
    } else if (what == "shown" || what == "hidden") {
      ok = s.Visible(control) == (what == "shown");
      seen = s.Visible(control) ? "shown" : "hidden";
    } else if (what == "checked" || what == "unchecked") {
      // Only BST_CHECKED counts as checked; any other check state matches unchecked.
      ok = (s.Checked(control) == static_cast<int>(BST_CHECKED)) == (what == "checked");
      seen = "check state " + std::to_string(s.Checked(control));
    } else if (step.args.size() == 3 && what == "text") {
      ok = s.Text(control) == plat::u16(step.args[2]);
      seen = "text \"" + plat::utf8(s.Text(control)) + "\"";
    } else if (step.args.size() == 3 && (what == "sel" || what == "data") && Int(step.args[2], n)) {
      const long long got = what == "sel" ? s.Selection(control) : s.ItemData(control);
      ok = got == n;
      seen = what + " " + std::to_string(got);
    } else {
      return Fail(step, "unknown expectation");
    }
    return ok ? true : Fail(step, "expected " + what + (step.args.size() == 3 ? " " + step.args[2] : "") + ", found " + seen);
  }
  return Fail(step, "unknown step");
}

}  // namespace sheetrun
