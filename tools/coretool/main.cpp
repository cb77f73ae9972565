// coretool: plays the core printer driver's UI side against a UI plug-in, on
// a printer of a sample model.
//
//   coretool [--model FILE.RDF] [--resources FILE] [--root DIR] [--ui LIB] [--trace] COMMAND
//     ids                                   the class and interface ids
//     default --out PART [--set NAME=VALUE]..   OEMDM_SIZE, OEMDM_DEFAULT, then settings fields
//     convert IN OUT --out PART             OEMDM_CONVERT of part IN over part OUT
//     merge IN OUT --out PART               OEMDM_MERGE of part IN over part OUT
//     caps N [--part PART]                  DeviceCapabilities index N
//     to-ticket --part PART [--base XML] --out XML   the provider writes PART into BASE
//                                           (or the core's own ticket)
//     from-ticket XML --part PART --out PART   the provider reads XML into PART
//
// PART files are the plug-in's 3248-byte devmode part. The printer is the
// root's printer that the tools share. Each plug-in call's HRESULT is
// printed; --trace adds the debugger output. Exit 0, 2 for a usage error
// (said with the usage) or an input that cannot be read or taken (said
// alone, before any call), 3 when the printer cannot be set up or a step
// fails (a capability the driver answers with -1, a ticket that is not
// well-formed XML).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_file.h"
#include "common/output_file.h"
#include "common/run_files.h"
#include "plat/com.h"
#include "plat/core.h"
#include "plat/oem.h"
#include "plat/spooler.h"
#include "plat/strings.h"
#include "printjob/printer_setup.h"
#include "printjob/settings_options.h"
#include "settings/caps_store.h"
#include "settings/private_devmode.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kPrinterName = printjob::kSharedPrinterName;
constexpr std::size_t kPartBytes = 3248;
constexpr std::size_t kSettingsOffset = 284;
constexpr DWORD kGdiError = 0xFFFFFFFF;

struct Options {
  fs::path model, resources, root, ui;
  bool trace = false;
  std::vector<std::string> words;  // the command and its operands
  std::string out, part, base;
  std::vector<std::string> sets;
  WORD capsIndex = 0;
};

// What the command reads, read before anything runs.
struct Inputs {
  std::vector<BYTE> in, out;  // convert and merge: the parts IN and OUT
  std::vector<BYTE> part;     // --part
  std::string xml;            // from-ticket's ticket, or to-ticket's --base
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: coretool [--model FILE.RDF] [--resources FILE] [--root DIR] [--ui LIB] [--trace] COMMAND\n"
               "  ids | default --out PART [--set NAME=VALUE].. | convert IN OUT --out PART |\n"
               "  merge IN OUT --out PART | caps N [--part PART] |\n"
               "  to-ticket --part PART [--base XML] --out XML | from-ticket XML --part PART --out PART\n");
}

int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "coretool: %s\n", why.c_str());
  PrintUsage(stderr);
  return 2;
}

// Input that cannot be read or taken (a file, the machine root): the reason alone.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "coretool: %s\n", why.c_str());
  return 2;
}

std::string Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--trace") {
      o.trace = true;
    } else if (a == "--model" || a == "--resources" || a == "--root" || a == "--ui" || a == "--out" || a == "--part" ||
               a == "--set" || a == "--base") {
      if (!value(v)) return a + " needs a value";
      if (a == "--model") o.model = v;
      if (a == "--resources") o.resources = v;
      if (a == "--root") o.root = v;
      if (a == "--ui") o.ui = v;
      if (a == "--out") o.out = v;
      if (a == "--part") o.part = v;
      if (a == "--set") o.sets.push_back(v);
      if (a == "--base") o.base = v;
    } else if (a.rfind("--", 0) == 0) {
      return "unknown option " + a;
    } else {
      o.words.push_back(a);
    }
  }
  if (o.words.empty()) return "no command";
  const std::string& c = o.words[0];
  const std::size_t operands = o.words.size() - 1;
  if (c == "ids" && operands == 0) return "";
  if (c == "default" && operands == 0 && !o.out.empty()) return "";
  if ((c == "convert" || c == "merge") && operands == 2 && !o.out.empty()) return "";
  if (c == "caps" && operands == 1) {
    char* end = nullptr;
    const unsigned long index = std::strtoul(o.words[1].c_str(), &end, 10);
    if (*end != 0 || index > 0xFFFF) return "caps wants an index 0-65535";
    o.capsIndex = static_cast<WORD>(index);
    return "";
  }
  if (c == "to-ticket" && operands == 0 && !o.part.empty() && !o.out.empty()) return "";
  if (c == "from-ticket" && operands == 1 && !o.part.empty() && !o.out.empty()) return "";
  return "bad command line for " + c;
}

