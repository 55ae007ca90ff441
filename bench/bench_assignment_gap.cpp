// How far best match's placement under a use limit is from the best placement there is: the
// total match distance of PlaceBestMatches (repeat distance 0, so that the limit is the only rule)
// against the exact optimum of the same transportation problem, solved on the complete graph of
// cells and tiles by LEMON's min-cost flow, and against a single pass that gives each cell, in a
// shuffled order, its nearest tile with uses left.
//
// Usage: bench_assignment_gap PICTURE TILES_DIR [--count N] [--max-uses N]...
// The library is TILES_DIR's pictures analysed at 40 px; the grid has N cells (default 80) on the
// picture's longer side, as a mosaic has. Each --max-uses (default 20) is one line of figures.
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/image_file.h"
#include "imaging/parallel.h"
#include "mosaic/tile_library.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"
#include "tiles/folder_listing.h"

using namespace tesserine;

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

// All three placements are priced from one table of cell-to-tile distances: the program's
// placement, the min-cost flow's answer and the single pass each give one tile index per cell, and
// the same lambdas then sum and count them. Only the flow and the single pass read the table to
// choose their tiles.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: bench_assignment_gap PICTURE TILES_DIR [--count N] "
                 "[--max-uses N]...\n");
    return 2;
  }
  int count = 80;
  std::vector<int> limits;
  // Options are read as name and value pairs, so a last name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--count") count = std::atoi(argv[i + 1]);
    if (arg == "--max-uses") limits.push_back(std::atoi(argv[i + 1]));
  }
  if (limits.empty()) limits.push_back(20);
  const std::optional<Image> picture = ReadImageFile(argv[1]);
  if (!picture) return 1;
  TileLibrary library;
  for (ListedFile& file : ListImageFiles(argv[2])) library.AddFile(file.path, file.name);
  library.Analyse(40, false);
  std::vector<TileSignature> tiles;
  // Signatures are kept in library order, so a tile index means the same picture in the
  // placements, the table and the graph.
  for (int i = 0; i < library.Count(); ++i) tiles.push_back(library.Signature(i));

  const bool landscape = picture->Width() >= picture->Height();
  // The longer side gets count cells and the other follows the picture's shape: at 80, a 4000 x
  // 3000 picture gives 80 x 60 and a 3000 x 4000 one 60 x 80. The factor 1.0 avoids integer
  // division, and a very narrow picture still gets one cell across.
  const int columns =
      landscape ? count
                : std::max(1, static_cast<int>(
                                  std::lround(1.0 * count * picture->Width() / picture->Height())));
  const int rows = landscape ? std::max(1, static_cast<int>(std::lround(
                                               1.0 * count * picture->Height() / picture->Width())))
                             : count;
  const std::vector<TileSignature> cells = CellSignatures(picture->View(), columns, rows);
  const auto cell_count = static_cast<int>(cells.size());
  const auto tile_count = static_cast<int>(tiles.size());
  std::printf("%d tiles, grid %d x %d, %d workers\n", tile_count, columns, rows, WorkerCount());

  // Every cell's distance to every tile, on the workers.
  std::vector<float> cost(static_cast<std::size_t>(cell_count) * tile_count);
  // Each worker fills only the rows of its own cells, so the shared table needs no lock.
  ParallelFor(cell_count, [&](int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
      for (int t = 0; t < tile_count; ++t) {
        cost[static_cast<std::size_t>(c) * tile_count + t] =
            MatchDistance(cells[static_cast<std::size_t>(c)], tiles[static_cast<std::size_t>(t)]);
      }
    }
  });
  // Every entry must be a real tile index: a -1 would read the previous cell's row, or before the
  // table for cell 0.
  auto total = [&](const std::vector<int>& placed) {
    double sum = 0;
    for (int c = 0; c < cell_count; ++c) {
      sum += cost[static_cast<std::size_t>(c) * tile_count + placed[static_cast<std::size_t>(c)]];
    }
    return sum;
  };
  auto used = [&](const std::vector<int>& placed) {
    std::vector<int> uses(static_cast<std::size_t>(tile_count), 0);
    for (const int t : placed) ++uses[static_cast<std::size_t>(t)];
    return std::count_if(uses.begin(), uses.end(), [](int u) { return u > 0; });
  };
  // This does not depend on the use limit, so one run serves every line of figures.
  const double unlimited = total(PlaceBestMatches(cells, columns, rows, tiles, 0));

  for (const int max_uses : limits) {
    // Cells divided by tiles, rounded up, is the smallest limit that leaves room for every cell.
    // With 4800 cells and 100 tiles it is 4899 / 100 = 48, so a limit of 20 is raised to 48; at 20
    // the flow would have no solution.
    const int limit = std::max(max_uses, (cell_count + tile_count - 1) / tile_count);
    PlacementLimits placement_limits;
    placement_limits.max_uses = max_uses;
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<int> placed =
        PlaceBestMatches(cells, columns, rows, tiles, 0, placement_limits);
    const double placed_s = Seconds(t0, std::chrono::steady_clock::now());

    // The exact optimum: source -> cell (1) -> tile (1) -> sink (limit), integer costs.
    t0 = std::chrono::steady_clock::now();
    lemon::SmartDigraph graph;
    const lemon::SmartDigraph::Node source = graph.addNode(), sink = graph.addNode();
    std::vector<lemon::SmartDigraph::Node> cell_nodes, tile_nodes;
    for (int c = 0; c < cell_count; ++c) cell_nodes.push_back(graph.addNode());
    for (int t = 0; t < tile_count; ++t) tile_nodes.push_back(graph.addNode());
    // LEMON's arc maps grow with their graph, so they can be made before the arcs are added.
    lemon::SmartDigraph::ArcMap<long long> capacity(graph), arc_cost(graph);
    std::vector<lemon::SmartDigraph::Arc> cell_arcs;
    // The solver works on integers, so a distance of 0.12346 becomes 1235. The optimum is exact
    // for these rounded costs, each within 0.00005 of the distance; the printed totals use the
    // unrounded table.
    constexpr double kScale = 1e4;
    for (int c = 0; c < cell_count; ++c) {
      const auto a = graph.addArc(source, cell_nodes[static_cast<std::size_t>(c)]);
      capacity[a] = 1;
      arc_cost[a] = 0;
      for (int t = 0; t < tile_count; ++t) {
        const auto e = graph.addArc(cell_nodes[static_cast<std::size_t>(c)],
                                    tile_nodes[static_cast<std::size_t>(t)]);
        capacity[e] = 1;
        arc_cost[e] = std::llround(cost[static_cast<std::size_t>(c) * tile_count + t] * kScale);
        // Arcs are stored in the table's order, so cell c and tile t share one index in both.
        cell_arcs.push_back(e);
      }
    }
    for (int t = 0; t < tile_count; ++t) {
      const auto a = graph.addArc(tile_nodes[static_cast<std::size_t>(t)], sink);
      capacity[a] = limit;
      arc_cost[a] = 0;
    }
    lemon::NetworkSimplex<lemon::SmartDigraph, long long, long long> solver(graph);
    // Sending cell_count units through source arcs of capacity 1 fills each of them, which gives
    // every cell exactly one tile.
    solver.upperMap(capacity).costMap(arc_cost).stSupply(source, sink, cell_count);
    if (solver.run() != decltype(solver)::OPTIMAL) {
      std::printf("the min-cost flow found no solution\n");
      return 1;
    }
    std::vector<int> optimal(static_cast<std::size_t>(cell_count), -1);
    for (int c = 0; c < cell_count; ++c) {
      for (int t = 0; t < tile_count; ++t) {
        if (solver.flow(cell_arcs[static_cast<std::size_t>(c) * tile_count + t]) > 0) {
          optimal[static_cast<std::size_t>(c)] = t;
        }
      }
    }
    const double optimal_s = Seconds(t0, std::chrono::steady_clock::now());

    // A single pass in a shuffled order.
    std::vector<int> order(static_cast<std::size_t>(cell_count));
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed gives every limit the same order, so the lines differ by the limit and not by
    // the shuffle.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<int> uses(static_cast<std::size_t>(tile_count), 0);
    std::vector<int> greedy(static_cast<std::size_t>(cell_count), 0);
    for (const int c : order) {
      int choice = -1;
      for (int t = 0; t < tile_count; ++t) {
        if (uses[static_cast<std::size_t>(t)] >= limit) continue;
        // The strict comparison leaves a tie with the lower tile index.
        if (choice < 0 || cost[static_cast<std::size_t>(c) * tile_count + t] <
                              cost[static_cast<std::size_t>(c) * tile_count + choice]) {
          choice = t;
        }
      }
      // A tile is always found: limit times tile_count is at least cell_count, and fewer than
      // cell_count uses are spent before any cell's turn.
      greedy[static_cast<std::size_t>(c)] = choice;
      ++uses[static_cast<std::size_t>(choice)];
    }

    const double best = total(optimal);
    // A ratio of 1.05 means a total distance 5 % above the optimum; the optimum's own ratio shows
    // what the limit itself costs. The flow's time includes building the graph but not the
    // distance table.
    std::printf(
        "at most %d uses: total distance against the optimum: placement %.4f (%.3f s, %ld "
        "tiles), single pass %.4f (%ld tiles), optimum %.3f x the unlimited placement's (%.1f s, "
        "%ld tiles)\n",
        limit, total(placed) / best, placed_s, static_cast<long>(used(placed)),
        total(greedy) / best, static_cast<long>(used(greedy)), best / unlimited, optimal_s,
        static_cast<long>(used(optimal)));
  }
  return 0;
}
