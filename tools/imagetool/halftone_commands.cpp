// Density, tone, screen, diffusion, enhancement and separation commands of
// imagetool. Densities are grey images with 255 = full ink; one-bit results
// are PBM with 1 = ink.
#include "halftone_commands.h"

#include "args.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/error_diffusion.h"
#include "imaging/halftone.h"
#include "imaging/image_buffer.h"
#include "imaging/image_entries.h"
#include "imaging/picture_halftone.h"
#include "imaging/rgb_band_cache.h"
#include "imaging/screen_dither.h"
#include "imaging/screens.h"
#include "imaging/tone.h"
#include "imaging/two_plate_render.h"
#include "planes/rop_names.h"
#include "common/input_file.h"
#include "common/output_file.h"

using namespace imaging;

namespace {

// Failures found while working say why on standard error and return 1, unlike Usage's 2 for a
// command line that cannot be taken.
int Fail(const std::string& message) {
  std::fprintf(stderr, "imagetool: %s\n", message.c_str());
  return 1;
}

std::string UnknownOption(std::string_view arg) { return "unknown option " + std::string(arg); }

// Builds the usage reason for a wrong count of files, singular for one: FileCount("separate", 3)
// is "separate takes 3 files", FileCount("tile", 1) is "tile takes 1 file".
std::string FileCount(const char* command, std::size_t want) {
  return std::string(command) + " takes " + std::to_string(want) + " file" + (want == 1 ? "" : "s");
}

// Says something on standard error without failing the command, such as a screen value the builder
// replaces.
void Notice(const std::string& what) { std::fprintf(stderr, "imagetool: %s\n", what.c_str()); }

// "A,B" as two numbers in range.
bool Pair(std::string_view text, long low, long high, long& a, long& b) {
  // Splits at the first comma, so text without one is refused and a second comma lands in B, where
  // ParseInt refuses it: "10,-5" within -100..100 gives a = 10 and b = -5, while "3,4,5" is
  // refused.
  const auto comma = text.find(',');
  return comma != std::string_view::npos && ParseInt(text.substr(0, comma), low, high, a) &&
         ParseInt(text.substr(comma + 1), low, high, b);
}

// A numeric option of a command and where its value goes.
struct NumberOption {
  std::string_view name;
  long low, high;
  // Written only when the option is given, so the command's initial value stays otherwise; tone
  // and separate start theirs at -1 to tell an option never given.
  long* value;
};

// The numeric options and the files of a command line (and --mask, when the
// command takes it). "" or why a value or option is refused.
template <std::size_t N>
std::string ParseNumbers(int argc, char** argv, const NumberOption (&numbers)[N], std::vector<std::string>& files,
                         bool* mask = nullptr) {
  std::string why;
  // Every word from argv[0] on is taken as an option, its value or a file, so argv must begin
  // after the command's name; options and files may come in any order.
  for (int k = 0; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const NumberOption* number = nullptr;
    // Exact matches only: "--contrast=5" matches no entry and falls through to the unknown-option
    // refusal.
    for (const NumberOption& n : numbers)
      if (arg == n.name) number = &n;
    if (number) {
      // The value is the next word even when it begins with "--": "--contrast --brightness" is
      // refused as "--contrast takes 1..7, not --brightness". A repeated option keeps its last
      // value.
      if (++k >= argc) return std::string(arg) + " needs a value";
      // On refusal why names the option and its range, e.g. "--contrast 9" gives "--contrast takes
      // 1..7, not 9". "--mask" is known only when the caller passes a flag for it; otherwise it is
      // an unknown option.
      if (!ParseIntFor(arg, argv[k], number->low, number->high, *number->value, why)) return why;
    } else if (arg == "--mask" && mask) {
      *mask = true;
    } else if (!arg.starts_with("--")) {
      // Any word not starting with "--" is a file, "-" and "-5" included.
      files.emplace_back(arg);
    } else {
      return UnknownOption(arg);
    }
  }
  return {};
}

// A decoded P5 or P6 picture: pixels holds width × height × channels bytes, one byte per sample.
struct Image {
  int channels = 1;  // 1 grey, 3 colour
  long width = 0, height = 0;
  std::vector<BYTE> pixels;  // rows top to bottom, as stored
};

// The most a picture's header takes (comments included), and the most
// sample bytes read: a P6 page of the largest paper at 600 dpi is 233 MB.
constexpr std::size_t kHeaderLimit = 4096;
// 1 << 30 is 1073741824 bytes, room for four such pages.
constexpr std::size_t kSampleLimit = std::size_t(1) << 30;

// P5 or P6 with a maximum value of 255; no more is read than the header
// announces, and the sizes are checked against the bytes present.
bool ReadImage(const std::string& path, Image& image, std::string& error) {
  tools::InputFile in;
  std::string bytes;
  // The first read takes at most kHeaderLimit bytes, which may already hold the start of the
  // samples; those are kept and only the missing count is asked for later.
  if (!in.Open(path) || !in.ReadUpTo(kHeaderLimit, bytes)) {
    error = in.Error();
    return false;
  }
  std::size_t at = 0;
  // Returns the next blank-separated word from at, skipping '#' comments to the end of their line;
  // at the end of the buffer it returns an empty string, which ParseInt then refuses.
  auto token = [&]() {
    std::string t;
    while (at < bytes.size()) {
      const char c = bytes[at];
      // Only a '#' at a word's start opens a comment; one inside a word is part of it.
      if (c == '#' && t.empty()) {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // A word stops on the blank after it and leaves at there, which the single step past the
        // maximum value relies on.
        if (!t.empty()) break;
        ++at;
      } else {
        t += c;
        ++at;
      }
    }
    return t;
  };
  const std::string magic = token();
  long maxval = 0;
  // Width and height are each 1..2^20 and the maximum value must be exactly 255, so 16-bit files
  // are refused; at at the end means the header was cut off or filled the whole first read with no
  // blank after it.
  if ((magic != "P5" && magic != "P6") || !ParseInt(token(), 1, 1 << 20, image.width) ||
      !ParseInt(token(), 1, 1 << 20, image.height) || !ParseInt(token(), 1, 65535, maxval) || maxval != 255 ||
      at >= bytes.size()) {
    error = path + ": not an 8-bit P5 or P6 image";
    return false;
  }
  // Steps over the one blank after the maximum value; whatever follows is sample data.
  ++at;
  image.channels = magic == "P5" ? 1 : 3;
  // For example a 7559 × 10276 P6 page needs 7559 × 10276 × 3 = 233028852 bytes of samples.
  const std::size_t need = std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels);
  if (need > kSampleLimit) {
    error = path + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " is more than imagetool reads (" + std::to_string(kSampleLimit) + " bytes of samples)";
    return false;
  }
  // Drops the header so that bytes holds only samples before the rest is read.
  bytes.erase(0, at);
  if (bytes.size() < need && !in.ReadUpTo(need - bytes.size(), bytes)) {
    error = in.Error();
    return false;
  }
  // A short file is refused rather than padded.
  if (bytes.size() < need) {
    error = path + ": fewer pixels than its size says";
    return false;
  }
  // Copies exactly need bytes, so anything past the samples in the file is ignored.
  image.pixels.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(need));
  return true;
}

