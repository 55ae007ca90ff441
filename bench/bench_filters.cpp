// Times the six enhancement filters on a 24-megapixel photo in-process (no decoding or encoding),
// against ImageMagick's closest operations on the same pixels in the same run, and against a
// plain copy of the picture.
//
//   bench_filters PHOTO [--runs N] [--size WxH] [--only NAME,NAME...] [--no-peer]
//
// Every filter must stay within 8 x the time of the copy (the point filters within 2 x), and
// beat ImageMagick by its target where it has a counterpart. Each filter's result is printed as
// a checksum, so that a faster version of a filter can be checked for the same bytes on a photo.
//
// The photo is cropped to 3:2 and scaled to 6000 x 4000 (or the size given). Every timing starts
// from a fresh copy of that picture, made outside the timing; the cases take turns run by run,
// so that noise on a shared machine hits them alike. ImageMagick runs with its own threads
// (OpenMP, as many as cores) and its pixel cache in memory; ours with the program's workers.
#include <Magick++.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filters/auto_sharp.h"
#include "filters/deinterlace.h"
#include "filters/gain_offset.h"
#include "filters/gamma_correct.h"
#include "filters/image_enhance.h"
#include "filters/white_balance.h"
#include "imaging/codecs/image_file.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/resample.h"

#include "bench_stats.h"

namespace {

using namespace tesserine;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The processor time of the whole process (every thread), in milliseconds: on a machine shared
// with other work the wall time of a parallel filter depends on how many cores it gets, this
// does not.
double ProcessorMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Case {
  const char* name;
  bool squeezed;  // runs on the picture with its levels squeezed
  std::function<void(Image&)> ours;
  // ImageMagick's counterpart, if any, and its command-line spelling.
  std::function<void(Magick::Image&)> peer;
  const char* peer_option;
  double speed_target;  // peer time / ours at least this
  bool against_copy;    // ours within 2 x of a plain copy (else within kCopyTimes)
};

// Every filter's time at most this many times the plain copy's.
constexpr double kCopyTimes = 8.0;

// FNV-1a of the picture's bytes.
std::uint64_t Checksum(const Image& image) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t k = 0; k < image.ByteSize(); ++k) {
    h = (h ^ image.Data()[k]) * 1099511628211ULL;
  }
  return h;
}

