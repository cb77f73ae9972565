// The spooler of a persistent machine (ROOT/.machine): the model kept as
// canonical text in the state folder, taken up when another process changed it.
#include <sys/stat.h>

#include <charconv>
#include <sstream>

#include "machine_state.h"
#include "plat/strings.h"
#include "spooler_internal.h"

using namespace plat::spool;

namespace {

// The name under which plat::state reads and updates the serialised model.
constexpr const char* kStateFile = "spooler";

// A root made by tools/machine has its profile in the state folder.
bool Persistent() {
  struct stat st {};
  // Only the presence of the profile file is checked. When it is absent, SplLock keeps the model
  // in memory only.
  return ::stat((plat::state::Folder() + "/profile").c_str(), &st) == 0;
}

std::string StateStamp() {
  struct stat st {};
  // A missing file gives "none", which differs from the stamp of any existing file.
  if (::stat((plat::state::Folder() + "/" + kStateFile).c_str(), &st) != 0) return "none";
  // Inode, modification time to the nanosecond and size together change when the file is replaced
  // or rewritten. So an equal stamp lets TakeUp skip reading the file.
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

std::string Escape(std::u16string_view text) {
  std::string out;
  // Works on the UTF-8 bytes. Tabs separate fields and newlines end lines, so escaping them, and
  // the backslash itself, keeps every value as one field on one line: a tab becomes a backslash
  // followed by t.
  for (char c : plat::utf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::u16string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Any other escaped character stands for itself, so a doubled backslash gives one backslash. A
    // backslash at the very end is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += text[i];
    }
  }
  return plat::u16(out);
}

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    // Each byte becomes two lowercase digits, high nibble first: the bytes 0x0A and 0xFF give
    // "0aff".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The fields' readers clear `ok` for what no writer writes: the whole file
// is then refused, never taken up as far as it goes.
std::vector<BYTE> Unhex(std::string_view text, bool& ok) {
  std::vector<BYTE> out;
  auto value = [&](char c) {
    // Only the lowercase digits that Hex writes are accepted. Any other character clears ok and
    // counts as 0.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ok = false;
    return 0;
  };
  // An odd length clears ok, and the loop then stops before the unpaired last digit.
  if (text.size() % 2) ok = false;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<BYTE>(value(text[i]) << 4 | value(text[i + 1])));
  return out;
}

template <typename T>
T ParseNumber(std::string_view text, bool& ok) {
  T v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be one number. Empty text, trailing characters, a sign for DWORD or a
  // value out of range all clear ok.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) ok = false;
  return v;
}
DWORD ParseDword(std::string_view text, bool& ok) { return ParseNumber<DWORD>(text, ok); }
LONG ParseLong(std::string_view text, bool& ok) { return ParseNumber<LONG>(text, ok); }

// The tab-separated fields of a line's value.
std::vector<std::string_view> Fields(std::string_view value) {
  std::vector<std::string_view> f;
  // A value with n tabs gives n + 1 fields, empty ones included: "a", tab, "b", tab gives a, b and
  // an empty field.
  for (std::size_t at = 0;;) {
    const std::size_t t = value.find('\t', at);
    f.push_back(value.substr(at, t == std::string_view::npos ? std::string_view::npos : t - at));
    if (t == std::string_view::npos) break;
    at = t + 1;
  }
  return f;
}

void WriteDriver(std::ostringstream& out, const plat::spooler::DriverInfo& d, const char* indent) {
  // Writes every field ReadDriverField knows except the name, which goes on the heading line.
  // Dependent files get one line each, in order.
  out << indent << "version\t" << d.version << "\n";
  out << indent << "environment\t" << Escape(d.environment) << "\n";
  out << indent << "driver-path\t" << Escape(d.driverPath) << "\n";
  out << indent << "data-file\t" << Escape(d.dataFile) << "\n";
  out << indent << "config-file\t" << Escape(d.configFile) << "\n";
  out << indent << "help-file\t" << Escape(d.helpFile) << "\n";
  for (const auto& f : d.dependentFiles) out << indent << "dependent-file\t" << Escape(f) << "\n";
  out << indent << "monitor\t" << Escape(d.monitorName) << "\n";
  out << indent << "default-datatype\t" << Escape(d.defaultDataType) << "\n";
  out << indent << "manufacturer\t" << Escape(d.manufacturer) << "\n";
  out << indent << "oem-url\t" << Escape(d.oemUrl) << "\n";
  out << indent << "hardware-id\t" << Escape(d.hardwareId) << "\n";
  out << indent << "provider\t" << Escape(d.provider) << "\n";
}

