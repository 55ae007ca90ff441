// Best-match placement on the largest grid the settings allow (475 x 356 cells) from a library of
// 20,000 tiles, with the repeat rule: the time of the cells' signatures and of the placement, and
// how close the index's answers come to an exhaustive search.
//
// Usage: bench_placement [PICTURE] [--runs N] [--tiles N] [--folder DIR] [--max-uses N] [--growth]
// With --growth, only the time per cell of the placement with best match's default limits (or
// --max-uses N; -1 sets no limit), on grids from 190 x 142 cells (27,000) to 2500 x 1880 (4.7
// million, a poster's), one run each.
// With --max-uses, also the placement under that limit (and with every tile used), with how many
// tiles it lays, the most uses of one, and its total match distance against the unlimited one's.
// With --folder, also the analysis of DIR's pictures at tile size 40 from a warm cache (the
// first, cold analysis fills a cache in a temporary folder), the listing included.
// The tiles' signatures are those of 20,000 squares of random size and place cut from PICTURE
// (default: the benchmark corpus's in4000.jpg), so they have the spread of real photo content.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "imaging/codecs/image_file.h"
#include "imaging/parallel.h"
#include "imaging/resample.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"
#include "tiles/folder_listing.h"

namespace fs = std::filesystem;
using namespace tesserine;

