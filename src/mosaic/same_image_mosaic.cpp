#include "mosaic/same_image_mosaic.h"

#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/error.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {

SquareCut CentredSquare(int width, int height) {
  if (width > height) return {(width - height) / 2, 0, height};
  return {0, (height - width) / 2, width};
}

void MakeSameImageMosaic(WorkingImage& working, const MosaicSettings& settings,
                         ProgressHost& host) {
  CheckMosaicSettings(settings);
  if (working.Empty()) throw Error("there is no picture to make a mosaic of");
  working.Picture().FlattenLayers();
  if (settings.GrayLevels) working.ConvertToGray();
  RunLocked(host, [&] {
    Image& picture = working.Picture().Base();
    const MosaicGrid grid = ComputeMosaicGrid(picture.Width(), picture.Height(), settings);

    // The picture is made into its copy through the buffer in its own memory: the mosaic takes
    // its place at the end, and a caller that must have it back after a failure keeps its own.
    const SourcePicture copy =
        CopyThroughBuffer(std::move(picture), working.JpegQuality(), settings.TileCount, &host);
    const Image& source = copy.source;
    const SquareCut cut = CentredSquare(source.Width(), source.Height());
    const ImageView square = source.View().Sub(cut.left, cut.top, cut.side, cut.side);

    Image scaled;
    ResampleInto(square, scaled, settings.TileSize, -1, ResampleFilter::kFastLinear);
    Image mean;
    ResampleInto(square, mean, 1, 1, ResampleFilter::kBicubic);
    const Colour average = mean.ReadPixel(0, 0);

    // Every cell starts from the tile as the tile buffer gives it back.
    Image tile(scaled.Width(), scaled.Height());
    RoundTripJpeg(scaled.View(), kWorkJpegQuality, "tile buffer", tile.Data(), tile.Stride());
    const CellTile cell{&tile, average};
    LayTilesAndHandOver(
        grid, settings, copy.reference, [&](int, int) { return cell; }, working, source.View(),
        host);
  });
}

}  // namespace tesserine
