#pragma once

// Print sizes: the paper a mosaic is made for, how a print size sets the tile count or the tile
// size, and the facts of a mosaic on paper. The hosts word these numbers in their own language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mosaic/mosaic_settings.h"

namespace tesserine {

enum class PrintUnit { kCentimetre, kInch };

// What choosing a print size sets: the tile count from the tile size (the default), or the tile
// size from the count.
enum class PrintDerives { kTileCount, kTileSize };

inline constexpr double kCentimetresPerInch = 2.54;

struct PrintSize {
  double Width = 0;
  double Height = 0;
  PrintUnit Unit = PrintUnit::kCentimetre;
};

// The sides a print may have: 1 to 1000 cm, 0.4 to 393.7 in.
struct PrintSideRange {
  double minimum;
  double maximum;
};
PrintSideRange PrintSideLimits(PrintUnit unit);

// The unit's symbol in English: "cm", "in".
const char* UnitSymbol(PrintUnit unit);

// Pixels of a length on paper: round(length / 2.54 x dpi) in centimetres, round(length x dpi) in
// inches.
std::int64_t PixelsOfLength(double length, PrintUnit unit, int dpi);
// The length on paper of `pixels` printed at `dpi`.
double LengthOfPixels(std::int64_t pixels, PrintUnit unit, int dpi);
double ConvertLength(double length, PrintUnit from, PrintUnit to);

// Throw Error naming the allowed range when a side or the resolution is out of it (0, negative,
// not a number, past the limits).
void CheckPrintSize(const PrintSize& size);
void CheckDpi(int dpi);

// Reads "60x90cm", "24x36in", "59.4x84.1cm": two numbers with an optional decimal point, an x,
// the unit. Throws Error naming the form and the ranges when the text is not one, or naming the
// range when a side is out of it.
PrintSize ParsePrintSize(std::string_view text);

// The target for the mosaic's longer side, in pixels: the print is laid in the picture's
// orientation (its longer side along the picture's longer side, whichever way round it was
// given) and the mosaic fits inside it: min(print's longer side, floor(print's shorter side x
// picture's longer side / picture's shorter side)).
std::int64_t PrintLongerSide(const PrintSize& size, int dpi, int picture_width, int picture_height);

enum class PrintRefusalReason {
  kTooFewTiles,    // the tiles of the size given that fit are fewer than 20
  kTilesTooSmall,  // the count given leaves tiles under 20 pixels
  kTilesTooLarge,  // the count given makes tiles over 400 pixels
  kMosaicTooLong,  // the mosaic would be longer than 100000 pixels
};

// Why a print size cannot set the mosaic, with the numbers a host needs to say what is allowed.
struct PrintRefusal {
  PrintRefusalReason Reason;
  std::int64_t TargetSide;  // the target for the mosaic's longer side, pixels
  std::int64_t TileCount;   // given or worked out
  std::int64_t TileSize;    // given or worked out
  std::int64_t MosaicSide;  // the longer side those make
  // What would do instead: with too few tiles, the largest tile size that gives 20; with tiles too
  // small, the most tiles of 20 pixels; with tiles too large, the fewest tiles of at most 400
  // pixels (below 20 for the first two, the print is too small for any mosaic at this margin);
  // with a mosaic too long, the poster limit.
  std::int64_t Allowed;
};

// The refusal in English, for the command line.
std::string PrintRefusalMessage(const PrintRefusal& refusal);

// Sets the tile count (N = floor((L - M) / (T + M))) or the tile size (T = floor((L - (N + 1) M)
// / N)) of `settings` from the print, L being PrintLongerSide. Leaves `settings` as they were and
// returns the refusal when the result is not a mosaic the program can make: at least 20 tiles of
// 20 to 400 pixels, at most 100000 pixels long. Throws Error when the print, the resolution, the
// picture or the given count or size is out of its range.
std::optional<PrintRefusal> FitToPrint(MosaicSettings& settings, const PrintSize& size, int dpi,
                                       PrintDerives derives, int picture_width, int picture_height);

// A mosaic on paper, whatever set its size.
struct PrintFacts {
  int PixelWidth = 0;  // the grid's canvas
  int PixelHeight = 0;
  double PaperWidth = 0;  // in the unit asked for, at the resolution asked for
  double PaperHeight = 0;
  double TileSide = 0;
  bool SmallTiles = false;  // a tile under 1 cm on paper, hard to make out in print
};

PrintFacts FactsOnPaper(const MosaicSettings& settings, int picture_width, int picture_height,
                        PrintUnit unit, int dpi);

}  // namespace tesserine
