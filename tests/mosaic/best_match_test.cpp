// Best-match placement: the right tile for a cell, the repeat rule, determinism, and the
// different-images mosaic laid from it.
#include <gtest/gtest.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/placeholder.h"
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

// A flat signature of lightness `level`, with the same a and b everywhere.
TileSignature Flat(float level) {
  TileSignature s;
  for (int i = 0; i < kSignatureSide * kSignatureSide; ++i) {
    s.lab[static_cast<std::size_t>(3 * i)] = level;
    s.lab[static_cast<std::size_t>(3 * i + 1)] = 0;
    s.lab[static_cast<std::size_t>(3 * i + 2)] = 0;
  }
  return s;
}

double TotalDistance(const std::vector<TileSignature>& cells,
                     const std::vector<TileSignature>& tiles, const std::vector<int>& placed) {
  double total = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    total += MatchDistance(cells[c], tiles[static_cast<std::size_t>(placed[c])]);
  }
  return total;
}

// Cells in row order, each taking its nearest tile that has uses left.
std::vector<int> GreedyWithLimit(const std::vector<TileSignature>& cells,
                                 const std::vector<TileSignature>& tiles, int max_uses) {
  std::vector<int> uses(tiles.size(), 0), placed;
  for (const TileSignature& cell : cells) {
    int best = -1;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      if (uses[t] >= max_uses) continue;
      if (best < 0 || MatchDistance(cell, tiles[t]) <
                          MatchDistance(cell, tiles[static_cast<std::size_t>(best)])) {
        best = static_cast<int>(t);
      }
    }
    ++uses[static_cast<std::size_t>(best)];
    placed.push_back(best);
  }
  return placed;
}

int MostUses(const std::vector<int>& placed) {
  std::vector<int> uses(*std::max_element(placed.begin(), placed.end()) + 1, 0);
  for (const int t : placed) ++uses[static_cast<std::size_t>(t)];
  return *std::max_element(uses.begin(), uses.end());
}

TEST(BestMatchLimitsTest, AssignmentLeavesNoBadLastCell) {
  // The first cell is nearest to tile 0 but nearly as near to tile 1; the second is far from
  // tile 1. Taking the nearest tile cell by cell leaves the second cell tile 1.
  const std::vector<TileSignature> tiles = {Flat(0), Flat(1)};
  const std::vector<TileSignature> cells = {Flat(0.4f), Flat(-3)};
  PlacementLimits limits;
  limits.max_uses = 1;
  const std::vector<int> placed = PlaceBestMatches(cells, 2, 1, tiles, 0, limits);
  EXPECT_EQ(placed, (std::vector<int>{1, 0}));
  EXPECT_LT(TotalDistance(cells, tiles, placed),
            TotalDistance(cells, tiles, GreedyWithLimit(cells, tiles, 1)));
}

TEST(BestMatchLimitsTest, LimitsAndRepeatRuleHoldAndBeatGreedy) {
  struct Case {
    int columns, rows, tiles, max_uses, distance;
  };
  // Large enough for the index, one too small for the limit (raised to 32 / 5 rounded up), and
  // one where every cell wants the same few tiles.
  const Case cases[] = {{60, 40, 300, 10, 2}, {40, 30, 300, 5, 0}, {8, 4, 5, 2, 1}};
  for (const Case& c : cases) {
    const std::vector<TileSignature> tiles = RandomSignatures(c.tiles, 11);
    const std::vector<TileSignature> cells = RandomSignatures(c.columns * c.rows, 12);
    PlacementLimits limits;
    limits.max_uses = c.max_uses;
    std::vector<std::vector<int>> results;
    for (const int threads : {1, 3, 8}) {
      SetWorkerCount(threads);
      results.push_back(PlaceBestMatches(cells, c.columns, c.rows, tiles, c.distance, limits));
    }
    SetWorkerCount(0);
    const std::vector<int>& placed = results[0];
    EXPECT_EQ(results[1], placed) << c.tiles;
    EXPECT_EQ(results[2], placed) << c.tiles;
    const int cell_count = c.columns * c.rows;
    const int limit = std::max(c.max_uses, (cell_count + c.tiles - 1) / c.tiles);
    EXPECT_LE(MostUses(placed), limit) << c.tiles;
    if (c.distance > 0 && c.tiles > 5) {
      EXPECT_GT(NearestRepeat(placed, c.columns, c.rows), c.distance) << c.tiles;
    }
    if (c.distance == 0) {
      EXPECT_LT(TotalDistance(cells, tiles, placed),
                TotalDistance(cells, tiles, GreedyWithLimit(cells, tiles, limit)))
          << c.tiles;
    }
  }
  // Every cell alike: the limit spreads them over many tiles, each at most max_uses times.
  const std::vector<TileSignature> alike(200, RandomSignatures(1, 3)[0]);
  PlacementLimits limits;
  limits.max_uses = 4;
  const std::vector<int> placed =
      PlaceBestMatches(alike, 20, 10, RandomSignatures(400, 5), 2, limits);
  EXPECT_LE(MostUses(placed), 4);
  EXPECT_GT(NearestRepeat(placed, 20, 10), 2);
}

