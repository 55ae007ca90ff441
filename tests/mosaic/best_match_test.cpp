// Best-match placement: the right tile for a cell, the repeat rule, determinism, and the
// different-images mosaic laid from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

const Colour kBlack = MakeColour(0, 0, 0);
const Colour kWhite = MakeColour(255, 255, 255);

// Left half black, right half white.
Image HalfBlack(int width, int height) {
  Image image(width, height, kWhite);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width / 2; ++x) image.WritePixel(x, y, kBlack);
  }
  return image;
}

// A library of black, white and half-black tiles, analysed at 20 pixels.
TileLibrary ThreeTiles() {
  TileLibrary library;
  library.AddBytes(EncodeJpeg(Image(60, 60, kBlack).View(), 100), "black.jpg");
  library.AddBytes(EncodeJpeg(Image(60, 60, kWhite).View(), 100), "white.jpg");
  library.AddBytes(EncodeJpeg(HalfBlack(60, 60).View(), 100), "half.jpg");
  library.Analyse(20, false);
  return library;
}

TEST(BestMatchTest, EachRegionGetsTheTileThatLooksLikeIt) {
  const TileLibrary library = ThreeTiles();
  // Three cells across: a white one, a half-black one and a black one.
  Image picture(90, 30, kWhite);
  for (int y = 0; y < 30; ++y) {
    for (int x = 30; x < 45; ++x) picture.WritePixel(x, y, kBlack);
    for (int x = 60; x < 90; ++x) picture.WritePixel(x, y, kBlack);
  }
  for (const int distance : {0, 2}) {
    EXPECT_EQ(BestMatchTiles(picture.View(), 3, 1, library, distance), (std::vector<int>{1, 2, 0}))
        << "repeat distance " << distance;
  }
}

TEST(BestMatchTest, MosaicLaysTheMatchedTilesAndDrawsOnlyTilts) {
  TileLibrary library = ThreeTiles();
  // Left half black, right half white: at 20 columns, 10 black cells then 10 white ones, and no
  // colour shift to speak of, since each tile's average is its cell's colour.
  MosaicSettings s;
  s.Kind = MosaicKind::kDifferentImages;
  s.TileCount = 20;
  s.TileSize = 20;
  s.RandomTilt = false;
  s.Placement = TilePlacement::kBestMatch;
  s.RepeatDistance = 0;
  s.OverlayOpacity = 0;
  SetRandomSeed(1234);
  SilentHost host;
  const Image out = MakeDifferentImagesMosaic(HalfBlack(400, 200), s, library, host).picture;
  EXPECT_EQ(RandomSeed(), 1234u) << "no random draws without a random tilt";
  ASSERT_EQ(out.Width(), 400);
  // The first overlay pass (opacity 40) still lays the picture over the mosaic.
  const auto left = MeanOf(out, 0, 0, 180, 200);
  const auto right = MeanOf(out, 220, 0, 180, 200);
  EXPECT_LT(left[0], 10);
  EXPECT_GT(right[0], 245);
}

// For every cell, the distance to the nearest other cell with the same tile (a large number when
// there is none).
int NearestRepeat(const std::vector<int>& placed, int columns, int rows) {
  int nearest = 1 << 20;
  for (int a = 0; a < columns * rows; ++a) {
    for (int b = a + 1; b < columns * rows; ++b) {
      if (placed[static_cast<std::size_t>(a)] != placed[static_cast<std::size_t>(b)]) continue;
      nearest = std::min(nearest, std::max(std::abs(a % columns - b % columns),
                                           std::abs(a / columns - b / columns)));
    }
  }
  return nearest;
}

std::vector<TileSignature> RandomSignatures(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-40.0f, 40.0f);
  std::vector<TileSignature> out(static_cast<std::size_t>(count));
  for (TileSignature& s : out) {
    const float base = value(random);  // some shared structure, as photos have
    for (float& v : s.lab) v = base + 0.3f * value(random);
  }
  return out;
}

TEST(BestMatchTest, RepeatRuleHoldsAndSmallLibrariesStillGiveAMosaic) {
  struct Case {
    int columns, rows, tiles, distance, least_repeat;
  };
  // A library large enough keeps every repeat beyond the distance; one too small for it uses
  // every tile and spreads the repeats; one tile fills everything.
  const Case cases[] = {{12, 10, 40, 2, 3},
                        {12, 10, 40, 0, 1},
                        {9, 9, 200, 3, 4},
                        {10, 8, 5, 2, 1},
                        {6, 5, 1, 20, 1}};
  for (const Case& c : cases) {
    // Every cell looks alike, so all cells want the same few tiles.
    const std::vector<TileSignature> cells(static_cast<std::size_t>(c.columns * c.rows),
                                           RandomSignatures(1, 3)[0]);
    const std::vector<TileSignature> tiles = RandomSignatures(c.tiles, 5);
    const std::vector<int> placed = PlaceBestMatches(cells, c.columns, c.rows, tiles, c.distance);
    ASSERT_EQ(placed.size(), cells.size());
    const std::set<int> used(placed.begin(), placed.end());
    EXPECT_GE(*used.begin(), 0);
    EXPECT_LT(*used.rbegin(), c.tiles);
    if (c.least_repeat > 1) {
      EXPECT_GE(NearestRepeat(placed, c.columns, c.rows), c.least_repeat) << c.tiles;
    }
    if (c.distance == 0) {
      EXPECT_EQ(used.size(), 1u) << "without the rule every cell takes the nearest tile";
    }
    if (c.tiles == 5) {
      EXPECT_EQ(used.size(), 5u) << "a library too small for the rule is used whole";
    }
  }
}

TEST(BestMatchTest, SameResultWhateverTheThreadCount) {
  // Large enough for the index, with cells that differ.
  const std::vector<TileSignature> tiles = RandomSignatures(3000, 7);
  const std::vector<TileSignature> cells = RandomSignatures(60 * 40, 8);
  std::vector<std::vector<int>> results;
  for (const int threads : {1, 3, 8}) {
    SetWorkerCount(threads);
    results.push_back(PlaceBestMatches(cells, 60, 40, tiles, 2));
  }
  SetWorkerCount(0);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  EXPECT_GE(NearestRepeat(results[0], 60, 40), 3);
}

TEST(BestMatchTest, SignaturesAverageInLinearLight) {
  // A fine black and white checkerboard looks, from afar, like the gray of half the light
  // (sRGB 188), not like the gray of the mean code value (128).
  Image checker(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) checker.WritePixel(x, y, (x + y) % 2 ? kWhite : kBlack);
  }
  const TileSignature fine = SignatureOf(checker.View());
  const TileSignature light = SignatureOf(Image(8, 8, MakeColour(188, 188, 188)).View());
  const TileSignature mid = SignatureOf(Image(8, 8, MakeColour(128, 128, 128)).View());
  EXPECT_LT(SignatureDistance(fine, light), 16 * 1.0f);
  EXPECT_GT(SignatureDistance(fine, mid), 16 * 100.0f);
  // The cells of a picture get the same signature as a tile of the same content.
  const std::vector<TileSignature> cells = CellSignatures(checker.View(), 1, 1);
  EXPECT_LT(SignatureDistance(cells[0], fine), 1e-3f);
}

}  // namespace
}  // namespace tesserine
