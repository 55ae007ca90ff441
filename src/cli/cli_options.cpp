/*
 * Turns the arguments of the command line into a checked set of options, or into one message that
 * says what is wrong. A table maps each valued option of the mosaic command to a setter; once the
 * arguments are read, the rules between options are checked, then the canvas size and the output
 * format. With --print-size the grid depends on the picture, so ParseCommandLine leaves the size
 * checks to ApplyPrintSize, which has to run once the picture's dimensions are known. The poster
 * and print-facts functions read the settings as they stand at the time of the call.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <iterator>
#include <map>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_stream.h"
#include "imaging/error.h"

namespace tesserine::cli {
namespace {

// Reads the whole text as one decimal number, or gives nothing: empty text, trailing characters as
// in 12a, and values past the range of int all fail. std::from_chars takes a minus sign but no
// plus, so a leading plus is skipped by hand.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

// Takes exactly six hex digits, with or without a leading #. The digits form one number whose
// bytes are red, green and blue: ff8000 shifted by 16 gives 255, shifted by 8 and cut to its low
// byte 128, and the low byte itself is 0.
std::optional<Colour> ParseRgbHex(std::string text) {
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + 6, value, 16);
  if (ec != std::errc() || ptr != text.data() + 6) return std::nullopt;
  return MakeColour(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value));
}

// Looks at the scheme alone, in any letter case, and asks for at least one character after it, so
// a bare scheme is refused. What follows the scheme is not examined.
bool IsWebAddress(const std::string& text) {
  std::string lower = text.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (lower.rfind("http://", 0) == 0 && text.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && text.size() > 8);
}

std::string Range(int lo, int hi) {
  return std::to_string(lo) + " to " + std::to_string(hi);
}

std::string FilterNames() {
  std::string names;
  for (int i = 0; i < kFilterCount; ++i) {
    names += (i ? ", " : "") + std::string(FilterName(*FilterAt(i)));
  }
  return names;
}

// Deep Zoom is written as a poster whatever the mosaic's size.
constexpr char kDeepZoomExtension[] = "dzi";

std::optional<UsageError> CheckOutputExtension(const std::string& output) {
  const std::string extension = LowerExtension(output);
  if (extension == kDeepZoomExtension || CanWriteExtension(extension)) return std::nullopt;
  return UsageError{output + ": no format is written for the extension '" + LowerExtension(output) +
                    "' (see tesserine-cli formats)"};
}

// Checks an output meant for a poster: first that its extension is one a poster can be written in,
// then that a JPEG is not asked for more pixels than it can hold. The settings must already be
// final, since the side is computed from them; with a print size, ApplyPrintSize makes this call
// after the fit.
std::optional<UsageError> CheckPosterOutput(const std::string& output,
                                            const MosaicSettings& settings) {
  const std::string extension = LowerExtension(output);
  const std::vector<std::string>& extensions = PosterExtensions();
  if (!IsPosterExtension(extension)) {
    std::string names;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
      // Joins the list as a sentence would: three extensions a, b and c read ".a, .b or .c".
      names += (i == 0 ? "." : i + 1 == extensions.size() ? " or ." : ", .") + extensions[i];
    }
    return UsageError{output + ": a poster (a mosaic longer than " +
                      std::to_string(kMaxCanvasSide) + " pixels) is written as " + names +
                      ", not '." + extension + "'"};
  }
  // The side is kept in 64 bits because --count and --size have no upper limit of their own.
  const std::int64_t side = CanvasSide(settings.TileCount, settings.TileSize, settings.Margin);
  if (WritesJpeg(extension) && side > kMaxJpegPosterSide) {
    return UsageError{output + ": a JPEG holds at most " + std::to_string(kMaxJpegPosterSide) +
                      " pixels a side, and this poster is " + std::to_string(side) +
                      " pixels long; write it as .tif or .dzi"};
  }
  return std::nullopt;
}

// The mosaic's longer side: up to 9500 pixels a mosaic held in memory, up to 100000 a poster,
// whose tiles are at most 400 pixels.
std::optional<UsageError> CheckMosaicSide(const MosaicSettings& s) {
  const std::int64_t side = CanvasSide(s.TileCount, s.TileSize, s.Margin);
  const bool too_long = side > kMaxPosterSide;
  // Without margins, 80 tiles of 40 make 3200 pixels, held in memory; 300 of 40 make 12000, a
  // poster whose tiles are small enough; 20 of 500 make 10000, refused because a poster's tiles
  // stop at 400.
  if (!too_long && (side <= kMaxCanvasSide || s.TileSize <= kMaxPosterTileSize)) {
    return std::nullopt;
  }
  const auto with = [&](const char* option, int value) {
    return "--" + std::string(option) + " " + std::to_string(value);
  };
  // Tiles past the poster's limit are allowed only in a mosaic held in memory.
  const int count_bound = s.TileSize > kMaxPosterTileSize ? kMaxCanvasSide : kMaxPosterSide;
  // Solves count x (size + margin) + margin <= bound for the count. With size 40, margin 5 and the
  // bound 100000 it is 99995 / 45 = 2222, which makes 99995 pixels. Size 500 without margin has
  // the bound 9500 and gives 19, under the minimum of 20, so the hint says "nothing".
  const int max_count = (count_bound - s.Margin) / (s.TileSize + s.Margin);
  // When there is no possible size, 0 stands in; it falls below the minimum and drops the size
  // hint from the message.
  const int max_size = std::min(kMaxPosterTileSize,
                                TileSizeMaximum(s.TileCount, s.Margin, kMaxPosterSide).value_or(0));
  const std::string count_hint =
      "with " + with("size", s.TileSize) + " and " + with("margin", s.Margin) +
      ", --count may be " +
      (max_count >= kMinTileCount ? Range(kMinTileCount, max_count) : "nothing") +
      (count_bound == kMaxCanvasSide
           ? " for a mosaic of at most " + std::to_string(kMaxCanvasSide) + " pixels"
           : "");
  const std::string size_hint = max_size >= kMinTileSize
                                    ? "with " + with("count", s.TileCount) + ", --size may be " +
                                          Range(kMinTileSize, max_size)
                                    : "";
  const std::string made = with("count", s.TileCount) + " x " + with("size", s.TileSize) +
                           " with " + with("margin", s.Margin) + " makes a ";
  if (too_long) {
    return UsageError{made + "mosaic " + std::to_string(side) +
                      " pixels long, past the poster limit of " + std::to_string(kMaxPosterSide) +
                      " (" + count_hint + (size_hint.empty() ? "" : "; " + size_hint) + ")"};
  }
  // Reached only with tiles over the poster's limit, so the size hint goes first, and the count
  // hint tells how to get back to a mosaic held in memory.
  return UsageError{made + "poster " + std::to_string(side) + " pixels long (past " +
                    std::to_string(kMaxCanvasSide) + "), whose tiles may be at most " +
                    std::to_string(kMaxPosterTileSize) + " pixels (" +
                    (size_hint.empty() ? "" : size_hint + "; ") + count_hint + ")"};
}

// Decimals as the command line writes them, whatever the locale.
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

// A print size as it is given on the command line: 59.4x84.1cm.
std::string PrintSizeText(const PrintSize& size) {
  // Without a precision, std::to_chars writes the fewest digits that read back as the same value,
  // so 59.4 stays 59.4 and 60 has no trailing zeros.
  const auto shortest = [](double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
  };
  return shortest(size.Width) + "x" + shortest(size.Height) + UnitSymbol(size.Unit);
}

constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;

// The value of --quality; the problem with it when it is not one.
std::optional<std::string> ParseQuality(const std::string& text, std::optional<int>& quality) {
  // The result is the complaint, empty when all is well. The quality is written only on success,
  // so it stays empty when the option is absent and can be told from a chosen value.
  const std::optional<int> v = ParseInt(text);
  const std::string allowed = "allowed: " + Range(kMinQuality, kMaxQuality);
  if (!v) return "'" + text + "' is not a whole number (" + allowed + ")";
  if (*v < kMinQuality || *v > kMaxQuality) {
    return std::to_string(*v) + " is out of range (" + allowed + ")";
  }
  quality = *v;
  return std::nullopt;
}

// filter NAME INPUT OUTPUT [--quality Q] [--quiet]
ParseResult ParseFilterCommand(const std::vector<std::string>& args) {
  auto fail = [](std::string message) {
    return ParseResult{std::nullopt, UsageError{std::move(message)}};
  };
  Options options;
  options.command = Command::kFilter;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--quality" || arg.rfind("--quality=", 0) == 0) {
      std::string value;
      if (arg == "--quality") {
        if (i + 1 >= args.size()) return fail("--quality: needs a value");
        value = args[++i];
      } else {
        // 10 is the length of "--quality=" with its equals sign.
        value = arg.substr(10);
      }
      if (auto problem = ParseQuality(value, options.quality))
        return fail("--quality: " + *problem);
    } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      return fail("filter: unknown option '" + arg + "' (try --help)");
    } else {
      // Also reached by a bare -- and by words with a single dash, so a file name may begin with
      // one dash.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) return fail("filter: needs NAME, INPUT and OUTPUT (try --help)");
  const std::optional<FilterKind> kind = FilterNamed(positional[0]);
  if (!kind) {
    return fail("filter: unknown filter '" + positional[0] + "' (allowed: " + FilterNames() + ")");
  }
  options.filter = *kind;
  options.input = positional[1];
  options.output = positional[2];
  if (auto error = CheckOutputExtension(options.output)) return {std::nullopt, error};
  return {options, std::nullopt};
}

}  // namespace

// The ranges and defaults in this text are typed by hand, while the parser takes its limits from
// constants: changing one of those means changing the text too. The literal ends at the first
// closing parenthesis followed by a double quote, so the text must not contain that pair.
std::string UsageText() {
  return R"(Usage:
  tesserine-cli mosaic INPUT OUTPUT [options]   make a photo mosaic of INPUT out of itself
  tesserine-cli mosaic INPUT OUTPUT --tiles DIR [options]
                                                make it out of the pictures in the folder DIR
  tesserine-cli mosaic INPUT OUTPUT --search QUERY [--provider NAME] [--limit N] [options]
                                                make it out of the images found for QUERY
  tesserine-cli filter NAME INPUT OUTPUT [--quality Q] [--quiet]
                                                apply an enhancement filter to INPUT
  tesserine-cli formats                         list the formats read and written
  tesserine-cli --help | --version

Mosaic options:
  --tiles DIR          take the tiles from the picture files of DIR (not its subfolders)
  --recursive          with --tiles, the picture files of DIR's subfolders too (hidden ones left
                       out)
  --no-cache           with --tiles, analyse every picture afresh and keep nothing (the analyses
                       are otherwise kept in $XDG_CACHE_HOME/tesserine, else ~/.cache/tesserine)
  --search QUERY       take the tiles from the images found for QUERY, those of at least
                       180 pixels wide or high; the credits of the tiles laid are written
                       beside OUTPUT, in NAME.credits.txt
  --provider NAME      with --search, where to search: commons (Wikimedia Commons, the
                       default), openverse (Openverse) or site (a photo site's result pages)
  --api URL            with commons or openverse, the API's address (default:
                       $TESSERINE_COMMONS_API or https://commons.wikimedia.org/w/api.php,
                       $TESSERINE_OPENVERSE_API or https://api.openverse.org)
  --site URL           with --search, the photo site's address, and the site provider when
                       --provider is not given (default: $TESSERINE_PHOTO_SITE, or
                       http://www.flickr.com)
  --match random|best  with --tiles or --search: each cell's tile drawn at random (default), or
                       the tile that looks most like that part of the picture
  --repeat-distance D  with --match best: no tile is used twice within D cells, 0 to 20
                       (default 2; 0 allows repeats)
  --max-uses N         with --match best: no picture is laid in more than N cells, 0 to 100000
                       (default 20; 0 sets no limit; raised when the library is too small for
                       the grid)
  --use-all            with --match best: every readable picture is laid at least once, when
                       the grid has at least as many cells as there are such pictures
  --harmony PERCENT    with --match best: move the library's colours towards the picture's as
                       a whole (mean and spread in CIELAB), 0 to 100 (default 75; 0 leaves
                       them as they are)
  --fine-shift         with --match best: shift each tile towards the four quadrants of its
                       cell, blended smoothly, rather than by one colour (the default)
  --no-fine-shift      with --match best: shift each tile by one colour, as random tiles are
  --limit N            with --search, take at most N images, 1 to 1000 (default 50)
  --count N            tiles along the picture's longer side (20 or more; default 80)
  --size PX            side of a tile in pixels (20 or more; default 40)
  --margin PX          gap around and between tiles, 0 to 20 (default 0)
  --tilt DEG           turn every tile clockwise by DEG, -30 to 30 (default 0)
  --random-tilt        turn every tile by a random angle instead
  --gray               build the mosaic in gray levels
  --overlay PERCENT    blend the picture over the mosaic, 5 to 95 (default 30, opacity 76)
  --background RRGGBB  colour of the margins and the corners of tilted tiles (default 000000)
  --quality Q          quality of JPEG, WebP, AVIF, HEIF, JPEG XL, PDF and PostScript output,
                       1 to 100 (default 80; 100 makes WebP and JPEG XL lossless)
  --print-size WxHcm|WxHin
                       make the mosaic for a print of W x H centimetres or inches (decimals with
                       a point: 60x90cm, 59.4x84.1cm, 24x36in; sides 1 to 1000 cm or 0.4 to
                       393.7 in), laid in the picture's orientation with the mosaic inside it:
                       the tile count follows --size, or the tile size follows --count when
                       only --count is given
  --dpi D              the resolution the mosaic is printed at, 50 to 1200 (default 300);
                       with --print-size, --dpi or a poster, the size on paper is told on stderr
  --compression jpeg|deflate
                       the tiles of a TIFF poster: JPEG at --quality (default) or Deflate,
                       without loss
  --quiet              no progress bar

Filters (NAME):
  gain                 stretch each channel to the full range
  sharpen              sharpen along the strongest edges
  enhance              brighten dark regions, balance local contrast, saturation to 80 %
  deinterlace          remove the line structure of an interlaced picture, when it finds one
  gamma                gamma correction 1.5 on red, green and blue
  white-balance        make near-white regions neutral

The mosaic's longer side (count x size + (count + 1) x margin) may reach 100000 pixels; past
9500 it is a poster, with tiles of at most 400 pixels, written as .tif, .tiff, .dzi, .jpg, .jpeg
or .png straight from the tiles as it is made, in memory that does not grow with its size: a
tiled pyramidal TIFF (BigTIFF past 4 GB), a Deep Zoom export (OUTPUT, its folder of tiles and a
page that shows it zoomable), a JPEG of at most 65500 pixels a side, or a PNG. OUTPUT.dzi makes a
Deep Zoom export at any size.
The output format follows OUTPUT's extension. A filtered JPEG is written at the quality of the
JPEG it was read from unless --quality says otherwise.
Exit status: 0 done, 1 failure (nothing written), 2 wrong command line.
)";
}

// Returns either options or an error, not both. For a mosaic the checks run from the single values
// to the rules between options, the positional words, and last the size and format, so the first
// problem met is the one reported. Where an option is repeated, the last one counts.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  auto fail = [](std::string message) {
    return ParseResult{std::nullopt, UsageError{std::move(message)}};
  };
  Options options;
  if (args.empty()) return fail("no command given (try --help)");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    options.command = Command::kHelp;
    return {options, std::nullopt};
  }
  if (command == "--version") {
    options.command = Command::kVersion;
    return {options, std::nullopt};
  }
  if (command == "formats") {
    if (args.size() > 1) return fail("formats: takes no arguments");
    options.command = Command::kFormats;
    return {options, std::nullopt};
  }
  if (command == "filter") return ParseFilterCommand(args);
  if (command != "mosaic") return fail("unknown command '" + command + "' (try --help)");
  options.command = Command::kMosaic;

  MosaicSettings& s = options.settings;
  s.Kind = MosaicKind::kSameImage;
  bool tilt_given = false;
  std::vector<std::string> positional;
  std::optional<UsageError> error;

  // Options that take a value, each with the check of its value.
  using Setter = std::function<std::optional<std::string>(const std::string&)>;
  // Builds a setter for a whole number from lo to hi, both included. The setter holds a reference
  // to its target, so the target has to outlive the table; a value out of range leaves it
  // untouched. Without hi, as for --count and --size, the upper limit depends on the other options
  // and is left to the check of the whole mosaic.
  auto int_option = [](int& target, int lo, std::optional<int> hi) -> Setter {
    return [&target, lo, hi](const std::string& text) -> std::optional<std::string> {
      const std::optional<int> v = ParseInt(text);
      const std::string allowed = hi ? Range(lo, *hi) : "at least " + std::to_string(lo);
      if (!v) return "'" + text + "' is not a whole number (allowed: " + allowed + ")";
      if (*v < lo || (hi && *v > *hi)) {
        return std::to_string(*v) + " is out of range (allowed: " + allowed + ")";
      }
      target = *v;
      return std::nullopt;
    };
  };
  // The percentage waits here until the arguments are read, so that percent and opacity are set
  // together, or left together at their defaults when --overlay is absent.
  int overlay = s.OverlayPercent;
  bool overlay_given = false;
  // Kept apart from options.provider, because without --provider the choice depends on whether
  // --site appears anywhere on the line.
  std::optional<WebProvider> provider_given;
  const std::map<std::string, Setter> valued = {
      {"--count", int_option(s.TileCount, kMinTileCount, std::nullopt)},
      {"--size", int_option(s.TileSize, kMinTileSize, std::nullopt)},
      {"--margin", int_option(s.Margin, kMinMargin, kMaxMargin)},
      {"--tilt",
       [&](const std::string& t) {
         // The value cannot tell --tilt 0 from no --tilt, so a flag records it, and --tilt 0 with
         // --random-tilt is still refused.
         tilt_given = true;
         return int_option(s.Tilt, kMinTilt, kMaxTilt)(t);
       }},
      {"--overlay",
       [&](const std::string& t) {
         overlay_given = true;
         return int_option(overlay, kMinOverlayPercent, kMaxOverlayPercent)(t);
       }},
      {"--tiles",
       [&](const std::string& t) -> std::optional<std::string> {
         // An empty folder is refused because later checks read an empty options.tiles as the
         // option not given.
         if (t.empty()) return "needs a folder";
         options.tiles = t;
         s.Kind = MosaicKind::kDifferentImages;
         return std::nullopt;
       }},
      {"--search",
       [&](const std::string& t) -> std::optional<std::string> {
         // An empty query is accepted at this point: the presence of a value, not its text, marks
         // the search as asked for.
         options.search = t;
         s.Kind = MosaicKind::kWebSearch;
         return std::nullopt;
       }},
      {"--limit", int_option(options.limit, kMinSearchLimit, kMaxSearchLimit)},
      {"--match",
       [&](const std::string& t) -> std::optional<std::string> {
         if (t == "random") {
           s.Placement = TilePlacement::kRandom;
         } else if (t == "best") {
           s.Placement = TilePlacement::kBestMatch;
         } else {
           return "'" + t + "' is not a placement (allowed: random, best)";
         }
         return std::nullopt;
       }},
      {"--repeat-distance", int_option(s.RepeatDistance, kMinRepeatDistance, kMaxRepeatDistance)},
      {"--max-uses", int_option(s.MaxUses, kMinMaxUses, kMaxMaxUses)},
      {"--harmony", int_option(s.HarmonyPercent, kMinHarmonyPercent, kMaxHarmonyPercent)},
      {"--site",
       [&](const std::string& t) -> std::optional<std::string> {
         if (!IsWebAddress(t)) return "'" + t + "' is not an http:// or https:// address";
         options.site = t;
         return std::nullopt;
       }},
      {"--provider",
       [&](const std::string& t) -> std::optional<std::string> {
         const std::optional<WebProvider> provider = ProviderFromWord(t);
         if (!provider) return "unknown provider '" + t + "' (allowed: commons, openverse, site)";
         provider_given = *provider;
         return std::nullopt;
       }},
      {"--api",
       [&](const std::string& t) -> std::optional<std::string> {
         if (!IsWebAddress(t)) return "'" + t + "' is not an http:// or https:// address";
         options.api = t;
         return std::nullopt;
       }},
      {"--quality", [&](const std::string& t) { return ParseQuality(t, options.quality); }},
      {"--compression",
       [&](const std::string& t) -> std::optional<std::string> {
         if (t == "jpeg") {
           options.tiff_compression = TiffCompression::kJpeg;
         } else if (t == "deflate") {
           options.tiff_compression = TiffCompression::kDeflate;
         } else {
           return "'" + t + "' is not a compression (allowed: jpeg, deflate)";
         }
         return std::nullopt;
       }},
      {"--print-size",
       [&](const std::string& t) -> std::optional<std::string> {
         try {
           options.print_size = ParsePrintSize(t);
         } catch (const Error& e) {
           return std::string(e.what());
         }
         return std::nullopt;
       }},
      {"--dpi",
       [&](const std::string& t) {
         // Giving --dpi asks for the print facts even when the value equals the default, which the
         // number alone would not show.
         options.dpi_given = true;
         return int_option(s.Dpi, kMinDpi, kMaxDpi)(t);
       }},
      {"--background",
       [&](const std::string& t) -> std::optional<std::string> {
         const std::optional<Colour> c = ParseRgbHex(t);
         if (!c) return "'" + t + "' is not a colour (allowed: six hex digits RRGGBB)";
         s.BackgroundColour = *c;
         return std::nullopt;
       }},
  };

  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
      std::string value;
      bool has_value = false;
      // Splits at the first equals sign, so --search=a=b searches for a=b. has_value is kept apart
      // from the text because --search= gives an empty value and must not take the next argument.
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
      }
      if (arg == "--random-tilt" || arg == "--gray" || arg == "--quiet" || arg == "--recursive" ||
          arg == "--no-cache" || arg == "--use-all" || arg == "--fine-shift" ||
          arg == "--no-fine-shift") {
        // Switches take no value, so --gray=0 is an error and not a way to turn gray off.
        if (has_value) return fail(arg + ": takes no value");
        if (arg == "--random-tilt") s.RandomTilt = true;
        if (arg == "--recursive") options.recursive = true;
        if (arg == "--no-cache") options.use_cache = false;
        if (arg == "--gray") s.GrayLevels = true;
        if (arg == "--fine-shift") s.FineShift = true;
        if (arg == "--no-fine-shift") s.FineShift = false;
        if (arg == "--quiet") options.quiet = true;
        if (arg == "--use-all") s.UseAll = true;
        continue;
      }
      const auto it = valued.find(arg);
      if (it == valued.end()) return fail("unknown option '" + arg + "' (try --help)");
      if (!has_value) {
        if (i + 1 >= args.size()) return fail(arg + ": needs a value");
        // Takes the next argument even when it starts with a dash, which lets --tilt -5 work
        // without an equals sign.
        value = args[++i];
      }
      if (auto problem = it->second(value)) return fail(arg + ": " + *problem);
      continue;
    }
    positional.push_back(arg);
  }
  // The rules between options wait until all arguments are read, so the order on the line does not
  // matter to them.
  if (tilt_given && s.RandomTilt) return fail("--tilt and --random-tilt cannot be used together");
  if (!options.tiles.empty() && options.search) {
    return fail("--tiles and --search cannot be used together");
  }
  // Searches the raw arguments for the option in both its forms, --limit 50 and --limit=50. The
  // settings could not answer this, as an option given its default value leaves them unchanged:
  // --limit 50 without --search is refused all the same.
  auto given = [&](const std::string& option) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
      return arg == option || arg.rfind(option + "=", 0) == 0;
    });
  };
  for (const char* option : {"--limit", "--site", "--provider", "--api"}) {
    if (given(option) && !options.search)
      return fail(std::string(option) + ": only goes with --search");
  }
  for (const char* option : {"--recursive", "--no-cache"}) {
    if (given(option) && options.tiles.empty()) {
      return fail(std::string(option) + ": only goes with --tiles");
    }
  }
  if (given("--match") && options.tiles.empty() && !options.search) {
    return fail("--match: only goes with --tiles or --search");
  }
  for (const char* option : {"--repeat-distance", "--max-uses", "--use-all", "--harmony",
                             "--fine-shift", "--no-fine-shift"}) {
    // Tests the final placement, so --max-uses 3 may come before --match best, and is refused when
    // a later --match random replaces it.
    if (given(option) && s.Placement != TilePlacement::kBestMatch) {
      return fail(std::string(option) + ": only goes with --match best");
    }
  }
  // A photo site named without a provider is searched as it always was.
  options.provider =
      provider_given.value_or(options.site.empty() ? kDefaultWebProvider : WebProvider::kPhotoSite);
  // Reached with a provider named outright, as in --site with --provider commons; without
  // --provider, --site has already chosen the photo site.
  if (!options.site.empty() && options.provider != WebProvider::kPhotoSite) {
    return fail("--site: only goes with --provider site");
  }
  // For the same reason, --api with --site is refused even without --provider.
  if (!options.api.empty() && options.provider == WebProvider::kPhotoSite) {
    return fail("--api: only goes with --provider commons or openverse");
  }
  if (positional.size() != 2) return fail("mosaic: needs INPUT and OUTPUT (try --help)");
  options.input = positional[0];
  options.output = positional[1];
  if (overlay_given) {
    s.OverlayPercent = overlay;
    s.OverlayOpacity = OpacityFromPercent(overlay);
  }
  // Asked of the arguments and not of tiff_compression, so even the default value, --compression
  // jpeg, is refused for a .png output.
  if (given("--compression") && LowerExtension(options.output) != "tif" &&
      LowerExtension(options.output) != "tiff") {
    return fail("--compression: only goes with a .tif or .tiff OUTPUT");
  }

  // The picture's dimensions are not known yet, so with a print size the canvas length cannot be
  // checked here; ApplyPrintSize does the poster checks once the fit is made.
  if (options.print_size) {
    const bool count_given = given("--count");
    if (count_given && given("--size")) {
      return fail(
          "--print-size: sets the tile count from --size or the tile size from --count, so it "
          "takes one of them, not both");
    }
    // --count fixes the count and leaves the tile size to the fit. Any other case, also when
    // neither is given, keeps the tile size and derives the count.
    options.print_derives = count_given ? PrintDerives::kTileSize : PrintDerives::kTileCount;
    // The tile size is then settled, so it is held to the poster's limit even though the grid is
    // not known yet.
    if (!count_given && s.TileSize > kMaxPosterTileSize) {
      return fail("--size: " + std::to_string(s.TileSize) +
                  " is out of range with --print-size (allowed: " +
                  Range(kMinTileSize, kMaxPosterTileSize) + ")");
    }
  } else if (auto too_long = CheckMosaicSide(s)) {
    return {std::nullopt, too_long};
  }
  if (auto refused = CheckOutputExtension(options.output)) return {std::nullopt, refused};
  // MakesPoster is also true for a small mosaic written as .dzi. With a print size the check is
  // put off, since the tile settings are not final.
  if (!options.print_size && MakesPoster(options)) {
    if (auto refused = CheckPosterOutput(options.output, s)) return {std::nullopt, refused};
  }
  return {options, std::nullopt};
}

// Has to be called after a successful parse and before the settings are used, with the picture's
// width and height; without --print-size it changes nothing. The fit is made on a copy that
// replaces options.settings only when every check has passed, so a refusal leaves the options as
// they were.
std::optional<UsageError> ApplyPrintSize(Options& options, int picture_width, int picture_height) {
  if (!options.print_size) return std::nullopt;
  MosaicSettings fitted = options.settings;
  const std::string print = "--print-size " + PrintSizeText(*options.print_size) + " at " +
                            std::to_string(fitted.Dpi) + " dpi";
  try {
    // The fit can fail by returning a refusal or by throwing Error; both become a message that
    // starts with the print asked for, such as "--print-size 60x90cm at 300 dpi".
    if (const std::optional<PrintRefusal> refusal =
            FitToPrint(fitted, *options.print_size, fitted.Dpi, options.print_derives,
                       picture_width, picture_height)) {
      return UsageError{print + ": " + PrintRefusalMessage(*refusal)};
    }
  } catch (const Error& e) {
    return UsageError{print + ": " + e.what()};
  }
  // IsPoster and not MakesPoster: a .dzi output may have any size and passed its extension check
  // during parsing, so only the fitted length matters here.
  if (IsPoster(fitted)) {
    if (auto refused = CheckPosterOutput(options.output, fitted)) return refused;
  }
  options.settings = fitted;
  return std::nullopt;
}

// A mosaic counts as a poster by its size or by a .dzi output. With --print-size the answer is
// final only after ApplyPrintSize, because the settings may change there.
bool MakesPoster(const Options& options) {
  return IsPoster(options.settings) || LowerExtension(options.output) == kDeepZoomExtension;
}

bool TellsPrintFacts(const Options& options) {
  return options.print_size || options.dpi_given || MakesPoster(options);
}

// Describes the mosaic on paper, in the unit of --print-size, or in centimetres without one. At
// 300 dpi, 3200 pixels are 3200 / 300 x 2.54 = 27.1 cm. When a print size was given, the settings
// have to be the fitted ones.
std::string PrintFactsLine(const Options& options, int picture_width, int picture_height) {
  const PrintUnit unit = options.print_size ? options.print_size->Unit : PrintUnit::kCentimetre;
  const int dpi = options.settings.Dpi;
  const PrintFacts facts = FactsOnPaper(options.settings, picture_width, picture_height, unit, dpi);
  const std::string symbol = UnitSymbol(unit);
  // A tenth of a centimetre, but a hundredth of an inch: tiles are often under half an inch.
  const int tile_decimals = unit == PrintUnit::kInch ? 2 : 1;
  std::string line = "mosaic: " + std::to_string(facts.PixelWidth) + " x " +
                     std::to_string(facts.PixelHeight) + " px, " + Fixed(facts.PaperWidth, 1) +
                     " x " + Fixed(facts.PaperHeight, 1) + " " + symbol + " at " +
                     std::to_string(dpi) + " dpi, tiles of " +
                     Fixed(facts.TileSide, tile_decimals) + " " + symbol;
  // The warning speaks of centimetres even when the rest of the line is in inches.
  if (facts.SmallTiles) line += " (under 1 cm: hard to make out in print)";
  return line;
}

}  // namespace tesserine::cli
