/*
 * Makes a mosaic whose cells all show the same tile, cut from the picture itself.
 * MakeSameImageMosaic checks its input, then prepares and renders inside RunLocked;
 * PrepareSameImageMosaic brings together the source, the grid and the single tile.
 */
#include "mosaic/same_image_mosaic.h"

#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/error.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {

SquareCut CentredSquare(int width, int height) {
  // Halving rounds down: a 101 x 60 picture gives left 20, with 21 columns over on the right.
  if (width > height) return {(width - height) / 2, 0, height};
  return {0, (height - width) / 2, width};
}

std::unique_ptr<MosaicTiles> SameImageTile(const ImageView& picture, int tile_size) {
  const SquareCut cut = CentredSquare(picture.width, picture.height);
  const ImageView square = picture.Sub(cut.left, cut.top, cut.side, cut.side);
  Image scaled;
  ResampleInto(square, scaled, tile_size, -1, ResampleFilter::kFastLinear);
  Image mean;
  // Reducing the square to one pixel gives its mean colour, taken before the JPEG round trip can
  // alter it.
  ResampleInto(square, mean, 1, 1, ResampleFilter::kBicubic);
  // Every cell starts from the tile as the tile buffer gives it back.
  Image tile(scaled.Width(), scaled.Height());
  RoundTripJpeg(scaled.View(), kWorkJpegQuality, "tile buffer", tile.Data(), tile.Stride());
  return std::make_unique<SingleTile>(std::move(tile), mean.ReadPixel(0, 0));
}

std::unique_ptr<PreparedMosaic> PrepareSameImageMosaic(const Image& picture,
                                                       const MosaicSettings& settings,
                                                       const MosaicMaking& making,
                                                       ProgressHost& host) {
  MosaicSource source = PrepareSource(picture, settings, making, &host);
  // The grid and the tile are computed from `source.view` before `source` is moved into the result
  // below.
  const MosaicGrid grid = GridOf(source.view.width, source.view.height, settings, making);
  std::unique_ptr<MosaicTiles> tile = SameImageTile(source.view, settings.TileSize);
  // The chooser returns 0 for every cell, the index of the only tile.
  return std::make_unique<PreparedMosaic>(
      std::move(source), std::move(tile), grid, settings, [](int, int) { return 0; },
      making.random);
}

MosaicPicture MakeSameImageMosaic(const Image& picture, const MosaicSettings& settings,
                                  ProgressHost& host, const MosaicMaking& making) {
  CheckMosaicSettings(settings);
  if (picture.Empty()) throw Error("there is no picture to make a mosaic of");
  MosaicPicture made;
  RunLocked(host, [&] {
    // Prepared and rendered in one frame, so the prepared mosaic lives until rendering ends.
    const auto mosaic = PrepareSameImageMosaic(picture, settings, making, host);
    made = RenderPrepared(*mosaic, making, host);
  });
  return made;
}

}  // namespace tesserine
