#pragma once

#include <vector>

#include "imaging/progress_host.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"

namespace tesserine {

// Status key of the tile analysis (the host words it).
inline constexpr char kAnalysisRunningStatus[] = "analysis";

// Builds the mosaic of the working image out of the pictures of the tile library. The library is
// first analysed at the settings' tile size (in gray levels when asked); then every cell takes a
// tile, drawn at random or the best match as the settings' placement says, shifted from that
// tile's own average towards the cell's colour. In gray-level mode the working image is converted
// after the analysis (which stores an undo snapshot). An empty library, or one of which no
// picture can be read, is refused before anything changes, as is a stopped analysis. The mosaic
// replaces the working image's picture; the library keeps the analysed tiles, and tells which
// pictures could not be read (UnreadableNames).
void MakeDifferentImagesMosaic(WorkingImage& working, const MosaicSettings& settings,
                               TileLibrary& library, ProgressHost& host,
                               const AnalysisOptions& analysis = {});

// For each cell of the grid (row by row), the library tile a best-match mosaic lays there. The
// library must be analysed; `picture` is the picture the grid is laid over.
std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const TileLibrary& library, int repeat_distance);

}  // namespace tesserine
