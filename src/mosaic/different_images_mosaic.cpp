#include "mosaic/different_images_mosaic.h"

#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/error.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const TileLibrary& library, int repeat_distance) {
  std::vector<TileSignature> tiles;
  tiles.reserve(static_cast<std::size_t>(library.Count()));
  for (int i = 0; i < library.Count(); ++i) tiles.push_back(library.Signature(i));
  return PlaceBestMatches(CellSignatures(picture, columns, rows), columns, rows, tiles,
                          repeat_distance);
}

void MakeDifferentImagesMosaic(WorkingImage& working, const MosaicSettings& settings,
                               TileLibrary& library, ProgressHost& host,
                               const AnalysisOptions& analysis) {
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
    library.Analyse(
        settings.TileSize, settings.GrayLevels,
        [&](int position) {
          host.SetGaugePosition(position);
          host.Step();
        },
        analysis);
    if (static_cast<int>(library.UnreadableNames().size()) == library.Count()) {
      const std::string count = std::to_string(library.Count());
      throw Error(ErrorKind::kNoReadableTile,
                  "none of the " + count + " pictures of the tile library could be read", {count});
    }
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
    // Each tile laid is copied out of the library once and kept until every cell is laid.
    std::vector<Image> tiles(static_cast<std::size_t>(count));
    std::vector<int> best;
    if (settings.Placement == TilePlacement::kBestMatch) {
      best = BestMatchTiles(copy.source.View(), grid.Columns, grid.Rows, library,
                            settings.RepeatDistance);
    }
    LayTilesAndHandOver(
        grid, settings, copy.reference,
        [&](int x, int y) {
          const int k = best.empty() ? RandomRange(0, count)
                                     : best[static_cast<std::size_t>(y) * grid.Columns + x];
          library.MarkLaid(k);
          Image& tile = tiles[static_cast<std::size_t>(k)];
          if (tile.Empty()) tile = library.Tile(k);
          return CellTile{&tile, library.AverageColour(k)};
        },
        working, copy.source.View(), host);
  });
}

}  // namespace tesserine