bool ReadDriverField(plat::spooler::DriverInfo& d, std::string_view key, std::string_view value, bool& ok) {
  // Returns false for an unknown key, so Apply refuses the whole file. dependent-file lines are
  // appended, which rebuilds the list in file order.
  if (key == "version") d.version = ParseDword(value, ok);
  else if (key == "environment") d.environment = Unescape(value);
  else if (key == "driver-path") d.driverPath = Unescape(value);
  else if (key == "data-file") d.dataFile = Unescape(value);
  else if (key == "config-file") d.configFile = Unescape(value);
  else if (key == "help-file") d.helpFile = Unescape(value);
  else if (key == "dependent-file") d.dependentFiles.push_back(Unescape(value));
  else if (key == "monitor") d.monitorName = Unescape(value);
  else if (key == "default-datatype") d.defaultDataType = Unescape(value);
  else if (key == "manufacturer") d.manufacturer = Unescape(value);
  else if (key == "oem-url") d.oemUrl = Unescape(value);
  else if (key == "hardware-id") d.hardwareId = Unescape(value);
  else if (key == "provider") d.provider = Unescape(value);
  else return false;
  return true;
}

// Ports, print processors, drivers and printers, sorted, and the user forms
// in their order; jobs and counters are not part of it.
std::string Serialise(const Spooler& s) {
  std::ostringstream out;
  // Maps come out in key order and the lists in their stored order, so the same model always gives
  // the same text.
  for (const auto& [key, st] : s.ports) {
    // A port with no stored name is written under its folded key.
    out << "port\t" << Escape(st.name.empty() ? key : st.name) << "\n";
    out << "  monitor\t" << Escape(st.monitor) << "\n";
    // The TCP line is written only for a port with a nonzero version. Its ten fields must stay in
    // the order Apply reads them.
    if (st.version)
      out << "  tcp\t" << Escape(st.hostAddress) << "\t" << Escape(st.ipAddress) << "\t" << Escape(st.queue) << "\t"
          << Escape(st.community) << "\t" << st.version << "\t" << st.protocol << "\t" << st.portNumber << "\t"
          << st.doubleSpool << "\t" << st.snmpEnabled << "\t" << st.snmpIndex << "\n";
  }
  for (const auto& m : s.monitors) out << "monitor\t" << Escape(m) << "\n";
  for (const auto& p : s.processors) out << "processor\t" << Escape(p) << "\n";
  for (const auto& [key, d] : s.drivers) {
    out << "driver\t" << Escape(d.name) << "\n";
    WriteDriver(out, d, "  ");
  }
  for (const auto& h : s.heldDrivers) out << "held\t" << Escape(h) << "\n";
  // Forms keep their order: it gives their positions in the enumeration.
  for (const auto& f : s.forms)
    out << "form\t" << Escape(f.name) << "\t" << f.flags << "\t" << f.size.cx << "\t" << f.size.cy << "\t"
        << f.imageable.left << "\t" << f.imageable.top << "\t" << f.imageable.right << "\t" << f.imageable.bottom
        << "\n";
  for (const auto& [key, p] : s.printers) {
    out << "printer\t" << Escape(p->name) << "\n";
    out << "  port\t" << Escape(p->port) << "\n";
    out << "  processor\t" << Escape(p->processor) << "\n";
    out << "  datatype\t" << Escape(p->datatype) << "\n";
    out << "  attributes\t" << p->attributes << "\n";
    out << "  priority\t" << p->priority << "\n";
    // Fields at their default are left out, and Apply restores those defaults on each printer
    // heading. The lines written every time need no reset there.
    if (p->defaultPriority != 1) out << "  default-priority\t" << p->defaultPriority << "\n";
    if (p->startTime) out << "  start-time\t" << p->startTime << "\n";
    if (p->untilTime) out << "  until-time\t" << p->untilTime << "\n";
    if (!p->comment.empty()) out << "  comment\t" << Escape(p->comment) << "\n";
    if (!p->location.empty()) out << "  location\t" << Escape(p->location) << "\n";
    if (!p->sepFile.empty()) out << "  sep-file\t" << Escape(p->sepFile) << "\n";
    if (!p->parameters.empty()) out << "  parameters\t" << Escape(p->parameters) << "\n";
    // The DEVMODE line is always written, even when empty, so a printer without a DEVMODE
    // round-trips as one.
    out << "  devmode\t" << Hex(p->devmode) << "\n";
    out << "  driver\t" << Escape(p->driver.name) << "\n";
    WriteDriver(out, p->driver, "    ");
    // Data lines keep the order of p.data, so enumeration indices survive a round trip.
    for (const auto& d : p->data) out << "  data\t" << Escape(d.name) << "\t" << d.type << "\t" << Hex(d.bytes) << "\n";
    for (const auto& [k, d] : p->keyed)
      out << "  keyed\t" << Escape(d.name) << "\t" << d.type << "\t" << Hex(d.bytes) << "\n";
  }
  return out.str();
}