// A netpbm file: its header, then its rows.
struct Netpbm {
  std::string header;
  std::vector<BYTE> rows;
};

// Grey rows with a maximum of 255, e.g. Pgm(3, 2, grey) has the header "P5\n3 2\n255\n"; grey must
// hold width × height bytes.
Netpbm Pgm(long width, long height, std::vector<BYTE> grey) {
  return {"P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n", std::move(grey)};
}

// One-bit plane rows (1 = white) as PBM (1 = ink).
Netpbm Pbm(long width, long height, std::vector<BYTE> plane) {
  // Every bit is inverted, padding included, since the planes use 1 for white and PBM 1 for ink.
  for (BYTE& b : plane) b = static_cast<BYTE>(~b);
  // Must equal the plane's stride; StartJob lays planes out with this same (width + 7) / 8.
  const long rowBytes = (width + 7) / 8;
  if (width % 8)  // bits past the width are not part of the image
    for (long y = 0; y < height; ++y) plane[std::size_t(y * rowBytes + rowBytes - 1)] &= BYTE(0xFF00 >> (width % 8));
  // P4 has no maximum-value line; the packed rows follow the size directly.
  return {"P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n", std::move(plane)};
}

// Writes every file or none: each is written to its output first, and all
// are put in place together (tools::CommitTogether). "" or why not.
std::string WriteAll(const std::vector<std::pair<std::string, Netpbm>>& files) {
  // One OutputFile per file, all kept in this vector until CommitTogether puts them in place.
  std::vector<tools::OutputFile> outputs(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto& [path, image] = files[k];
    tools::OutputFile& out = outputs[k];
    // The first file that cannot be opened or written ends the loop with its reason, before
    // anything is committed.
    if (!out.Open(path)) return out.Error();
    if (!out.Write(image.header) ||
        !out.Write(std::string_view(reinterpret_cast<const char*>(image.rows.data()), image.rows.size())))
      return out.Error();
    // Flushing here brings out a write error while the file can still be given up; the errno of
    // the failed flush goes into the reason.
    if (std::fflush(out.Stream()) != 0) return out.Abandon(errno);
  }
  return tools::CommitTogether(outputs);
}

