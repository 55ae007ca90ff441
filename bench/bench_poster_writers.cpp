// Writing a poster as it is rendered: a 30000 x 22480 picture made band by band (a gradient with
// noise) written as a pyramidal JPEG TIFF by the program's writer, against libvips' tiffsave of
// the same pixels from a .v file; then the Deflate TIFF and the JPEG and PNG streams. Each run is
// a process of its own, so that its peak memory is its own; times are medians of RUNS.
//
//   bench_poster_writers [FOLDER] [RUNS] [WIDTH HEIGHT]
//
// FOLDER (default: the system's temporary folder) takes the pictures written, and the .v file
// (about 2 GB at the default size), made once with `vips copy` from a PPM of the same pixels and
// kept for later runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_stats.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/poster_reader.h"
#include "imaging/codecs/poster_stream.h"
#include "imaging/codecs/poster_tiff.h"
#include "imaging/image.h"
#include "imaging/parallel.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tesserine;

namespace {

// Rows [top, top + rows) of the picture: a gradient across both sides with noise of a few
// levels, so that JPEG and Deflate meet something like a photograph's detail.
void MakeBand(Image& band, int width, int top, int rows) {
  ParallelFor(rows, [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      const int y = top + r;
      std::uint8_t* p = band.Row(r);
      std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(y + 1);
      for (int x = 0; x < width; ++x, p += 3) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        const int noise = static_cast<int>(state & 15) - 8;
        p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(y % 4096 / 16 + noise, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp((x / 64 + y / 64) % 256 + noise, 0, 255));
      }
    }
  });
}

// Feeds the band source to `writer` and commits; the source alone when `writer` is null.
void Feed(PosterWriter* writer, int width, int height, int band_height) {
  Image band = Image::Band(width, band_height);
  for (int top = 0; top < height; top += band_height) {
    const int rows = std::min(band_height, height - top);
    MakeBand(band, width, top, rows);
    if (writer != nullptr) writer->WriteBand(band.View().Sub(0, 0, width, rows));
  }
  if (writer != nullptr) writer->Commit();
}

void WritePpm(const fs::path& path, int width, int height) {
  AtomicFile file(path);
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  file.Write({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  Image band = Image::Band(width, 256);
  for (int top = 0; top < height; top += 256) {
    const int rows = std::min(256, height - top);
    MakeBand(band, width, top, rows);
    file.Write({band.Data(), static_cast<std::size_t>(band.Stride()) * rows});
  }
  file.Commit();
}

// What a run in a process of its own does; its exit status says whether it succeeded.
int RunOne(const std::string& what, const fs::path& out, int width, int height) {
  try {
    PosterOptions options;
    options.quality = 80;
    std::unique_ptr<PosterWriter> writer;
    if (what == "source") {
      Feed(nullptr, width, height, kPosterTileSide);
      return 0;
    }
    if (what == "ppm") {
      WritePpm(out, width, height);
      return 0;
    }
    if (what == "read") {
      // What a view asks for: a screen's region of the full resolution at the top, the middle
      // and the bottom, and the whole of the first level small enough for a screen.
      const auto reader = OpenPosterReader(out);
      const int side = 1024;
      const int w = reader->LevelWidth(0), h = reader->LevelHeight(0);
      std::printf("  %-26s", out.filename().c_str());
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{(w - side) / 2, (h - side) / 2},
                                 std::pair{w - side, h - side}}) {
        const auto start = std::chrono::steady_clock::now();
        (void)reader->ReadRegion(0, x, y, side, side);
        std::printf(" %8.1f ms", std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
      }
      int level = 0;
      while (level + 1 < reader->Levels() &&
             std::max(reader->LevelWidth(level), reader->LevelHeight(level)) > 2048) {
        ++level;
      }
      if (std::max(reader->LevelWidth(level), reader->LevelHeight(level)) > 2048) {
        std::printf("    (no level of at most 2048 a side)\n");
        std::fflush(stdout);
        return 0;
      }
      const auto start = std::chrono::steady_clock::now();
      (void)reader->ReadRegion(level, 0, 0, reader->LevelWidth(level), reader->LevelHeight(level));
      std::printf(
          " %8.1f ms (level %d, %d x %d)\n",
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count(),
          level, reader->LevelWidth(level), reader->LevelHeight(level));
      std::fflush(stdout);
      return 0;
    }
    if (what == "tiff-jpeg") writer = OpenTiffPosterWriter(out, width, height, options);
    if (what == "tiff-deflate") {
      options.tiff_compression = TiffCompression::kDeflate;
      writer = OpenTiffPosterWriter(out, width, height, options);
    }
    if (what == "jpeg") writer = OpenJpegPosterWriter(out, width, height, options);
    if (what == "png") writer = OpenPngPosterWriter(out, width, height, options);
    if (!writer) return 2;
    Feed(writer.get(), width, height, writer->BandHeight());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), e.what());
    return 1;
  }
}

