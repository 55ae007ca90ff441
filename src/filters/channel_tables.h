#pragma once

#include <array>
#include <cstdint>

#include "filters/row_stages.h"
#include "imaging/image.h"

namespace tesserine {

// One 256-entry table per channel: red, green, blue.
using ChannelTables = std::array<std::array<std::uint8_t, 256>, 3>;

ChannelTables IdentityTables();

// Maps every value of every pixel through its channel's table, as one stage of `stages`.
void MapChannels(Image& image, const ChannelTables& tables, RowStages& stages);

// Maps one row of `width` pixels. `vector` allows the AVX-512 byte-permute lookups where the
// processor has them; the result is the same either way.
void MapChannelRow(std::uint8_t* row, int width, const ChannelTables& tables, bool vector);

}  // namespace tesserine
