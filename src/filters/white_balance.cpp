#include "filters/white_balance.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "filters/channel_tables.h"

namespace tesserine {
namespace {

// The hue bands left out, in hundredths, both ends included.
constexpr int kHueBands[][2] = {{1, 4}, {35, 50}, {57, 59}};

}  // namespace

bool IsWhitePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // All in integers, so that a pixel on a limit is judged the same on every machine: lightness
  // is (max + min) / 510, and above 0.5 saturation is (max - min) / (510 - max - min).
  const int r = red, g = green, b = blue;
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  if (10 * (mx + mn) <= 7 * 510) return false;
  const int d = mx - mn;
  if (d == 0) return true;  // a grey: saturation 0 and hue 0
  if (10 * d >= 3 * (510 - mx - mn)) return false;
  // Hue x 6d: the sector's start plus the offset within it.
  int hue6d = 0;
  if (mx == r) {
    hue6d = g - b;
    if (hue6d < 0) hue6d += 6 * d;
  } else if (mx == g) {
    hue6d = b - r + 2 * d;
  } else {
    hue6d = r - g + 4 * d;
  }
  for (const auto& band : kHueBands) {
    if (100 * hue6d >= 6 * d * band[0] && 100 * hue6d <= 6 * d * band[1]) return false;
  }
  return true;
}

void WhiteBalance_AutoWhite(Image& image, const FilterProgress& events) {
  RowStages stages(events, 2LL * image.Height());
  std::array<long long, 3> sum{0, 0, 0};
  long long count = 0;
  std::mutex merge;
  stages.Run(image.Height(), [&](int y0, int y1) {
    std::array<long long, 3> part{0, 0, 0};
    long long n = 0;
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* p = image.Row(y);
      for (int x = 0; x < image.Width(); ++x, p += 3) {
        if (!IsWhitePixel(p[0], p[1], p[2])) continue;
        part[0] += p[0];
        part[1] += p[1];
        part[2] += p[2];
        ++n;
      }
    }
    const std::lock_guard lock(merge);
    for (std::size_t c = 0; c < 3; ++c) sum[c] += part[c];
    count += n;
  });

  // v x 255 / (sum / count) in integers; a white pixel's channels are all above 150, so a mean
  // is never 0. No white pixel: the mean is 255 and the table maps every value to itself.
  ChannelTables tables = IdentityTables();
  if (count > 0) {
    for (std::size_t c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) {
        tables[c][static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(std::min<long long>(255, v * 255LL * count / sum[c]));
      }
    }
  }
  MapChannels(image, tables, stages);
  stages.Finish();
}

}  // namespace tesserine
