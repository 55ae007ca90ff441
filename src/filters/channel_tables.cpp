#include "filters/channel_tables.h"

#include "imaging/simd.h"

namespace tesserine {
namespace {

TESSERINE_VECTOR_CLONES void MapRow(std::uint8_t* p, int width, const ChannelTables& t) {
  const std::uint8_t* red = t[0].data();
  const std::uint8_t* green = t[1].data();
  const std::uint8_t* blue = t[2].data();
  for (int x = 0; x < width; ++x, p += 3) {
    p[0] = red[p[0]];
    p[1] = green[p[1]];
    p[2] = blue[p[2]];
  }
}

// With one table for all channels the row is one run of bytes, which the compiler unrolls.
TESSERINE_VECTOR_CLONES void MapBytes(std::uint8_t* p, int count, const std::uint8_t* table) {
  for (int i = 0; i < count; ++i) p[i] = table[p[i]];
}

}  // namespace

ChannelTables IdentityTables() {
  ChannelTables tables;
  for (auto& table : tables) {
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  }
  return tables;
}

void MapChannels(Image& image, const ChannelTables& tables, RowStages& stages) {
  const int width = image.Width();
  const bool one_table = tables[0] == tables[1] && tables[1] == tables[2];
  stages.Run(image.Height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (one_table) {
        MapBytes(image.Row(y), width * 3, tables[0].data());
      } else {
        MapRow(image.Row(y), width, tables);
      }
    }
  });
}

}  // namespace tesserine