// Makes the model what the text says; printers that stay keep their jobs and
// faults. With `check` only says whether every line is well formed, the
// model untouched; false for a malformed line.
bool Apply(Spooler& s, const std::string& text, bool check) {
  // Ports, monitors, processors, drivers, held drivers, forms and the printer map are built in
  // these locals. They replace the model's own only after every line has been read.
  std::map<std::u16string, plat::spooler::PortStatus> ports;
  std::vector<std::u16string> processors;
  std::vector<std::u16string> monitors;
  std::map<std::u16string, plat::spooler::DriverInfo> drivers;
  std::set<std::u16string> held;
  std::vector<UserForm> forms;
  std::map<std::u16string, std::shared_ptr<Printer>> printers;
  // These mark the current section. At most one is set at a time, and the indented lines that
  // follow belong to it.
  plat::spooler::PortStatus* port = nullptr;
  plat::spooler::DriverInfo* driver = nullptr;
  std::shared_ptr<Printer> printer;
  bool ok = true;
  // The loop stops at the first number that fails to parse, and the check after the loop then
  // refuses the text.
  for (std::size_t at = 0; at < text.size() && ok;) {
    const std::size_t eol = text.find('\n', at);
    // Every line, the last one included, must end in a newline. Empty text reads as an empty
    // model.
    if (eol == std::string::npos) return false;
    const std::string_view line = std::string_view(text).substr(at, eol - at);
    at = eol + 1;
    size_t indent = line.find_first_not_of(' ');
    // A blank or all-space line is malformed, and so is a line without a tab.
    if (indent == std::string::npos) return false;
    const std::string_view body = line.substr(indent);
    const size_t tab = body.find('\t');
    if (tab == std::string_view::npos) return false;
    const std::string_view key = body.substr(0, tab);
    const std::string_view value = body.substr(tab + 1);
    if (indent == 0) {
      driver = nullptr;
      printer = nullptr;
      port = nullptr;
      const std::u16string name = Unescape(value);
      if (key == "port") {
        // Outside check mode, a port starts from its current status, so fields the text does not
        // carry are kept. In check mode the model is not consulted.
        auto old = check ? s.ports.end() : s.ports.find(Folded(name));
        port = &(ports[Folded(name)] = old == s.ports.end() ? plat::spooler::PortStatus{} : old->second);
        port->name = name;
      } else if (key == "monitor") {
        monitors.push_back(name);
      } else if (key == "processor") {
        processors.push_back(name);
      } else if (key == "held") {
        held.insert(name);
      } else if (key == "form") {
        const auto f = Fields(value);
        // A form line has eight fields: name, flags, width, height and the four imageable edges.
        if (f.size() != 8) return false;
        forms.push_back(UserForm{Unescape(f[0]), ParseDword(f[1], ok),
                                 SIZEL{ParseLong(f[2], ok), ParseLong(f[3], ok)},
                                 RECTL{ParseLong(f[4], ok), ParseLong(f[5], ok), ParseLong(f[6], ok), ParseLong(f[7], ok)}});
      } else if (key == "driver") {
        driver = &drivers[Folded(name)];
        *driver = plat::spooler::DriverInfo{};
        driver->name = name;
      } else if (key == "printer") {
        // Outside check mode an existing printer object is reused, so handles and jobs holding it
        // stay attached. Check mode always works on a fresh object.
        auto old = check ? nullptr : FindPrinter(s, name);
        printer = old ? old : std::make_shared<Printer>();
        printer->name = name;
        // Fields that Serialise may omit are reset here, so a line that is left out means the
        // default rather than the old value.
        printer->data.clear();
        printer->dataIndex.clear();
        printer->defaultPriority = 1;
        printer->startTime = printer->untilTime = 0;
        printer->comment.clear();
        printer->location.clear();
        printer->sepFile.clear();
        printer->parameters.clear();
        printer->keyed.clear();
        printer->driver = plat::spooler::DriverInfo{};
        printers[Folded(name)] = printer;
      } else {
        return false;
      }
    } else if (port) {
      // Section fields must be indented by exactly two spaces.
      if (indent != 2) return false;
      if (key == "monitor") port->monitor = Unescape(value);
      else if (key == "tcp") {
        const auto f = Fields(value);
        if (f.size() != 10) return false;
        port->hostAddress = Unescape(f[0]);
        port->ipAddress = Unescape(f[1]);
        port->queue = Unescape(f[2]);
        port->community = Unescape(f[3]);
        port->version = ParseDword(f[4], ok);
        port->protocol = ParseDword(f[5], ok);
        port->portNumber = ParseDword(f[6], ok);
        port->doubleSpool = ParseDword(f[7], ok);
        port->snmpEnabled = ParseDword(f[8], ok);
        port->snmpIndex = ParseDword(f[9], ok);
      } else {
        return false;
      }
    } else if (driver) {
      if (indent != 2 || !ReadDriverField(*driver, key, value, ok)) return false;
    } else if (printer) {
      // Four spaces mark the fields of the printer's own driver.
      if (indent == 4) {
        if (!ReadDriverField(printer->driver, key, value, ok)) return false;
        continue;
      }
      if (indent != 2) return false;
      if (key == "port") printer->port = Unescape(value);
      else if (key == "processor") printer->processor = Unescape(value);
      else if (key == "datatype") printer->datatype = Unescape(value);
      else if (key == "attributes") printer->attributes = ParseDword(value, ok);
      else if (key == "priority") printer->priority = ParseDword(value, ok);
      else if (key == "default-priority") printer->defaultPriority = ParseDword(value, ok);
      else if (key == "start-time") printer->startTime = ParseDword(value, ok);
      else if (key == "until-time") printer->untilTime = ParseDword(value, ok);
      else if (key == "comment") printer->comment = Unescape(value);
      else if (key == "location") printer->location = Unescape(value);
      else if (key == "sep-file") printer->sepFile = Unescape(value);
      else if (key == "parameters") printer->parameters = Unescape(value);
      else if (key == "devmode") {
        // A DEVMODE shorter than its size fields say (a damaged file) is dropped: the printer has none.
        std::vector<BYTE> dm = Unhex(value, ok);
        size_t length = 0;
        // A decoded blob longer than its header says is cut to the header's length.
        if (!dm.empty() && DevmodeLength(dm.data(), dm.size(), length)) dm.resize(length);
        else dm.clear();
        printer->devmode = std::move(dm);
      }
      else if (key == "driver") printer->driver.name = Unescape(value);
      else if (key == "data") {
        // A data line holds the name, the type and the hex bytes. Everything after the second tab
        // is hex, so any further tab fails Unhex.
        const size_t t1 = value.find('\t'), t2 = value.find('\t', t1 + 1);
        if (t1 == std::string_view::npos || t2 == std::string_view::npos) return false;
        // Going through SetDataEntry rebuilds dataIndex in file order.
        SetDataEntry(*printer, Unescape(value.substr(0, t1)),
                     ParseDword(value.substr(t1 + 1, t2 - t1 - 1), ok),
                     Unhex(value.substr(t2 + 1), ok));
      } else if (key == "keyed") {
        const size_t t1 = value.find('\t'), t2 = value.find('\t', t1 + 1);
        if (t1 == std::string_view::npos || t2 == std::string_view::npos) return false;
        DataEntry entry;
        entry.name = Unescape(value.substr(0, t1));
        entry.type = ParseDword(value.substr(t1 + 1, t2 - t1 - 1), ok);
        entry.bytes = Unhex(value.substr(t2 + 1), ok);
        printer->keyed[Folded(entry.name)] = entry;
      } else {
        return false;
      }
    } else {
      return false;  // a field of nothing
    }
  }
  if (!ok) return false;
  if (check) return true;
  // Printers absent from the text are marked removed before the map is replaced, so Use then
  // rejects their open handles.
  for (auto& [key, p] : s.printers)
    if (!printers.count(key)) p->removed = true;
  s.ports = std::move(ports);
  s.processors = std::move(processors);
  s.monitors = std::move(monitors);
  s.drivers = std::move(drivers);
  s.heldDrivers = std::move(held);
  s.forms = std::move(forms);
  s.printers = std::move(printers);
  return true;
}

}  // namespace

