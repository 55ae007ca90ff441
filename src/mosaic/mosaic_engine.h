#pragma once

#include <functional>
#include <initializer_list>

#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

// Status key of the mosaic's run (the host words it).
inline constexpr char kMosaicRunningStatus[] = "mosaic";
inline constexpr int kFirstOverlayOpacity = 40;
inline constexpr int kWorkJpegQuality = 80;

// One cell's tile as the caller supplies it: a TileSize x TileSize picture in its pristine state
// and its average colour. The picture must stay alive until the row has been laid.
struct CellTile {
  const Image* tile = nullptr;
  Colour average = 0;
};

// Chooses the tile of cell (x, y). Called on the calling thread, in cell order (row by row, left
// to right), before that cell's tilt is drawn.
using TileChooser = std::function<CellTile(int x, int y)>;

// The canvas after the last row, `picture`'s top-left width x height part (LayTiles gives it that
// size: wider and taller than the grid's canvas when tiles are tilted).
struct LaidCanvas {
  Image picture;
  int width = 0;
  int height = 0;
  ImageView View() const { return picture.View().Sub(0, 0, width, height); }
};

// Lays every cell's tile on a canvas of the background colour: shifts the tile by the cell's
// reference colour minus the tile's average, tilts it and places it at the cell's top-left
// corner, row by row; later tiles cover earlier ones. Reports the count of placed tiles on the
// gauge and lets pending events run once before the first row and after every row, stopping
// there when the host's token is cancelled.
LaidCanvas LayTiles(const MosaicGrid& grid, const MosaicSettings& settings, const Image& reference,
                    const TileChooser& choose, ProgressHost& host);

// LayTiles then HandOverAndOverlay, the same pixels, overlapped: a large canvas's strips go
// through the buffer and take the overlay on the pool as soon as the rows of tiles above them are
// laid, while the next rows are laid. The gauge counts the tiles, then the strips left.
void LayTilesAndHandOver(const MosaicGrid& grid, const MosaicSettings& settings,
                         const Image& reference, const TileChooser& choose, WorkingImage& working,
                         const ImageView& source, ProgressHost& host);

// Blends `source`, resampled (fast linear) to width x height, over the top-left part of `base`
// once for each opacity in turn, as successive opaque-layer flattens would.
void BlendOverlay(Image& base, const ImageView& source, int width, int height,
                  std::initializer_list<int> opacities, ProgressHost* host = nullptr);

// Copies the canvas through a JPEG buffer into the working image (replacing its picture), then
// lays the source picture over it twice (opacity 40, then the chosen one).
// The canvas is released before the working image's new picture is decoded.
void HandOverAndOverlay(LaidCanvas canvas, WorkingImage& working, const ImageView& source,
                        const MosaicGrid& grid, const MosaicSettings& settings, ProgressHost& host);

// The picture as the engine works from it: copied once through a JPEG buffer at `quality`
// (decoding a buffer always gives the same picture, so one decode serves every use), and the
// reference image, one pixel per grid cell, `tile_count` along the longer side. With a host,
// pending events run during the copy and its token stops it part way (throwing Cancelled).
struct SourcePicture {
  Image source;
  Image reference;
};
SourcePicture CopyThroughBuffer(const Image& picture, int quality, int tile_count,
                                ProgressHost* host = nullptr);
// The same, made in the picture's own memory: the picture becomes the source.
SourcePicture CopyThroughBuffer(Image&& picture, int quality, int tile_count,
                                ProgressHost* host = nullptr);

// After a failed run: the gauge back to 0 of 100, the status emptied.
void ReleaseHost(ProgressHost& host);

// The frame around a run: shows the running status; afterwards (or after an error, which is
// passed on) resets the gauge and empties the status.
void RunLocked(ProgressHost& host, const std::function<void()>& body);

}  // namespace tesserine
