// A Deep Zoom export of a poster made band by band (a gradient with noise, never held whole),
// written by the program's writer, against libvips' `vips dzsave` on the same pixels, read from a
// .v file made once. Each run is a process of its own, the two taking turns; the table gives the
// median and worst wall-clock times, the median processor time (all threads, user and system:
// the steadier figure on a shared machine), the peak resident memory of each, and what they
// wrote. The
// time the band source alone takes is measured too: it is part of the program's figure.
//
//   bench_deep_zoom [--width 30000] [--height 22480] [--runs 3] [--quality 80]
//                   [--folder /tmp/tesserine-bench-deep-zoom]
#include <fcntl.h>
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
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"
#include "imaging/image.h"
#include "imaging/parallel.h"

namespace fs = std::filesystem;
using namespace tesserine;

namespace {

// Rows [top, top + band.Height()) of the poster: red across, green down, blue their mix, and
// noise of +-12 that JPEG cannot smooth away, as the details of a mosaic's tiles would not be.
void MakeBand(Image& band, int width, int height, int top, int rows) {
  ParallelFor(rows, [&](int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
      const int y = top + r;
      std::uint8_t* p = band.Row(r);
      const int green = static_cast<int>(std::int64_t{255} * y / std::max(1, height - 1));
      for (int x = 0; x < width; ++x, p += 3) {
        const int red = static_cast<int>(std::int64_t{255} * x / std::max(1, width - 1));
        std::uint32_t h =
            static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        h *= 0x9E3779B1u;
        const int base[3] = {red, green, (red + 2 * green) / 3};
        for (int c = 0; c < 3; ++c) {
          const int noise = static_cast<int>((h >> (8 * c + 3)) % 25) - 12;
          p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise, 0, 255));
        }
      }
    }
  });
}

constexpr int kSourceBand = 256;

// The band source alone; with `raw`, its bytes written there for vips.
int GenerateBands(int width, int height, const char* raw) {
  Image band = Image::Band(width, kSourceBand);
  const int fd = raw ? ::open(raw, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (raw && fd < 0) {
    std::perror(raw);
    return 1;
  }
  for (int top = 0; top < height; top += kSourceBand) {
    const int rows = std::min(kSourceBand, height - top);
    MakeBand(band, width, height, top, rows);
    if (fd >= 0) WriteAll(fd, {band.Data(), static_cast<std::size_t>(band.Stride()) * rows}, raw);
  }
  if (fd >= 0) ::close(fd);
  return 0;
}

int WriteExport(const char* dzi, int width, int height, int quality) {
  PosterOptions options;
  options.quality = quality;
  options.viewer_folder = DeepZoomViewerFolder();
  const auto writer = OpenDeepZoomWriter(dzi, width, height, options);
  Image band = Image::Band(width, writer->BandHeight());
  for (int top = 0; top < height; top += writer->BandHeight()) {
    const int rows = std::min(writer->BandHeight(), height - top);
    MakeBand(band, width, height, top, rows);
    writer->WriteBand(band.View().Sub(0, 0, width, rows));
  }
  writer->Commit();
  return 0;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, every thread
  long peak_mib = 0;
  int status = 0;
};

Run RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Run run;
  rusage usage{};
  ::wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_mib = usage.ru_maxrss / 1024;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::fprintf(stderr, "bench_deep_zoom: %s failed\n", args[0].c_str());
    std::exit(1);
  }
  return run;
}

struct Output {
  long long tiles = 0;
  long long bytes = 0;
};

Output Measure(const fs::path& files) {
  Output out;
  for (const auto& entry : fs::recursive_directory_iterator(files)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".jpeg" || ext == ".jpg")) {
      ++out.tiles;
      out.bytes += static_cast<long long>(entry.file_size());
    }
  }
  return out;
}

void Report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> seconds, cpu;
  long peak = 0;
  for (const Run& run : runs) {
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpu_seconds);
    peak = std::max(peak, run.peak_mib);
  }
  const Stats stats = Summarise(seconds);
  std::printf("%-34s %9.2f s %9.2f s %9.2f s %9ld MiB\n", name, stats.median, stats.worst,
              Summarise(cpu).median, peak);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child-write") == 0) {
    return WriteExport(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 4 && std::strcmp(argv[1], "--child-generate") == 0) {
    return GenerateBands(std::atoi(argv[2]), std::atoi(argv[3]), nullptr);
  }
  if (argc == 5 && std::strcmp(argv[1], "--child-raw") == 0) {
    return GenerateBands(std::atoi(argv[3]), std::atoi(argv[4]), argv[2]);
  }
  int width = 30000, height = 22480, runs = 3, quality = 80;
  fs::path folder = "/tmp/tesserine-bench-deep-zoom";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--width")
      width = std::atoi(argv[i + 1]);
    else if (option == "--height")
      height = std::atoi(argv[i + 1]);
    else if (option == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (option == "--quality")
      quality = std::atoi(argv[i + 1]);
    else if (option == "--folder")
      folder = argv[i + 1];
    else {
      std::fprintf(stderr, "bench_deep_zoom: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string w = std::to_string(width), h = std::to_string(height);
  fs::create_directories(folder);
  const fs::path source = folder / ("in-" + w + "x" + h + ".v");
  if (!fs::exists(source)) {
    std::printf("making %s once\n", source.c_str());
    const fs::path raw = folder / "in.raw";
    RunProgram({self, "--child-raw", raw.string(), w, h});
    RunProgram({"vips", "rawload", raw.string(), source.string(), w, h, "3"});
    fs::remove(raw);
  }

  const fs::path ours = folder / "ours";
  const fs::path theirs = folder / "vips";
  std::vector<Run> ours_runs, vips_runs, source_runs;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(ours);
    fs::create_directories(ours);
    ours_runs.push_back(RunProgram(
        {self, "--child-write", (ours / "out.dzi").string(), w, h, std::to_string(quality)}));
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    vips_runs.push_back(RunProgram({"vips", "dzsave", source.string(), (theirs / "out").string(),
                                    "--suffix", ".jpg[Q=" + std::to_string(quality) + "]",
                                    "--tile-size", "256", "--overlap", "0"}));
    source_runs.push_back(RunProgram({self, "--child-generate", w, h}));
  }

  std::printf("\nDeep Zoom export of %d x %d pixels, quality %d, %d runs each, %u cores\n", width,
              height, quality, runs, std::thread::hardware_concurrency());
  std::printf("%-34s %11s %11s %11s %13s\n", "", "median", "worst", "processor", "peak memory");
  Report("tesserine (band source included)", ours_runs);
  Report("vips dzsave (from the .v file)", vips_runs);
  Report("the band source alone", source_runs);
  const Output ours_out = Measure(ours / "out_files");
  const Output vips_out = Measure(theirs / "out_files");
  std::printf("tiles written: tesserine %lld (%.1f MiB), vips %lld (%.1f MiB)\n", ours_out.tiles,
              static_cast<double>(ours_out.bytes) / (1 << 20), vips_out.tiles,
              static_cast<double>(vips_out.bytes) / (1 << 20));
  return 0;
}