namespace plat::spool {

// The mutex is taken in the member initialiser, before any state is read.
SplLock::SplLock(Spooler& s, bool takeUp) : s_(s), lock_(s.mutex) {
  if (takeUp) TakeUp();
}
void SplLock::TakeUp() {
  // The state is taken up at most once per lock.
  if (takenUp_) return;
  takenUp_ = true;
  persistent_ = Persistent();
  if (!persistent_) return;
  // Held until the model is written back: no other process changes the
  // state between what this holder read and what it writes.
  hold_.emplace();
  // Without the hold, the lock fails with whatever error the hold left.
  if (!hold_->Held()) return Fail();
  const std::string stamp = StateStamp();
  // An unchanged stamp means the model already matches the file.
  if (stamp == s_.stateStamp) return;
  std::string text;
  if (!plat::state::Read(kStateFile, text)) return Fail();
  // The checking pass runs first, so a malformed file leaves the model as it was and is reported
  // through plat::state::Malformed.
  if (!Apply(s_, text, true)) {
    plat::state::Malformed(kStateFile);
    return Fail();
  }
  Apply(s_, text, false);
  // The stamp is taken after reading, so a later TakeUp skips rereading the same file.
  s_.stateStamp = StateStamp();
}
void SplLock::Fail() {
  // When nothing set a last error, as after a malformed file, ERROR_FILE_CORRUPT is reported.
  error_ = GetLastError();
  if (error_ == ERROR_SUCCESS) error_ = ERROR_FILE_CORRUPT;
}
bool SplLock::Failed() const {
  // The stored error is set again on each call, so it survives later calls that overwrote the last
  // error.
  if (error_ != ERROR_SUCCESS) SetLastError(error_);
  return error_ != ERROR_SUCCESS;
}
SplLock::~SplLock() {
  // Nothing is written unless the state is persistent, the holder marked a change and taking up
  // did not fail.
  if (!persistent_ || !changed_ || error_ != ERROR_SUCCESS) return;
  // The destructor body runs before the members are destroyed, so the mutex and the state hold are
  // still held while writing. The update replaces the stored text whole.
  const bool written = plat::state::Update(kStateFile, [text = Serialise(s_)](std::string& stored) {
    stored = text;
    return true;
  });
  // A model that could not be written is taken up again by the next holder.
  s_.stateStamp = written ? StateStamp() : std::string();
}

}  // namespace plat::spool

namespace plat::spooler {

std::string StateText() {
  auto& s = Spl();
  SplLock lock(s);
  // The text is produced while the lock is held, in the form the lock's destructor would write it.
  return Serialise(s);
}

}  // namespace plat::spooler