// The least total distance there is under the limit, by a min-cost flow on the complete graph:
// source -> cell (1) -> tile (1) -> sink (limit). Costs in 1/1024 units.
double OptimalTotal(const std::vector<TileSignature>& cells,
                    const std::vector<TileSignature>& tiles, int limit) {
  lemon::SmartDigraph graph;
  const auto source = graph.addNode(), sink = graph.addNode();
  std::vector<lemon::SmartDigraph::Node> tile_nodes;
  for (std::size_t t = 0; t < tiles.size(); ++t) tile_nodes.push_back(graph.addNode());
  lemon::SmartDigraph::ArcMap<long long> upper(graph), cost(graph);
  auto arc = [&](lemon::SmartDigraph::Node from, lemon::SmartDigraph::Node to, long long u,
                 long long c) {
    const auto a = graph.addArc(from, to);
    upper[a] = u;
    cost[a] = c;
  };
  for (const TileSignature& cell : cells) {
    const auto node = graph.addNode();
    arc(source, node, 1, 0);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      arc(node, tile_nodes[t], 1, std::llround(1024.0 * MatchDistance(cell, tiles[t])));
    }
  }
  for (const auto& node : tile_nodes) arc(node, sink, limit, 0);
  lemon::NetworkSimplex<lemon::SmartDigraph, long long, long long> solver(graph);
  solver.upperMap(upper).costMap(cost).stSupply(source, sink, static_cast<long long>(cells.size()));
  EXPECT_EQ(solver.run(), solver.OPTIMAL);
  return static_cast<double>(solver.totalCost()) / 1024.0;
}

TEST(BestMatchLimitsTest, AssignmentComesNearTheOptimum) {
  // A picture that is mostly a flat sky, from a library whose tiles near the sky's colour run
  // out of uses: the cells that come last must not be left the far tiles.
  std::mt19937 random(21);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto textured = [&](float level, float texture) {
    TileSignature s = Flat(level);
    for (float& v : s.lab) v += texture * (unit(random) - 0.5f);
    return s;
  };
  std::vector<TileSignature> cells;
  for (int c = 0; c < 400; ++c) {
    cells.push_back(unit(random) < 0.7f ? textured(50, 1) : textured(100 * unit(random), 4));
  }
  std::vector<TileSignature> tiles;
  for (int t = 0; t < 150; ++t) tiles.push_back(textured(100 * unit(random), 6));
  for (const int max_uses : {3, 6}) {
    PlacementLimits limits;
    limits.max_uses = max_uses;
    const std::vector<int> placed = PlaceBestMatches(cells, 20, 20, tiles, 0, limits);
    EXPECT_LE(MostUses(placed), max_uses);
    const double optimum = OptimalTotal(cells, tiles, max_uses);
    EXPECT_LT(TotalDistance(cells, tiles, placed), 1.05 * optimum) << max_uses;
  }
}

TEST(BestMatchLimitsTest, AGridDealtOutInGroupsKeepsTheLimitsAndComesNearOneAssignment) {
  const std::vector<TileSignature> tiles = RandomSignatures(300, 11);
  const std::vector<TileSignature> cells = RandomSignatures(60 * 40, 12);
  for (const bool use_all : {false, true}) {
    SCOPED_TRACE(use_all ? "every tile used" : "a limit");
    PlacementLimits limits;
    limits.max_uses = 9;  // 2,700 uses for 2,400 cells: the limit binds hard
    limits.use_all = use_all;
    const std::vector<int> whole = PlaceBestMatches(cells, 60, 40, tiles, 2, limits);
    limits.most_cells_together = 500;
    std::vector<std::vector<int>> results;
    for (const int threads : {1, 4}) {
      SetWorkerCount(threads);
      results.push_back(PlaceBestMatches(cells, 60, 40, tiles, 2, limits));
    }
    SetWorkerCount(0);
    const std::vector<int>& grouped = results[0];
    EXPECT_EQ(results[1], grouped);
    EXPECT_NE(grouped, whole) << "the groups were not used";
    EXPECT_LE(MostUses(grouped), 9);
    EXPECT_GT(NearestRepeat(grouped, 60, 40), 2);
    if (use_all) {
      EXPECT_EQ(std::set<int>(grouped.begin(), grouped.end()).size(), tiles.size());
    }
    EXPECT_LT(TotalDistance(cells, tiles, grouped), 1.05 * TotalDistance(cells, tiles, whole));
  }
}