// The picture's own copy for ImageMagick, with a pixel cache of its own: without it the first
// write would copy the shared cache inside the timing.
Magick::Image PrivateCopy(const Magick::Image& base) {
  Magick::Image copy(base);
  copy.modifyImage();
  copy.getPixels(0, 0, 1, 1);
  copy.syncPixels();
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  int runs = 5;
  int width = 6000;
  int height = 4000;
  std::string only;
  bool peers = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return 2;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = "," + std::string(argv[++i]) + ",";
    } else if (std::strcmp(argv[i], "--no-peer") == 0) {
      peers = false;
    } else {
      photo = argv[i];
    }
  }
  if (photo.empty()) {
    std::fprintf(stderr,
                 "usage: bench_filters PHOTO [--runs N] [--size WxH] [--only NAME,NAME...] "
                 "[--no-peer]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::optional<Image> read = ReadImageFile(photo);
  if (!read) return 1;
  Image source = std::move(*read);
  // Crop to the aspect of the target size, centred, then scale.
  const double aspect = static_cast<double>(width) / height;
  int crop_w = source.Width();
  int crop_h = static_cast<int>(crop_w / aspect);
  if (crop_h > source.Height()) {
    crop_h = source.Height();
    crop_w = static_cast<int>(crop_h * aspect);
  }
  const int left = (source.Width() - crop_w) / 2;
  const int top = (source.Height() - crop_h) / 2;
  Crop(source, left, top, left + crop_w - 1, top + crop_h - 1);
  Resample(source, width, height, ResampleFilter::kBicubic);

  // The system's policy caps ImageMagick's pixel caches at 256 MiB of memory, which sends a
  // 24-megapixel picture (192 MB at 16 bits a channel) and its copies to disk. A policy of the
  // benchmark's own lets them stay in memory, as ours do.
  const std::filesystem::path policy_dir =
      std::filesystem::temp_directory_path() / ("bench_filters_policy_" + std::to_string(getpid()));
  if (!std::getenv("MAGICK_CONFIGURE_PATH")) {
    std::filesystem::create_directories(policy_dir);
    std::ofstream(policy_dir / "policy.xml")
        << "<policymap>\n"
           "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
           "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
           "</policymap>\n";
    setenv("MAGICK_CONFIGURE_PATH", policy_dir.c_str(), 1);
  }
  Magick::InitializeMagick(argv[0]);
  const Magick::Image base(static_cast<std::size_t>(width), static_cast<std::size_t>(height), "RGB",
                           Magick::CharPixel, source.Data());
  // A photo usually holds 0 and 255 in every channel, and the gain then finds nothing to stretch;
  // the same photo with its levels squeezed into 16..240 times the stretch itself.
  Image squeezed = source;
  for (std::size_t k = 0; k < squeezed.ByteSize(); ++k) {
    squeezed.Data()[k] = static_cast<std::uint8_t>(16 + squeezed.Data()[k] * 224 / 255);
  }
  const Magick::Image squeezed_base(static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(height), "RGB", Magick::CharPixel,
                                    squeezed.Data());
  std::printf(
      "picture %d x %d (%.1f MB), %d worker threads; ImageMagick %s, %llu threads, "
      "memory limit %llu MiB\n",
      width, height, static_cast<double>(source.ByteSize()) / 1e6, WorkerCount(),
      MagickCore::GetMagickVersion(nullptr),
      static_cast<unsigned long long>(
          MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource)),
      static_cast<unsigned long long>(Magick::ResourceLimits::memory() >> 20));

  // A host that shows nothing, as the command line without a terminal; the bands of rows and
  // the calls are still made.
  const FilterProgress events{[](int) {}, [] {}};
  std::vector<std::uint8_t> copy_target(source.ByteSize());
  const auto none = std::function<void(Magick::Image&)>();
  std::vector<Case> cases = {
      {"copy", false, [&](Image& i) { std::memcpy(copy_target.data(), i.Data(), i.ByteSize()); },
       none, nullptr, 0, false},
      {"gain", false, [&](Image& i) { AdjustGainOffset(i, events); },
       [](Magick::Image& m) { m.autoLevel(); }, "-auto-level", 3, true},
      {"gain 16..240", true, [&](Image& i) { AdjustGainOffset(i, events); },
       [](Magick::Image& m) { m.autoLevel(); }, "-auto-level", 3, true},
      {"gamma", false, [&](Image& i) { GammaCorrect(i, 1.5, kAllChannels, events); },
       [](Magick::Image& m) { m.gamma(1.5); }, "-gamma 1.5", 3, true},
      {"sharpen", false, [&](Image& i) { AutoSharp(i, 68, 0.035, events); },
       [](Magick::Image& m) { m.unsharpmask(0, 1, 0.68, 0.035); }, "-unsharp 0x1+0.68+0.035", 3,
       false},
      {"saturation", false, [&](Image& i) { ScaleSaturation(i, 80, events); },
       [](Magick::Image& m) { m.modulate(100, 80, 100); }, "-modulate 100,80", 3, false},
      {"enhance", false, [&](Image& i) { AutoImageEnhance3(i, 80, 0.35, events); }, none, nullptr,
       0, false},
      {"deinterlace", false, [](Image& i) { Deinterlace(i, true); }, none, nullptr, 0, false},
      {"white-balance", false, [&](Image& i) { WhiteBalance_AutoWhite(i, events); }, none, nullptr,
       0, false},
  };

  // The copy always runs: it is every filter's yardstick.
  if (!only.empty()) {
    std::erase_if(cases, [&](const Case& c) {
      return std::strcmp(c.name, "copy") != 0 &&
             only.find("," + std::string(c.name) + ",") == std::string::npos;
    });
  }
  if (!peers) {
    for (Case& c : cases) c.peer = none;
  }

  std::vector<std::vector<double>> ours_ms(cases.size());
  std::vector<std::vector<double>> ours_cpu_ms(cases.size());
  std::vector<std::uint64_t> checksums(cases.size());
  std::vector<std::vector<double>> peer_ms(cases.size());
  Image work = source;
  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Image& input = cases[k].squeezed ? squeezed : source;
      std::memcpy(work.Data(), input.Data(), input.ByteSize());
      auto start = Clock::now();
      const double cpu_start = ProcessorMilliseconds();
      cases[k].ours(work);
      ours_ms[k].push_back(Milliseconds(start));
      ours_cpu_ms[k].push_back(ProcessorMilliseconds() - cpu_start);
      if (run == 0) checksums[k] = Checksum(work);
      if (cases[k].peer) {
        Magick::Image m = PrivateCopy(cases[k].squeezed ? squeezed_base : base);
        start = Clock::now();
        cases[k].peer(m);
        peer_ms[k].push_back(Milliseconds(start));
      }
    }
  }

  const double copy_ms = Summarise(ours_ms[0]).median;
  const double copy_cpu_ms = Summarise(ours_cpu_ms[0]).median;
  std::printf("\n%-14s %9s %9s %-26s %9s %7s %7s %8s %7s %8s %8s  %-16s\n", "filter", "ours ms",
              "worst", "peer", "peer ms", "ratio", "target", "x copy", "target", "cpu ms", "x copy",
              "result");
  bool ok = true;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const Stats ours = Summarise(ours_ms[k]);
    std::printf("%-14s %9.1f %9.1f", c.name, ours.median, ours.worst);
    if (c.peer) {
      const double peer = Summarise(peer_ms[k]).median;
      const double ratio = peer / ours.median;
      std::printf(" %-26s %9.1f %7.1f %6.0fx", c.peer_option, peer, ratio, c.speed_target);
      ok = ok && ratio >= c.speed_target;
    } else {
      std::printf(" %-26s %9s %7s %7s", "", "", "", "");
    }
    if (k > 0) {
      const double times = ours.median / copy_ms;
      const double most = c.against_copy ? 2.0 : kCopyTimes;
      std::printf(" %7.2fx %6.0fx", times, most);
      ok = ok && times <= most;
    } else {
      std::printf(" %8s %7s", "", "");
    }
    const double cpu = Summarise(ours_cpu_ms[k]).median;
    std::printf(" %8.1f %7.2fx", cpu, cpu / copy_cpu_ms);
    std::printf("  %016llx\n", static_cast<unsigned long long>(checksums[k]));
  }
  std::printf(
      "\nmedians of %d runs, the cases taken in turn; cpu ms: the processor time of all threads\n"
      "%s\n",
      runs, ok ? "all targets met" : "some targets missed");
  std::filesystem::remove_all(policy_dir);
  return 0;
}