// A single file goes through WriteAll too, so it is written the same way; 0, or Fail's 1 with the
// reason said.
int Write(const std::string& path, Netpbm image) {
  std::vector<std::pair<std::string, Netpbm>> files;
  files.emplace_back(path, std::move(image));
  const std::string why = WriteAll(files);
  return why.empty() ? 0 : Fail(why);
}

// The most dots a side screen and diffuse lay out: the largest paper of the
// models (320 x 435 mm) is 7559 x 10276 dots at their highest resolution,
// 600 dpi.
constexpr long kMaxSide = 16384;

// Options shared by tile, screen and diffuse; positional arguments collected.
struct Options {
  ScreenSpec params;
  // Set by --plain: the density is screened with DitherScreenPlain instead of the resolution
  // mode's dither.
  bool plain = false;
  // Where the band's origin lies, handed to the dither and the diffusion; each within ±2^30.
  long originX = 0, originY = 0;
  // -1 means --size was not given: StartJob then takes the density image's own width and height.
  long width = -1, height = -1;
  // The words not starting with "--", in order: the density image, then the output; tile has only
  // its output.
  std::vector<std::string> files;
};

// False with why on an option or value that cannot be taken.
bool ParseOptions(int argc, char** argv, bool screenOptions, Options& o, std::string& why) {
  for (int k = 0; k < argc; ++k) {
    const std::string_view arg = argv[k];
    long v = 0, w = 0;
    // With screenOptions false (diffuse) the screen's options and --plain are not known, so they
    // are refused as unknown options.
    const bool known = arg == "--res-mode" || arg == "--orientation" || arg == "--origin" || arg == "--size" ||
                       (screenOptions && (arg == "--dpi" || arg == "--lines" || arg == "--angle" ||
                                          arg == "--smooth" || arg == "--two-ink-mode"));
    if (arg == "--plain" && screenOptions) {
      o.plain = true;
      continue;
    }
    // Positional words may come anywhere among the options.
    if (!arg.starts_with("--")) {
      o.files.emplace_back(arg);
      continue;
    }
    if (!known) {
      why = UnknownOption(arg);
      return false;
    }
    if (k + 1 >= argc) {
      why = std::string(arg) + " needs a value";
      return false;
    }
    const std::string_view text = argv[++k];
    if (arg == "--res-mode") {
      // Any mode 0..9 is taken here; ScreenCommand later fails if no dither exists for it.
      if (!ParseIntFor(arg, text, 0, 9, v, why)) return false;
      o.params.resolutionMode = int(v);
    } else if (arg == "--orientation") {
      // Parsed as 0..90 first, then anything but 0 or 90 is refused: 45 is in range yet gives
      // "--orientation takes 0 or 90, not 45".
      if (!ParseInt(text, 0, 90, v) || (v != 0 && v != 90)) {
        why = "--orientation takes 0 or 90, not " + std::string(text);
        return false;
      }
      o.params.orientation = int(v);
    } else if (arg == "--origin" || arg == "--size") {
      // --size takes 1..kMaxSide for each side; --origin any offset within
      // -1073741824..1073741824.
      const long low = arg == "--size" ? 1 : -(1L << 30), high = arg == "--size" ? kMaxSide : 1L << 30;
      if (!Pair(text, low, high, v, w)) {
        why = std::string(arg) + " takes A,B with each in " + std::to_string(low) + ".." + std::to_string(high) +
              ", not " + std::string(text);
        return false;
      }
      (arg == "--size" ? o.width : o.originX) = v;
      (arg == "--size" ? o.height : o.originY) = w;
    } else if (arg == "--dpi") {
      if (!ParseIntFor(arg, text, 1, 100000, v, why)) return false;
      o.params.dpi = int(v);
    } else if (arg == "--lines" || arg == "--angle") {
      // Any 16-bit signed value is taken; the screen builder folds or replaces values it cannot
      // use, and NoticeScreenSubstitutions says so.
      if (!ParseIntFor(arg, text, -32768, 32767, v, why)) return false;
      (arg == "--lines" ? o.params.lines : o.params.angle) = int(v);
    } else if (arg == "--smooth") {
      if (!ParseIntFor(arg, text, 0, 1, v, why)) return false;
      o.params.smooth = v == 1;
    } else {
      // Only --two-ink-mode reaches here; modes 8..17 choose the fixed matrix, so 8 and 17 set it
      // and 7 does not.
      if (!ParseIntFor(arg, text, 0, 17, v, why)) return false;
      o.params.fixedMatrix = v >= 8;
    }
  }
  return true;
}

