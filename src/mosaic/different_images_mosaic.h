#pragma once

#include "imaging/progress_host.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"

namespace tesserine {

// Status key of the tile analysis (the host words it).
inline constexpr char kAnalysisRunningStatus[] = "analysis";

// Builds the mosaic of the working image out of the pictures of the tile library. The library is
// first analysed at the settings' tile size (in gray levels when asked); then every cell takes a
// tile drawn at random from it, shifted from that tile's own average towards the cell's colour.
// In gray-level mode the working image is converted after the analysis. An empty library is refused
// before anything changes. The mosaic replaces the working image's picture; the library keeps the
// analysed tiles.
void Calc_2(WorkingImage& working, const MosaicSettings& settings, TileLibrary& library,
            ProgressHost& host);

}  // namespace tesserine
