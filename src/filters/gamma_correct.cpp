/*
 * Computes the gamma curve once for the 256 byte values, then maps the picture through per-channel
 * tables in a single stage of row work.
 */
#include "filters/gamma_correct.h"

#include <cmath>

#include "filters/channel_tables.h"
#include "imaging/error.h"

namespace tesserine {

void GammaCorrect(Image& image, double gamma, unsigned channels, const FilterProgress& events) {
  if (!(gamma > 0) || !std::isfinite(gamma)) {
    throw Error("the gamma of a gamma correction must be a positive number");
  }
  std::array<std::uint8_t, 256> curve;
  for (int v = 0; v < 256; ++v) {
    // With gamma 1.5, v = 64 gives 255 x 0.251^(2/3) = 101.46, stored as 101.
    curve[static_cast<std::size_t>(v)] =
        static_cast<std::uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)));
  }
  ChannelTables tables = IdentityTables();
  for (std::size_t c = 0; c < 3; ++c) {
    // A channel whose bit is clear keeps its identity table.
    if (channels & (1u << c)) tables[c] = curve;
  }
  RowStages stages(events, image.Height());
  MapChannels(image, tables, stages);
  stages.Finish();
}

}  // namespace tesserine
