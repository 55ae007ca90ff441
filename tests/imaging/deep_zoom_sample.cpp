// Writes a Deep Zoom export of a picture made band by band, for the tests that need a real
// process: the page opened in a browser, and a signal that ends the program part way.
//
//   deep_zoom_sample OUT.dzi WIDTH HEIGHT [--pause-after BANDS]
//
// The picture is red on its left half and blue on its right, crossed every 64 pixels by white
// lines. With --pause-after, the program writes that many bands, prints "paused" and waits for a
// signal without committing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"
#include "imaging/image.h"

int main(int argc, char** argv) {
  using namespace tesserine;
  if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--pause-after") == 0)) {
    std::fprintf(stderr, "usage: %s OUT.dzi WIDTH HEIGHT [--pause-after BANDS]\n", argv[0]);
    return 2;
  }
  InstallSignalCleanup();
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int pause_after = argc == 6 ? std::atoi(argv[5]) : -1;
  try {
    PosterOptions options;
    options.viewer_folder = DeepZoomViewerFolder();
    const auto writer = OpenDeepZoomWriter(argv[1], width, height, options);
    Image band = Image::Band(width, writer->BandHeight());
    int bands = 0;
    for (int top = 0; top < height; top += writer->BandHeight(), ++bands) {
      if (bands == pause_after) {
        std::printf("paused\n");
        std::fflush(stdout);
        for (;;) ::pause();
      }
      const int rows = std::min(writer->BandHeight(), height - top);
      for (int r = 0; r < rows; ++r) {
        std::uint8_t* p = band.Row(r);
        for (int x = 0; x < width; ++x, p += 3) {
          const bool line = x % 64 == 0 || (top + r) % 64 == 0;
          const bool left = x < width / 2;
          p[0] = line ? 255 : left ? 220 : 40;
          p[1] = line ? 255 : left ? 40 : 60;
          p[2] = line ? 255 : left ? 40 : 220;
        }
      }
      writer->WriteBand(band.View().Sub(0, 0, width, rows));
    }
    writer->Commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deep_zoom_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
