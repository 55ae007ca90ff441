// The memory a large tile library holds: the analysis of a folder's pictures without a cache,
// then reading every tile several times over, band after band, as a poster's renderer does.
//
// Usage: bench_tile_store FOLDER [--size N] [--passes N] [--band N] [--in-memory]
//                         [--poster COUNT --picture PATH]
// Prints the time of the analysis and the process's peak resident memory (ru_maxrss, which
// counts the resident pages of the tile file's mapping) and its current one after each phase:
// the analysis; with --poster, a best-match poster of PATH at COUNT tiles along its longer side
// rendered band by band (256 rows a band) into a writer that drops each band; `passes` reads of
// every tile (on the pool, `band` tiles at a time) with ReleaseTilePages between bands; the same
// reads without it. --in-memory analyses with no memory budget, the tiles in memory as a small
// library keeps them.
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

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_writer.h"
#include "imaging/parallel.h"
#include "imaging/progress_host.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/poster.h"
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

// A poster's file that keeps nothing: the memory is the renderer's and the tiles'.
class DroppedBands : public PosterWriter {
 public:
  int BandHeight() const override { return 256; }
  void WriteBand(const ImageView& rows) override { rows_ += rows.height; }
  void Commit() override {}
  std::int64_t Rows() const { return rows_; }

 private:
  std::int64_t rows_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_tile_store FOLDER [--size N] [--passes N] [--band N] "
                 "[--in-memory] [--poster COUNT --picture PATH]\n");
    return 2;
  }
  int size = 150, passes = 5, band = 2000, poster = 0;
  std::string picture_path;
  bool in_memory = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in-memory") {
      in_memory = true;
    } else if (i + 1 < argc && arg == "--picture") {
      picture_path = argv[++i];
    } else if (i + 1 < argc &&
               (arg == "--size" || arg == "--passes" || arg == "--band" || arg == "--poster")) {
      const int value = std::atoi(argv[++i]);
      (arg == "--size"     ? size
       : arg == "--passes" ? passes
       : arg == "--band"   ? band
                           : poster) = value;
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
  if (poster > 0) {
    const std::optional<Image> picture = ReadImageFile(picture_path);
    if (!picture) {
      std::fprintf(stderr, "cannot read %s\n", picture_path.c_str());
      return 1;
    }
    MosaicSettings s;
    s.Kind = MosaicKind::kDifferentImages;
    s.TileCount = poster;
    s.TileSize = size;
    s.Placement = TilePlacement::kBestMatch;
    CheckPosterSettings(s);
    MosaicMaking making;
    making.copies = MosaicCopies::kNone;
    SilentHost host;
    const auto poster_start = std::chrono::steady_clock::now();
    const auto mosaic = PrepareDifferentImagesMosaic(*picture, s, library, making, host);
    DroppedBands file;
    RenderPoster(mosaic->Renderer(), file, host);
    std::printf(
        "poster %d x %d rendered in %.1f s\n", mosaic->Renderer().Width(),
        static_cast<int>(file.Rows()),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - poster_start).count());
    Report("poster");
  }
  std::uint64_t sum = ReadEveryTile(library, passes, band, true);
  Report("read, released between bands");
  sum += ReadEveryTile(library, passes, band, false);
  Report("read, never released");
  std::printf("(%d passes of %d-tile bands; checksum %llu)\n", passes, band,
              static_cast<unsigned long long>(sum));
  return 0;
}
