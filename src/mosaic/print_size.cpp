/*
 * Turns lengths on paper into pixels and back, reads print sizes from text, and works a mosaic's
 * tile count or tile size out of a print. FitToPrint checks its input, gets a target in pixels
 * from PrintLongerSide, solves the canvas-side equation for the one unknown and writes the
 * settings only once every limit is met. Input outside its range throws Error, while a valid print
 * that yields no usable mosaic comes back as a PrintRefusal, which PrintRefusalMessage words. No
 * state is kept between calls.
 */
#include "mosaic/print_size.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "imaging/error.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {
namespace {

// Floor division: a print too small for even its margins gives negative numerators.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Integer division drops the fraction towards zero, so an inexact quotient of operands with
  // unlike signs is one too high: -7 / 2 gives -3, where the floor is -4.
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A length as short as it reads back: 59.4, 0.4, 1000.
std::string Number(double value) {
  char text[32];
  // Without a precision, to_chars writes the fewest digits that read back to the same double. It
  // adds no terminator, so the string is built from the two pointers.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string SideRange(PrintUnit unit) {
  const PrintSideRange range = PrintSideLimits(unit);
  const std::string symbol = UnitSymbol(unit);
  return Number(range.minimum) + " to " + Number(range.maximum) + " " + symbol;
}

void CheckSide(const char* what, double length, PrintUnit unit) {
  const PrintSideRange range = PrintSideLimits(unit);
  // NaN fails both comparisons, so it is asked for in the positive.
  if (!(length >= range.minimum && length <= range.maximum)) {
    throw Error(std::string("the ") + what + " " + Number(length) + " " + UnitSymbol(unit) +
                " is out of range (allowed: " + SideRange(unit) + ")");
  }
}

// A number as the command line gives it: digits with at most one decimal point, an optional sign
// so that a negative side is refused for its range rather than its form.
std::optional<double> ReadLength(std::string_view text) {
  // Only the form is checked on this unsigned copy; the value is read from `text`, so a minus sign
  // survives.
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  int points = 0;
  int figures = 0;
  for (const char c : digits) {
    if (c == '.') {
      ++points;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      ++figures;
    } else {
      // Exponents, spaces, "inf" and "nan" end here; from_chars alone would take some of them.
      return std::nullopt;
    }
  }
  // One figure is enough, so ".5" and "5." pass while "", "-" and "." do not. This also guarantees
  // that text[0] exists below.
  if (figures == 0 || points > 1) return std::nullopt;
  double value = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string PrintTooSmall(const PrintRefusal& r) {
  // Worded for the case where the allowed value itself falls below its minimum, so that changing
  // the tiles cannot help and only the print or the resolution can.
  return "the print gives the mosaic's longer side " + std::to_string(r.TargetSide) +
         " pixels, too few for " + std::to_string(kMinTileCount) + " tiles of " +
         std::to_string(kMinTileSize) + " pixels (allowed: a larger print or a higher resolution)";
}

}  // namespace

PrintSideRange PrintSideLimits(PrintUnit unit) {
  return unit == PrintUnit::kInch ? PrintSideRange{0.4, 393.7} : PrintSideRange{1.0, 1000.0};
}

const char* UnitSymbol(PrintUnit unit) {
  return unit == PrintUnit::kInch ? "in" : "cm";
}

std::int64_t PixelsOfLength(double length, PrintUnit unit, int dpi) {
  const double inches = unit == PrintUnit::kInch ? length : length / kCentimetresPerInch;
  // Rounded to the nearest pixel: 60 cm at 300 dpi is 7086.6, so 7087.
  return std::llround(inches * dpi);
}

double LengthOfPixels(std::int64_t pixels, PrintUnit unit, int dpi) {
  const double inches = static_cast<double>(pixels) / dpi;
  return unit == PrintUnit::kInch ? inches : inches * kCentimetresPerInch;
}

double ConvertLength(double length, PrintUnit from, PrintUnit to) {
  // An unchanged unit returns the very same double, with no rounding from a conversion. Past this
  // line the units differ, so `to` alone decides the direction.
  if (from == to) return length;
  return to == PrintUnit::kInch ? length / kCentimetresPerInch : length * kCentimetresPerInch;
}

void CheckPrintSize(const PrintSize& size) {
  CheckSide("print width", size.Width, size.Unit);
  CheckSide("print height", size.Height, size.Unit);
}

void CheckDpi(int dpi) {
  if (dpi < kMinDpi || dpi > kMaxDpi) {
    throw Error("the resolution " + std::to_string(dpi) + " dpi is out of range (allowed: " +
                std::to_string(kMinDpi) + " to " + std::to_string(kMaxDpi) + " dpi)");
  }
}

PrintSize ParsePrintSize(std::string_view text) {
  // Builds the error without throwing it; each caller throws the result.
  const auto refuse = [&] {
    return Error("'" + std::string(text) +
                 "' is not a print size (allowed: WIDTHxHEIGHT followed by cm or in, such as "
                 "60x90cm, 59.4x84.1cm or 24x36in; sides " +
                 SideRange(PrintUnit::kCentimetre) + " or " + SideRange(PrintUnit::kInch) + ")");
  };
  // Keeps size() - 2 from wrapping around on a shorter text.
  if (text.size() < 2) throw refuse();
  std::string unit(text.substr(text.size() - 2));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PrintSize size;
  if (unit == "cm") {
    size.Unit = PrintUnit::kCentimetre;
  } else if (unit == "in") {
    size.Unit = PrintUnit::kInch;
  } else {
    throw refuse();
  }
  const std::string_view sides = text.substr(0, text.size() - 2);
  // The split is at the first x. A second one, as in 60x90x10cm, stays in the height's text, where
  // ReadLength refuses it.
  const std::size_t x = sides.find_first_of("xX");
  if (x == std::string_view::npos) throw refuse();
  const std::optional<double> width = ReadLength(sides.substr(0, x));
  const std::optional<double> height = ReadLength(sides.substr(x + 1));
  if (!width || !height) throw refuse();
  size.Width = *width;
  size.Height = *height;
  // Comes after the form is accepted, so -5x90cm is refused with the range of the width.
  CheckPrintSize(size);
  return size;
}

std::int64_t PrintLongerSide(const PrintSize& size, int dpi, int picture_width,
                             int picture_height) {
  const std::int64_t across = PixelsOfLength(size.Width, size.Unit, dpi);
  const std::int64_t down = PixelsOfLength(size.Height, size.Unit, dpi);
  const std::int64_t print_long = std::max(across, down);
  const std::int64_t print_short = std::min(across, down);
  const std::int64_t picture_long = std::max(picture_width, picture_height);
  const std::int64_t picture_short = std::min(picture_width, picture_height);
  // Multiplying before dividing loses nothing but the final fraction. A 60 x 90 cm print at 300
  // dpi is 7087 x 10630 pixels; for a 4000 x 3000 picture the shorter side allows 7087 x 4000 /
  // 3000 = 9449, which is under 10630 and wins. The picture's sides must be positive, which
  // FitToPrint checks before calling.
  return std::min(print_long, print_short * picture_long / picture_short);
}

std::string PrintRefusalMessage(const PrintRefusal& r) {
  const std::string along = " along the " + std::to_string(r.TargetSide) +
                            " pixels the print gives the mosaic's longer side";
  switch (r.Reason) {
    case PrintRefusalReason::kTooFewTiles:
      if (r.Allowed < kMinTileSize) return PrintTooSmall(r);
      return "only " + std::to_string(r.TileCount) + " tiles of " + std::to_string(r.TileSize) +
             " pixels fit" + along + ", and a mosaic needs at least " +
             std::to_string(kMinTileCount) + " (allowed: tiles of " + std::to_string(kMinTileSize) +
             " to " + std::to_string(r.Allowed) +
             " pixels, or a larger print or a higher resolution)";
    case PrintRefusalReason::kTilesTooSmall:
      if (r.Allowed < kMinTileCount) return PrintTooSmall(r);
      return std::to_string(r.TileCount) + " tiles" + along + " would be " +
             std::to_string(r.TileSize) + " pixels each, under " + std::to_string(kMinTileSize) +
             " (allowed: " + std::to_string(kMinTileCount) + " to " + std::to_string(r.Allowed) +
             " tiles, or a larger print or a higher resolution)";
    case PrintRefusalReason::kTilesTooLarge:
      return std::to_string(r.TileCount) + " tiles" + along + " would be " +
             std::to_string(r.TileSize) + " pixels each, past " +
             std::to_string(kMaxPosterTileSize) + " (allowed: at least " +
             std::to_string(r.Allowed) + " tiles, or a smaller print or a lower resolution)";
    case PrintRefusalReason::kMosaicTooLong:
      return std::to_string(r.TileCount) + " tiles of " + std::to_string(r.TileSize) +
             " pixels make a mosaic " + std::to_string(r.MosaicSide) +
             " pixels long, past the poster limit of " + std::to_string(r.Allowed) +
             " (allowed: a smaller print or a lower resolution)";
  }
  return {};
}

std::optional<PrintRefusal> FitToPrint(MosaicSettings& settings, const PrintSize& size, int dpi,
                                       PrintDerives derives, int picture_width,
                                       int picture_height) {
  CheckPrintSize(size);
  CheckDpi(dpi);
  if (picture_width <= 0 || picture_height <= 0) {
    throw Error("there is no picture to fit to the print");
  }
  const auto in_range = [](const char* what, int value, int lo, int hi) {
    if (value < lo || value > hi) {
      throw Error(std::string(what) + " " + std::to_string(value) + " is out of range (" +
                  std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
  };
  in_range("margin", settings.Margin, kMinMargin, kMaxMargin);
  const std::int64_t target = PrintLongerSide(size, dpi, picture_width, picture_height);
  const std::int64_t margin = settings.Margin;
  std::int64_t count = settings.TileCount;
  std::int64_t tile = settings.TileSize;
  PrintRefusal refusal{PrintRefusalReason::kTooFewTiles, target, 0, 0, 0, 0};
  // Captures by reference, so the refusal reports the count and tile size as they stand at the
  // call, the derived one included.
  const auto refuse = [&](PrintRefusalReason reason, std::int64_t allowed) {
    refusal.Reason = reason;
    refusal.TileCount = count;
    refusal.TileSize = tile;
    refusal.MosaicSide = count * tile + (count + 1) * margin;
    refusal.Allowed = allowed;
    return refusal;
  };
  if (derives == PrintDerives::kTileCount) {
    in_range("tile size", settings.TileSize, kMinTileSize, kMaxPosterTileSize);
    // The largest N with N x T + (N + 1) x M <= L. With L = 9449, T = 40 and M = 2 it is 9447 /
    // 42, so 224 tiles, 9410 pixels long.
    count = std::max<std::int64_t>(0, FloorDiv(target - margin, tile + margin));
    if (count < kMinTileCount) {
      // The same equation solved for the tile size at 20 tiles. It can go negative: a target of
      // 300 with margin 20 gives -120 / 20 = -6, which the message reports as a print too small.
      return refuse(PrintRefusalReason::kTooFewTiles,
                    FloorDiv(target - (kMinTileCount + 1) * margin, kMinTileCount));
    }
  } else {
    in_range("tile count", settings.TileCount, kMinTileCount, kMaxPosterSide);
    // Margins come off first, then the rest is shared out: 9449 pixels, 80 tiles and margin 2 give
    // 9287 / 80, so 116. A large count can make the numerator negative, which the next check
    // refuses.
    tile = FloorDiv(target - (count + 1) * margin, count);
    if (tile < kMinTileSize) {
      return refuse(PrintRefusalReason::kTilesTooSmall,
                    FloorDiv(target - margin, kMinTileSize + margin));
    }
    if (tile > kMaxPosterTileSize) {
      // The quotient is the largest count that still leaves tiles of 401 pixels or more, so one
      // more is the fewest that fits. With L = 39370 and no margin, 39370 / 401 gives 98, and 99
      // tiles come to 397 pixels.
      return refuse(PrintRefusalReason::kTilesTooLarge,
                    FloorDiv(target - margin, kMaxPosterTileSize + 1 + margin) + 1);
    }
  }
  // Flooring keeps the side within the target, so this triggers only for targets past the poster
  // limit, such as 1000 cm at 1200 dpi.
  if (CanvasSide(static_cast<int>(count), static_cast<int>(tile), settings.Margin) >
      kMaxPosterSide) {
    return refuse(PrintRefusalReason::kMosaicTooLong, kMaxPosterSide);
  }
  // The first write to `settings`, placed after the last refusal so that a refused print leaves
  // them untouched.
  settings.TileCount = static_cast<int>(count);
  settings.TileSize = static_cast<int>(tile);
  return std::nullopt;
}

PrintFacts FactsOnPaper(const MosaicSettings& settings, int picture_width, int picture_height,
                        PrintUnit unit, int dpi) {
  // Must come before the conversions, which divide by the resolution.
  CheckDpi(dpi);
  const MosaicGrid grid = ComputeMosaicGrid(picture_width, picture_height, settings);
  PrintFacts facts;
  facts.PixelWidth = grid.CanvasWidth;
  facts.PixelHeight = grid.CanvasHeight;
  facts.PaperWidth = LengthOfPixels(grid.CanvasWidth, unit, dpi);
  facts.PaperHeight = LengthOfPixels(grid.CanvasHeight, unit, dpi);
  facts.TileSide = LengthOfPixels(settings.TileSize, unit, dpi);
  // Compared in centimetres whatever unit was asked for: at 300 dpi a tile of 118 pixels counts as
  // small and one of 119 does not.
  facts.SmallTiles = LengthOfPixels(settings.TileSize, PrintUnit::kCentimetre, dpi) < 1.0;
  return facts;
}

}  // namespace tesserine