// Says which screen values the builder replaces: an angle outside 0..90 is
// folded, a line count that makes no cell at the resolution becomes 100
// lines at 45 degrees.
void NoticeScreenSubstitutions(const ScreenSpec& asked) {
  // The folded angle is worked out first so that each notice names the angle the screen will use.
  const int angle = FoldScreenAngle(asked.angle);
  if (!ScreenTakesLines(asked.dpi, asked.lines, asked.angle, asked.resolutionMode)) {
    Notice("--lines " + std::to_string(asked.lines) + " at " + std::to_string(angle) + " degrees makes no screen cell at " +
           std::to_string(asked.dpi) + " dpi: the screen uses 100 lines at 45 degrees");
  } else if (angle != asked.angle) {
    Notice("--angle " + std::to_string(asked.angle) + " is outside 0..90: the screen uses " + std::to_string(angle) +
           " degrees");
  }
}

bool BuildTile(const ScreenSpec& params, std::vector<BYTE>& tile, LONG& side) {
  // ScreenTileBytes gives the buffer size for these settings, nothing when none can be made; the
  // buffer is zeroed before BuildScreen fills it and sets side.
  const auto bytes = ScreenTileBytes(params);
  if (!bytes) return false;
  tile.assign(*bytes, 0);
  return BuildScreen(params, tile.data(), tile.size(), &side);
}

// Reads the density and lays out the one-bit target of the options' size.
struct Job {
  Image in;
  // The target's size: from --size, else the density image's.
  long width = 0, height = 0;
  // Bytes per one-bit row, (width + 7) / 8: 10 dots take 2 bytes.
  LONG stride = 0;
  // Starts all 0xFF, white, so dots the dither does not set carry no ink.
  std::vector<BYTE> plane;
};

