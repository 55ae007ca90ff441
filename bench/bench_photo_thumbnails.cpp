// Times the folder window's thumbnail of a 6000 x 8000 phone photo with and without the camera's
// embedded preview, side by side in one run, and prints the medians.
//
//   bench_photo_thumbnails [--runs N] [--side PX]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "imaging/codecs/image_file.h"
#include "tiles/thumbnail.h"

namespace fs = std::filesystem;
using tesserine::Image;

namespace {

Image Photo(int width, int height) {
  Image image(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>((x / 3 * 255 / width + y * 255 / height) / 2 +
                                         static_cast<int>(seed >> 28));
    }
  }
  return image;
}

double MedianMs(const fs::path& path, int side, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const Image thumbnail = tesserine::MakeThumbnail(path, side);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (thumbnail.Empty()) std::abort();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15, side = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--side") == 0) side = std::atoi(argv[i + 1]);
  }
  const fs::path dir = fs::temp_directory_path() / "tesserine-bench-photo-thumbnails";
  fs::create_directories(dir);
  const fs::path plain = dir / "plain.jpg", with_preview = dir / "with_preview.jpg";
  const fs::path preview = dir / "preview.jpg";
  tesserine::WriteImageFile(Photo(6000, 8000).View(), plain, {.jpeg_quality = 92});
  tesserine::WriteImageFile(Photo(120, 160).View(), preview, {.jpeg_quality = 80});
  fs::copy_file(plain, with_preview, fs::copy_options::overwrite_existing);
  auto image = Exiv2::ImageFactory::open(with_preview.string());
  image->readMetadata();
  Exiv2::ExifThumb(image->exifData()).setJpegThumbnail(preview.string());
  image->writeMetadata();

  std::printf("thumbnail of %d px of a 6000 x 8000 JPEG, median of %d runs:\n", side, runs);
  for (int round = 0; round < 2; ++round) {  // interleaved, so both see the same load
    const double a = MedianMs(plain, side, runs), b = MedianMs(with_preview, side, runs);
    std::printf("  round %d: DCT-scaled decode %.1f ms, embedded 120 x 160 preview %.1f ms\n",
                round + 1, a, b);
  }
  fs::remove_all(dir);
  return 0;
}