std::string Guid(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// A part file: exactly kPartBytes. False with why.
bool ReadPart(const std::string& path, std::vector<BYTE>& part, std::string& why) {
  tools::InputFile in;
  std::string bytes;
  if (!in.Open(path) || !in.ReadUpTo(kPartBytes + 1, bytes)) {
    why = in.Error();
    return false;
  }
  if (bytes.size() != kPartBytes) {
    why = path + " is not a " + std::to_string(kPartBytes) + "-byte part";
    return false;
  }
  part.assign(bytes.begin(), bytes.end());
  return true;
}

// More than any PrintTicket a provider or a user writes.
constexpr std::size_t kTicketLimit = std::size_t(16) << 20;

// "" or "cannot write PATH: reason" (tools::OutputFile).
std::string WritePart(const std::string& path, const std::vector<BYTE>& part) {
  return tools::WriteOutputBytes(path, std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "coretool: %s\n", why.c_str());
  return 3;
}

// The step's exit: 0 when written, else the failure said.
int Written(const std::string& why) { return why.empty() ? 0 : Fail(why); }
// A ticket the parser refused before the provider saw it.
std::string NotWellFormed(const std::string& file, const std::string& why) {
  return "the ticket " + file + " is not well-formed XML: " + why;
}

void Report(const char* step, HRESULT hr) {
  std::fprintf(tools::ReportStream(), "%s 0x%08X\n", step, static_cast<unsigned>(hr));
}

// Reads the files the command names. "" or what cannot be read or taken.
std::string ReadInputs(const Options& o, Inputs& inputs) {
  const std::string& command = o.words[0];
  std::string why;
  if (command == "convert" || command == "merge") {
    if (!ReadPart(o.words[1], inputs.in, why) || !ReadPart(o.words[2], inputs.out, why)) return why;
  }
  const bool readsPart = command == "caps" || command == "to-ticket" || command == "from-ticket";
  if (readsPart && !o.part.empty() && !ReadPart(o.part, inputs.part, why)) return why;
  if (command == "to-ticket" && !o.base.empty()) return tools::ReadInputFile(o.base, inputs.xml, kTicketLimit);
  if (command == "from-ticket") return tools::ReadInputFile(o.words[1], inputs.xml, kTicketLimit);
  return {};
}

int Run(const Options& o, Inputs& inputs, HANDLE printer, plat::core::UiPlugin& plugin) {
  const std::string& command = o.words[0];
  Report("PublishDriverInterface", plugin.Publish());
  std::string why;
  if (command == "default") {
    DWORD size = 0;
    HRESULT hr = plugin.PartSize(&size);
    Report("OEMDM_SIZE", hr);
    if (FAILED(hr) || size != kPartBytes) return Fail("the plug-in asks for a part of " + std::to_string(size) + " bytes");
    std::vector<BYTE> part(size);
    hr = plugin.DefaultPart(printer, part);
    Report("OEMDM_DEFAULT", hr);
    if (FAILED(hr)) return 3;
    std::span<BYTE> settings(part.data() + kSettingsOffset, sizeof(DocSettings));
    for (const std::string& set : o.sets) {
      const std::size_t eq = set.find('=');
      if (eq == std::string::npos) return Usage("--set wants NAME=VALUE");
      why = printjob::SetDocSetting(settings, set.substr(0, eq), set.substr(eq + 1));
      if (!why.empty()) return Usage(why);
    }
    return Written(WritePart(o.out, part));
  }
  if (command == "convert" || command == "merge") {
    std::vector<BYTE>& out = inputs.out;
    DEVMODEW pub{};
    pub.dmSize = plat::core::kPublicBytes;
    pub.dmDriverExtra = kPartBytes;
    const bool merge = command == "merge";
    const HRESULT hr = plugin.ConvertPart(printer, inputs.in, out, &pub, merge);
    Report(merge ? "OEMDM_MERGE" : "OEMDM_CONVERT", hr);
    if (FAILED(hr)) return 3;
    return Written(WritePart(o.out, out));
  }
  if (command == "caps") {
    std::vector<BYTE>& part = inputs.part;
    DEVMODEW pub{};
    if (!o.part.empty()) {
      // The core's public part: the printer's default one.
      auto stored = plat::spooler::GetData(kPrinterName, kValueDefaultDevmode);
      if (stored && stored->bytes.size() >= sizeof pub) std::memcpy(&pub, stored->bytes.data(), sizeof pub);
      pub.dmSize = plat::core::kPublicBytes;
      pub.dmDriverExtra = kPartBytes;
    }
    std::vector<BYTE> output(64 * 1024);
    DWORD result = 0;
    const HRESULT hr = plugin.Capabilities(printer, kPrinterName, o.capsIndex, output.data(),
                                           o.part.empty() ? nullptr : &pub, o.part.empty() ? nullptr : &part, &result);
    Report("DeviceCapabilities", hr);
    if (FAILED(hr)) return 3;
    std::fprintf(tools::ReportStream(), "result %u\n", static_cast<unsigned>(result));
    // -1 is the driver's answer to an index it does not know.
    if (result == kGdiError)
      return Fail("capability " + std::to_string(o.capsIndex) + " is not one the driver answers");
    return 0;
  }
  if (command == "to-ticket" || command == "from-ticket") {
    std::vector<BYTE>& part = inputs.part;
    auto provider = plat::core::TicketProvider::Load(plat::u16(o.ui.string()), CLSID_OEMPTPROVIDER, printer, &why);
    if (!provider) return Fail(why);
    if (command == "to-ticket") {
      const std::string base = o.base.empty() ? plat::core::DefaultTicket() : inputs.xml;
      std::string xml;
      const HRESULT hr = provider->ToTicket(base, part, &xml, &why);
      if (!why.empty()) return Fail(NotWellFormed(o.base.empty() ? "the core's ticket" : o.base, why));
      Report("ConvertDevModeToPrintTicket", hr);
      if (FAILED(hr)) return 3;
      return Written(tools::WriteOutputBytes(o.out, xml));
    }
    const HRESULT hr = provider->FromTicket(inputs.xml, part, &why);
    if (!why.empty()) return Fail(NotWellFormed(o.words[1], why));
    Report("ConvertPrintTicketToDevMode", hr);
    if (FAILED(hr)) return 3;
    return Written(WritePart(o.out, part));
  }
  return Usage("unknown command " + command);
}

int Main(int argc, char** argv) {
  if (tools::AsksForHelp(argc, argv)) {
    PrintUsage(stdout);
    return 0;
  }
  Options o;
  std::string why = Parse(argc, argv, o);
  if (!why.empty()) return Usage(why);
  if (o.words[0] == "ids") {
    if (why = tools::CheckRunFiles({}, {}); !why.empty()) return Refuse(why);
    const struct {
      const char* name;
      const GUID* id;
    } ids[] = {{"CLSID_OEMRENDER", &CLSID_OEMRENDER},
               {"CLSID_OEMUI", &CLSID_OEMUI},
               {"CLSID_OEMPTPROVIDER", &CLSID_OEMPTPROVIDER},
               {"IID_IUnknown", &IID_IUnknown},
               {"IID_IClassFactory", &IID_IClassFactory},
               {"IID_IPrintOemUni2", &IID_IPrintOemUni2},
               {"IID_IPrintOemDriverUni", &IID_IPrintOemDriverUni},
               {"IID_IPrintOemUI2", &IID_IPrintOemUI2},
               {"IID_IPrintCoreHelper", &IID_IPrintCoreHelper},
               {"IID_IPrintCoreHelperUni", &IID_IPrintCoreHelperUni},
               {"IID_IPrintOemPrintTicketProvider", &IID_IPrintOemPrintTicketProvider}};
    for (const auto& id : ids) std::printf("%s %s\n", id.name, Guid(*id.id).c_str());
    return 0;
  }
  const fs::path bin = printjob::ExecutableFolder(argv[0]);
  if (o.model.empty()) o.model = printjob::SampleDataFolder(bin) / "models" / "NEVO2600.RDF";
  if (o.resources.empty()) o.resources = printjob::SampleDataFolder(bin) / "resources" / "NEVORES.DLL";
  if (o.ui.empty()) o.ui = bin.parent_path() / "lib" / (std::string("pluginui") + std::to_string(sizeof(void*) * 8) + ".so");
  const fs::path core = bin.parent_path() / "lib" / "coredrvui.so";
  // caps writes nothing, and its operand is a number.
  const bool writes = o.words[0] != "caps";
  std::vector<fs::path> files = {o.model, o.resources, o.ui, core, o.part, o.base};
  if (writes) files.insert(files.end(), o.words.begin() + 1, o.words.end());
  if (why = tools::CheckRunFiles(files, {writes ? fs::path(o.out) : fs::path()}, {}, printjob::KeptOfRoot(o.root));
      !why.empty())
    return Refuse(why);
  Inputs inputs;
  if (why = ReadInputs(o, inputs); !why.empty()) return Refuse(why);
  // The root's shared printer, of the core driver with the plug-in,
  // initialised through the plug-in's printer event.
  const printjob::PrinterUse use{{o.model, o.resources, o.ui, true, core}};
  if (why = printjob::CheckPrinterInputs(use); !why.empty()) return Refuse(why);

  tools::TempFolder tempRoot;
  if (o.root.empty()) {
    if (std::string made = tempRoot.Make("coretool"); !made.empty()) return Fail(made);
    o.root = tempRoot.Path();
  }
  why = printjob::SetUpMachine(o.root);
  if (!why.empty()) return Refuse(why);
  printjob::SharedPrinter shared;
  why = shared.Join(use);
  if (!why.empty()) return Fail(why);  // the plug-in (or the model) cannot be used

  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(kPrinterName, &printer, &access)) return Fail(printjob::CannotOpenPrinter(kPrinterName));
  int rc = 3;
  {
    auto plugin = plat::core::UiPlugin::Load(plat::u16(o.ui.string()), CLSID_OEMUI, &why);
    if (!plugin) {
      Fail(why);
    } else {
      plat::com::ClearDebugOutput();
      rc = Run(o, inputs, printer, *plugin);
    }
  }
  ClosePrinter(printer);
  if (o.trace) std::fputs(plat::com::DebugOutput().c_str(), tools::ReportStream());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunToolMain("coretool", 3, [&] { return printjob::WithStateChecked("coretool", 3, Main(argc, argv)); });
}