int StartJob(const Options& o, Job& job) {
  // Files are checked before anything is read; o.files[0] is the input and the rest outputs.
  if (const int rc = CheckFiles(o.files)) return rc;
  std::string error;
  if (!ReadImage(o.files[0], job.in, error)) return Fail(error);
  if (job.in.channels != 1) return Fail(o.files[0] + ": a density image is grey (P5)");
  job.width = o.width > 0 ? o.width : job.in.width;
  job.height = o.height > 0 ? o.height : job.in.height;
  job.stride = LONG((job.width + 7) / 8);
  job.plane.assign(std::size_t(job.stride) * std::size_t(job.height), 0xFF);
  return 0;
}

}  // namespace

int DensityCommand(int argc, char** argv) {
  // The values used when an option is absent: contrast 4 of 1..7, brightness 4 of 0..7, photo kind
  // 0.
  long contrast = 4, brightness = 4, kind = 0;
  std::vector<std::string> files;
  const NumberOption numbers[] = {
      {"--contrast", 1, 7, &contrast}, {"--brightness", 0, 7, &brightness}, {"--photo-kind", 0, 3, &kind}};
  if (std::string why = ParseNumbers(argc, argv, numbers, files); !why.empty()) return Usage(why);
  if (files.size() != 2) return Usage(FileCount("density", 2));
  // Refused before reading when the output would replace the input or standard output is one of
  // them.
  if (const int rc = CheckFiles(files)) return rc;
  Image in;
  std::string error;
  if (!ReadImage(files[0], in, error)) return Fail(error);
  auto pdev = std::make_unique<RenderPdev>();
  pdev->contrast = std::uint8_t(contrast);
  pdev->brightness = std::uint8_t(brightness);
  pdev->photoKind = std::uint8_t(kind);
  pdev->drawing.rop4 = kRop4SrcCopy;
  pdev->shared.operation = 0;
  // A 256-entry grey palette: entry i holds i in each of its three low bytes, e.g. 0x808080 for
  // 128.
  std::vector<ULONG> grey(256);
  for (ULONG i = 0; i < 256; ++i) grey[i] = i | (i << 8) | (i << 16);
  // P6 rows are red, green, blue; the converter reads blue, green, red.
  if (in.channels == 3)
    for (std::size_t i = 0; i < in.pixels.size(); i += 3) std::swap(in.pixels[i], in.pixels[i + 2]);
  // An inclusive rectangle, right = width - 1 and bottom = height - 1, serving as source and
  // target since their sizes match.
  const PdevRect rect{0, 0, std::int32_t(in.width - 1), std::int32_t(in.height - 1)};
  std::vector<BYTE> out(std::size_t(in.width) * std::size_t(in.height), 0);
  // The source stride is width × channels bytes and the target's width bytes; the format tells the
  // converter 24 or 8 bits per pixel.
  ConvertToDensity(pdev.get(), in.pixels.data(), rect, LONG(in.width * in.channels), out.data(), rect, LONG(in.width),
                   grey.data(), 256, in.channels == 3 ? BMF_24BPP : BMF_8BPP);
  return Write(files[1], Pgm(in.width, in.height, std::move(out)));
}

int LumaCommand(int argc, char** argv) {
  // luma takes its input picture and no options; argv[0] is that file.
  if (argc != 1) return Usage(FileCount("luma", 1));
  // With only an input, CheckFiles still refuses a standard output that is that file, since the
  // counts are printed there.
  if (const int rc = CheckFiles({argv[0]}, 1)) return rc;
  Image in;
  std::string error;
  if (!ReadImage(argv[0], in, error)) return Fail(error);
  if (in.channels != 3) return Fail(std::string(argv[0]) + ": not a P6 image");
  // P6 rows are red, green, blue; the histogram reads blue, green, red.
  for (std::size_t i = 0; i < in.pixels.size(); i += 3) std::swap(in.pixels[i], in.pixels[i + 2]);
  DWORD counts[256];
  LumaHistogram(in.pixels.data(), PdevRect{0, 0, std::int32_t(in.width - 1), std::int32_t(in.height - 1)},
                LONG(in.width * 3), counts);
  // 256 lines on standard output, the count for each luma value from 0 to 255.
  for (DWORD n : counts) std::printf("%u\n", static_cast<unsigned>(n));
  return 0;
}

