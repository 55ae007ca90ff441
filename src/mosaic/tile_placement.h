#pragma once

#include <vector>

#include "mosaic/tile_signature.h"

namespace tesserine {

// For each of the columns x rows cells (row by row), the index of the library tile whose
// signature is nearest to the cell's (the pattern about the signature's mean weighed whole, the
// difference of the means in part, since the colour shift makes up most of it), such that no tile
// is used twice within `repeat_distance` cells (Chebyshev distance; 0 allows repeats). When the
// library is too small for that, the candidate that breaks the rule least (whose nearest use is
// farthest) is taken, so there is always an answer for a library of at least one tile.
//
// Cells are served in a fixed shuffled order, so no part of the picture gets the pick of the
// library, and the result is the same whatever the number of threads.
// How unlike a tile is to a cell in the placement's sense: the squared distance of their patterns
// about their means plus a part of that of their means.
float MatchDistance(const TileSignature& cell, const TileSignature& tile);

// Limits on how the library is spread over the grid.
struct PlacementLimits {
  // No tile is laid in more cells than this; 0 sets no limit. A library too small for the grid
  // under the limit has it raised to the fewest uses that cover the grid.
  int max_uses = 0;
  // Every usable tile is laid at least once, when the grid has at least as many cells as there
  // are usable tiles.
  bool use_all = false;
  // Which tiles may be laid (empty: all of them); a picture that could not be read is not.
  std::vector<bool> usable;
  // The most cells assigned together. The assignment's work and memory per cell grow with how
  // hard the limits bind; a larger grid (a poster's) is dealt out into groups of cells spread
  // over the whole picture, each with its part of every tile's uses.
  int most_cells_together = 1 << 18;
};

// Without max_uses or use_all, cells are placed one by one as above. With either, the placement
// is an assignment of cells to tiles that minimises the total match distance under the limits
// (an auction on each cell's nearest tiles), after which repeats within the distance are moved
// or swapped away where the limits allow.
std::vector<int> PlaceBestMatches(const std::vector<TileSignature>& cells, int columns, int rows,
                                  const std::vector<TileSignature>& tiles, int repeat_distance,
                                  const PlacementLimits& limits = {});

}  // namespace tesserine
