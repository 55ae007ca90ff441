/*
 * Makes a small mosaic by running the ordinary engine with reduced inputs. ScalePreview shrinks
 * the tile size and margin but keeps the real columns and rows, and MakeMosaicPreview hands that
 * grid to the engine together with a random sequence of its own. Library tiles come from a
 * PreviewLibrary, which copies what it needs once and can then scale its copies for each preview
 * without going back to the library.
 */
#include "mosaic/mosaic_preview.h"

#include <algorithm>
#include <cmath>

#include "imaging/block_reduction.h"
#include "imaging/error.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/same_image_mosaic.h"

namespace tesserine {
namespace {

// The tiles of one preview, held by the preview itself.
class OwnTiles : public MosaicTiles {
 public:
  // Both lists are indexed by the same tile number and must have the same length. The views given
  // out point into `tiles_`, so they last only as long as this object.
  OwnTiles(std::vector<Image> tiles, std::vector<Colour> averages)
      : tiles_(std::move(tiles)), averages_(std::move(averages)) {}
  ImageView Tile(int k) const override { return tiles_[static_cast<std::size_t>(k)].View(); }
  Colour Average(int k) const override { return averages_[static_cast<std::size_t>(k)]; }

 private:
  std::vector<Image> tiles_;
  std::vector<Colour> averages_;
};

// `tile` at side x side as the library's analysis scales a tile it holds (one thread each: the
// callers run over many tiles at once).
Image Scaled(const ImageView& tile, int side) {
  // A tile already at this size is copied as it is, with no resampling to soften it.
  if (tile.width == side && tile.height == side) return ToImage(tile);
  const Resampler resampler(tile, side, side, ResampleFilter::kBicubic);
  Image out(side, side);
  resampler.RowsInto(0, side, out.Data(), out.Stride());
  return out;
}

// Sent through a one-pixel image so that an average becomes gray by the same conversion as the
// pixels of its tile.
Colour Gray(Colour colour) {
  Image pixel(1, 1, colour);
  ConvertToGray(pixel);
  return pixel.ReadPixel(0, 0);
}

}  // namespace

Image ReduceForPreview(const ImageView& picture, int longest) {
  const int side = std::max(picture.width, picture.height);
  // Division rounded up: for a side of 5000 and a limit of 2048, 7047 / 2048 gives 3, where
  // rounding down would give 2 and leave 2500 pixels. A side of exactly 4096 gives 2.
  const int factor = (side + longest - 1) / std::max(1, longest);
  if (factor <= 1) return ToImage(picture);
  BlockReduction reduction(picture.width, picture.height, factor);
  reduction.Add(picture, 0);
  return reduction.Take();
}

PreviewScale ScalePreview(int picture_width, int picture_height, const MosaicSettings& settings,
                          int max_width, int max_height) {
  const MosaicGrid real = ComputeMosaicGrid(picture_width, picture_height, settings);
  const double width = std::clamp(max_width, 1, kMaxPreviewSide);
  const double height = std::clamp(max_height, 1, kMaxPreviewSide);
  // The 1.0 keeps a small mosaic from being enlarged, and the tighter of the two sides decides.
  // The inner maximums avoid dividing by zero for an empty canvas.
  const double fit = std::min(
      {1.0, width / std::max(1, real.CanvasWidth), height / std::max(1, real.CanvasHeight)});
  PreviewScale scale;
  scale.settings = settings;
  scale.grid = real;
  // Rounded, so that the tiles and margins keep their shares of the canvas; then smaller tiles
  // while the canvas would not fit.
  const auto scaled = [&](int tile_size, int margin) {
    // Each trial writes its sizes into `scale`, so the last one tried is what is returned. The
    // canvas has a margin before each tile and one at the end: 40 columns of tile 5 and margin 1
    // make 1 + 40 * 6 = 241.
    scale.settings.TileSize = tile_size;
    scale.settings.Margin = margin;
    const int pitch = tile_size + margin;
    scale.grid.CanvasWidth = margin + real.Columns * pitch;
    scale.grid.CanvasHeight = margin + real.Rows * pitch;
    return scale.grid.CanvasWidth <= width && scale.grid.CanvasHeight <= height;
  };
  const int margin = static_cast<int>(std::lround(settings.Margin * fit));
  // Rounding up can overshoot: 40 columns of 100 with no margin in a width of 750 give 18.75, so
  // 19, which needs 760; the loop then settles on 18, or 720. The margin stays as rounded. The
  // trial runs before the size is tested, so the canvas is set even when the tile starts at one
  // pixel.
  int tile_size = std::max(1, static_cast<int>(std::lround(settings.TileSize * fit)));
  while (!scaled(tile_size, margin) && tile_size > 1) --tile_size;
  return scale;
}

bool CanPreview(int picture_width, int picture_height, const MosaicSettings& settings) {
  const MosaicGrid grid = ComputeMosaicGrid(picture_width, picture_height, settings);
  return std::max(grid.Columns, grid.Rows) <= kMaxPreviewSide;
}

PreviewLibrary::PreviewLibrary(const TileLibrary& library) {
  // Returning here leaves the lists empty, which is how Empty() reports that there is nothing to
  // preview with.
  if (library.Empty() || !library.Analysed()) return;
  const int count = library.Count();
  // Sized before the parallel loop, so that each thread assigns only its own elements and nothing
  // is reallocated under another.
  tiles_.resize(static_cast<std::size_t>(count));
  averages_.resize(static_cast<std::size_t>(count));
  signatures_ = LibrarySignatures(library);
  ParallelFor(count, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const ImageView tile = library.TileView(i);
      // Only ever reduced: a tile 200 wide becomes 64, one 40 wide stays 40. The width is used for
      // both sides.
      tiles_[static_cast<std::size_t>(i)] = Scaled(tile, std::min(tile.width, kTileSide));
      averages_[static_cast<std::size_t>(i)] = library.AverageColour(i);
    }
  });
}