int ToneCommand(int argc, char** argv) {
  // -1 marks --curve as not given, since its range 0..19 never yields it.
  long curve = -1;
  std::vector<std::string> files;
  const NumberOption numbers[] = {{"--curve", 0, 19, &curve}};
  if (std::string why = ParseNumbers(argc, argv, numbers, files); !why.empty()) return Usage(why);
  if (curve < 0) return Usage("tone takes --curve N");
  if (files.size() != 2) return Usage(FileCount("tone", 2));
  if (const int rc = CheckFiles(files)) return rc;
  Image in;
  std::string error;
  if (!ReadImage(files[0], in, error)) return Fail(error);
  if (in.channels != 1) return Fail(files[0] + ": a density image is grey (P5)");
  // Each density byte is replaced in place by the chosen curve's entry for it; curve is 0..19 by
  // ParseNumbers.
  for (BYTE& v : in.pixels) v = ToneTableSet[std::size_t(curve)][v];
  return Write(files[1], Pgm(in.width, in.height, std::move(in.pixels)));
}

int TileCommand(int argc, char** argv) {
  Options o;
  std::string why;
  if (!ParseOptions(argc, argv, true, o, why)) return Usage(why);
  // tile writes the screen's own cells, so --plain, which picks how a density is screened, is
  // refused.
  if (o.plain) return Usage("tile takes no --plain");
  if (o.files.size() != 1) return Usage(FileCount("tile", 1));
  // inputs = 0: the one file is an output, checked only against standard output.
  if (const int rc = CheckFiles(o.files, 0)) return rc;
  NoticeScreenSubstitutions(o.params);
  std::vector<BYTE> tile;
  LONG side = 0;
  // Fails when ScreenTileBytes has no size for these settings or BuildScreen refuses them.
  if (!BuildTile(o.params, tile, side)) return Fail("the screen cannot be built");
  // Keeps exactly side × side bytes, one per dot of the square tile, for the PGM.
  tile.resize(std::size_t(side) * std::size_t(side));
  return Write(o.files[0], Pgm(side, side, std::move(tile)));
}

int ScreenCommand(int argc, char** argv) {
  Options o;
  std::string why;
  if (!ParseOptions(argc, argv, true, o, why)) return Usage(why);
  if (o.files.size() != 2) return Usage(FileCount("screen", 2));
  NoticeScreenSubstitutions(o.params);
  std::vector<BYTE> tile;
  LONG side = 0;
  // The tile is built before StartJob, so an unbuildable screen is refused before the files are
  // checked or read.
  if (!BuildTile(o.params, tile, side)) return Fail("the screen cannot be built");
  Job job;
  if (const int rc = StartJob(o, job)) return rc;
  // The density's stride is its width in bytes, one byte per dot.
  const DensityImage src{job.in.pixels.data(), LONG(job.in.width), LONG(job.in.height), LONG(job.in.width)};
  // The band holds the whole target, every row of the plane, with --origin as its offset.
  const BandBuffer band{job.plane.data(), job.stride, LONG(job.height), {LONG(o.originX), LONG(o.originY)}};
  const PdevRect target{0, 0, std::int32_t(job.width - 1), std::int32_t(job.height - 1)};
  // Resolution mode and orientation come from the options; the band height is the target's.
  const DitherContext context{o.params.resolutionMode, o.params.orientation, false, LONG(job.height), 0};
  if (o.plain) {
    DitherScreenPlain(src, band, target, {tile.data(), side});
  } else if (!DitherByScreen(context, src, band, target, {tile.data(), side})) {
    return Fail("no screen dither for resolution mode " + std::to_string(o.params.resolutionMode));
  }
  return Write(o.files[1], Pbm(job.width, job.height, std::move(job.plane)));
}

