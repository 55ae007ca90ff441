/*
 * Shifts a tile library's colours towards those of a picture by matching the mean and spread of
 * each CIELAB channel. Pixels go from sRGB bytes through linear light and XYZ to Lab, where sums
 * over the usable tiles and over the picture give two sets of statistics. ColourHarmony turns
 * these into one scale and offset per channel, and HarmoniseTiles applies them to the tiles and
 * their averages and takes new signatures. The results are handed out behind the same MosaicTiles
 * interface as the originals.
 */
#include "mosaic/colour_harmony.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/error.h"
#include "imaging/parallel.h"
#include "mosaic/tile_store.h"

namespace tesserine {
namespace {

// The two branches of LabCurve meet at kEpsilon: kKappa * kEpsilon is 8, and (8 + 16) / 116 equals
// the cube root of kEpsilon, 6/29. White's Y is 1, so only X and Z need a divisor.
constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;
// Past this many pixels a picture is read on a lattice.
constexpr double kStatisticsPixels = 1e6;
// The spread of a channel below which the library's is kept, in CIELAB units.
constexpr double kLeastSpread = 1.0;

// Linear light for each sRGB byte value, so that reading a pixel costs three lookups instead of
// three calls of pow.
struct LinearTable {
  double level[256];
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      level[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
  }
};

// The static table is built on the first call; C++ makes that initialisation safe when several
// ParallelFor workers arrive together.
const double* Linear() {
  static const LinearTable table;
  return table.level;
}

double LabCurve(double t) {
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Undoes LabCurve. Testing the cube against the same threshold picks the branch the forward curve
// took.
double InverseLabCurve(double f) {
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

// Shifted Lab colours can fall outside what sRGB can show, so the result is clamped to 0..255.
// Negative input takes the linear branch and never reaches pow, which would return NaN.
std::uint8_t Encode(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

// The X and Z rows of the matrix add up to the white point and the Y row to 1, so white gives L
// 100 and grays give a and b next to 0.
std::array<double, 3> LabOfBytes(const std::uint8_t* p) {
  const double* linear = Linear();
  const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ;
  const double fx = LabCurve(x), fy = LabCurve(y), fz = LabCurve(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

void BytesOfLab(const std::array<double, 3>& lab, std::uint8_t* p) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double x = InverseLabCurve(fy + lab[1] / 500.0) * kWhiteX;
  const double y = InverseLabCurve(fy);
  const double z = InverseLabCurve(fy - lab[2] / 200.0) * kWhiteZ;
  p[0] = Encode(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
  p[1] = Encode(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
  p[2] = Encode(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
}

// Sums of L, a, b, their squares and the count.
struct LabSums {
  double sum[3] = {0, 0, 0};
  double squares[3] = {0, 0, 0};
  double count = 0;
};

LabSums SumsOf(const ImageView& picture) {
  LabSums sums;
  const double pixels = static_cast<double>(picture.width) * picture.height;
  // The step grows with the root of the pixel count: 4000 x 3000 gives sqrt(12) = 3.46, so 4, and
  // 1000 x 750 pixels are read. Starting at half a step centres the lattice.
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels / kStatisticsPixels))));
  for (int y = step / 2; y < picture.height; y += step) {
    const std::uint8_t* row = picture.Row(y);
    for (int x = step / 2; x < picture.width; x += step) {
      const auto lab = LabOfBytes(row + 3 * x);
      for (int c = 0; c < 3; ++c) {
        sums.sum[c] += lab[static_cast<std::size_t>(c)];
        sums.squares[c] += lab[static_cast<std::size_t>(c)] * lab[static_cast<std::size_t>(c)];
      }
      sums.count += 1;
    }
  }
  return sums;
}

// Harmonised copies of a library's tiles, in memory or, for a large library, in a temporary file
// as the library's own tiles are.
class HarmonisedTiles : public MosaicTiles {
 public:
  HarmonisedTiles(std::unique_ptr<MosaicTiles> original, std::vector<Image> tiles,
                  std::unique_ptr<TileStore> store, std::vector<Colour> averages)
      : original_(std::move(original)),
        tiles_(std::move(tiles)),
        store_(std::move(store)),
        averages_(std::move(averages)) {}
  // Exactly one of the two holds the copies: with a store, `tiles_` is empty and must not be
  // indexed.
  ImageView Tile(int k) const override {
    return store_ ? store_->View(k) : tiles_[static_cast<std::size_t>(k)].View();
  }
  Colour Average(int k) const override { return averages_[static_cast<std::size_t>(k)]; }
  bool Usable(int k) const override { return original_->Usable(k); }
  void ReleasePages() const override {
    if (store_) store_->ReleasePages();
  }

 private:
  std::unique_ptr<MosaicTiles> original_;
  std::vector<Image> tiles_;
  std::unique_ptr<TileStore> store_;
  std::vector<Colour> averages_;
};

}  // namespace

// Workers write only their own slot of `each`, so no lock is needed. Pictures weigh by the number
// of pixels sampled, not equally; without any samples the default statistics come back.
LabStatistics LabStatisticsOf(const std::vector<ImageView>& pictures) {
  std::vector<LabSums> each(pictures.size());
  ParallelFor(static_cast<int>(pictures.size()), [&](int b0, int b1) {
    for (int i = b0; i < b1; ++i) {
      each[static_cast<std::size_t>(i)] = SumsOf(pictures[static_cast<std::size_t>(i)]);
    }
  });
  // Added in order, so that the statistics do not depend on the thread count.
  LabSums total;
  for (const LabSums& s : each) {
    for (int c = 0; c < 3; ++c) {
      total.sum[c] += s.sum[c];
      total.squares[c] += s.squares[c];
    }
    total.count += s.count;
  }
  LabStatistics stats;
  if (total.count == 0) return stats;
  for (std::size_t c = 0; c < 3; ++c) {
    const double mean = total.sum[c] / total.count;
    stats.mean[c] = mean;
    // For a flat channel, rounding can leave this difference slightly below zero, and its root
    // would be NaN.
    stats.deviation[c] = std::sqrt(std::max(0.0, total.squares[c] / total.count - mean * mean));
  }
  return stats;
}

std::array<double, 3> LabOf(Colour colour) {
  const std::uint8_t p[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
  return LabOfBytes(p);
}

Colour ColourOfLab(const std::array<double, 3>& lab) {
  std::uint8_t p[3];
  BytesOfLab(lab, p);
  return MakeColour(p[0], p[1], p[2]);
}

// Blends the identity with the full match, value -> (value - from mean) * ratio + to mean, by t.
// With means 40 and 60, deviations 10 and 20 and 50 per cent, the ratio is 2, the scale 1.5 and
// the offset -10: 40 becomes 50, halfway to 60. A percentage outside 0..100 is clamped.
ColourHarmony::ColourHarmony(const LabStatistics& from, const LabStatistics& to, int percent) {
  const double t = std::clamp(percent, 0, 100) / 100.0;
  for (std::size_t c = 0; c < 3; ++c) {
    // A library with next to no spread in a channel (gray tiles' a* and b*) keeps it: stretching
    // it to the picture's would blow rounding noise up into colours.
    const double ratio =
        from.deviation[c] > kLeastSpread ? to.deviation[c] / from.deviation[c] : 1.0;
    scale_[c] = 1.0 - t + t * ratio;
    offset_[c] = t * (to.mean[c] - from.mean[c] * ratio);
  }
}

Colour ColourHarmony::Apply(Colour colour) const {
  auto lab = LabOf(colour);
  for (std::size_t c = 0; c < 3; ++c) lab[c] = lab[c] * scale_[c] + offset_[c];
  return ColourOfLab(lab);
}

// `out` is replaced before `in` is read, so `in` must not be a view of `out`.
void ColourHarmony::Apply(const ImageView& in, Image& out) const {
  out = Image(in.width, in.height);
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* from = in.Row(y);
    std::uint8_t* to = out.Row(y);
    for (int x = 0; x < in.width; ++x) {
      auto lab = LabOfBytes(from + 3 * x);
      for (std::size_t c = 0; c < 3; ++c) lab[c] = lab[c] * scale_[c] + offset_[c];
      BytesOfLab(lab, to + 3 * x);
    }
  }
}

// Takes over `tiles` and passes them on inside the result. `usable` needs at least `count`
// entries; it only limits which tiles shape the statistics. Unusable tiles are converted too, so
// that index k means the same tile throughout.
HarmonisedLibrary HarmoniseTiles(std::unique_ptr<MosaicTiles> tiles, int count,
                                 const std::vector<bool>& usable, const ImageView& picture,
                                 int percent, std::int64_t memory_budget) {
  std::vector<ImageView> library;
  for (int k = 0; k < count; ++k) {
    if (usable[static_cast<std::size_t>(k)]) library.push_back(tiles->Tile(k));
  }
  const ColourHarmony harmony(LabStatisticsOf(library), LabStatisticsOf({picture}), percent);
  tiles->ReleasePages();
  // Copies past the budget go to a file, as the library's tiles do; where none can be made, they
  // stay in memory.
  const int side = count > 0 ? tiles->Tile(0).width : 0;
  // The store is created with a single side length for its tiles, so one tile of another shape
  // keeps the copies in memory whatever the budget.
  bool square = true;
  for (int k = 0; k < count; ++k) {
    const ImageView tile = tiles->Tile(k);
    square = square && tile.width == side && tile.height == side;
  }
  std::unique_ptr<TileStore> store;
  // Starting the product with a 64-bit 3 keeps it from overflowing int: 50,000 tiles of 150 pixels
  // a side take 3,375,000,000 bytes.
  if (square && std::int64_t{3} * side * side * count > memory_budget) {
    try {
      store = std::make_unique<TileStore>(count, side, SystemTemporaryFolder());
    } catch (const Error&) {
    }
  }
  std::vector<Image> harmonised(store ? 0 : static_cast<std::size_t>(count));
  std::vector<Colour> averages(static_cast<std::size_t>(count));
  HarmonisedLibrary out;
  out.signatures.resize(static_cast<std::size_t>(count));
  // In chunks, letting go of what was read and written of the files between them.
  constexpr int kChunk = 1024;
  for (int first = 0; first < count; first += kChunk) {
    ParallelFor(std::min(kChunk, count - first), [&](int b0, int b1) {
      Image scratch;
      // The range b0..b1 counts from the start of the chunk, hence the added `first`. Results go
      // to slot k alone, which keeps the workers independent; with a store, `scratch` is reused
      // from tile to tile.
      for (int k = first + b0; k < first + b1; ++k) {
        const auto i = static_cast<std::size_t>(k);
        Image& copy = store ? scratch : harmonised[i];
        harmony.Apply(tiles->Tile(k), copy);
        if (store) store->Write(k, copy.View());
        // The stored average is mapped directly rather than measured again from the copy, while
        // the signature comes from the copy's own pixels.
        averages[i] = harmony.Apply(tiles->Average(k));
        out.signatures[i] = SignatureOf(copy.View());
      }
    });
    tiles->ReleasePages();
    if (store) store->ReleasePages();
  }
  // The originals may be moved only now, since the loop above reads them to the last chunk; Usable
  // goes on asking them afterwards.
  out.tiles = std::make_unique<HarmonisedTiles>(std::move(tiles), std::move(harmonised),
                                                std::move(store), std::move(averages));
  return out;
}

}  // namespace tesserine
