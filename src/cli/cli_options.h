#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filters/filters.h"
#include "imaging/codecs/poster_writer.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/print_size.h"
#include "tiles/search_protocol.h"
#include "tiles/web_provider.h"

namespace tesserine::cli {

enum class Command { kHelp, kVersion, kFormats, kMosaic, kFilter };

struct Options {
  Command command = Command::kHelp;
  std::string input;
  std::string output;
  MosaicSettings settings;
  // The folder whose pictures are the tiles; empty for a mosaic of the picture out of itself.
  std::string tiles;
  // The query whose images are the tiles, when given; then at most `limit` images are taken
  // from `provider`: an image library's API at `api` (ProviderApiAddress() when empty), or the
  // photo site at `site` (PhotoSiteAddress() when empty).
  std::optional<std::string> search;
  int limit = kDefaultSearchLimit;
  WebProvider provider = kDefaultWebProvider;
  std::string api;
  std::string site;
  // Subfolders of `tiles` too.
  bool recursive = false;
  // Whether earlier analyses of the tile files are reused and this one kept.
  bool use_cache = true;
  // The filter of the filter command.
  FilterKind filter = FilterKind::kGainOffset;
  bool quiet = false;
  // --quality: of the formats that take one (JPEG, WebP, AVIF, HEIF, JPEG XL, PDF, PostScript).
  // Absent, a mosaic is written at 80 and a filtered JPEG at its source's quality.
  std::optional<int> quality;
  // --print-size: the paper the mosaic is made for. It sets the tile count from the tile size, or
  // the size from the count when --count alone was given (`print_derives`), once ApplyPrintSize
  // knows the picture's size. The resolution is settings.Dpi.
  std::optional<PrintSize> print_size;
  PrintDerives print_derives = PrintDerives::kTileCount;
  bool dpi_given = false;
  // --compression: the tiles of a TIFF poster.
  TiffCompression tiff_compression = TiffCompression::kJpeg;
};

// A problem with the command line: the message names the option and what it allows.
struct UsageError {
  std::string message;
};

// Parses argv[1..]. Returns the options, or the usage error to print (exit status 2).
// Ranges are checked here, including the bound on the mosaic's longer side (100000 pixels, a
// poster past 9500) and the formats a poster is written in; with --print-size, the size is known
// and those two are checked only by ApplyPrintSize.
struct ParseResult {
  std::optional<Options> options;
  std::optional<UsageError> error;
};
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Once the picture is read: sets the tile count or size from --print-size, and refuses (exit
// status 2) a print that cannot make a mosaic, or a poster in a format that does not take one.
// Without --print-size, changes nothing.
std::optional<UsageError> ApplyPrintSize(Options& options, int picture_width, int picture_height);

// Whether the mosaic is a poster (longer than 9500 pixels, or a Deep Zoom export), rendered
// straight into its file: known after parsing without --print-size, after ApplyPrintSize with it.
bool MakesPoster(const Options& options);

// Whether the mosaic's facts on paper are told (PrintFactsLine on stderr): with --print-size or
// --dpi, and for a poster.
bool TellsPrintFacts(const Options& options);

// "mosaic: 9480 x 7080 px, 80.3 x 59.9 cm at 300 dpi, tiles of 0.3 cm (under 1 cm: hard to make
// out in print)", in the unit of --print-size (centimetres without it).
std::string PrintFactsLine(const Options& options, int picture_width, int picture_height);

std::string UsageText();

}  // namespace tesserine::cli
