// Saving a large picture as PNG: the program's writer (rows filtered and deflated in pieces on
// every worker) against libpng's own writer at zlib's default level, in-process, and against
// ImageMagick's `convert` writing the same picture from a PPM file; then the TIFF writer against
// convert's LZW TIFF. Times are medians.
//
//   bench_png_save PICTURE [RUNS]     (PICTURE in any format the program reads; default 3 runs)
#include <sys/stat.h>

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "imaging/codecs/image_file.h"
#include "imaging/image.h"
#include "imaging/parallel.h"

namespace fs = std::filesystem;
using tesserine::Image;

namespace {

double Milliseconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

long long FileSize(const fs::path& path) {
  return static_cast<long long>(fs::file_size(path));
}

double ProcessCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall-clock medians, and the processor time of the median run's share (this process only, so
// zero for a child program): on a shared machine the processor time says what the work costs.
struct Timing {
  Stats wall;
  double cpu_ms = 0;
};

template <typename Body>
Timing Time(int runs, Body body) {
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = ProcessCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    body();
    ms.push_back(Milliseconds(start));
    cpu.push_back(ProcessCpuMilliseconds() - cpu_start);
  }
  return {Summarise(ms), Summarise(cpu).median};
}

void WriteWithLibpng(const Image& image, const fs::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.Data(),
                               static_cast<png_int_32>(image.Stride()), nullptr)) {
    std::fprintf(stderr, "libpng: %s\n", png.message);
    std::exit(1);
  }
  png_image_free(&png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_png_save PICTURE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::optional<Image> picture = tesserine::ReadImageFile(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "no reader for %s\n", argv[1]);
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / "tesserine-bench-png";
  fs::create_directories(dir);
  std::printf("picture: %d x %d (%.1f megapixels), %d workers, median of %d runs\n",
              picture->Width(), picture->Height(),
              picture->Width() * static_cast<double>(picture->Height()) / 1e6,
              tesserine::WorkerCount(), runs);

  const fs::path ours = dir / "ours.png";
  const Timing ours_time = Time(runs, [&] { tesserine::WriteImageFile(picture->View(), ours); });
  const fs::path libpng = dir / "libpng.png";
  const Timing libpng_time = Time(runs, [&] { WriteWithLibpng(*picture, libpng); });
  // The check that the file reads back whole.
  const std::optional<Image> back = tesserine::ReadImageFile(ours);
  const bool same = back && *back == *picture;

  const fs::path ppm = dir / "in.ppm";
  tesserine::WriteImageFile(picture->View(), ppm);
  const fs::path theirs = dir / "convert.png";
  const std::string command = "convert '" + ppm.string() + "' '" + theirs.string() + "'";
  const Timing convert_time = Time(runs, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "convert failed\n");
  });

  std::printf("%-38s %9s %9s %9s %12s %8s\n", "writer", "median ms", "worst ms", "cpu ms", "bytes",
              "size");
  const auto row = [&](const char* name, const Timing& t, const fs::path& file) {
    const long long bytes = fs::exists(file) ? FileSize(file) : 0;
    std::printf("%-38s %9.0f %9.0f %9.0f %12lld %7.1f%%\n", name, t.wall.median, t.wall.worst,
                t.cpu_ms, bytes,
                100.0 * static_cast<double>(bytes) / static_cast<double>(FileSize(libpng)));
  };
  row("tesserine (pieces on all workers)", ours_time, ours);
  row("libpng, zlib default level", libpng_time, libpng);
  row("ImageMagick convert (from PPM)", convert_time, theirs);

  // The TIFF writer the same way, against convert writing LZW (sizes still relative to libpng's
  // PNG).
  const fs::path our_tiff = dir / "ours.tif";
  const Timing our_tiff_time =
      Time(runs, [&] { tesserine::WriteImageFile(picture->View(), our_tiff); });
  const fs::path their_tiff = dir / "convert.tif";
  const std::string tiff_command =
      "convert '" + ppm.string() + "' -compress LZW '" + their_tiff.string() + "'";
  const Timing their_tiff_time = Time(runs, [&] {
    if (std::system(tiff_command.c_str()) != 0) std::fprintf(stderr, "convert failed\n");
  });
  row("tesserine TIFF (strips on all workers)", our_tiff_time, our_tiff);
  row("ImageMagick convert TIFF, LZW", their_tiff_time, their_tiff);
  std::printf("read back identical: %s\n", same ? "yes" : "NO");
  fs::remove_all(dir);
  return same ? 0 : 1;
}
