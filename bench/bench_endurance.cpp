// Endurance: many mosaics, then many pictures opened and saved, in one process, as a user who
// keeps the program open all day. Resident memory must level off: it is read after the 20th and
// after the last run of each phase, and the two may differ by less than 5 %.
//
//   bench_endurance [--picture FILE] [--tiles DIR] [--runs N]
//
// Mosaics alternate between the picture out of itself and the pictures of a folder, all with a
// random tilt, each loaded, built and saved as JPEG like the desktop program does. Then N
// pictures, the folder's in turn, are opened and saved in JPEG, PNG and TIFF by turns.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/document.h"
#include "imaging/error.h"
#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/tile_library.h"
#include "tiles/folder_listing.h"

namespace fs = std::filesystem;
using namespace tesserine;

namespace {

// Resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Phase {
  const char* name;
  long after_20 = 0;
  long after_last = 0;
  bool Level() const {
    return after_last < after_20 * 105 / 100 && after_last > after_20 * 95 / 100;
  }
  void Print(int runs) const {
    const double change = 100.0 * static_cast<double>(after_last - after_20) / after_20;
    std::printf("%-16s after run 20: %7.1f MiB  after run %d: %7.1f MiB  change %+5.1f %%  %s\n",
                name, after_20 / 1024.0, runs, after_last / 1024.0, change,
                Level() ? "level (< 5 %)" : "GROWING");
  }
};

void Record(Phase& phase, int run, int runs) {
  if (run == 20) phase.after_20 = ResidentKiB();
  if (run == runs) phase.after_last = ResidentKiB();
  if (run % 20 == 0) {
    std::fprintf(stderr, "  %s %d/%d: %.1f MiB\n", phase.name, run, runs, ResidentKiB() / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksWhenFreed();  // as both programs do
  fs::path picture = fs::path(TESSERINE_SOURCE_DIR) / "bench/corpus/in4000.jpg";
  fs::path tiles = fs::path(TESSERINE_SOURCE_DIR) / "bench/corpus/tiles";
  int runs = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--picture") picture = argv[i + 1];
    if (option == "--tiles") tiles = argv[i + 1];
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (runs < 20) {
    std::fprintf(stderr, "bench_endurance: --runs must be 20 or more\n");
    return 2;
  }
  const fs::path out = fs::temp_directory_path() / "tesserine-endurance";
  fs::create_directories(out);

  try {
    const std::vector<ListedFile> files = ListImageFiles(tiles.string());
    if (files.empty()) throw Error("no picture in " + tiles.string());
    std::printf("picture %s, %zu tile pictures in %s, %d runs a phase\n", picture.c_str(),
                files.size(), tiles.c_str(), runs);

    MosaicSettings settings;
    settings.TileCount = 60;
    settings.TileSize = 24;
    settings.Margin = 1;
    settings.RandomTilt = true;
    SilentHost host;
    // Held for the whole phase like the desktop program's, with its history: the library is
    // emptied and filled for each mosaic.
    Document document;
    TileLibrary& library = document.Library();
    Phase mosaics{"mosaics"};
    for (int run = 1; run <= runs; ++run) {
      document.Open(picture, host);
      if (run % 2 == 1) {
        settings.Kind = MosaicKind::kSameImage;
      } else {
        settings.Kind = MosaicKind::kDifferentImages;
        library.Clear();
        for (const ListedFile& file : files) library.AddFile(file.path, file.name);
      }
      document.MakeMosaic(settings, host);
      document.Save(out / "mosaic.jpg", host);
      Record(mosaics, run, runs);
    }

    Phase open_save{"open and save"};
    WorkingImage working;  // the pictures alone, without a document's history
    const char* formats[] = {"jpg", "png", "tif"};
    for (int run = 1; run <= runs; ++run) {
      working.Open(files[static_cast<std::size_t>(run) % files.size()].path);
      working.Save(out / (std::string("picture.") + formats[run % 3]));
      Record(open_save, run, runs);
    }

    mosaics.Print(runs);
    open_save.Print(runs);
    fs::remove_all(out);
    return mosaics.Level() && open_save.Level() ? 0 : 1;
  } catch (const Error& e) {
    std::fprintf(stderr, "bench_endurance: %s\n", e.what());
    return 1;
  }
}