namespace {

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Processor time of the whole process (all threads): on a shared machine, the work done,
// whatever else runs; on two free cores the wall time is about half of it.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path picture_path = fs::path(TESSERINE_SOURCE_DIR) / "bench/corpus/in4000.jpg";
  int runs = 5, tile_count = 20000, max_uses = 0;
  std::string folder;
  bool growth = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--tiles" && i + 1 < argc) {
      tile_count = std::atoi(argv[++i]);
    } else if (arg == "--growth") {
      growth = true;
    } else if (arg == "--max-uses" && i + 1 < argc) {
      max_uses = std::atoi(argv[++i]);
    } else {
      picture_path = arg;
    }
  }
  if (!folder.empty()) {
    const fs::path cache_folder = fs::temp_directory_path() / "tesserine-bench-placement-cache";
    fs::remove_all(cache_folder);
    std::vector<double> ms;
    int files = 0, cached = 0;
    for (int r = 0; r <= runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      TileLibrary library;
      for (ListedFile& file : ListImageFiles(folder)) library.AddFile(file.path, file.name);
      AnalysisCache cache(cache_folder);
      library.Analyse(40, false, {}, {&cache, nullptr});
      if (r > 0) ms.push_back(Ms(t0, std::chrono::steady_clock::now()));  // run 0 fills the cache
      files = library.Count();
      cached = library.CachedCount();
    }
    fs::remove_all(cache_folder);
    std::printf(
        "analysis of %d pictures with a warm cache (%d from it), listing included: %.1f ms "
        "(worst %.1f)   target: under 100 ms\n",
        files, cached, Summarise(ms).median, Summarise(ms).worst);
  }
  const std::optional<Image> picture = ReadImageFile(picture_path);
  if (!picture) return 1;
  constexpr int kColumns = 475, kRows = 356;

  std::mt19937 random(11);
  std::vector<TileSignature> tiles;
  tiles.reserve(static_cast<std::size_t>(tile_count));
  for (int i = 0; i < tile_count; ++i) {
    const int side = std::uniform_int_distribution<int>(40, 1200)(random);
    const int x = std::uniform_int_distribution<int>(0, picture->Width() - side)(random);
    const int y = std::uniform_int_distribution<int>(0, picture->Height() - side)(random);
    Image tile(40, 40);
    ResampleInto(picture->View().Sub(x, y, side, side), tile, 40, 40, ResampleFilter::kBicubic);
    tiles.push_back(SignatureOf(tile.View()));
  }
  std::printf("%d tiles, grid %d x %d, %d workers, %d runs (medians)\n", tile_count, kColumns,
              kRows, WorkerCount(), runs);

  if (growth) {
    double first = 0;
    for (const auto& [columns, rows] :
         {std::pair{190, 142}, {475, 356}, {1000, 750}, {2500, 1880}}) {
      const std::vector<TileSignature> grid = CellSignatures(picture->View(), columns, rows);
      const MosaicSettings defaults;
      PlacementLimits limits;
      limits.max_uses = max_uses < 0 ? 0 : max_uses > 0 ? max_uses : defaults.MaxUses;
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuMs();
      const std::vector<int> placed =
          PlaceBestMatches(grid, columns, rows, tiles, defaults.RepeatDistance, limits);
      const double ms = Ms(t0, std::chrono::steady_clock::now());
      const double per_cell = 1e3 * ms / static_cast<double>(grid.size());
      if (first == 0) first = per_cell;
      std::printf(
          "grid %d x %d (%zu cells), at most %d uses, repeat distance %d: wall %.0f ms, "
          "processor %.0f ms, %.2f us a cell (x%.2f the smallest grid's)\n",
          columns, rows, grid.size(), limits.max_uses, defaults.RepeatDistance, ms, CpuMs() - c0,
          per_cell, per_cell / first);
      std::fflush(stdout);
    }
    return 0;
  }

  std::vector<TileSignature> cells;
  std::vector<double> signature_ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    cells = CellSignatures(picture->View(), kColumns, kRows);
    signature_ms.push_back(Ms(t0, std::chrono::steady_clock::now()));
  }
  std::printf("cell signatures of the %dx%d picture: %.0f ms\n", picture->Width(),
              picture->Height(), Summarise(signature_ms).median);

  auto total_distance = [&](const std::vector<int>& placed) {
    double total = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      total += MatchDistance(cells[c], tiles[static_cast<std::size_t>(placed[c])]);
    }
    return total;
  };
  if (max_uses > 0) {
    const double unlimited = total_distance(PlaceBestMatches(cells, kColumns, kRows, tiles, 2));
    // The placement a single pass would make: cells in a shuffled order, each taking its nearest
    // tile with uses left (without the repeat rule, which only adds to it). Exhaustive, so only
    // for small libraries.
    if (tiles.size() <= 2000) {
      std::vector<std::size_t> order(cells.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::shuffle(order.begin(), order.end(), std::mt19937(3));
      // Raised, as the placement raises it, when the library is too small for the grid.
      const int limit =
          std::max(max_uses, static_cast<int>((cells.size() + tiles.size() - 1) / tiles.size()));
      std::vector<int> uses(tiles.size(), 0), greedy(cells.size(), 0);
      for (const std::size_t c : order) {
        float best = 0;
        int choice = -1;
        for (std::size_t t = 0; t < tiles.size(); ++t) {
          if (uses[t] >= limit) continue;
          const float d = MatchDistance(cells[c], tiles[t]);
          if (choice < 0 || d < best) {
            best = d;
            choice = static_cast<int>(t);
          }
        }
        greedy[c] = choice;
        ++uses[static_cast<std::size_t>(choice)];
      }
      std::printf(
          "single pass, at most %d uses, no repeat rule: total distance %.3f x the "
          "unlimited placement's\n",
          limit, total_distance(greedy) / unlimited);
    }
    for (const auto& [use_all, distance] : {std::pair{false, 0}, {false, 2}, {true, 2}}) {
      PlacementLimits limits;
      limits.max_uses = max_uses;
      limits.use_all = use_all;
      std::vector<double> ms;
      std::vector<int> placed;
      for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        placed = PlaceBestMatches(cells, kColumns, kRows, tiles, distance, limits);
        ms.push_back(Ms(t0, std::chrono::steady_clock::now()));
      }
      std::vector<int> uses(tiles.size(), 0);
      for (const int t : placed) ++uses[static_cast<std::size_t>(t)];
      const auto used = std::count_if(uses.begin(), uses.end(), [](int u) { return u > 0; });
      std::printf(
          "placement, at most %d uses%s, repeat distance %d: wall %.0f ms, %ld tiles used, the "
          "most %d times, total distance %.3f x the unlimited placement's\n",
          max_uses, use_all ? ", every tile used" : "", distance, Summarise(ms).median,
          static_cast<long>(used), *std::max_element(uses.begin(), uses.end()),
          total_distance(placed) / unlimited);
    }
  }

  std::vector<int> no_repeats_rule;
  for (const int distance : {2, 0, 20}) {
    std::vector<double> ms, cpu;
    std::vector<int> placed;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuMs();
      placed = PlaceBestMatches(cells, kColumns, kRows, tiles, distance);
      cpu.push_back(CpuMs() - c0);
      ms.push_back(Ms(t0, std::chrono::steady_clock::now()));
    }
    if (distance == 0) no_repeats_rule = placed;
    std::printf("placement, repeat distance %2d: wall %.0f ms, processor %.0f ms (/2 = %.0f)%s\n",
                distance, Summarise(ms).median, Summarise(cpu).median, Summarise(cpu).median / 2,
                distance == 2 ? "   target: under 2000 ms on two cores" : "");
  }

  // How good the index's answers are: against an exhaustive search on a sample of cells.
  int exact = 0, sampled = 0;
  double ratio_sum = 0;
  for (std::size_t c = 0; c < cells.size(); c += 97) {
    float best = 1e30f;
    for (const TileSignature& t : tiles) best = std::min(best, MatchDistance(cells[c], t));
    const float got = MatchDistance(cells[c], tiles[static_cast<std::size_t>(no_repeats_rule[c])]);
    exact += got <= best;
    ratio_sum += best > 0 ? std::sqrt(got / best) : 1.0;
    ++sampled;
  }
  std::printf(
      "index against exhaustive search (%d cells): true nearest %.1f %%, distance %.3f x "
      "the nearest's on average\n",
      sampled, 100.0 * exact / sampled, ratio_sum / sampled);
  return 0;
}
