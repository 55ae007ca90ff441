#pragma once

#include <memory>

#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

// The mosaic of a picture out of itself, every choice made: the picture's centred square, scaled
// to the tile size (and copied through the tile buffer), is the tile of every cell. In gray-level
// mode the engine works from the picture in gray levels. The picture is not changed and must
// outlive the result when no copy of it is made (MosaicCopies::kNone).
std::unique_ptr<PreparedMosaic> PrepareSameImageMosaic(const Image& picture,
                                                       const MosaicSettings& settings,
                                                       const MosaicMaking& making,
                                                       ProgressHost& host);

// The one tile of a same-image mosaic of `picture`: its centred square scaled to tile_size, copied
// through the tile buffer, and that square's mean colour.
std::unique_ptr<MosaicTiles> SameImageTile(const ImageView& picture, int tile_size);

// The same-image mosaic made in memory, inside the run's frame. Refuses impossible settings and
// an empty picture before anything is shown on the host.
MosaicPicture MakeSameImageMosaic(const Image& picture, const MosaicSettings& settings,
                                  ProgressHost& host, const MosaicMaking& making = {});

// The centred square of a width x height picture: left, top and side. An odd difference leaves
// the extra column or row on the right or at the bottom.
struct SquareCut {
  int left = 0;
  int top = 0;
  int side = 0;
};
SquareCut CentredSquare(int width, int height);

}  // namespace tesserine