int DiffuseCommand(int argc, char** argv) {
  Options o;
  std::string why;
  // No screen options here, but --res-mode, --orientation, --origin and --size apply as for
  // screen.
  if (!ParseOptions(argc, argv, false, o, why)) return Usage(why);
  if (o.files.size() != 2) return Usage(FileCount("diffuse", 2));
  Job job;
  if (const int rc = StartJob(o, job)) return rc;
  const DensityImage src{job.in.pixels.data(), LONG(job.in.width), LONG(job.in.height), LONG(job.in.width)};
  const BandBuffer band{job.plane.data(), job.stride, LONG(job.height), {LONG(o.originX), LONG(o.originY)}};
  const PdevRect target{0, 0, std::int32_t(job.width - 1), std::int32_t(job.height - 1)};
  // The carry is freed right after DiffuseError, before its result is checked, so it goes whether
  // diffusion finished or not.
  DiffusionCarry carry;
  const DiffusionContext context{o.params.resolutionMode, o.params.orientation, false, LONG(job.height), &carry};
  const bool done = DiffuseError(context, src, band, target);
  FreeDiffusionCarry(carry);
  // A false result is said as lack of memory, and no output is written.
  if (!done) return Fail("out of memory");
  return Write(o.files[1], Pbm(job.width, job.height, std::move(job.plane)));
}

// The picture's band walk and gray enhancement pipeline, the picture printed
// at its own size at --dpi.
int EnhanceCommand(int argc, char** argv) {
  // --gyakkou 0..5 goes to the device state's backlight field; --dpi gives both resolutions of the
  // buffers.
  long gyakkou = 3, contrast = 4, brightness = 4, kind = 0, dpi = 600;
  std::vector<std::string> files;
  const NumberOption numbers[] = {{"--gyakkou", 0, 5, &gyakkou},
                                  {"--contrast", 1, 7, &contrast},
                                  {"--brightness", 0, 7, &brightness},
                                  {"--photo-kind", 0, 3, &kind},
                                  {"--dpi", 1, 9600, &dpi}};
  if (std::string why = ParseNumbers(argc, argv, numbers, files); !why.empty()) return Usage(why);
  if (files.size() != 2) return Usage(FileCount("enhance", 2));
  if (const int rc = CheckFiles(files)) return rc;
  Image in;
  std::string error;
  if (!ReadImage(files[0], in, error)) return Fail(error);
  if (in.channels != 1) return Fail(files[0] + ": a density image is grey (P5)");
  auto pdev = std::make_unique<RenderPdev>();
  pdev->backlight = std::uint8_t(gyakkou);
  pdev->contrast = std::uint8_t(contrast);
  pdev->brightness = std::uint8_t(brightness);
  pdev->photoKind = std::uint8_t(kind);
  // The dpi as the buffers' fixed-point resolution, the same across and down.
  const FixedMilli resolution = FixedFromInt(std::int32_t(dpi));
  ImageBuffer target{}, density{};
  // Two buffers of the picture's size: a one-bit target and the eight-bit density, which then
  // borrows in.pixels as its buffer with one byte per dot.
  ImageBufferInit(target, 0, 0, LONG(in.width), LONG(in.height), resolution, resolution, kFormat1Bpp);
  ImageBufferInit(density, 0, 0, LONG(in.width), LONG(in.height), resolution, resolution, kFormat8Bpp);
  density.buffer = in.pixels.data();
  density.stride = LONG(in.width);
  // A count per density value over the whole picture: a picture all 128 gives histogram[128] =
  // width × height and zero elsewhere.
  DWORD histogram[256] = {};
  for (BYTE v : in.pixels) ++histogram[v];
  ImageParams params{};
  params.histogram = histogram;
  const bool ok = EnhanceInBands(pdev.get(), target, density, params, 1);
  // Freed whether the enhancement succeeded or not.
  FreeImageBuffers(pdev.get());
  if (!ok) return Fail("not enough memory to enhance " + files[0]);
  // Writes in.pixels, the density buffer's bytes, so whatever the enhancement changed there is
  // what the output holds.
  return Write(files[1], Pgm(in.width, in.height, std::move(in.pixels)));
}

