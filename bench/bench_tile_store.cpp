// The memory a large tile library holds: the analysis of a folder's pictures without a cache,
// then reading every tile several times over, band after band, as a poster's renderer does.
//
// Usage: bench_tile_store FOLDER [--size N] [--passes N] [--band N] [--in-memory]
// Prints the time of the analysis and the process's peak resident memory (ru_maxrss, which
// counts the resident pages of the tile file's mapping) and its current one after each phase:
// the analysis; `passes` reads of every tile (on the pool, `band` tiles at a time) with
// ReleaseTilePages between bands; the same reads without it. --in-memory analyses with no
// memory budget, the tiles in memory as a small library keeps them.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "imaging/parallel.h"
#include "mosaic/tile_library.h"
#include "tiles/folder_listing.h"

using namespace tesserine;

namespace {

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CurrentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void Report(const char* phase) {
  std::printf("%-34s peak %7.0f MiB  now %7.0f MiB\n", phase, PeakMiB(), CurrentMiB());
}

// Reads every byte of every tile `passes` times; returns their sum so that nothing is skipped.
std::uint64_t ReadEveryTile(const TileLibrary& library, int passes, int band, bool release) {
  std::atomic<std::uint64_t> total{0};
  for (int pass = 0; pass < passes; ++pass) {
    for (int first = 0; first < library.Count(); first += band) {
      const int count = std::min(band, library.Count() - first);
      ParallelFor(count, [&](int begin, int end) {
        std::uint64_t sum = 0;
        for (int i = first + begin; i < first + end; ++i) {
          const ImageView view = library.TileView(i);
          for (int y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.Row(y);
            for (int k = 0; k < 3 * view.width; k += 64) sum += row[k];
          }
        }
        total += sum;
      });
      if (release) library.ReleaseTilePages();
    }
  }
  return total.load();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_tile_store FOLDER [--size N] [--passes N] [--band N] "
                 "[--in-memory]\n");
    return 2;
  }
  int size = 150, passes = 5, band = 2000;
  bool in_memory = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in-memory") {
      in_memory = true;
    } else if (i + 1 < argc && (arg == "--size" || arg == "--passes" || arg == "--band")) {
      const int value = std::atoi(argv[++i]);
      (arg == "--size" ? size : arg == "--passes" ? passes : band) = value;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  TileLibrary library;
  for (ListedFile& file : ListImageFiles(argv[1])) library.AddFile(file.path, file.name);
  Report("listed");
  AnalysisOptions options;
  if (in_memory) options.tile_memory_budget = std::numeric_limits<std::int64_t>::max();
  const auto start = std::chrono::steady_clock::now();
  library.Analyse(size, false, {}, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d pictures at tile size %d, %d workers, tiles %s: analysed in %.2f s\n",
              library.Count(), size, WorkerCount(),
              library.TilesInFile() ? "in a file" : "in memory", seconds);
  Report("analysed");
  std::uint64_t sum = ReadEveryTile(library, passes, band, true);
  Report("read, released between bands");
  sum += ReadEveryTile(library, passes, band, false);
  Report("read, never released");
  std::printf("(%d passes of %d-tile bands; checksum %llu)\n", passes, band,
              static_cast<unsigned long long>(sum));
  return 0;
}