struct Measure {
  double wall_ms = 0;
  double user_ms = 0;
  double system_ms = 0;
  long peak_mib = 0;
};

// Runs the command as a child process and measures it.
Measure Spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  m.user_ms = static_cast<double>(usage.ru_utime.tv_sec) * 1e3 + usage.ru_utime.tv_usec / 1e3;
  m.system_ms = static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + usage.ru_stime.tv_usec / 1e3;
  m.peak_mib = usage.ru_maxrss / 1024;
  return m;
}

void Report(const char* name, const std::vector<Measure>& runs, const fs::path& out) {
  std::vector<double> wall;
  for (const Measure& m : runs) wall.push_back(m.wall_ms);
  const Stats stats = Summarise(wall);
  // The other figures of the median run.
  const Measure* median = &runs.front();
  for (const Measure& m : runs) {
    if (m.wall_ms == stats.median) median = &m;
  }
  long peak = 0;
  for (const Measure& m : runs) peak = std::max(peak, m.peak_mib);
  const double size = out.empty() || !fs::exists(out)
                          ? 0
                          : static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
  std::printf("%-28s %9.2f s %9.2f s %8.2f s %7.2f s %8ld MiB %9.1f MiB\n", name,
              stats.median / 1e3, stats.worst / 1e3, median->user_ms / 1e3, median->system_ms / 1e3,
              peak, size);
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that the children's lines come in their place.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::string(argv[1]) == "--run") {
    if (argc != 6) return 2;
    return RunOne(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  const fs::path folder = argc >= 2 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
  const int width = argc >= 5 ? std::atoi(argv[3]) : 30000;
  const int height = argc >= 5 ? std::atoi(argv[4]) : 22480;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const fs::path v_file = folder / ("bench-poster-" + size + ".v");
  std::printf("bench_poster_writers: %d x %d, %d runs, %d workers (nproc %ld)\n", width, height,
              runs, WorkerCount(), sysconf(_SC_NPROCESSORS_ONLN));
  if (!fs::exists(v_file)) {
    const fs::path ppm = folder / ("bench-poster-" + size + ".ppm");
    Spawn({self, "--run", "ppm", ppm.string(), std::to_string(width), std::to_string(height)});
    Spawn({"vips", "copy", ppm.string(), v_file.string()});
    fs::remove(ppm);
  }
  std::printf("%-28s %11s %11s %10s %9s %12s %13s\n", "", "median", "worst", "user", "system",
              "peak memory", "file");
  struct Ours {
    const char* name;
    const char* mode;
    const char* file;
  };
  const Ours ours[] = {
      {"band source alone", "source", ""},
      {"pyramidal TIFF, JPEG tiles", "tiff-jpeg", "poster-jpeg.tif"},
      {"pyramidal TIFF, Deflate", "tiff-deflate", "poster-deflate.tif"},
      {"JPEG stream", "jpeg", "poster.jpg"},
      {"PNG stream", "png", "poster.png"},
  };
  for (const Ours& o : ours) {
    const fs::path out = *o.file ? folder / o.file : fs::path();
    std::vector<Measure> measures;
    for (int i = 0; i < runs; ++i) {
      measures.push_back(Spawn(
          {self, "--run", o.mode, out.string(), std::to_string(width), std::to_string(height)}));
    }
    Report(o.name, measures, out);
  }
  std::printf("\nregions of %d x %d read back  %11s %11s %11s   %s\n", 1024, 1024, "top left",
              "middle", "bottom right", "a whole level of at most 2048 a side");
  for (const Ours& o : ours) {
    if (*o.file) {
      Spawn({self, "--run", "read", (folder / o.file).string(), std::to_string(width),
             std::to_string(height)});
    }
  }
  std::printf("\n");
  const fs::path vips_out = folder / "poster-vips.tif";
  std::vector<Measure> measures;
  for (int i = 0; i < runs; ++i) {
    measures.push_back(Spawn({"vips", "tiffsave", v_file.string(), vips_out.string(), "--tile",
                              "--pyramid", "--compression", "jpeg", "--Q", "80", "--bigtiff"}));
  }
  Report("vips tiffsave from .v", measures, vips_out);
  return 0;
}
