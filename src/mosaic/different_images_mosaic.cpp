#include "mosaic/different_images_mosaic.h"

#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/error.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {
namespace {

// The analysis and the gray conversion run before the mosaic's own frame; after a failure there
// the host is left as the frame leaves it.
void ReleaseHost(ProgressHost& host) {
  host.SetGaugePosition(0);
  host.SetGaugeMaximum(100);
  host.UnlockControls();
  host.SetStatus("");
}

}  // namespace

void Calc_2(WorkingImage& working, const MosaicSettings& settings, TileLibrary& library,
            ProgressHost& host) {
  CheckMosaicSettings(settings);
  if (working.Empty()) throw Error("there is no picture to make a mosaic of");
  if (library.Empty()) {
    throw Error("there are no pictures to make the tiles of: the tile library is empty");
  }
  working.Picture().FlattenLayers();

  host.LockControls();
  host.SetStatus(kAnalysisRunningStatus);
  try {
    host.ProcessPendingEvents();
    host.SetGaugeMaximum(library.Count());
    library.Analyse(settings.TileSize, settings.GrayLevels, [&](int position) {
      host.SetGaugePosition(position);
      host.ProcessPendingEvents();
    });
    host.SetStatus("");
    if (settings.GrayLevels) working.ConvertToGray();
  } catch (...) {
    ReleaseHost(host);
    throw;
  }

  RunLocked(host, [&] {
    const Image& picture = working.Picture().Base();
    const MosaicGrid grid = ComputeMosaicGrid(picture.Width(), picture.Height(), settings);

    // One decode of the picture buffer is the reference's source and the overlay's.
    Image source;
    {
      const std::vector<std::uint8_t> buffer =
          EncodeJpegStrips(picture.View(), working.JpegQuality());
      DecodeJpegStrips(buffer, "picture buffer", source);
    }
    Image reference;
    if (IsPortrait(source.Width(), source.Height())) {
      ResampleInto(source.View(), reference, -1, settings.TileCount, ResampleFilter::kBicubic);
    } else {
      ResampleInto(source.View(), reference, settings.TileCount, -1, ResampleFilter::kBicubic);
    }

    // The library's tiles are never changed: the engine shifts a copy of each.
    const int count = library.Count();
    LaidCanvas canvas = LayTiles(
        grid, settings, reference,
        [&](int, int) {
          const int k = RandomRange(0, count);
          return CellTile{&library.Tile(k), library.AverageColour(k)};
        },
        host);
    HandOverAndOverlay(std::move(canvas), working, source.View(), grid, settings, host);
  });
}

}  // namespace tesserine