TEST(BestMatchLimitsTest, UseAllLaysEveryTile) {
  struct Case {
    int columns, rows, tiles, max_uses;
    bool cells_alike;
  };
  // As many cells as tiles, more cells than tiles under a limit, and cells that all want the
  // same tile.
  const Case cases[] = {{10, 8, 80, 0, false},
                        {20, 12, 100, 3, false},
                        {10, 8, 80, 0, true},
                        {40, 30, 700, 0, false}};
  for (const Case& c : cases) {
    const std::vector<TileSignature> tiles = RandomSignatures(c.tiles, 21);
    const std::vector<TileSignature> cells =
        c.cells_alike ? std::vector<TileSignature>(static_cast<std::size_t>(c.columns * c.rows),
                                                   RandomSignatures(1, 3)[0])
                      : RandomSignatures(c.columns * c.rows, 22);
    PlacementLimits limits;
    limits.use_all = true;
    limits.max_uses = c.max_uses;
    const std::vector<int> placed = PlaceBestMatches(cells, c.columns, c.rows, tiles, 2, limits);
    const std::set<int> used(placed.begin(), placed.end());
    EXPECT_EQ(used.size(), static_cast<std::size_t>(c.tiles)) << c.tiles;
    if (c.columns * c.rows == c.tiles) {
      EXPECT_EQ(MostUses(placed), 1) << c.tiles;
    }
    if (c.max_uses > 0) {
      EXPECT_LE(MostUses(placed), c.max_uses);
    }
  }
  // Fewer cells than tiles: nothing more than the nearest tiles is asked for.
  PlacementLimits limits;
  limits.use_all = true;
  const std::vector<TileSignature> alike(20, RandomSignatures(1, 3)[0]);
  EXPECT_EQ(PlaceBestMatches(alike, 5, 4, RandomSignatures(40, 5), 0, limits),
            PlaceBestMatches(alike, 5, 4, RandomSignatures(40, 5), 0));
}

TEST(BestMatchLimitsTest, UnreadablePicturesAreNeverLaid) {
  // The picture is the placeholder itself, so the placeholder is every cell's nearest tile.
  TileLibrary library;
  library.AddBytes(EncodeJpeg(Image(60, 60, kBlack).View(), 100), "black.jpg");
  library.AddBytes({0xFF, 0xD8, 0xFF, 0x00}, "broken.jpg");
  library.AddBytes(EncodeJpeg(Image(60, 60, kWhite).View(), 100), "white.jpg");
  library.Analyse(20, false);
  ASSERT_TRUE(library.IsPlaceholder(1));
  const Image& picture = PlaceholderPicture();
  const std::vector<int> unguarded =
      BestMatchTiles(picture.View(), 4, 4, LibrarySignatures(library), 0);
  ASSERT_NE(std::find(unguarded.begin(), unguarded.end(), 1), unguarded.end());

  struct Case {
    int max_uses;
    bool use_all;
    int most;  // the most uses of one picture, or 0 to leave it unchecked
  };
  // 20 x 20 cells: under a limit of 150, raised to 200 for two readable pictures, each takes half.
  const Case cases[] = {{0, false, 0}, {150, false, 200}, {0, true, 0}};
  for (const Case& c : cases) {
    MosaicSettings s;
    s.Kind = MosaicKind::kDifferentImages;
    s.TileCount = 20;
    s.TileSize = 20;
    s.Placement = TilePlacement::kBestMatch;
    s.MaxUses = c.max_uses;
    s.UseAll = c.use_all;
    SilentHost host;
    MakeDifferentImagesMosaic(picture, s, library, host);
    const std::vector<int> laid = library.LaidItems();
    EXPECT_EQ(std::find(laid.begin(), laid.end(), 1), laid.end()) << c.max_uses;
    EXPECT_FALSE(laid.empty());
    if (c.use_all) {
      EXPECT_EQ(laid, (std::vector<int>{0, 2}));
    }
    if (c.most > 0) {
      EXPECT_EQ(library.MostLaid(), c.most);
    }
    EXPECT_GE(library.MostLaid(), 200) << "400 cells over two pictures";
  }
  // Random placement still lays the placeholder where it is drawn.
  MosaicSettings s;
  s.Kind = MosaicKind::kDifferentImages;
  s.TileCount = 20;
  s.TileSize = 20;
  SilentHost host;
  MakeDifferentImagesMosaic(picture, s, library, host);
  EXPECT_EQ(library.LaidItems(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace tesserine