std::unique_ptr<MosaicTiles> PreviewLibrary::TilesAt(int tile_size, bool gray_levels) const {
  std::vector<Image> tiles(tiles_.size());
  // A copy, because turning averages gray must not alter the stored colours, which a later preview
  // may want.
  std::vector<Colour> averages = averages_;
  ParallelFor(Count(), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      tiles[k] = Scaled(tiles_[k].View(), tile_size);
      if (gray_levels) {
        ConvertToGray(tiles[k]);
        averages[k] = Gray(averages[k]);
      }
    }
  });
  return std::make_unique<OwnTiles>(std::move(tiles), std::move(averages));
}

Image MakeMosaicPreview(const PreviewRequest& request, ProgressHost& host) {
  if (request.picture == nullptr || request.picture->Empty()) {
    throw Error("there is no picture to make a mosaic of");
  }
  if (!CanPreview(request.picture_width, request.picture_height, request.settings)) {
    throw Error("too many tiles along the mosaic to preview it");
  }
  // Scaled from the size of the full picture, not of the reduced one in the request, whose rounded
  // sides might give another grid.
  const PreviewScale scale = ScalePreview(request.picture_width, request.picture_height,
                                          request.settings, request.max_width, request.max_height);
  // Declared before `mosaic`, and so destroyed after it, because the making passes its address to
  // the engine.
  RandomSequence random(request.seed);
  MosaicMaking making;
  making.copies = MosaicCopies::kNone;
  making.grid = scale.grid;
  making.random = &random;
  std::unique_ptr<PreparedMosaic> mosaic;
  switch (request.settings.Kind) {
    case MosaicKind::kDifferentImages:
    case MosaicKind::kWebSearch: {
      const PreviewLibrary* library = request.library;
      if (library == nullptr || library->Empty()) {
        throw Error("there are no tiles to preview the mosaic with");
      }
      // The tiles are rescaled for this preview, but the signatures are those taken from the full
      // library tiles, so matching does not depend on the preview's size unless harmony computes
      // new ones.
      mosaic = PrepareMosaicOfTiles(
          *request.picture, scale.settings,
          library->TilesAt(scale.settings.TileSize, scale.settings.GrayLevels), library->Count(),
          [library] { return library->Signatures(); }, making, host);
      break;
    }
    case MosaicKind::kSameImage:
      mosaic = PrepareSameImageMosaic(*request.picture, scale.settings, making, host);
      break;
    case MosaicKind::kNone:
      throw Error("no kind of mosaic was chosen");
  }
  return RenderPrepared(*mosaic, making, host).picture;
}

}  // namespace tesserine