int SeparateCommand(int argc, char** argv) {
  // -1 marks --mode as not given; l1 and l2 are the first entries of the two drums' Lab values,
  // 0..100.
  long mode = -1, photoMode = 0, resMode = 0, l1 = 100, l2 = 100, contrast = 4, brightness = 4, kind = 0;
  bool mask = false;
  std::vector<std::string> files;
  const NumberOption numbers[] = {{"--mode", 2, 17, &mode},         {"--photo-mode", 0, 2, &photoMode},
                                  {"--res-mode", 0, 2, &resMode},   {"--l1", 0, 100, &l1},
                                  {"--l2", 0, 100, &l2},            {"--contrast", 1, 7, &contrast},
                                  {"--brightness", 0, 7, &brightness}, {"--photo-kind", 0, 3, &kind}};
  if (std::string why = ParseNumbers(argc, argv, numbers, files, &mask); !why.empty()) {
    // A --mode out of range gets a note on why 0 and 1 are not taken, e.g. "--mode takes 2..17,
    // not 1 (modes 0 and 1 put a whole picture on one plate)".
    if (why.starts_with("--mode takes")) why += " (modes 0 and 1 put a whole picture on one plate)";
    return Usage(why);
  }
  if (mode < 0) return Usage("separate takes --mode M");
  // The colour input and the two plates it is split into.
  if (files.size() != 3) return Usage(FileCount("separate", 3));
  if (const int rc = CheckFiles(files)) return rc;
  Image in;
  std::string error;
  if (!ReadImage(files[0], in, error)) return Fail(error);
  if (in.channels != 3) return Fail(files[0] + ": a colour image is P6");
  auto pdev = std::make_unique<RenderPdev>();
  // The mode goes into entry 2 of separationModes.
  pdev->separationModes[2] = std::uint8_t(mode);
  pdev->photoMode = std::uint8_t(photoMode);
  pdev->resolutionMode = std::uint8_t(resMode);
  pdev->contrast = std::uint8_t(contrast);
  pdev->brightness = std::uint8_t(brightness);
  pdev->photoKind = std::uint8_t(kind);
  pdev->drum1Lab[0] = std::int32_t(l1);
  pdev->drum2Lab[0] = std::int32_t(l2);
  // The darker drum's strength is derived from l2.
  pdev->image.darkerDrumStrength = DarkerDrumStrength(int(l2));
  pdev->drawing.rop4 = kRop4SrcCopy;
  // --mask starts the blit state at kBlitMaskFirst, else idle.
  pdev->image.blitState = mask ? kBlitMaskFirst : kBlitIdle;
  // Modes 2..7 use a separation grid, which can fail to be made; modes 8..17 pass a null grid.
  SeparationGrid* grid = mode <= 7 ? SeparationGridOf(pdev.get(), int(mode)) : nullptr;
  if (mode <= 7 && !grid) return Fail("out of memory");
  const SeparationLine line = SeparationLineOf(pdev.get());
  // P6 rows are red, green, blue; the separation reads blue, green, red.
  for (std::size_t i = 0; i < in.pixels.size(); i += 3) std::swap(in.pixels[i], in.pixels[i + 2]);
  const auto pixels = std::size_t(in.width) * std::size_t(in.height);
  std::vector<BYTE> plate1(pixels), plate2(pixels);
  // Row by row: at = y × width indexes both plates, and 3 × at the same row's samples in the
  // input.
  for (long y = 0; y < in.height; ++y) {
    const std::size_t at = std::size_t(y) * std::size_t(in.width);
    SeparateLineTwoPlates(grid, line, in.pixels.data() + 3 * at, std::size_t(in.width), plate1.data() + at,
                          plate2.data() + at);
  }
  // The job's screens are freed once every row is separated, before anything is written.
  FreeJobScreens(pdev.get());
  std::vector<std::pair<std::string, Netpbm>> plates;
  plates.emplace_back(files[1], Pgm(in.width, in.height, std::move(plate1)));
  plates.emplace_back(files[2], Pgm(in.width, in.height, std::move(plate2)));
  // Both plates are written together or neither is.
  const std::string failed = WriteAll(plates);
  return failed.empty() ? 0 : Fail(failed);
}
