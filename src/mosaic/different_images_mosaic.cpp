#include "mosaic/different_images_mosaic.h"

#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/error.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {

void Calc_2(WorkingImage& working, const MosaicSettings& settings, TileLibrary& library,
            ProgressHost& host) {
  CheckMosaicSettings(settings);
  if (working.Empty()) throw Error("there is no picture to make a mosaic of");
  if (library.Empty()) {
    throw Error("there are no pictures to make the tiles of: the tile library is empty");
  }
  working.Picture().FlattenLayers();

  host.SetStatus(kAnalysisRunningStatus);
  try {
    host.Step();
    host.SetGaugeMaximum(library.Count());
    library.Analyse(settings.TileSize, settings.GrayLevels, [&](int position) {
      host.SetGaugePosition(position);
      host.Step();
    });
    host.SetStatus("");
    if (settings.GrayLevels) working.ConvertToGray();
  } catch (...) {
    // The analysis and the gray conversion run before the mosaic's own frame; after a failure
    // there the host is left as the frame leaves it.
    ReleaseHost(host);
    throw;
  }

  RunLocked(host, [&] {
    const Image& picture = working.Picture().Base();
    const MosaicGrid grid = ComputeMosaicGrid(picture.Width(), picture.Height(), settings);

    const SourcePicture copy =
        CopyThroughBuffer(picture, working.JpegQuality(), settings.TileCount, &host);

    // The library's tiles are never changed: the engine shifts a copy of each.
    const int count = library.Count();
    library.ForgetLaid();
    LaidCanvas canvas = LayTiles(
        grid, settings, copy.reference,
        [&](int, int) {
          const int k = RandomRange(0, count);
          library.MarkLaid(k);
          return CellTile{&library.Tile(k), library.AverageColour(k)};
        },
        host);
    HandOverAndOverlay(std::move(canvas), working, copy.source.View(), grid, settings, host);
  });
}

}  // namespace tesserine
